#include "formats/raster.h"

#include <algorithm>
#include <cstddef>

namespace surfproj {

void ClearRaster(Raster& raster, int32_t width, int32_t height) {
  const int32_t columns = std::min(width, RasterSide);
  const int32_t rows = std::min(height, RasterSide);
  if (columns <= 0 || rows <= 0) return;
  for (int32_t x = 0; x < columns; ++x)
    std::fill(&raster.Pixels[x][0], &raster.Pixels[x][0] + rows, Pixel{0, 0, 0});
}

}  // namespace surfproj
