// pattern: a picture of numbered crosshairs to throw from a projector
// while measuring where its pixels land.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "media/image.h"

namespace surfproj {

// A picture of numbered crosshairs on a grid of columns x rows, white on
// black.
struct CrossPattern {
  Picture Image;
  std::vector<std::array<double, 2>>
      Crosses;  // each crosshair's centre in pixels, numbered from 1 in this order
};
CrossPattern MakeCrossPattern(int32_t width, int32_t height, int32_t columns, int32_t rows);

}  // namespace surfproj
