#!/usr/bin/env python3
"""A surface made with numpy, no mesh file: a half cylinder of screen, lit by a
projector throwing a test pattern that numpy draws too, rendered as the
viewer sees it and written as a PNG.

    PYTHONPATH=build/python python3 examples/python/numpy_surface.py [OUT.png]
"""
import struct
import sys
import zlib

import numpy as np

import surfproj


def half_cylinder(radius=3.0, height=3.0, around=96, up=24):
    """A half cylinder about the z axis, open towards -y: vertices N x 3, triangles M x 3."""
    angle = np.linspace(0.0, np.pi, around + 1)
    z = np.linspace(0.0, height, up + 1)
    a, h = np.meshgrid(angle, z, indexing="ij")
    vertices = np.stack([radius * np.cos(a), radius * np.sin(a), h], axis=-1).reshape(-1, 3)
    k = np.arange(around)[:, None] * (up + 1) + np.arange(up)[None, :]
    quads = np.stack([k, k + up + 1, k + up + 2, k + 1], axis=-1).reshape(-1, 4)
    triangles = np.concatenate([quads[:, [0, 1, 2]], quads[:, [0, 2, 3]]])
    return vertices, triangles.astype(np.int32)


def test_pattern(width=640, height=480):
    """A checker board with a colour ramp, 8-bit sRGB, rows from the top."""
    y, x = np.mgrid[0:height, 0:width]
    checker = ((x // 40 + y // 40) % 2).astype(np.uint8)
    picture = np.empty((height, width, 3), dtype=np.uint8)
    picture[..., 0] = 255 * x // (width - 1)
    picture[..., 1] = 255 * y // (height - 1)
    picture[..., 2] = 60 + 160 * checker
    return picture


def write_png(path, picture):
    """An 8-bit RGB PNG, written with the standard library alone."""
    height, width, _ = picture.shape
    rows = b"".join(b"\0" + picture[r].tobytes() for r in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows, 9)) +
                  chunk(b"IEND", b""))


# The scene names a surface file, as every scene does; the arrays below
# replace it, so it is never opened.
SCENE = """
[surface]
file = "half-cylinder.stl"

[projector]
position = [0.0, -1.0, 1.6]
look_at = [0.0, 3.0, 1.4]
fov = 80.0

[viewer]
position = [0.4, -2.0, 1.7]
look_at = [0.0, 3.0, 1.5]
fov = 55.0

[output]
width = 800
height = 600
samples = 4
"""


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "numpy_surface.png"
    scene = surfproj.scene_from_text(SCENE)
    scene.surface = half_cylinder()
    scene.projectors[0].image = test_pattern()
    done = []
    picture, fates = surfproj.render(scene, encoding="srgb", fates=True,
                                     progress=lambda rows, total: done.append(rows))
    write_png(out, picture)
    lit = fates[..., 0].sum() / fates.sum()
    print(f"{out}: {picture.shape[1]} x {picture.shape[0]} pixels, {100 * lit:.1f}% of the samples lit, "
          f"progress told {len(done)} times")


if __name__ == "__main__":
    main()
