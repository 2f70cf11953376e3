"""Arrays for the surface and the pictures: the same data as files gives the
same pictures; arrays that cannot be one are refused with one line."""
import warnings

import numpy as np
import pytest
from PIL import Image

import surfproj
from conftest import WALL_TRIANGLES, WALL_VERTICES, picture, srgb_to_linear, write_off, write_pnm


def load(wall):
    return surfproj.load_scene(str(wall / "wall.toml"))


# A bent surface: three strips that hide part of each other from the projector.
BENT_VERTICES = np.array([[-4, 5, -1], [0, 4, -1], [0, 4, 5], [-4, 5, 5], [4, 6, -1], [4, 6, 5],
                          [-1, 3, 1.5], [1, 3, 1.5], [1, 3, 2.5], [-1, 3, 2.5]], dtype=np.float64)
BENT_TRIANGLES = np.array([[0, 1, 2], [0, 2, 3], [1, 4, 5], [1, 5, 2], [6, 7, 8], [6, 8, 9]], dtype=np.int64)


@pytest.mark.parametrize("vertices, triangles", [
    (WALL_VERTICES, WALL_TRIANGLES),
    (BENT_VERTICES, BENT_TRIANGLES),
    # float32 vertices, uint32 numbers and arrays that are not contiguous.
    (BENT_VERTICES.astype(np.float32), BENT_TRIANGLES.astype(np.uint32)),
    (np.asfortranarray(BENT_VERTICES), BENT_TRIANGLES[:, ::-1][:, ::-1]),
])
def test_surface_arrays_equal_the_same_mesh_from_a_file(wall, vertices, triangles):
    from_arrays = load(wall)
    from_arrays.surface = (vertices, triangles)
    write_off(wall / "wall.off", vertices, triangles)
    from_file = load(wall)
    for call in (surfproj.render, lambda s: surfproj.prewarp(s)["p1"]):
        assert np.array_equal(call(from_arrays), call(from_file))
    kept_vertices, kept_triangles = from_arrays.surface
    assert np.array_equal(kept_vertices, np.asarray(vertices, dtype=np.float32))
    assert np.array_equal(kept_triangles, triangles)


def test_vertices_that_are_not_finite_are_dropped_with_a_warning(wall):
    vertices = np.vstack([WALL_VERTICES, [[np.nan, 0, 0], [1e19, 0, 0]]])
    triangles = np.vstack([WALL_TRIANGLES, [[0, 4, 1], [5, 1, 2]]])
    scene = load(wall)
    scene.surface = (vertices, triangles)
    with pytest.warns(surfproj.SceneWarning) as told:
        dropped = surfproj.render(scene)
    assert [str(w.message) for w in told] == [
        f"{wall}/wall.toml: surface: 2 vertices that are not finite or beyond 1e18 were dropped with their triangles"]
    scene.surface = (WALL_VERTICES, WALL_TRIANGLES)
    assert np.array_equal(dropped, surfproj.render(scene))


@pytest.mark.parametrize("vertices, triangles, cause", [
    (WALL_VERTICES[:, :2], WALL_TRIANGLES,
     "the vertices must be an N x 3 array of float64, not float64 of shape (4, 2)"),
    (WALL_VERTICES.astype(np.int64), WALL_TRIANGLES,
     "the vertices must be an N x 3 array of float64, not int64 of shape (4, 3)"),
    (WALL_VERTICES, WALL_TRIANGLES.astype(np.float64),
     "the triangles must be an M x 3 array of int32 or int64, not float64 of shape (2, 3)"),
    (WALL_VERTICES, WALL_TRIANGLES.ravel(),
     "the triangles must be an M x 3 array of int32 or int64, not int32 of shape (6,)"),
    (WALL_VERTICES, np.array([[0, 1, 2], [0, 2, 4]]),
     "triangle 1 names vertex 4, not one of the 4 vertices (0 to 3)"),
    (WALL_VERTICES, np.array([[0, -1, 2]]),
     "triangle 0 names vertex -1, not one of the 4 vertices (0 to 3)"),
    (WALL_VERTICES, np.zeros((0, 3), dtype=np.int32), "the mesh holds no triangle"),
    ([[0, 0, 0]], WALL_TRIANGLES, "the vertices must be a numpy array, not list"),
])
def test_surface_arrays_that_are_no_mesh_are_refused(wall, vertices, triangles, cause):
    scene = load(wall)
    with pytest.raises(surfproj.SceneError) as error:
        scene.surface = (vertices, triangles)
    assert str(error.value) == f"{wall}/wall.toml: surface: {cause}"
    assert scene.surface == "wall.off"


@pytest.mark.parametrize("vertices, cause", [
    (np.zeros((3, 3)), "every triangle of the mesh is degenerate (no area): there is no surface"),
    (np.full((3, 3), np.inf), "the mesh holds no triangle with usable corners (3 vertices were not finite or beyond 1e18)"),
])
def test_a_mesh_without_a_surface_is_refused_when_traced(wall, vertices, cause):
    scene = load(wall)
    scene.surface = (vertices, np.array([[0, 1, 2]]))
    with pytest.raises(surfproj.SceneError) as error:
        surfproj.render(scene)
    assert str(error.value) == f"{wall}/wall.toml: surface: {cause}"


def write_png(path, samples):
    Image.fromarray(samples).save(path)


# Each picture as an array and as a file that holds the same samples.
PICTURES = [
    ("rgb8", picture(), write_pnm, "ppm"),
    ("grey8", picture(channels=1), write_pnm, "pgm"),
    ("rgb16", picture(dtype=np.uint16), write_pnm, "ppm"),
    ("grey16", picture(channels=1, dtype=np.uint16), write_pnm, "pgm"),
    ("rgba8", picture(channels=4), write_png, "png"),
    ("grey_alpha8", picture(channels=2), write_png, "png"),
]


@pytest.mark.parametrize("name, samples, write, ext", PICTURES, ids=[p[0] for p in PICTURES])
@pytest.mark.parametrize("background", [(0, 0, 0), (90, 20, 200)])
def test_picture_arrays_equal_the_same_samples_from_a_file(wall, name, samples, write, ext, background):
    write(wall / f"picture.{ext}", samples)
    from_file = load(wall)
    from_arrays = load(wall)
    for scene in (from_file, from_arrays):
        scene.output.background = background
    for centre in from_file.projectors + [from_file.viewer]:
        centre.image = f"picture.{ext}"
    for centre in from_arrays.projectors + [from_arrays.viewer]:
        centre.image = samples
    assert np.array_equal(surfproj.render(from_arrays, encoding="srgb"), surfproj.render(from_file, encoding="srgb"))
    assert np.array_equal(surfproj.prewarp(from_arrays, encoding="srgb")["p1"],
                          surfproj.prewarp(from_file, encoding="srgb")["p1"])
    assert np.array_equal(surfproj.preview(from_arrays, width=200), surfproj.preview(from_file, width=200))


def test_a_float_picture_is_linear_light(wall):
    samples = picture()
    as_bytes = load(wall)
    as_bytes.projectors[0].image = samples
    as_light = load(wall)
    as_light.projectors[0].image = srgb_to_linear(samples / 255.0)
    assert np.array_equal(surfproj.render(as_light), surfproj.render(as_bytes))
    # A render's own output, given back as a picture, is that light again.
    as_light.projectors[0].image = surfproj.render(as_bytes)
    assert as_light.projectors[0].image.dtype == np.float64


def test_the_scene_keeps_its_own_copy_of_a_picture(wall):
    samples = picture()
    scene = load(wall)
    scene.projectors[0].image = samples
    before = surfproj.render(scene)
    samples[:] = 0
    assert np.array_equal(surfproj.render(scene), before)
    with pytest.raises(ValueError):
        scene.projectors[0].image[0, 0, 0] = 1


@pytest.mark.parametrize("samples, cause", [
    (np.zeros((4, 4, 3), dtype=np.int8), "the picture must be of uint8, uint16 or float (0 to 1), not int8"),
    (np.zeros((4, 4, 5), dtype=np.uint8),
     "the picture must be an array of height x width, or height x width x 1 to 4 (grey, grey and alpha, "
     "colour, colour and alpha), not of shape (4, 4, 5)"),
    (np.zeros((4, 4, 4)), "the picture must be an array of height x width or height x width x 3, not of shape (4, 4, 4)"),
    (np.zeros(4, dtype=np.uint8),
     "the picture must be an array of height x width, or height x width x 1 to 4 (grey, grey and alpha, "
     "colour, colour and alpha), not of shape (4,)"),
    (np.zeros((0, 4), dtype=np.uint8),
     "the picture, 4 x 0 pixels, is empty or larger than 30000 a side or 300 Mpixel"),
    (np.full((2, 3), 1.5), "the picture's values must be from 0 to 1, not 1.5 (row 0, column 0)"),
    (np.array([[0.0, 0.5], [np.nan, 1.0]]), "the picture's values must be from 0 to 1, not nan (row 1, column 0)"),
    ([[1, 2]], "must be a file name or a numpy array, not list"),
])
def test_picture_arrays_that_are_no_picture_are_refused(wall, samples, cause):
    scene = load(wall)
    with pytest.raises(surfproj.SceneError) as error:
        scene.viewer.image = samples
    assert str(error.value) == f"{wall}/wall.toml: viewer.image: {cause}"
    assert scene.viewer.image == "picture.ppm"


def test_a_picture_given_as_array_needs_no_file(wall):
    scene = surfproj.scene_from_text((wall / "wall.toml").read_text().replace('image = "picture.ppm"\n', ""),
                                     folder=str(wall))
    with pytest.raises(surfproj.SceneError, match="projector.image: missing key"):
        surfproj.render(scene)
    scene.projectors[0].image = picture()
    scene.viewer.image = picture(seed=2)
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        surfproj.render(scene)
        surfproj.prewarp(scene)
