"""Shared pieces of the Python module's tests: the program to compare with, a
small wall scene written as files, and the readers of what the program writes."""
import os
import pathlib
import subprocess

import numpy as np
import pytest
from PIL import Image

import surfproj

EXE = os.environ.get("SURFPROJ_EXE", "surfproj")
SOURCE = pathlib.Path(os.environ.get("SURFPROJ_SOURCE_DIR", pathlib.Path(__file__).parents[2]))
DOME = SOURCE / "examples" / "designer" / "dome" / "dome.toml"

# A wall at y = 5, two triangles, seen from in front of it.
WALL_VERTICES = np.array([[-4.0, 5.0, -1.0], [4.0, 5.0, -1.0], [4.0, 5.0, 5.0], [-4.0, 5.0, 5.0]])
WALL_TRIANGLES = np.array([[0, 1, 2], [0, 2, 3]], dtype=np.int32)

WALL_SCENE = """[surface]
file = "wall.off"

[projector]
position = [0.0, 0.0, 2.0]
image = "picture.ppm"
look_at = [0.0, 5.0, 2.0]
fov = 40.0

[viewer]
position = [0.5, 1.0, 2.2]
look_at = [0.0, 5.0, 2.0]
fov = 50.0
image = "picture.ppm"

[output]
file = "view.png"
width = 48
height = 36
samples = 4
"""


def write_off(path, vertices, triangles):
    lines = ["OFF", f"{len(vertices)} {len(triangles)} 0"]
    lines += [" ".join(repr(float(np.float32(x))) for x in v) for v in vertices]
    lines += ["3 " + " ".join(str(int(i)) for i in t) for t in triangles]
    path.write_text("\n".join(lines) + "\n")


def write_pnm(path, samples):
    """A raw PGM or PPM of uint8 or uint16 samples (16-bit big-endian, as the format has it)."""
    grey = samples.ndim == 2
    height, width = samples.shape[:2]
    top = 65535 if samples.dtype == np.uint16 else 255
    header = f"{'P5' if grey else 'P6'}\n{width} {height}\n{top}\n".encode()
    path.write_bytes(header + samples.astype(">u2" if top == 65535 else np.uint8).tobytes())


def picture(seed=1, height=12, width=16, channels=3, dtype=np.uint8):
    rng = np.random.default_rng(seed)
    top = np.iinfo(dtype).max
    shape = (height, width) if channels == 1 else (height, width, channels)
    return rng.integers(0, top + 1, size=shape, dtype=dtype)


def linear_to_srgb(values):
    """The sRGB transfer, 0 to 1 both."""
    x = np.asarray(values, dtype=np.float64)
    return np.where(x <= 0.0031308, 12.92 * x, 1.055 * x ** (1 / 2.4) - 0.055)


@pytest.fixture
def wall(tmp_path):
    """The wall scene's folder: wall.off, picture.ppm (16 x 12 colour) and wall.toml."""
    write_off(tmp_path / "wall.off", WALL_VERTICES, WALL_TRIANGLES)
    write_pnm(tmp_path / "picture.ppm", picture())
    (tmp_path / "wall.toml").write_text(WALL_SCENE)
    return tmp_path


def run(*args, cwd=None):
    """The program's run: its exit status and standard error."""
    done = subprocess.run([EXE, *map(str, args)], cwd=cwd, capture_output=True, text=True, timeout=300)
    return done.returncode, done.stderr


def read_rgb(path):
    with Image.open(path) as image:
        return np.asarray(image.convert("RGB"))


def command_picture(command, scene, out, *extra):
    """What `surfproj COMMAND SCENE -o OUT` writes, as height x width x 3 uint8."""
    quiet = () if command == "preview" else ("--quiet",)
    status, err = run(command, scene, "-o", out, *quiet, *extra)
    assert status == 0, err
    return read_rgb(out)


def command_error(command, scene, *extra):
    """The one line that the command prints for a mistake, without "surfproj: "."""
    quiet = () if command == "preview" else ("--quiet",)
    status, err = run(command, scene, *quiet, *extra)
    assert status == 1, err
    assert err.startswith("surfproj: ") and err.count("\n") == 1, err
    return err[len("surfproj: "):-1]


def srgb_to_linear(values):
    """The sRGB transfer undone, in double precision as the library computes it."""
    x = np.asarray(values, dtype=np.float64)
    return np.where(x <= 0.04045, x / 12.92, ((x + 0.055) / 1.055) ** 2.4)


@pytest.fixture
def sp():
    return surfproj
