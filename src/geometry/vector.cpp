/*
 * Measures distances, takes directions and steps along segments, and tells triangles that have
 * next to no area. PointAlongSegment and IsDegenerateTriangle build on the distance functions.
 * Lengths used as divisors are checked against small bounds first, so coincident points do not
 * cause a division by zero.
 */
#include "geometry/vector.h"

#include <cmath>

namespace surfproj {

namespace {

constexpr Real MinDirectionLength = 1e-10L;
constexpr Real MinStep = 1e-8L;
constexpr Real MinSemiPerimeter = 1e-5L;
constexpr Real MaxDegenerateArea = 1e-5L;

}  // namespace

Real Distance3(Vec3 A, Vec3 B) {
  const Real dx = A.x - B.x;
  const Real dy = A.y - B.y;
  const Real dz = A.z - B.z;
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

Real Distance2(Real x1, Real y1, Real x2, Real y2) {
  const Real dx = x2 - x1;
  const Real dy = y2 - y1;
  return std::sqrt(dx * dx + dy * dy);
}

void UnitDirection(Vec3 From, Vec3 To, Real& ux, Real& uy, Real& uz) {
  const Real dx = To.x - From.x;
  const Real dy = To.y - From.y;
  const Real dz = To.z - From.z;
  Real length = std::sqrt(dx * dx + dy * dy + dz * dz);
  // Points 1e-12 apart thus give a vector of length 0.01, not 1.
  if (length < MinDirectionLength) length = MinDirectionLength;
  ux = dx / length;
  uy = dy / length;
  uz = dz / length;
}

void PointAlongSegment(Vec3 A, Vec3 B, Vec3& P, Real t) {
  t = std::fabs(t);
  const Real D = Distance3(A, B);
  if (t <= MinStep || D < MinStep) {
    P = A;
    return;
  }
  P.z = A.z + ((B.z - A.z) * t) / D;
  const Real H = Distance2(A.x, A.y, B.x, B.y);
  if (H <= MinStep) {
    // Vertical segment: only z moves.
    P.x = A.x;
    P.y = A.y;
    return;
  }
  // The step's share in the x-y plane. From (0, 0, 0) toward (3, 0, 4) with t = 10, D is 5 and H
  // is 3, so h is 6 and P is (6, 0, 8).
  const Real h = (t * H) / D;
  P.x = A.x + ((B.x - A.x) * h) / H;
  P.y = A.y + ((B.y - A.y) * h) / H;
}

bool IsDegenerateTriangle(Vec3 V1, Vec3 V2, Vec3 V3) {
  const Real a = Distance3(V1, V2);
  const Real b = Distance3(V2, V3);
  const Real c = Distance3(V3, V1);
  const Real s = (a + b + c) / 2;
  Real area = 0;
  if (s > MinSemiPerimeter) {
    const Real product = (s - a) * s * (s - b) * (s - c);
    // Rounding can make the product of a collinear triangle slightly
    // negative: such a triangle has no area.
    if (product > 0) area = std::sqrt(product);
  }
  return area <= MaxDegenerateArea;
}

}  // namespace surfproj
