// The lookup that a prewarp samples with, as players apply it to every
// frame: for each pixel of a projector, the point of the content picture
// that it must show and its blend weight.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace surfproj {

// One projector's map, pixel by pixel, rows from the top. U and V are the
// content's normalised coordinates at the pixel's centre (u = 0 its left
// edge, 1 its right edge; v = 0 its top edge, 1 its bottom edge), NaN
// where the pixel shows nothing; Weight is its blend weight in 0 .. 1 (0
// where it shows nothing). U and V are kept in double so that a nearest
// lookup of the content's pixel is the one the trace itself makes.
struct ProjectorMap {
  std::string Name;
  int32_t Width = 0;
  int32_t Height = 0;
  std::vector<double> U, V;
  std::vector<float> Weight;
};

// The largest side of a map that is read or written, and of a content frame.
constexpr int32_t MaxMapSide = 30000;
// The largest pixel count of a map that is read.
constexpr int64_t MaxMapPixels = 100000000;

}  // namespace surfproj
