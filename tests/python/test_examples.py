"""The Python examples run as a user runs them and write what they say."""
import runpy
import subprocess
import sys

import numpy as np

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
