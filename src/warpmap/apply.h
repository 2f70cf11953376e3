// A map applied to frames: each projector pixel takes the content at its
// (u, v), bilinear in linear light, times its weight. The map is prepared
// once for a content size; each frame is then only lookups, row bands on
// every thread of the pool.
#pragma once

#include <cstdint>
#include <vector>

#include "base/workers.h"
#include "warpmap/projector_map.h"

namespace surfproj {

// Where one projector pixel reads the content: the byte offset of the top
// left of its four pixels, the steps to the right and down ones (0 at the
// content's edge), the blend within them and the weight (0: black).
struct MapTap {
  int32_t Base = 0;
  int32_t Right = 0;
  int32_t Down = 0;
  float Tx = 0, Ty = 0, Weight = 0;
};

struct PreparedMap {
  int32_t Width = 0;  // the projector's frame
  int32_t Height = 0;
  int32_t ContentWidth = 0;
  int32_t ContentHeight = 0;
  std::vector<MapTap> Taps;  // rows from the top
};

// The map's lookups into rgb24 content frames of the given size; the
// content's pixels between their centres as the trace's bilinear filter
// takes them, the edge pixels held to the border.
PreparedMap PrepareMap(const ProjectorMap& map, int32_t contentWidth, int32_t contentHeight);

// One frame: `in` rgb24 sRGB of the content's size, `out` rgb24 sRGB of the
// projector's size.
void ApplyMap(const PreparedMap& map, const uint8_t* in, uint8_t* out, WorkerPool& pool);

}  // namespace surfproj
