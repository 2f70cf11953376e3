#!/usr/bin/env python3
"""Makes the dome master scene's mesh and master frame anew (the standard
library alone): a dome of radius 10 tilted 15 degrees towards its front (+y),
as OBJ, and a fulldome master of 768 x 768: the zenith at the middle, the
circles of equal elevation every 15 degrees, the meridians every 30, and the
front (+y, the bottom of the frame) marked by a warm wedge."""
import math
import struct
import zlib

RADIUS, TILT = 10.0, math.radians(15)


def tilted(p):
    """The dome's point turned so that its zenith leans towards the front."""
    x, y, z = p
    return (x, math.cos(TILT) * y + math.sin(TILT) * z, -math.sin(TILT) * y + math.cos(TILT) * z)


def write_dome(path, around=144, up=36):
    """The hemisphere from a little below its spring line to its zenith."""
    with open(path, "w") as f:
        f.write("# A dome of radius 10 m, tilted 15 degrees towards its front (+y).\n")
        for j in range(up + 1):
            elevation = (0.5 * math.pi + 0.02) * j / up - 0.02
            for i in range(around + 1):
                azimuth = 2 * math.pi * i / around
                p = (RADIUS * math.cos(elevation) * math.cos(azimuth),
                     RADIUS * math.cos(elevation) * math.sin(azimuth), RADIUS * math.sin(elevation))
                f.write("v %.6f %.6f %.6f\n" % tilted(p))
        for j in range(up):
            for i in range(around):
                a = j * (around + 1) + i + 1
                b, c, d = a + 1, a + around + 2, a + around + 1
                f.write("f %d %d %d\nf %d %d %d\n" % (a, b, c, a, c, d))


def write_png(path, width, height, rows):
    """An 8-bit RGB PNG of the rows (bytes of r, g, b a pixel)."""
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)
    raw = b"".join(b"\0" + row for row in rows)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
                chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def master_pixel(u, v):
    """The master at image coordinates (u, v): azimuthal equidistant, 180
    degrees across, the front at the bottom, the right at the right."""
    a, b = u - 0.5, v - 0.5
    r = math.hypot(a, b)
    if r > 0.5:
        return (0, 0, 0)
    elevation = 90 - 180 * r
    azimuth = math.degrees(math.atan2(a, b))  # 0 at the front (down), 90 at the right
    sky = (20 + 60 * (1 - elevation / 90), 40 + 80 * (1 - elevation / 90), 110 + 110 * (elevation / 90))
    colour = list(sky)
    if abs(azimuth) < 12 and elevation < 40:
        colour = [230, 150, 40]  # the front's wedge
    ring = min(abs(elevation - 15 * round(elevation / 15)), 45)
    if ring * 768 / 180 < 1.2:
        colour = [240, 240, 240]
    meridian = abs(azimuth - 30 * round(azimuth / 30)) * math.pi / 180 * r * 768
    if meridian < 1.2 and elevation < 75:
        colour = [200, 200, 120]
    return tuple(int(round(c)) for c in colour)


def write_master(path, side=768):
    rows = []
    for y in range(side):
        row = bytearray()
        for x in range(side):
            row += bytes(master_pixel((x + 0.5) / side, (y + 0.5) / side))
        rows.append(bytes(row))
    write_png(path, side, side, rows)


if __name__ == "__main__":
    write_dome("dome.obj")
    write_master("master.png")
