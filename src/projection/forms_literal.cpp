// The reference forms of the run's two hot stages, for surfproj_literal: the
// face search scans the whole table in order and every footprint is painted
// pixel by pixel. The tests compare its output with surfproj's (built with
// forms_fast.cpp instead), byte for byte.
#include "projection/forms.h"

namespace surfproj {

// No index is built: the scan needs none.
void PrepareFaceSearch(const FaceTable& table, FaceIndex& index, WorkerPool* /*pool*/) {
  index.Table = &table;
  index.FaceCount = table.FaceCount;
  index.Built = false;
}

FaceHit FindFirstFace(const FaceTable& table, const FaceIndex& /*index*/, const Vec3& Centre, Real dx,
                      Real dy, Real dz) {
  return FindFirstFaceLinear(table, Centre, dx, dy, dz);
}

// The reference run takes today's serial path, one source pixel after
// another, whatever the thread count.
int32_t ImagingThreads(int32_t /*requested*/) { return 1; }

void PaintFootprint(const OutputGrid& grid, Raster& raster, const FootprintOutline& O, uint8_t R, uint8_t G,
                    uint8_t B) {
  PaintFootprintLiteral(grid, raster, O, R, G, B);
}

}  // namespace surfproj
