"""map_formats() is warpmap's table of formats; apply() on arrays gives what
`surfproj apply` writes from the same map and picture, byte for byte."""
import numpy as np
import pytest

import surfproj
from conftest import SOURCE, picture, read_rgb, run, write_pnm

GALLERY = SOURCE / "examples" / "designer"


def read_pfm(path):
    """A PFM of three float32 a pixel, stored bottom first as warpmap writes it, turned to rows from the top."""
    data = path.read_bytes()
    header, rest = data.split(b"\n", 1)
    size, rest = rest.split(b"\n", 1)
    scale, body = rest.split(b"\n", 1)
    assert header == b"PF" and float(scale) < 0
    width, height = map(int, size.split())
    return np.frombuffer(body, dtype="<f4").reshape(height, width, 3)[::-1]


@pytest.fixture(scope="module")
def dome3(tmp_path_factory):
    """The gallery's three overlapping projectors: the scene and its maps as PFM."""
    folder = GALLERY / "dome3"
    work = tmp_path_factory.mktemp("dome3")
    text = (folder / "dome3.toml").read_text()
    for file in folder.iterdir():
        text = text.replace(f'"{file.name}"', f'"{file}"')
    scene_file = work / "dome3.toml"
    scene_file.write_text(text)
    status, err = run("warpmap", scene_file, "-o", work / "maps", "--format", "pfm", "--quiet")
    assert status == 0, err
    return surfproj.load_scene(str(scene_file)), work


# The content as a file and as the array apply() takes: colour, grey (the
# same values in all three channels), and a size other than the target's.
CONTENTS = {
    "colour": lambda: picture(seed=3, height=150, width=200),
    "grey": lambda: picture(seed=4, height=150, width=200, channels=1),
    "small": lambda: picture(seed=5, height=23, width=37),
}


@pytest.mark.parametrize("content", CONTENTS)
def test_apply_on_arrays_is_the_commands_apply(dome3, content):
    scene, work = dome3
    samples = CONTENTS[content]()
    file = work / f"{content}.{'pgm' if samples.ndim == 2 else 'ppm'}"
    write_pnm(file, samples)
    frame = np.repeat(samples[:, :, None], 3, axis=2) if samples.ndim == 2 else samples
    for projector in scene.projectors:
        name = projector.name
        out = work / f"{content}-{name}.png"
        status, err = run("apply", work / "maps" / f"{name}.pfm", file, out)
        assert status == 0, err
        pfm = read_pfm(work / "maps" / f"{name}.pfm")
        # The map that the command read: float32 values, as float64.
        u, v = pfm[:, :, 0].astype(np.float64), pfm[:, :, 1].astype(np.float64)
        applied = surfproj.apply(u, v, np.ascontiguousarray(pfm[:, :, 2]), frame, threads=3)
        assert applied.dtype == np.uint8 and applied.shape == pfm.shape
        assert np.array_equal(applied, read_rgb(out)), name
        assert not applied[np.isnan(u)].any(), "a pixel that shows nothing is black"
        # warp_map()'s own arrays, in double, differ from the file's float32
        # map by less than a level.
        direct = surfproj.apply(*surfproj.warp_map(scene, name), frame)
        assert np.abs(direct.astype(int) - applied).max() <= 1, name


def test_map_formats_name_the_files_the_command_writes(dome3, tmp_path):
    scene, work = dome3
    formats = surfproj.map_formats()
    names = [f["name"] for f in formats]
    assert names == ["ffmpeg", "pfm", "mpcdi", "bourke", "stmap"]
    assert all(f["description"] and f["conventions"] for f in formats)
    projectors = [p.name for p in scene.projectors]
    for format in formats:
        folder = tmp_path / format["name"]
        status, err = run("warpmap", work / "dome3.toml", "-o", folder, "--format", format["name"], "--quiet")
        assert status == 0, err
        files = format["files"] + [c for c, when in format["companions"] if when == "always"]
        expected = {f.replace("{name}", p) for f in files for p in projectors}
        assert {p.name for p in folder.iterdir()} == expected, format["name"]
    # Without --format: the default ones.
    status, err = run("warpmap", work / "dome3.toml", "-o", tmp_path / "default", "--quiet")
    assert status == 0, err
    expected = {f.replace("{name}", p) for m in formats if m["default"]
                for f in m["files"] + [c for c, when in m["companions"] if when == "always"] for p in projectors}
    assert {p.name for p in (tmp_path / "default").iterdir()} == expected
    status, err = run("warpmap", work / "dome3.toml", "-o", tmp_path / "none", "--format", "pfm,tiff")
    assert status == 1
    assert err == f"surfproj: --format: 'tiff' is not a format ({', '.join(names)})\n"


MAP = (np.full((4, 6), 0.5), np.full((4, 6), 0.5), np.ones((4, 6), np.float32))
FRAME = np.zeros((3, 5, 3), np.uint8)


def changed(index, value):
    arguments = [*MAP, FRAME]
    arguments[index] = value(arguments[index]) if callable(value) else value
    return arguments


def at(array, where, value):
    array = array.copy()
    array[where] = value
    return array


MISTAKES = [
    ("u_float32", changed(0, lambda u: u.astype(np.float32)),
     "u: must be a height x width float64 array (as warp_map() gives it), not a float32 array of shape (4, 6)"),
    ("v_list", changed(1, [[0.5]]),
     "v: must be a height x width float64 array (as warp_map() gives it), not a list"),
    ("weight_float64", changed(2, lambda w: w.astype(np.float64)),
     "weight: must be a height x width (x 3) float32 array (as warp_map() gives it), not a float64 array of "
     "shape (4, 6)"),
    ("u_flat", changed(0, np.zeros(24)),
     "u: must be a height x width float64 array (as warp_map() gives it), not a float64 array of shape (24,)"),
    ("frame_rgba", changed(3, np.zeros((3, 5, 4), np.uint8)),
     "frame: must be a height x width x 3 uint8 array (sRGB, rows from the top), not a uint8 array of shape (3, 5, 4)"),
    ("frame_16_bit", changed(3, np.zeros((3, 5, 3), np.uint16)),
     "frame: must be a height x width x 3 uint8 array (sRGB, rows from the top), not a uint16 array of shape (3, 5, 3)"),
    ("v_shape", changed(1, np.full((6, 4), 0.5)), "v: its shape, (6, 4), is not u's, (4, 6)"),
    ("weight_shape", changed(2, np.ones((4, 5), np.float32)), "weight: its shape, (4, 5), is not u's, (4, 6)"),
    ("empty_map", [np.zeros((0, 6)), np.zeros((0, 6)), np.zeros((0, 6), np.float32), FRAME],
     "u: a map of 6 x 0 pixels; each side must be from 1 to 30000, and at most 100 Mpixel in all"),
    ("empty_frame", changed(3, np.zeros((3, 0, 3), np.uint8)),
     "frame: 0 x 3 pixels; each side must be from 1 to 30000, and at most 300 Mpixel in all"),
    ("half_nan", changed(1, lambda v: at(v, (2, 5), np.nan)),
     "u, v, weight: pixel (5, 2) from the top left: u and v must both be NaN (nothing shown) or both numbers"),
    ("infinite", changed(0, lambda u: at(u, (3, 1), -np.inf)),
     "u, v, weight: pixel (1, 3) from the top left: u or v is infinite"),
    ("weight_above_1000", changed(2, lambda w: at(w, (0, 2), 1500)),
     "u, v, weight: pixel (2, 0) from the top left: the weight, 1500.000000, is not in 0 .. 1000 (a gain)"),
    ("weight_negative", changed(2, lambda w: at(w, (1, 0), -0.25)),
     "u, v, weight: pixel (0, 1) from the top left: the weight, -0.250000, is not in 0 .. 1000 (a gain)"),
]


@pytest.mark.parametrize("arguments, message", [m[1:] for m in MISTAKES], ids=[m[0] for m in MISTAKES])
def test_apply_refuses_what_is_no_map_or_frame(arguments, message):
    with pytest.raises(surfproj.SceneError) as error:
        surfproj.apply(*arguments)
    assert str(error.value) == message


def test_apply_reads_any_layout_and_shows_nothing_as_black():
    """A frame that is not C-contiguous gives what its copy gives; NaN u, v
    is black whatever the weight; a NaN weight is 1, as in a map file."""
    frame = np.asfortranarray(picture(seed=7, height=5, width=7))
    u = np.tile((np.arange(7) + 0.5) / 7, (5, 1))
    v = np.tile(((np.arange(5) + 0.5) / 5)[:, None], (1, 7))
    weight = np.ones((5, 7), np.float32)
    assert np.array_equal(surfproj.apply(u, v, weight, frame), np.ascontiguousarray(frame))
    u[1, 2] = v[1, 2] = np.nan
    weight[3, 3] = np.nan
    applied = surfproj.apply(u, v, weight, frame[:, ::-1])
    assert not applied[1, 2].any()
    assert np.array_equal(applied[3, 3], frame[3, 3])
    assert np.array_equal(applied[0], frame[0, ::-1])
