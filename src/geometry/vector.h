// Distances, directions and steps along segments. Pure functions: inputs are
// values, so an output may name the same variable as an input.
#pragma once

#include "base/types.h"

namespace surfproj {

// Distance between A and B in space.
Real Distance3(Vec3 A, Vec3 B);

// Distance between (x1, y1) and (x2, y2) in a plane.
Real Distance2(Real x1, Real y1, Real x2, Real y2);

// Direction from From toward To. Lengths below 1e-10 are taken as 1e-10, so
// very close points give a shorter vector and equal points the zero vector.
void UnitDirection(Vec3 From, Vec3 To, Real& ux, Real& uy, Real& uz);

// P becomes the point at distance |t| from A on the line toward B (beyond B
// when |t| exceeds the segment). Tiny steps and tiny segments give A.
void PointAlongSegment(Vec3 A, Vec3 B, Vec3& P, Real t);

// True when the triangle's area (Heron's formula) is at most 1e-5.
bool IsDegenerateTriangle(Vec3 V1, Vec3 V2, Vec3 V3);

}  // namespace surfproj
