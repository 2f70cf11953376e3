#include "geometry/plane.h"

#include <cmath>

namespace surfproj {

namespace {

constexpr Real MinNormalSquare = 1e-20L;
constexpr Real RayParallel = 1e-7L;
constexpr Real LineParallel = 1e-10L;

}  // namespace

void PlaneThroughPoints(Vec3 P1, Vec3 P2, Vec3 P3, Plane& Result) {
  const Vec3 u{P1.x - P3.x, P1.y - P3.y, P1.z - P3.z};
  const Vec3 v{P2.x - P3.x, P2.y - P3.y, P2.z - P3.z};
  Real a = u.y * v.z - u.z * v.y;
  Real b = u.z * v.x - u.x * v.z;
  Real c = u.x * v.y - u.y * v.x;
  Real d = -(P1.x * a + P1.y * b + P1.z * c);
  const Real s = a * a + b * b + c * c;
  if (s > MinNormalSquare) {
    const Real f = 1 / std::sqrt(s);
    a = a * f;
    b = b * f;
    c = c * f;
    d = d * f;
  }
  Result = Plane{a, b, c, d};
}

namespace {

// Where the line through Origin with direction (dx, dy, dz) meets Surface;
// |normal . direction| at or below parallelBound counts as parallel.
void MeetLine(Vec3 Origin, Plane Surface, Vec3& Hit, Real dx, Real dy, Real dz, Real parallelBound) {
  const Real den = Surface.a * dx + Surface.b * dy + Surface.c * dz;
  const Real num = Surface.a * Origin.x + Surface.b * Origin.y + Surface.c * Origin.z + Surface.d;
  if (std::fabs(den) <= parallelBound) {
    Hit.x = NoHit;
    return;
  }
  const Real t = num / den;
  const Real x = Origin.x - t * dx;
  const Real y = Origin.y - t * dy;
  const Real z = Origin.z - t * dz;
  // A plane or a line of values out of range (an infinity, or a NaN from
  // squares that overflowed) meets nothing: such a point is never used.
  if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z)) {
    Hit.x = NoHit;
    return;
  }
  Hit.x = x;
  Hit.y = y;
  Hit.z = z;
}

}  // namespace

void IntersectRayPlane(Vec3 Origin, Plane Surface, Vec3& Hit, Real dx, Real dy, Real dz) {
  MeetLine(Origin, Surface, Hit, dx, dy, dz, RayParallel);
}

void IntersectLinePlane(Vec3 A, Vec3 B, Plane Surface, Vec3& Hit) {
  const Real ex = B.x - A.x;
  const Real ey = B.y - A.y;
  const Real ez = B.z - A.z;
  const Real L = std::sqrt(ex * ex + ey * ey + ez * ez);
  if (!(L > 0)) {
    // A and B coincide: no line, so no meeting point.
    Hit.x = NoHit;
    return;
  }
  MeetLine(A, Surface, Hit, ex / L, ey / L, ez / L, LineParallel);
}

}  // namespace surfproj
