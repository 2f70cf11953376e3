// Whether a point of a surface triangle's plane lies on that triangle: inside
// it, or within 1e-4 of its outline while inside the face's stored box.
#pragma once

#include <cstdint>

#include "base/types.h"
#include "formats/face_table.h"

namespace surfproj {

// True when P lies on face faceNumber (1..FaceCount) of table. A, B, C are that
// face's corners (the ray caster passes the stored ones); the box is
// the one stored with the face. Tests, in this order: the box, the crossing
// test in the x-y, y-z and x-z planes, the distance to the edges A-B, A-C, B-C.
bool PointOnFace(const FaceTable& table, int32_t faceNumber, const Vec3& A, const Vec3& B, const Vec3& C,
                 const Vec3& P);

// True when P lies strictly outside the stored box of face faceNumber; a point
// on a side of the box is inside.
bool OutsideFaceBox(const FaceTable& table, const Vec3& P, int32_t faceNumber);

// Even-odd test in the coordinate plane of the axes AxisU and AxisV (1 x,
// 2 y, 3 z): true when (u, v) lies strictly inside the projected triangle,
// false outside or when found on its outline (within 1e-6).
bool CrossingTest(const Vec3& A, const Vec3& B, const Vec3& C, int32_t AxisU, int32_t AxisV, Real u, Real v);

// Distance in space from (px, py, pz) to the segment (x1, y1, z1)-(x2, y2, z2).
// A segment whose squared length is below 1e-10 counts as its first end.
Real DistanceToSegment(Real x1, Real y1, Real z1, Real x2, Real y2, Real z2, Real px, Real py, Real pz);

}  // namespace surfproj
