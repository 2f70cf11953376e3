"""The Python examples run as a user runs them and write what they say."""
import re
import runpy
import shutil
import subprocess
import sys

import numpy as np
import pytest
from PIL import Image

import surfproj
from conftest import SOURCE, read_rgb

EXAMPLES = SOURCE / "examples" / "python"


def test_the_numpy_surface_example_writes_its_render_as_a_png(tmp_path):
    out = tmp_path / "numpy_surface.png"
    done = subprocess.run([sys.executable, "-W", "error", str(EXAMPLES / "numpy_surface.py"), str(out)],
                          capture_output=True, text=True, timeout=300)
    assert done.returncode == 0, done.stderr
    assert done.stdout.startswith(f"{out}: 800 x 600 pixels, ") and done.stderr == ""
    # The example's own pieces, loaded without running its main part.
    example = runpy.run_path(str(EXAMPLES / "numpy_surface.py"), run_name="example")
    scene = surfproj.scene_from_text(example["SCENE"])
    scene.surface = example["half_cylinder"]()
    scene.projectors[0].image = example["test_pattern"]()
    assert np.array_equal(read_rgb(out), surfproj.render(scene, encoding="srgb"))


BLENDER = shutil.which("blender")


@pytest.mark.skipif(BLENDER is None, reason="Blender is not installed")
@pytest.mark.parametrize("target", [None, "target.png"])
def test_the_blender_example_checks_its_round_trip(tmp_path, target):
    """The Blender example on its demo scene, with its own test pattern or a
    picture given with --target (here of another size than the render's):
    either way it renders its prewarp back and says how near the target
    the camera sees it."""
    args = ["--demo", "--out", str(tmp_path / "prewarp.png")]
    if target is not None:
        height, width = 270, 480
        y, x = np.mgrid[0:height, 0:width]
        pattern = np.stack([255 * x // (width - 1), 255 * y // (height - 1),
                            np.where((x // 24 + y // 24) % 2 == 0, 40, 220)], axis=-1).astype(np.uint8)
        Image.fromarray(pattern).save(tmp_path / target)
        args += ["--target", str(tmp_path / target)]
    done = subprocess.run([BLENDER, "-b", "--factory-startup", "--python-exit-code", "1", "--python", str(EXAMPLES / "blender_prewarp.py"),
                           "--", *args], capture_output=True, text=True, timeout=300, cwd=tmp_path)
    assert done.returncode == 0, done.stdout + done.stderr
    seen = [line for line in done.stdout.splitlines() if line.startswith("seen again: ")]
    assert len(seen) == 1, done.stdout
    match = re.fullmatch(r"seen again: ([0-9.]+)% of the camera's pixels wholly lit, "
                         r"([0-9.]+) of 255 from the target on average there", seen[0])
    assert match, seen[0]
    assert float(match[1]) > 30 and float(match[2]) < 2, seen[0]
    assert (tmp_path / "prewarp.png").exists()
