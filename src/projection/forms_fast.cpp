// The fast forms of the run's two hot stages, for surfproj: the face search
// through the spatial index and the span painter, on every thread asked for.
// forms_literal.cpp holds their reference forms; the two builds differ in
// this one file alone (projection/forms.h).
#include "projection/forms.h"

namespace surfproj {

void PrepareFaceSearch(const FaceTable& table, FaceIndex& index, WorkerPool* pool) {
  BuildFaceIndex(table, index, pool);
}

FaceHit FindFirstFace(const FaceTable& table, const FaceIndex& index, const Vec3& Centre, Real dx, Real dy,
                      Real dz) {
  return FindFirstFaceIndexed(table, index, Centre, dx, dy, dz);
}

int32_t ImagingThreads(int32_t requested) { return requested; }

void PaintFootprint(const OutputGrid& grid, Raster& raster, const FootprintOutline& O, uint8_t R, uint8_t G,
                    uint8_t B) {
  PaintFootprintSpans(grid, raster, O, R, G, B);
}

}  // namespace surfproj
