"""The lenses beyond a pinhole and the content on the texture, with the scene
file's keys: read and set as the reader checks them, and the same pictures
and maps from arrays as from files."""
import numpy as np
import pytest

import surfproj
from conftest import SOURCE, WALL_TRIANGLES, WALL_VERTICES, command_picture, picture, write_pnm

FULLDOME = SOURCE / "examples" / "designer" / "fulldome" / "fulldome.toml"


def test_a_dome_master_and_the_lenses(tmp_path):
    scene = surfproj.load_scene(str(FULLDOME))
    viewer = scene.viewer
    assert viewer.lens == "fisheye"
    assert viewer.fov == 180
    assert viewer.dome_master == {"front": (0.0, 10.0, 0.0), "tilt": 15.0}
    # The master's axis: the scene's up tilted towards the front (+y).
    axis = np.subtract(viewer.look_at, viewer.position)
    axis /= np.linalg.norm(axis)
    assert np.allclose(axis, [0, np.sin(np.radians(15)), np.cos(np.radians(15))])
    with pytest.raises(surfproj.SceneError, match="set dome_master to None first"):
        viewer.lens = "equirectangular"
    viewer.dome_master = None
    viewer.lens = "equirectangular"
    assert viewer.fov == 360 and viewer.fov_vertical is None
    viewer.fov_vertical = 90
    assert viewer.fov_vertical == 90
    with pytest.raises(surfproj.SceneError, match="viewer.fov_vertical: must be more than 0 and at most 180"):
        viewer.fov_vertical = 200
    with pytest.raises(surfproj.SceneError, match="an equirectangular lens has no distortion"):
        viewer.distortion = (0.1, 0, 0, 0)
    projector = scene.projectors[0]
    with pytest.raises(surfproj.SceneError, match='must be "perspective" or "fisheye", not "equirectangular"'):
        projector.lens = "equirectangular"
    projector.lens = "fisheye"
    assert projector.fov == 180
    with pytest.raises(surfproj.SceneError, match="fov: a projector's fisheye lens sees at most 220 degrees, not 230"):
        projector.fov = 230
    projector.distortion = (0.02, -0.001, 0, 0)
    assert projector.distortion == (0.02, -0.001, 0.0, 0.0)
    with pytest.raises(surfproj.SceneError, match="must be four numbers"):
        projector.distortion = (0.02, 0, 0, 0, 0)
    viewer.dome_master = {"front": (0, 10, 0), "tilt": 20}
    assert viewer.lens == "fisheye" and viewer.fov == 180
    with pytest.raises(surfproj.SceneError, match="dome_master.tilt: must be from 0 up to 90"):
        viewer.dome_master = {"front": (0, 10, 0), "tilt": 95}
    with pytest.raises(surfproj.SceneError, match="dome_master.side: unknown key"):
        viewer.dome_master = {"front": (0, 10, 0), "side": 1}


WALL_UV = np.array([[0.0, 0.0], [1.0, 0.0], [1.0, 1.0], [0.0, 1.0]])  # v from the texture's bottom

UV_SCENE = """[surface]
file = "wall.obj"

[projector]
position = [0.3, 0.0, 2.0]
look_at = [0.3, 5.0, 2.0]
fov = 50.0
resolution = [40, 30]

[content]
space = "uv"
image = "texture.ppm"

[output]
file = "prewarp.png"
samples = 4
"""


def write_textured_wall(folder):
    lines = [f"v {x!r} {y!r} {z!r}" for x, y, z in WALL_VERTICES.astype(np.float32).tolist()]
    lines += [f"vt {u!r} {v!r}" for u, v in WALL_UV.tolist()]
    lines += ["f " + " ".join(f"{i + 1}/{i + 1}" for i in t) for t in WALL_TRIANGLES.tolist()]
    (folder / "wall.obj").write_text("\n".join(lines) + "\n")
    texture = picture(seed=3, height=24, width=32)
    write_pnm(folder / "texture.ppm", texture)
    (folder / "uv.toml").write_text(UV_SCENE)
    return texture


def test_a_content_on_the_texture_from_arrays_is_the_files(tmp_path):
    texture = write_textured_wall(tmp_path)
    from_files = surfproj.load_scene(str(tmp_path / "uv.toml"))
    assert from_files.content.space == "uv" and from_files.content.wrap == "repeat"
    assert from_files.viewer is None
    expected = command_picture("prewarp", tmp_path / "uv.toml", tmp_path / "cli.png")
    assert np.array_equal(surfproj.prewarp(from_files, encoding="srgb")["p1"], expected)
    from_arrays = surfproj.load_scene(str(tmp_path / "uv.toml"))
    from_arrays.surface = (WALL_VERTICES, WALL_TRIANGLES, WALL_UV)
    from_arrays.content.image = texture
    assert np.array_equal(surfproj.prewarp(from_arrays, encoding="srgb")["p1"], expected)
    vertices, triangles, uv = from_arrays.surface
    assert np.allclose(uv, WALL_UV)
    # The map's coordinates are the texture's: the wall's point (x, z) at
    # u = (x + 4) / 8, v = 1 - (z + 1) / 6 from the texture's top.
    u, v, weight = surfproj.warp_map(from_arrays, "p1")
    assert np.all(weight == 1)
    half = 5 * np.tan(np.radians(25))
    x = 0.3 + (2 * (np.arange(40) + 0.5) / 40 - 1) * half
    z = 2 - (2 * (np.arange(30) + 0.5) / 30 - 1) * half * 30 / 40
    assert np.allclose(u, np.tile((x + 4) / 8, (30, 1)), atol=1e-5)
    assert np.allclose(v, np.tile(1 - (z[:, None] + 1) / 6, (1, 40)), atol=1e-5)
    with pytest.raises(surfproj.SceneError, match="the texture coordinates must be an N x 2 array"):
        from_arrays.surface = (WALL_VERTICES, WALL_TRIANGLES, WALL_UV[:3])


def test_the_content_keys_are_checked(tmp_path):
    write_textured_wall(tmp_path)
    scene = surfproj.load_scene(str(tmp_path / "uv.toml"))
    with pytest.raises(surfproj.SceneError, match='content.space: must be "view" or "uv", not "texture"'):
        scene.content.space = "texture"
    with pytest.raises(surfproj.SceneError, match="the scene has no viewer"):
        scene.content.space = "view"
    scene.content.wrap = "clamp"
    assert scene.content.wrap == "clamp"
    with pytest.raises(surfproj.SceneError, match='content.wrap: must be "repeat" or "clamp"'):
        scene.content.wrap = "mirror"
    plain = surfproj.load_scene(str(tmp_path / "uv.toml"))
    plain.surface = (WALL_VERTICES, WALL_TRIANGLES)
    with pytest.raises(surfproj.SceneError, match="the mesh has no texture coordinates"):
        surfproj.prewarp(plain)
