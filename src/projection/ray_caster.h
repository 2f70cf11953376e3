// Carries one point of the source image to drawing coordinates: from
// ProjectionCentre onto the projection surface, from CounterCentre onto
// TargetPlane, then through DrawingTransform.
#pragma once

#include "base/types.h"
#include "projection/records.h"

namespace surfproj {

// R becomes the drawing coordinates of S (x and y; z is the third coordinate
// of the transformed point), or NoHit three times on a miss. S is a copy, so
// R may be the same variable as S. Both lines count in both directions; of
// the faces, the first in table order that the line meets on the face wins.
// Reads the scene's centres, surface and index, TargetPlane and
// DrawingTransform. Only a miss changes the tally: MissFlag set, MissCount up
// by one.
void ProjectPoint(const RunGeometry& scene, MissTally& misses, Vec3 S, Vec3& R);

// R becomes (NoHit, NoHit, NoHit); MissFlag is set and MissCount grows by
// one. MissCount stops at the largest 32-bit value instead of overflowing.
void MarkMiss(MissTally& misses, Vec3& R);

}  // namespace surfproj
