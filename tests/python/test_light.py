"""The light of a show from Python: the projectors' response, black and colour
gain and the scene's gain, black lift and blend curve read and set as the scene
file gives them (a refused value changes nothing); warp_map(light=True) gives
the map's gain, offset and levels as warpmap writes them, and apply() with
them gives what `surfproj apply` writes from the folder."""
import numpy as np
import pytest

import surfproj
from conftest import SOURCE, read_rgb, run

GALLERY = SOURCE / "examples" / "designer"


@pytest.fixture(scope="module")
def lifted(tmp_path_factory):
    """The gallery's three overlapping projectors with a black, a response and
    colour of their own, the black lifted: the scene and its maps' folder."""
    folder = GALLERY / "dome3"
    work = tmp_path_factory.mktemp("lifted")
    text = (folder / "dome3.toml").read_text()
    for file in folder.iterdir():
        text = text.replace(f'"{file.name}"', f'"{file}"')
    text = text.replace('name = "left"\n', 'name = "left"\nblack = 0.01\nresponse = "gamma 2.2"\n')
    text = text.replace('name = "right"\n', 'name = "right"\nblack = 0.01\ncolour_gain = [1.0, 0.9, 0.8]\n')
    text = text.replace('name = "middle"\n', 'name = "middle"\nblack = 0.01\n')
    text += '\n[light]\ncompensate = "uniform"\nblack = "lift"\nblend_curve = "power 2"\n'
    scene_file = work / "lifted.toml"
    scene_file.write_text(text)
    status, err = run("warpmap", scene_file, "-o", work / "maps", "--format", "pfm", "--quiet")
    assert status == 0, err
    return scene_file, work


def test_the_light_keys_read_as_the_scene_file_gives_them(lifted):
    scene = surfproj.load_scene(str(lifted[0]))
    left, middle, right = scene.projectors
    assert left.response == "gamma 2.2" and middle.response == "srgb"
    assert left.black == 0.01 and right.colour_gain == (1.0, 0.9, 0.8) and middle.colour_gain == (1.0, 1.0, 1.0)
    light = scene.light
    assert (light.compensate, light.black, light.blend_curve, light.gain) == ("uniform", "lift", "power 2", None)
    left.response = "measured.csv"
    assert left.response == "measured.csv"
    light.blend_curve = "cosine"
    assert light.blend_curve == "cosine"


MISTAKES = [
    (lambda s: setattr(s.projectors[0], "response", "linear"), "projector[1].response: must be \"srgb\""),
    (lambda s: setattr(s.projectors[0], "black", 0.7), "projector[1].black: must be from 0 to 0.5"),
    (lambda s: setattr(s.projectors[0], "colour_gain", (1, 0, 1)), "projector[1].colour_gain[1]: must be greater"),
    (lambda s: setattr(s.viewer, "black", 0.01), "viewer.black: the viewer has no light of its own"),
    (lambda s: setattr(s.light, "gain", 0.8), "light.gain: give either compensate or gain, not both"),
    (lambda s: setattr(s.light, "compensate", "picture"), "light.compensate: a lift goes with one factor"),
    (lambda s: setattr(s.light, "blend_curve", "power"), "light.blend_curve: \"power\" takes its exponent"),
    (lambda s: setattr(s.light, "black", "raise"), "light.black: must be \"none\" or \"lift\""),
]


@pytest.mark.parametrize("change, message", MISTAKES)
def test_a_refused_light_value_raises_and_changes_nothing(lifted, change, message):
    scene = surfproj.load_scene(str(lifted[0]))
    before = (scene.projectors[0].response, scene.projectors[0].black, scene.projectors[0].colour_gain,
              scene.light.gain, scene.light.compensate, scene.light.blend_curve, scene.light.black)
    with pytest.raises(surfproj.SceneError) as error:
        change(scene)
    assert message in str(error.value)
    assert before == (scene.projectors[0].response, scene.projectors[0].black, scene.projectors[0].colour_gain,
                      scene.light.gain, scene.light.compensate, scene.light.blend_curve, scene.light.black)


def read_pfm(path):
    data = path.read_bytes()
    header, size, scale, body = data.split(b"\n", 3)
    width, height = map(int, size.split())
    return np.frombuffer(body, dtype="<f4").reshape(height, width, 3)[::-1]


def test_warp_map_gives_the_light_that_apply_takes_as_the_command_does(lifted):
    scene_file, work = lifted
    scene = surfproj.load_scene(str(scene_file))
    frame = read_rgb(GALLERY / "dome3" / "target.png")
    for name in ("left", "middle", "right"):
        u, v, gain, offset, levels = surfproj.warp_map(scene, name, light=True)
        stored = read_pfm(work / "maps" / f"{name}.pfm")
        shown = ~np.isnan(u)
        assert np.array_equal(np.isnan(stored[:, :, 0]), ~shown)
        assert offset is not None and offset.shape == gain.shape
        assert (levels is not None) == (name == "left")
        # The right one's colour makes every black of its overlaps coloured:
        # with the lift, every map holds three channels.
        assert gain.ndim == 3
        # The PFM holds a grey's gain.
        grey = gain if gain.ndim == 2 else gain @ np.array([0.2126, 0.7152, 0.0722], np.float32)
        assert np.allclose(stored[:, :, 2][shown], grey[shown], rtol=1e-6, atol=1e-7)
        applied = surfproj.apply(u, v, gain, frame, offset=offset, levels=levels)
        status, err = run("apply", work / "maps", "--projector", name, GALLERY / "dome3" / "target.png",
                          work / f"applied-{name}.png")
        assert status == 0, err
        command = read_rgb(work / f"applied-{name}.png")
        assert np.abs(applied.astype(int) - command.astype(int))[shown].max() <= 1
        # Without its light, the plain call gives the gain alone.
        assert np.array_equal(surfproj.warp_map(scene, name)[2], gain)


def test_apply_refuses_light_of_the_wrong_kind():
    u = np.full((2, 3), 0.5)
    weight = np.ones((2, 3), np.float32)
    frame = np.zeros((4, 4, 3), np.uint8)
    with pytest.raises(surfproj.SceneError, match="offset: must be a height x width float32 array"):
        surfproj.apply(u, u, weight, frame, offset=np.zeros((2, 3, 3), np.float32))
    with pytest.raises(surfproj.SceneError, match="levels: must be a float32 array of 2 to 65536 levels"):
        surfproj.apply(u, u, weight, frame, levels=np.zeros(1, np.float32))
    with pytest.raises(surfproj.SceneError, match="the offset is not in 0 .. 1"):
        surfproj.apply(u, u, weight, frame, offset=np.full((2, 3), 2, np.float32))
