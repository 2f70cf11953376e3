/*
 * Blackens the top-left part of the raster that the output shows, cut into groups of whole columns
 * that share no pixel, so tasks can clear them in any order.
 */
#include "formats/raster.h"

#include <algorithm>
#include <cstddef>

namespace surfproj {

namespace {

// Columns per task of the parallel clear: about 1 MB of the largest raster.
constexpr int32_t ClearColumnsPerTask = 64;

// Columns count from 0 here and end is excluded; the rows below the first `rows` keep their old
// contents.
void ClearColumns(Raster& raster, int32_t first, int32_t end, int32_t rows) {
  for (int32_t x = first; x < end; ++x)
    std::fill(&raster.Pixels[x][0], &raster.Pixels[x][0] + rows, Pixel{0, 0, 0});
}

}  // namespace

void ClearRaster(Raster& raster, int32_t width, int32_t height, WorkerPool* pool) {
  const int32_t columns = std::min(width, RasterSide);
  const int32_t rows = std::min(height, RasterSide);
  if (columns <= 0 || rows <= 0) return;
  // Rounded up so that a partial last group gets a task: 130 columns give 3 tasks, the last
  // clearing just columns 128 and 129.
  const int32_t tasks = (columns + ClearColumnsPerTask - 1) / ClearColumnsPerTask;
  ForEachTask(pool, tasks, [&raster, columns, rows](int32_t task) {
    const int32_t first = task * ClearColumnsPerTask;
    ClearColumns(raster, first, std::min(columns, first + ClearColumnsPerTask), rows);
  });
}

}  // namespace surfproj
