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
// left of two by two pixels that lie inside the content, and the share of
// each (top left, top right, bottom left, bottom right) in 1/32768, the
// pixel's weight in it (they add up to the weight); a lookup past the
// content's edge gives the edge pixel all of that side's share. Base is
// NoTap for a pixel that shows nothing.
struct MapTap {
  uint32_t Base = 0;
  uint16_t Share[4] = {0, 0, 0, 0};
};
constexpr int ShareBits = 15;
constexpr uint32_t NoTap = UINT32_MAX;

// The largest content frame: its bytes must fit a tap's offset.
constexpr int64_t MaxContentPixels = 300000000;

struct PreparedMap {
  int32_t Width = 0;  // the projector's frame
  int32_t Height = 0;
  int32_t ContentWidth = 0;
  int32_t ContentHeight = 0;
  uint32_t Right = 0;  // the bytes to the right and down pixels: 0 for a content one pixel wide (high)
  uint32_t Down = 0;
  std::vector<MapTap> Taps;  // rows from the top
};

// The map's lookups into rgb24 content frames of the given size (at most
// MaxContentPixels); the content's pixels between their centres as the
// trace's bilinear filter takes them, the edge pixels held to the border.
PreparedMap PrepareMap(const ProjectorMap& map, int32_t contentWidth, int32_t contentHeight);

// One frame: `in` rgb24 sRGB of the content's size, `out` rgb24 sRGB of the
// projector's size. The light is mixed in integers: each 8-bit value in
// linear light in 1/65535, times the shares, back to sRGB through a table
// in steps of 1/65535 (a step is at most a twentieth of an 8-bit level).
void ApplyMap(const PreparedMap& map, const uint8_t* in, uint8_t* out, WorkerPool& pool);

}  // namespace surfproj
