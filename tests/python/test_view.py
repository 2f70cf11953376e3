"""view() and export(): the files that `surfproj view` and `surfproj export`
write, byte for byte, from the same pipeline; their mistakes as SceneError."""
import subprocess

import pytest

import surfproj
from conftest import EXE, SOURCE

DOME3 = SOURCE / "examples" / "designer" / "dome3" / "dome3.toml"


@pytest.mark.parametrize(
    "call, command, name",
    [
        (lambda scene, path: surfproj.view(scene, path, width=400), ["view", "--width", "400"], "dome3.html"),
        (lambda scene, path: surfproj.export(scene, path), ["export"], "rig.glb"),
        (lambda scene, path: surfproj.export(scene, path, light=False), ["export", "--no-light"], "bare.glb"),
    ],
)
def test_the_files_are_the_commands(tmp_path, call, command, name):
    scene = surfproj.load_scene(str(DOME3))
    ours = tmp_path / ("python-" + name)
    assert call(scene, str(ours)) == str(ours)
    theirs = tmp_path / name
    subprocess.run([EXE, command[0], str(DOME3), "-o", str(theirs), "--quiet", *command[1:]], check=True)
    assert ours.read_bytes() == theirs.read_bytes()


@pytest.mark.parametrize(
    "call, says",
    [
        (lambda scene, d: surfproj.view(scene, str(d / "page.png")), r"^path: .*page\.png: the name must end in \.html"),
        (lambda scene, d: surfproj.export(scene, str(d / "rig.gltf")), r"^path: .*rig\.gltf: the name must end in \.glb"),
        (lambda scene, d: surfproj.view(scene, str(d / "page.html"), width=10), "width: must be from 64 to 8000"),
        (lambda scene, d: surfproj.view(scene, str(d / "no" / "page.html")), "no"),
    ],
)
def test_mistakes_raise_and_write_nothing(tmp_path, call, says):
    scene = surfproj.load_scene(str(DOME3))
    with pytest.raises(surfproj.SceneError, match=says):
        call(scene, tmp_path)
    assert list(tmp_path.iterdir()) == []
