// The rectangle of the drawing that the output covers, the output pixel size
// and the output size in pixels, and the size of one source pixel.
#pragma once

#include <cstdint>

#include "base/stop_locations.h"
#include "base/types.h"
#include "base/workers.h"
#include "projection/records.h"

namespace surfproj {

// The sizing stops with error number 200 (no usable size) at the locations
// StopMajorSideZero .. StopSourceWidthZero of base/stop_locations.h.

// Projects a 51 x 51 grid of points of SourceQuad (ProjectPoint; a miss takes
// part as (NoHit, NoHit)), takes their bounding rectangle widened by a tenth
// of its width and height on each side, and sizes the output: the longer side
// (the height when equal) gets MajorSidePixels pixels, the other the quotient
// rounded half to even. Reads the scene (SourceQuad, for ProjectPoint the
// rest) and grid.MajorSidePixels; sets the rest of grid but HalfTargetPixel.
// Stops the run with error 200 where it would otherwise divide by zero or get
// no usable pixel size: MajorSidePixels 0; a pixel size that is 0 (every
// sample on one point, for instance all missed), subnormal or not finite; or
// a rounded size that does not fit in 32 bits. With a pool of more than one
// thread the columns of the grid are projected on all its threads and then
// taken in order: the same rectangle and the same misses.
void MeasureDrawingExtent(const RunGeometry& scene, MissTally& misses, OutputGrid& grid,
                          WorkerPool* pool = nullptr);

// SourcePixelSize = |P1 P2| / SourceWidth. A SourceWidth of 0 stops the run
// with error 200; a negative one gives a negative size.
void SetSourcePixelSize(const ImageQuad& SourceQuad, int32_t SourceWidth, Real& SourcePixelSize);

// The nearest integer to q, halfway cases to the even one. False (Result
// untouched) when that integer does not fit in 32 bits or q is not a number.
bool RoundHalfEvenToInt32(Real q, int32_t& Result);

}  // namespace surfproj
