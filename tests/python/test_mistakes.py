"""Mistakes raise SceneError with the commands' line; warnings are the
commands' warnings, through the warnings module."""
import warnings

import numpy as np
import pytest

import surfproj
from conftest import WALL_SCENE, command_error, run


def test_scene_error_is_a_value_error():
    assert issubclass(surfproj.SceneError, ValueError)
    assert issubclass(surfproj.SceneWarning, UserWarning)


# A part of the wall scene, what stands there instead, and the commands that find it.
BOTH = ("render", "prewarp")
BROKEN = [
    ("syntax", "width = 48", "width = ", BOTH),
    ("unknown_key", "samples = 4", "sample = 4", BOTH),
    ("out_of_range", "width = 48", "width = 0", BOTH),
    ("not_square", "samples = 4", "samples = 5", BOTH),
    ("fov", "fov = 50.0", "fov = 180", BOTH),
    ("beyond_reach", "position = [0.5, 1.0, 2.2]", "position = [0.5, -2e18, 2.2]", BOTH),
    ("missing_mesh", 'file = "wall.off"', 'file = "none.off"', BOTH),
    ("mesh_format", 'file = "wall.off"', 'file = "picture.ppm"', BOTH),
    ("fov_tiny", "fov = 50.0", "fov = 1e-15", BOTH),
    ("height", "height = 36\n", "", BOTH),
    ("missing_image", 'image = "picture.ppm"\nlook_at', 'image = "none.png"\nlook_at', ("render",)),
    ("unsupported_image", 'image = "picture.ppm"\nlook_at', 'image = "wall.off"\nlook_at', ("render",)),
    ("no_projector_image", 'image = "picture.ppm"\nlook_at', "look_at", ("render",)),
    ("missing_target", 'fov = 50.0\nimage = "picture.ppm"', 'fov = 50.0\nimage = "none.ppm"', ("prewarp",)),
    ("no_target", 'fov = 50.0\nimage = "picture.ppm"\n', "fov = 50.0\n", ("prewarp",)),
]
CASES = [(b[1], b[2], c) for b in BROKEN for c in b[3]]


@pytest.mark.parametrize("part, instead, command", CASES, ids=[f"{c}-{b[0]}" for b in BROKEN for c in b[3]])
def test_a_broken_scene_raises_the_commands_line(wall, part, instead, command):
    text = WALL_SCENE.replace(part, instead, 1)
    assert text != WALL_SCENE
    path = wall / "broken.toml"
    path.write_text(text)
    message = command_error(command, path)
    call = getattr(surfproj, command)
    for read in (lambda: surfproj.load_scene(str(path)),
                 lambda: surfproj.scene_from_text(text, folder=str(wall), name="broken.toml")):
        with pytest.raises(surfproj.SceneError) as error:
            call(read())
        assert str(error.value) == message


def test_a_missing_scene_file_raises_the_commands_line(tmp_path):
    path = tmp_path / "none.toml"
    with pytest.raises(surfproj.SceneError) as error:
        surfproj.load_scene(str(path))
    assert str(error.value) == command_error("render", path)


def test_the_warnings_are_the_commands(wall):
    # The projector turned away from the wall: nothing is lit.
    path = wall / "away.toml"
    path.write_text(WALL_SCENE.replace("look_at = [0.0, 5.0, 2.0]\nfov = 40.0", "look_at = [0.0, -5.0, 2.0]\nfov = 40.0"))
    status, err = run("render", path, "-o", wall / "away.png", "--quiet")
    assert status == 0
    told = [line[len("surfproj: warning: "):] for line in err.splitlines()]
    with pytest.warns(surfproj.SceneWarning) as caught:
        surfproj.render(surfproj.load_scene(str(path)))
    assert [str(w.message) for w in caught] == told and len(told) == 2
    # As errors, the first one raises.
    with warnings.catch_warnings():
        warnings.simplefilter("error", surfproj.SceneWarning)
        with pytest.raises(surfproj.SceneWarning, match="rectangle is behind the projector"):
            surfproj.render(surfproj.load_scene(str(path)))


# A field, the value set, and the cause the scene file's reader gives for it.
REFUSED = [
    ("viewer", "fov", 180.0, "viewer.fov: the field of view must be more than 0 and less than 180 degrees"),
    ("viewer", "fov", float("nan"), "viewer.fov: must be a finite number"),
    ("viewer", "position", (0.0, 2e18, 0.0),
     "viewer.position[1]: 2e+18 is beyond 1e18 in magnitude, the largest coordinate that the ray queries take"),
    ("viewer", "position", (0.0, 5.0, 2.0), "viewer.look_at: look_at is the position itself: there is no aim"),
    ("viewer", "up", (-0.5, 4.0, -0.2), None),
    ("projector", "look_at", (0.0, 0.0, 2.0), "projector.look_at: look_at is the position itself: there is no aim"),
    ("projector", "image", "", "projector.image: must not be empty"),
    ("projector", "corners", [(0, 5, 0)] * 4, None),
    ("output", "width", 0, "output.width: must be from 1 to 30000, not 0"),
    ("output", "height", 30001, "output.height: must be from 1 to 30000, not 30001"),
    ("output", "samples", 8, "output.samples: must be a square number (1, 4, 9, 16 ...), not 8"),
    ("output", "samples", 2000, "output.samples: must be from 1 to 1024, not 2000"),
    ("output", "filter", "cubic", 'output.filter: must be "bilinear" or "nearest", not "cubic"'),
    ("output", "background", (0, 256, 0), "output.background[1]: must be from 0 to 255, not 256"),
    ("output", "bleed", -1, "output.bleed: must be from 0 to 1024, not -1"),
    ("output", "depth", 12, "output.depth: must be 8 or 16, not 12"),
    ("projector", "name", "left wall",
     "projector.name: \"left wall\" is not a name: a name is 1 to 64 letters, digits, '-' and '_'"),
    ("projector", "brightness", 0.0, "projector.brightness: must be greater than 0"),
    ("projector", "reference_distance", -2.0, "projector.reference_distance: must be greater than 0 and at most 1e18"),
    ("viewer", "name", "eye", 'viewer.name: the viewer is called "viewer"'),
    ("light", "model", "real", 'light.model: must be "flat" or "physical", not "real"'),
    ("light", "compensate", "full", 'light.compensate: must be "none" or "uniform" or "picture", not "full"'),
    ("light", "blend_width", 0.0, "light.blend_width: must be greater than 0 (and at most 30000 pixels)"),
    ("projector", "throw_ratio", 0.0, "projector.throw_ratio: must be more than 0 (the throw distance over the image's width)"),
    ("projector", "lens_shift", (11.0, 0.0), "projector.lens_shift: a shift of more than 10 pictures is not a lens's"),
    ("projector", "distortion", (float("nan"), 0, 0, 0, 0), "projector.distortion[0]: must be a finite number"),
    ("projector", "distortion", (1e300, 0, 0, 0, 0),
     "projector.distortion: k1 is 1e+300: no lens's coefficient is beyond 1e6 in size (they are a few tenths, "
     "in the lens's coordinates of one focal length)"),
    ("projector", "resolution", (0, 10), "projector.resolution[0]: must be from 1 to 30000, not 0"),
    ("scene", "surface_up", "x", 'surface.up: must be "z" or "y", not "x"'),
    ("scene", "surface_scale", -1.0, "surface.scale: must be more than 0 (0.001 for a mesh in millimetres)"),
]


def record(scene, name):
    return {"viewer": scene.viewer, "projector": scene.projectors[0], "output": scene.output,
            "light": scene.light, "scene": scene}[name]


@pytest.mark.parametrize("name, field, value, cause", REFUSED, ids=[f"{r[0]}.{r[1]}-{i}" for i, r in enumerate(REFUSED)])
def test_a_refused_value_raises_and_changes_nothing(wall, name, field, value, cause):
    scene = surfproj.load_scene(str(wall / "wall.toml"))
    before = surfproj.render(scene)
    old = getattr(record(scene, name), field)
    with pytest.raises(surfproj.SceneError) as error:
        setattr(record(scene, name), field, value)
    if cause is not None:
        assert str(error.value) == f"{wall}/wall.toml: {cause}"
    assert str(error.value).count("\n") == 0
    assert getattr(record(scene, name), field) == old
    assert np.array_equal(surfproj.render(scene), before)


FOLD = ("projector.distortion: the distortion folds back at a radius of 0.192 from the lens's axis (in focal "
        "lengths), inside the middle half of the picture (which reaches 0.227): the pixels past the fold would "
        "show nothing")


def test_a_lens_that_folds_in_the_middle_of_its_picture_is_refused(wall):
    # k1 = -4 at 40 degrees folds at 0.192 focal lengths from the axis, well
    # within the middle half of a 4:3 picture: refused as the scene file's
    # reader refuses it, once the aspect is known (the resolution's, else
    # the picture's when the rig is built).
    scene = surfproj.load_scene(str(wall / "wall.toml"))
    projector = scene.projectors[0]
    projector.distortion = (-4.0, 0, 0, 0, 0)
    with pytest.raises(surfproj.SceneError) as error:
        surfproj.render(scene)
    assert str(error.value) == f"{wall}/wall.toml: {FOLD} (at the aspect 1.333 of the picture on it)"
    with pytest.raises(surfproj.SceneError) as error:
        projector.resolution = (640, 480)
    assert str(error.value) == f"{wall}/wall.toml: {FOLD}"
    assert projector.resolution is None
    projector.distortion = None
    projector.resolution = (640, 480)
    with pytest.raises(surfproj.SceneError) as error:
        projector.distortion = (-4.0, 0, 0, 0, 0)
    assert str(error.value) == f"{wall}/wall.toml: {FOLD}"
    assert projector.distortion is None
    projector.distortion = (-0.2, 0, 0, 0, 0)
def test_a_projector_name_differing_only_in_case_is_refused_as_in_the_scene_file(wall):
    # Two projectors, "left" and "right": renaming the second "LEFT" is the
    # mistake that the scene file's reader refuses too, with the same cause.
    two = WALL_SCENE.replace("[projector]\n", "[[projector]]\nname = \"left\"\n").replace(
        "[viewer]", "[[projector]]\nname = \"right\"\nposition = [1.0, 0.0, 2.0]\nimage = \"picture.ppm\"\n"
        "look_at = [1.0, 5.0, 2.0]\nfov = 40.0\n\n[viewer]").replace("view.png", "view-{name}.png")
    scene = surfproj.scene_from_text(two, folder=str(wall), name="two.toml")
    cause = ("the name \"LEFT\" differs from projector[1]'s, \"left\", only in case: names must differ in more "
             "than case (players and file systems that ignore case cannot tell them apart)")
    with pytest.raises(surfproj.SceneError) as error:
        scene.projectors[1].name = "LEFT"
    assert str(error.value) == f"{wall}/two.toml: projector[2].name: {cause}"
    assert scene.projectors[1].name == "right"
    with pytest.raises(surfproj.SceneError) as error:
        surfproj.scene_from_text(two.replace('name = "right"', 'name = "LEFT"'), folder=str(wall), name="two.toml")
    assert str(error.value).endswith(f"projector[2].name: {cause}")


def test_fields_set_from_python_render_as_the_same_scene_file(wall, tmp_path):
    scene = surfproj.load_scene(str(wall / "wall.toml"))
    scene.viewer.position = (0.2, 0.5, 2.5)
    scene.viewer.aim(look_at=(0.5, 5.0, 2.0), fov=45.0, up=(0.1, 0.0, 1.0))
    scene.projectors[0].corners = [(-1.5, 3, 3), (1.5, 3, 3), (1.5, 3, 1), (-1.5, 3, 1)]
    scene.output.width, scene.output.height, scene.output.samples = 40, 32, 9
    scene.output.filter = "nearest"
    scene.output.background = (5, 6, 7)
    text = f"""[surface]
file = "wall.off"

[projector]
position = [0.0, 0.0, 2.0]
image = "picture.ppm"
corners = [[-1.5, 3, 3], [1.5, 3, 3], [1.5, 3, 1], [-1.5, 3, 1]]

[viewer]
position = [0.2, 0.5, 2.5]
look_at = [0.5, 5.0, 2.0]
up = [0.1, 0.0, 1.0]
fov = 45.0
image = "picture.ppm"

[output]
width = 40
height = 32
samples = 9
filter = "nearest"
background = [5, 6, 7]
"""
    (wall / "edited.toml").write_text(text)
    from conftest import command_picture
    assert np.array_equal(surfproj.render(scene, encoding="srgb"),
                          command_picture("render", wall / "edited.toml", tmp_path / "edited.png"))
    assert scene.projectors[0].by_corners and scene.projectors[0].look_at is None
    assert scene.viewer.fov == 45.0 and scene.viewer.up == (0.1, 0.0, 1.0)


def test_fields_read_as_the_file_gives_them(wall):
    scene = surfproj.load_scene(str(wall / "wall.toml"))
    assert [c.name for c in scene.projectors] == ["p1"] and [c.item for c in scene.projectors] == ["projector"] and scene.viewer.role == "viewer"
    assert scene.viewer.position == (0.5, 1.0, 2.2) and scene.viewer.look_at == (0.0, 5.0, 2.0)
    assert scene.viewer.up == (0.0, 0.0, 1.0) and scene.projectors[0].corners is None
    assert (scene.output.file, scene.output.width, scene.output.height) == ("view.png", 48, 36)
    assert (scene.output.samples, scene.output.filter, scene.output.background) == (4, "bilinear", (0, 0, 0))
    assert scene.surface == "wall.off" and scene.path == f"{wall}/wall.toml" and scene.folder == str(wall)
    scene.output.height = None
    with pytest.raises(surfproj.SceneError, match=r"output.height: missing key \(needed when the viewer's"):
        surfproj.render(scene)


@pytest.mark.parametrize("call, cause", [
    (lambda s: surfproj.render(s, threads=-1), "threads: must be from 0 (every core) to 4096, not -1"),
    (lambda s: surfproj.render(s, encoding="gamma"), 'encoding: must be "linear" or "srgb", not "gamma"'),
    (lambda s: surfproj.render(s, progress=3), "progress: must be callable (rows done, rows in all), not int"),
    (lambda s: surfproj.preview(s, width=10), "width: must be from 64 to 8000, not 10"),
    (lambda s: setattr(s, "surface", 3), "{path}: surface: must be a file name or a tuple (vertices, triangles) "
                                         "or (vertices, triangles, uv) of numpy arrays, not int"),
])
def test_a_call_with_a_wrong_argument_raises(wall, call, cause):
    scene = surfproj.load_scene(str(wall / "wall.toml"))
    with pytest.raises(surfproj.SceneError) as error:
        call(scene)
    assert str(error.value) == cause.format(path=scene.path)


def test_the_calls_read_well_in_help():
    for call in (surfproj.load_scene, surfproj.scene_from_text, surfproj.render, surfproj.prewarp, surfproj.preview):
        doc = call.__doc__
        assert doc.splitlines()[0].startswith(call.__name__ + "(") and "->" in doc.splitlines()[0], doc
    for cls in (surfproj.Scene, surfproj.Centre, surfproj.Output):
        for name, member in vars(cls).items():
            if isinstance(member, property) and not name.startswith("_"):
                assert member.__doc__, f"{cls.__name__}.{name}"
