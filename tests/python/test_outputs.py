"""render, prewarp and preview give the commands' pictures, byte for byte."""
import re
import threading

import numpy as np
import pytest

import surfproj
from conftest import DOME, SOURCE, command_picture, linear_to_srgb, run, srgb_to_linear
from PIL import Image


def scene_path(name, wall):
    return DOME if name == "dome" else wall / "wall.toml"


@pytest.mark.parametrize("name", ["wall", "dome"])
@pytest.mark.parametrize("samples", [1, 4])
def test_render_and_prewarp_equal_the_commands_files(name, samples, wall, tmp_path):
    path = scene_path(name, wall)
    text = path.read_text().replace("samples = 4", f"samples = {samples}")
    edited = path.parent / f"edited-{samples}.toml" if name == "wall" else None
    if edited is None:
        # The dome's folder is the gallery's: its copy goes beside it in
        # the scratch folder, naming the gallery's files by full path.
        folder = DOME.parent
        for file in ("dome.stl", "prewarp.png", "target.png"):
            text = text.replace(f'"{file}"', f'"{folder / file}"')
        edited = tmp_path / "dome.toml"
    edited.write_text(text)
    scene = surfproj.load_scene(str(edited))
    scene.output.samples = samples
    render = surfproj.render(scene, encoding="srgb", threads=3)
    assert render.dtype == np.uint8 and render.shape == (scene.output.height, scene.output.width, 3)
    assert np.array_equal(render, command_picture("render", edited, tmp_path / "render.png"))
    prewarp = surfproj.prewarp(scene, encoding="srgb")
    assert list(prewarp) == ["p1"]
    assert np.array_equal(prewarp["p1"], command_picture("prewarp", edited, tmp_path / "prewarp.png"))


GALLERY = SOURCE / "examples" / "designer"


@pytest.mark.parametrize("name", ["dome3", "vault2"])
def test_several_projectors_give_the_commands_pictures(name, tmp_path):
    """Each projector's prewarp, by its name, equals the command's file; the
    weights of every pixel that shows something are shares (0 to 1); the
    render of the prewarps equals the command's."""
    folder = GALLERY / name
    text = (folder / f"{name}.toml").read_text()
    for file in folder.iterdir():
        text = text.replace(f'"{file.name}"', f'"{file}"')
    text = text.replace('file = "prewarp-{name}.png"', f'file = "{tmp_path}/prewarp-{{name}}.png"')
    scene_file = tmp_path / f"{name}.toml"
    scene_file.write_text(text)
    status, err = run("prewarp", str(scene_file), "--quiet")
    assert status == 0, err
    scene = surfproj.load_scene(str(scene_file))
    names = [p.name for p in scene.projectors]
    result = surfproj.prewarp(scene, encoding="srgb", weights=True)
    assert list(result) == names
    for projector in names:
        picture, weights = result[projector]
        written = np.asarray(Image.open(tmp_path / f"prewarp-{projector}.png").convert("RGB"))
        assert np.array_equal(picture, written), projector
        assert weights.dtype == np.float32 and weights.shape == picture.shape[:2]
        assert (weights >= 0).all() and (weights <= 1).all() and (weights < 1).any() and (weights == 1).any()

    # The render with the prewarps in the projectors, as pictures given as arrays.
    for projector in scene.projectors:
        projector.image = result[projector.name][0]
    rendered = surfproj.render(scene, encoding="srgb")
    for projector in scene.projectors:
        text = text.replace(f'"{folder / (projector.name + ".png")}"', f'"{tmp_path / ("prewarp-" + projector.name + ".png")}"')
    back = tmp_path / "back.toml"
    back.write_text(text)
    assert np.array_equal(rendered, command_picture("render", back, tmp_path / "view.png"))


def test_the_light_fields_change_the_prewarp_as_the_scene_file_does(tmp_path):
    folder = GALLERY / "dome3"
    text = (folder / "dome3.toml").read_text()
    for file in folder.iterdir():
        text = text.replace(f'"{file.name}"', f'"{file}"')
    scene = surfproj.scene_from_text(text, folder=str(tmp_path))
    scene.light.model = "physical"
    scene.light.compensate = "uniform"
    scene.light.blend_width = 40.0
    scene.output.depth = 16
    scene.projectors[1].brightness = 2.0
    from_fields = surfproj.prewarp(scene, encoding="srgb")
    edited = text.replace("[output]", "[light]\nmodel = \"physical\"\ncompensate = \"uniform\"\nblend_width = 40.0\n\n[output]")
    edited = edited.replace('name = "middle"', 'name = "middle"\nbrightness = 2.0').replace("samples = 4", "samples = 4\ndepth = 16")
    from_text = surfproj.prewarp(surfproj.scene_from_text(edited, folder=str(tmp_path)), encoding="srgb")
    assert list(from_fields) == list(from_text) == ["left", "middle", "right"]
    for name in from_fields:
        assert from_fields[name].dtype == np.uint16
        assert np.array_equal(from_fields[name], from_text[name]), name


def test_linear_is_the_light_that_the_written_bytes_encode(wall):
    """The linear picture is the trace's own light: each written byte is the
    8-bit sRGB value nearest to it."""
    scene = surfproj.load_scene(str(wall / "wall.toml"))
    srgb = surfproj.render(scene, encoding="srgb").astype(np.float64)
    linear = surfproj.render(scene)
    assert linear.dtype == np.float32
    low = srgb_to_linear(np.clip(srgb - 0.5, 0, 255) / 255.0)
    high = srgb_to_linear(np.clip(srgb + 0.5, 0, 255) / 255.0)
    assert np.all(linear >= low - 1e-6) and np.all(linear <= high + 1e-6)


@pytest.mark.parametrize("value", [0.2, 0.0125, 0.7071])
def test_linear_keeps_what_eight_bits_cannot_hold(wall, value):
    """A flat picture of a linear value between two 8-bit levels comes back
    from a render in linear light as itself, where every sample is lit."""
    scene = surfproj.load_scene(str(wall / "wall.toml"))
    scene.projectors[0].image = np.full((12, 16, 3), value, dtype=np.float32)
    picture, fates = surfproj.render(scene, fates=True)
    whole = fates[:, :, 0] == 4
    assert whole.sum() > 200
    # The picture holds light in steps of 1/65535; a step's rounding and the
    # float arithmetic stay within 1e-6 of the value given.
    held = round(value * 65535) / 65535
    assert np.max(np.abs(picture[whole] - held)) < 1e-6
    assert abs(held - value) < 1e-5
    eight = srgb_to_linear(np.round(linear_to_srgb(value) * 255) / 255)
    assert abs(eight - value) > 1e-4  # what an 8-bit round trip would have lost


def test_fates_count_every_sample_as_the_statistics_line_does(wall):
    scene = surfproj.load_scene(str(wall / "wall.toml"))
    # Half the wall: some samples miss it, and the projector lights part of the rest.
    scene.surface = (np.array([[-4.0, 5, -1], [0.3, 5, -1], [0.3, 5, 5], [-4, 5, 5]]), np.array([[0, 1, 2], [0, 2, 3]]))
    scene.output.background = (10, 200, 30)
    picture, fates = surfproj.render(scene, encoding="srgb", fates=True)
    assert fates.dtype == np.uint16 and fates.shape == picture.shape[:2] + (4,)
    assert (fates.sum(axis=2) == scene.output.samples).all()
    unlit = fates[:, :, 0] == 0
    assert unlit.any() and (~unlit).any()
    assert (picture[unlit] == (10, 200, 30)).all()

    # The same scene as files: the command's statistics line.
    from conftest import write_off
    write_off(wall / "half.off", *scene.surface)
    text = (wall / "wall.toml").read_text().replace("wall.off", "half.off")
    (wall / "half.toml").write_text(text + "background = [10, 200, 30]\n")
    status, err = run("render", wall / "half.toml", "-o", wall / "half.png")
    assert status == 0, err
    line = err.splitlines()[-1]
    total = fates.sum()
    shares = [f"{100.0 * n / total:.1f}%" for n in fates.sum(axis=(0, 1))]
    assert re.findall(r"\d+\.\d%", line) == shares, line


def test_preview_equals_the_commands_picture(wall, tmp_path):
    scene = surfproj.load_scene(str(wall / "wall.toml"))
    preview = surfproj.preview(scene, width=320)
    assert np.array_equal(preview, command_picture("preview", wall / "wall.toml", tmp_path / "p.png", "--width", "320"))
    placed = surfproj.preview(scene, width=320, camera_from=(3.0, -4.0, 6.0))
    assert np.array_equal(placed, command_picture("preview", wall / "wall.toml", tmp_path / "q.png", "--width", "320",
                                                  "--from", "3,-4,6"))
    assert not np.array_equal(placed, preview)


@pytest.mark.parametrize("camera, cause", [
    ((0.0, 1e19, 0.0), "camera_from: 0,1e+19,0 is beyond 1e18 in magnitude, the largest coordinate that the ray "
                       "queries take"),
    ((float("nan"), 0.0, 0.0), "camera_from[0]: must be a finite number"),
])
def test_a_preview_camera_out_of_reach_raises(wall, camera, cause):
    scene = surfproj.load_scene(str(wall / "wall.toml"))
    with pytest.raises(surfproj.SceneError) as error:
        surfproj.preview(scene, camera_from=camera)
    assert str(error.value) == cause


def test_progress_runs_on_the_calling_thread_up_to_the_last_row(wall):
    scene = surfproj.load_scene(str(wall / "wall.toml"))
    calls = []
    surfproj.render(scene, threads=2, progress=lambda done, total: calls.append((done, total, threading.get_ident())))
    assert calls, "progress was never called"
    assert {ident for _, _, ident in calls} == {threading.get_ident()}
    rows = [done for done, _, _ in calls]
    assert rows == sorted(rows) and rows[-1] == 36
    assert {total for _, total, _ in calls} == {36}


def test_a_progress_callback_that_raises_raises_from_the_call(wall):
    scene = surfproj.load_scene(str(wall / "wall.toml"))
    calls = []

    def stop(done, total):
        calls.append(done)
        raise KeyboardInterrupt

    with pytest.raises(KeyboardInterrupt):
        surfproj.render(scene, progress=stop)
    assert len(calls) == 1


def read_pfm(path):
    """A PFM of three float32 a pixel, stored bottom first as warpmap writes it, turned to rows from the top."""
    data = path.read_bytes()
    header, rest = data.split(b"\n", 1)
    size, rest = rest.split(b"\n", 1)
    scale, body = rest.split(b"\n", 1)
    assert header == b"PF" and float(scale) < 0
    width, height = map(int, size.split())
    return np.frombuffer(body, dtype="<f4").reshape(height, width, 3)[::-1]


def test_warp_map_is_the_commands_map(tmp_path):
    folder = GALLERY / "dome3"
    text = (folder / "dome3.toml").read_text()
    for file in folder.iterdir():
        text = text.replace(f'"{file.name}"', f'"{file}"')
    scene_file = tmp_path / "dome3.toml"
    scene_file.write_text(text)
    status, err = run("warpmap", str(scene_file), "-o", str(tmp_path / "maps"), "--format", "pfm", "--quiet")
    assert status == 0, err
    scene = surfproj.load_scene(str(scene_file))
    for projector in scene.projectors:
        u, v, weight = surfproj.warp_map(scene, projector.name)
        pfm = read_pfm(tmp_path / "maps" / f"{projector.name}.pfm")
        assert u.shape == v.shape == weight.shape == pfm.shape[:2]
        shown = ~np.isnan(u)
        assert (np.isnan(pfm[:, :, 0]) == ~shown).all()
        assert np.array_equal(u[shown].astype(np.float32), pfm[:, :, 0][shown])
        assert np.array_equal(v[shown].astype(np.float32), pfm[:, :, 1][shown])
        assert np.array_equal(weight, pfm[:, :, 2])
        assert (weight[shown] > 0).any() and (weight[shown] < 1).any()
    with pytest.raises(surfproj.SceneError) as error:
        surfproj.warp_map(scene, "nobody")
    assert str(error.value) == 'name: the scene has no projector "nobody" (its projectors: left, middle, right)'


def test_lens_and_placement_fields_give_the_scene_files_pictures(wall):
    """A lens given in the scene text and the same set from Python, and the
    surface's scale and transform, applied to a mesh file and to arrays alike."""
    from conftest import WALL_SCENE, WALL_TRIANGLES, WALL_VERTICES
    lens = ("throw_ratio = 1.2\nlens_shift = [0.1, -0.2]\ndistortion = [-0.05, 0.01, 0.0, 0.0, 0.0]\n"
            "resolution = [48, 36]\n")
    text = WALL_SCENE.replace("fov = 40.0\n", lens)
    text = text.replace('file = "wall.off"\n', 'file = "wall.off"\nscale = 0.5\n'
                        'transform = [[1, 0, 0, 0], [0, 1, 0, 2.5], [0, 0, 1, 1], [0, 0, 0, 1]]\n')
    from_text = surfproj.scene_from_text(text, folder=str(wall))
    scene = surfproj.scene_from_text(WALL_SCENE, folder=str(wall))
    projector = scene.projectors[0]
    projector.throw_ratio = 1.2
    projector.lens_shift = (0.1, -0.2)
    projector.distortion = (-0.05, 0.01, 0.0, 0.0, 0.0)
    projector.resolution = (48, 36)
    scene.surface_scale = 0.5
    scene.surface_transform = [[1, 0, 0, 0], [0, 1, 0, 2.5], [0, 0, 1, 1], [0, 0, 0, 1]]
    assert projector.fov is not None and abs(projector.throw_ratio - 1.2) < 1e-12
    for call in (lambda s: surfproj.render(s, encoding="srgb"),
                 lambda s: surfproj.prewarp(s, encoding="srgb")["p1"]):
        expected = call(from_text)
        assert np.array_equal(call(scene), expected)
        arrays = surfproj.scene_from_text(text, folder=str(wall))
        arrays.surface = (WALL_VERTICES, WALL_TRIANGLES)
        assert np.array_equal(call(arrays), expected)
