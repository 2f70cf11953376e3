// The lookup that a prewarp samples with, as players apply it to every
// frame: for each pixel of a projector, the point of the content picture
// that it must show, the gain its content's linear light is multiplied by,
// the black offset added to it, and the projector's levels for its light.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace surfproj {

// One projector's map, pixel by pixel, rows from the top. U and V are the
// content's normalised coordinates at the pixel's centre (u = 0 its left
// edge, 1 its right edge; v = 0 its top edge, 1 its bottom edge), NaN
// where the pixel shows nothing. Weight is its gain, Channels values a
// pixel (1, or 3 for red, green and blue): what a player multiplies the
// content's linear light by, blend weight x compensation / the pixel's
// light (0 where it shows nothing; 0 .. 1 but where a projector is asked
// more than it has). Offset, when not empty, is the linear light added to
// that (a black lift), Channels values a pixel. Levels, when not empty, is
// the projector's input level (0 .. 1) for each linear light i / (size - 1)
// of a uniform grid, linear between them (its response inverted); empty
// for the sRGB response. U and V are kept in double so that a nearest
// lookup of the content's pixel is the one the trace itself makes.
struct ProjectorMap {
  std::string Name;
  int32_t Width = 0;
  int32_t Height = 0;
  std::vector<double> U, V;
  std::vector<float> Weight;
  int32_t Channels = 1;
  std::vector<float> Offset;
  std::vector<float> Levels;
};

// The gain of pixel p in channel c (0, 1, 2), and its offset (0 without).
inline float GainOf(const ProjectorMap& map, std::size_t p, int c) {
  return map.Weight[map.Channels == 1 ? p : 3 * p + static_cast<std::size_t>(c)];
}
inline float OffsetOf(const ProjectorMap& map, std::size_t p, int c) {
  return map.Offset.empty() ? 0.0f : map.Offset[map.Channels == 1 ? p : 3 * p + static_cast<std::size_t>(c)];
}

// The gain of a grey at pixel p: the luminance's mix of the three (Rec.
// 709), the one gain of a map of one channel.
inline float GreyGainOf(const ProjectorMap& map, std::size_t p) {
  if (map.Channels == 1) return map.Weight[p];
  return 0.2126f * map.Weight[3 * p] + 0.7152f * map.Weight[3 * p + 1] + 0.0722f * map.Weight[3 * p + 2];
}

// The largest side of a map that is read or written, and of a content frame.
constexpr int32_t MaxMapSide = 30000;
// The largest pixel count of a map that is read.
constexpr int64_t MaxMapPixels = 100000000;

}  // namespace surfproj
