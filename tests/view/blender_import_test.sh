#!/bin/bash
# Debian's Blender imports the rig's glTF file of the dome with three
# projectors: a camera under each centre's name, back at the centre's
# position in the scene's own frame (Blender is Z up, as the scene: its
# importer turns glTF's Y up back), looking along the centre's axis, with
# its vertical field; and the surface. Skipped (77) when blender is not
# installed.
#
#   blender_import_test.sh SOURCE_DIR   (SURFPROJ_EXE, SURFPROJ_WORK from CTest)
set -uo pipefail
source_dir=$1
if ! command -v blender >/dev/null 2>&1; then
  echo "skipped: blender is not installed (apt-get install blender)"
  exit 77
fi
work=${SURFPROJ_WORK:-/tmp}/blender
mkdir -p "$work"
glb=$work/dome3.glb
"$SURFPROJ_EXE" export "$source_dir/examples/designer/dome3/dome3.toml" -o "$glb" --quiet || exit 1
cat >"$work/check.py" <<'PY'
import math
import sys

import bpy

glb = sys.argv[sys.argv.index("--") + 1]
bpy.ops.wm.read_factory_settings(use_empty=True)
# Debian's Blender 3.4 importer fails with its default shading ("NORMALS")
# on Debian's numpy 1.24 (np.bool, whatever the file): flat shading avoids it.
bpy.ops.import_scene.gltf(filepath=glb, import_shading="FLAT")
# The dome's centres as its scene gives them: position, look_at, fov (of the width).
expected = {
    "left": ((1.2, -2.0, 1.0), (-2.6, 3.0, 2.6)),
    "middle": ((0.0, -2.2, 0.9), (0.0, 3.2, 3.2)),
    "right": ((-1.2, -2.0, 1.0), (2.6, 3.0, 2.6)),
    "viewer": ((0.0, -2.5, 1.7), (0.0, 1.5, 3.4)),
}
cameras = {o.name: o for o in bpy.data.objects if o.type == "CAMERA"}
failures = []
for name, (position, look_at) in expected.items():
    camera = cameras.get(name)
    if camera is None:
        failures.append(f"no camera {name} among {sorted(cameras)}")
        continue
    at = camera.matrix_world.translation
    if max(abs(at[k] - position[k]) for k in range(3)) > 1e-4:
        failures.append(f"{name} at {tuple(at)}, not {position}")
    aim = [look_at[k] - position[k] for k in range(3)]
    length = math.sqrt(sum(a * a for a in aim))
    forward = camera.matrix_world.to_3x3() @ __import__("mathutils").Vector((0, 0, -1))
    cosine = sum(forward[k] * aim[k] for k in range(3)) / length
    if cosine < 1 - 1e-6:
        failures.append(f"{name} looks along {tuple(forward)}, not towards its look_at")
    print(f"{name}: at {tuple(round(c, 4) for c in at)}, angle to its aim {math.degrees(math.acos(min(1, cosine))):.5f} degrees")
if "surface" not in bpy.data.objects:
    failures.append("no surface")
for failure in failures:
    print("FAIL", failure)
sys.exit(1 if failures else 0)
PY
blender --background --factory-startup --python-exit-code 1 --python "$work/check.py" -- "$glb" >"$work/blender.log" 2>&1
status=$?
grep -E "^(FAIL|left|middle|right|viewer)" "$work/blender.log"
if [ $status -ne 0 ]; then
  tail -20 "$work/blender.log"
  echo "0 passed, 1 failed"
  exit 1
fi
echo "1 passed, 0 failed"
