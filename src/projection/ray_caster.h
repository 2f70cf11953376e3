// Carries one point of the source image to drawing coordinates: from
// ProjectionCentre onto the projection surface, from CounterCentre onto
// TargetPlane, then through DrawingTransform.
#pragma once

#include "driver/run_state.h"
#include "driver/types.h"

// R becomes the drawing coordinates of S (x and y; z is the third coordinate
// of the transformed point), or NoHit three times on a miss. S is a copy, so
// R may be the same variable as S. Both lines count in both directions; of
// the faces, the first in table order that the line meets on the face wins.
// Only a miss changes the state: MissFlag set, MissCount up by one.
void ProjectPoint(RunState& state, Vec3 S, Vec3& R);

// R becomes (NoHit, NoHit, NoHit); MissFlag is set and MissCount grows by
// one. MissCount stops at the largest 32-bit value instead of overflowing.
void MarkMiss(RunState& state, Vec3& R);
