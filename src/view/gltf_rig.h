// The rig as a glTF 2.0 binary file (GLB) for other 3D tools: the surface
// (with the baked light as its texture, or bare), each projector and the
// viewer as a camera node with its name and lens, and each one's frustum as
// lines in its colour. Metres, +Y up as glTF has it: the scene's point
// (x, y, z), Z up, is glTF's (x, z, -y).
#pragma once

#include <cstdint>
#include <vector>

#include "base/workers.h"
#include "optics/point3.h"
#include "view/view_model.h"

namespace surfproj {

// The scene's frame turned into glTF's: (x, y, z) to (x, z, -y).
inline Point3 GltfPoint(Point3 p) { return Point3{p.x, p.z, -p.y}; }

// The file's bytes; the texture is encoded on the pool. Without the baked
// light (SceneView::Baked false) the surface is the bare mesh.
std::vector<uint8_t> RigGlb(const SceneView& view, WorkerPool& pool);

}  // namespace surfproj
