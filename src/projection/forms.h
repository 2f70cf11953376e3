// The one swap point between the fast and the literal forms of the run's two
// hot stages, the face search and the footprint painter. The four functions
// below are defined twice: by forms_fast.cpp, linked into surfproj, and by
// forms_literal.cpp, linked into surfproj_literal, the reference; the two
// programs differ in nothing else. ImagingThreads is also the gate of the
// parallel imaging (run/parallel_imaging.cpp), which paints with the span
// painter's two steps: it gives more than one thread only in surfproj, so
// that surfproj_literal always takes the serial path through PaintFootprint.
#pragma once

#include <cstdint>

#include "base/types.h"
#include "base/workers.h"
#include "formats/face_table.h"
#include "formats/raster.h"
#include "projection/face_index.h"
#include "projection/face_search.h"
#include "projection/rasteriser.h"
#include "projection/records.h"

namespace surfproj {

// Prepares index for the face search of the run once the surface is loaded:
// BuildFaceIndex (on the pool, when there is one), or nothing for the
// literal scan.
void PrepareFaceSearch(const FaceTable& table, FaceIndex& index, WorkerPool* pool);

// The face search of the run: FindFirstFaceIndexed on the surface and its
// index, or FindFirstFaceLinear; the same answer either way.
FaceHit FindFirstFace(const FaceTable& table, const FaceIndex& index, const Vec3& Centre, Real dx, Real dy,
                      Real dz);

// The painter of the run: PaintFootprintSpans, or PaintFootprintLiteral; the
// same raster either way.
void PaintFootprint(const OutputGrid& grid, Raster& raster, const FootprintOutline& O, uint8_t R, uint8_t G,
                    uint8_t B);

// The threads that the imaging stage and the writer of the run use when
// `requested` are asked for: all of them in surfproj, whose parallel imaging
// paints with the span painter; one in surfproj_literal, whose run is the
// serial reference.
int32_t ImagingThreads(int32_t requested);

}  // namespace surfproj
