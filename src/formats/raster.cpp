#include "formats/raster.h"

#include <algorithm>
#include <cstddef>

void ClearRaster(Raster& raster) {
  std::fill(&raster.Pixels[0][0], &raster.Pixels[0][0] + static_cast<std::size_t>(RasterSide) * RasterSide,
            Pixel{0, 0, 0});
}
