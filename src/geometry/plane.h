// Planes through three points and the meeting points of lines with planes.
// A missing meeting point is told by Hit.x = NoHit; y and z are then left as
// they were. A meeting point that is not finite (a plane or a line of values
// out of range) is a missing one.
#pragma once

#include "base/types.h"

namespace surfproj {

// The plane through P1, P2, P3, its normal oriented by their order (right-hand
// rule) and of length 1 unless its squared length is at most 1e-20.
void PlaneThroughPoints(Vec3 P1, Vec3 P2, Vec3 P3, Plane& Result);

// Where the whole line through Origin with direction (dx, dy, dz) meets
// Surface; parallel (|normal . direction| <= 1e-7) gives NoHit.
void IntersectRayPlane(Vec3 Origin, Plane Surface, Vec3& Hit, Real dx, Real dy, Real dz);

// Where the whole line through A and B meets Surface; parallel
// (|normal . unit direction| <= 1e-10) or A = B gives NoHit.
void IntersectLinePlane(Vec3 A, Vec3 B, Plane Surface, Vec3& Hit);

}  // namespace surfproj
