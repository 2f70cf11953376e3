// The view's page: one HTML file that a browser opens from disk, offline,
// with everything in it: the page's script (its own code and three.js,
// bundled at build time from web/), the rig as JSON, and the surface, its
// atlas coordinates and the baked light as compressed binary blocks and
// PNG textures, all inline; the same again for a large surface's stand-in.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/workers.h"
#include "view/view_model.h"

namespace surfproj {

// The page's bytes; the textures are encoded on the pool.
std::vector<uint8_t> ViewPage(const SceneView& view, WorkerPool& pool);

// The rig's description as the page reads it (JSON): the centres with their
// cameras, the start of the orbit, the colours, the atlas's size.
std::string ViewJson(const SceneView& view);

// The three.js release bundled into the page's script.
const char* BundledThreeVersion();

}  // namespace surfproj
