// The raster in which the output image is painted: 5000 x 5000 pixels of
// three bytes, whatever the size of the output.
#pragma once

#include <cstdint>

#include "base/workers.h"

namespace surfproj {

constexpr int32_t RasterSide = 5000;

struct Pixel {
  uint8_t R;
  uint8_t G;
  uint8_t B;
};

// Pixels[x - 1][y - 1] is output pixel (x, y): x the column from the left,
// y the row from the top; a column is contiguous.
struct Raster {
  Pixel Pixels[RasterSide][RasterSide];
};

// Output pixel (x, y), both from 1.
inline Pixel& RasterAt(Raster& raster, int32_t x, int32_t y) { return raster.Pixels[x - 1][y - 1]; }
inline const Pixel& RasterAt(const Raster& raster, int32_t x, int32_t y) {
  return raster.Pixels[x - 1][y - 1];
}

// Every pixel (x, y) of 1 <= x <= width, 1 <= y <= height black (sizes held
// to the raster's side; nothing for 0 or below): all that the output shows.
// With a pool of more than one thread, groups of columns are cleared on all
// its threads (the first touch of the raster's pages is most of the cost).
void ClearRaster(Raster& raster, int32_t width, int32_t height, WorkerPool* pool = nullptr);

}  // namespace surfproj
