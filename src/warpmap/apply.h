// A map applied to frames: each projector pixel takes the content at its
// (u, v), bilinear in linear light, times its gain, plus its offset, in
// its projector's levels. The map is prepared once for a content size;
// each frame is then only lookups, row bands on every thread of the pool.
#pragma once

#include <cstdint>
#include <vector>

#include "base/workers.h"
#include "warpmap/projector_map.h"

namespace surfproj {

// Where one projector pixel reads the content: the byte offset of the top
// left of two by two pixels that lie inside the content, and the share of
// each (top left, top right, bottom left, bottom right) in 1/32768, the
// pixel's gain in it for a plain map (they add up to the gain), else
// adding up to 1; a lookup past the content's edge gives the edge pixel
// all of that side's share. Base is NoTap for a pixel that shows nothing.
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
  // A map of light beyond one gain within 1 in sRGB (Plain false): each
  // pixel's gain and offset (Channels values a pixel; no offset: empty),
  // and the level of each linear light i / (LightSteps - 1), from the
  // map's levels or the sRGB curve.
  bool Plain = true;
  int32_t Channels = 1;
  std::vector<float> Gain;
  std::vector<float> Offset;
  std::vector<uint8_t> Levels;
};

// The linear light steps of a map of light's levels: 2^20, fine enough
// that the darkest levels of a power response (level 1 of 255 is 5e-6 of
// white at gamma 2.2) are apart.
constexpr int32_t LightSteps = 1 << 20;

// The map's lookups into rgb24 content frames of the given size (at most
// MaxContentPixels); the content's pixels between their centres as the
// trace's bilinear filter takes them, the edge pixels held to the border.
PreparedMap PrepareMap(const ProjectorMap& map, int32_t contentWidth, int32_t contentHeight);

// One frame: `in` rgb24 sRGB of the content's size, `out` rgb24 of the
// projector's size in its levels. The light is mixed in integers: each
// 8-bit value in linear light in 1/65535, times the shares; a plain map's
// back to sRGB through a table in steps of 1/65535 (a step is at most a
// twentieth of an 8-bit level), another's times its gain plus its offset
// in float, then to the projector's level through its table of
// LightSteps.
void ApplyMap(const PreparedMap& map, const uint8_t* in, uint8_t* out, WorkerPool& pool);

}  // namespace surfproj
