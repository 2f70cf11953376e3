/*
 * Finds the transform that turns a plane about its trace on z = 0 until it lies flat. pianodisegno
 * takes the fold line from IntersectPlanes and the angle from AngleBetween, then
 * TestDrawingTransform builds the rotation and checks where one point of the plane lands. The
 * angle carries no sign, so a failed first try is repeated in the opposite sense. Each try
 * overwrites the caller's matrix.
 */
#include "geometry/drawing_frame.h"

#include <cmath>

#include "geometry/plane.h"
#include "geometry/transform.h"

namespace surfproj {

namespace {

constexpr Real HorizontalBound = 1e-4L;
constexpr Real MinNormalProduct = 1e-8L;
constexpr Real MinCrossSquare = 1e-30L;
constexpr Real NoHitTolerance = 0.001L;
constexpr Real MaxTestHeight = 0.01L;

// The test-point search tries at most this many lines before giving up.
constexpr int MaxTestPointTries = 10000;

constexpr Plane GroundPlane{0, 0, 1, 0};

}  // namespace

bool ArcCos(Real x, Real& Angle) {
  if (std::fabs(x) > 1) return false;
  // At both ends the division below would be by 0. In between, x = 0.5 gives pi/2 - atan(0.577) =
  // pi/3.
  if (x == 1) {
    Angle = 0;
  } else if (x == -1) {
    Angle = Pi;
  } else {
    // (-x) * x + 1, not 1 - x * x: the terms and their order are kept as
    // written, since they decide the last bits of the angle.
    Angle = HalfPi - std::atan(x / std::sqrt((-x) * x + 1));
  }
  return true;
}

bool AngleBetween(Plane U, Plane V, Real& Degrees) {
  const Real dot = U.a * V.a + U.b * V.b + U.c * V.c;
  const Real p = (V.a * V.a + V.b * V.b + V.c * V.c) * (U.a * U.a + U.b * U.b + U.c * U.c);
  if (std::fabs(p) < MinNormalProduct) {
    Degrees = 0;
    return true;
  }
  Real radians = 0;
  if (!ArcCos(dot / std::sqrt(p), radians)) return false;
  Degrees = radians / DegToRad;
  return true;
}

bool IntersectPlanes(Plane First, Plane Second, Vec3& Point, Vec3& Direction) {
  const Real a1 = First.a, b1 = First.b, c1 = First.c, d1 = First.d;
  const Real a2 = Second.a, b2 = Second.b, c2 = Second.c, d2 = Second.d;
  const Vec3 w{b1 * c2 - b2 * c1, c1 * a2 - c2 * a1, a1 * b2 - a2 * b1};
  const Real s = w.x * w.x + w.y * w.y + w.z * w.z;
  if (s < MinCrossSquare) return false;
  const Real inv = 1 / s;
  // For the planes z = 0 and x + z - 5 = 0, w is (0, 1, 0), s is 1, t1 is 5 and t2 and t3 are 0,
  // so Point is (5, 0, 0).
  const Real t1 = d1 * c2 - c1 * d2;
  const Real t2 = d1 * b2 - b1 * d2;
  const Real t3 = a1 * d2 - a2 * d1;
  Point = Vec3{(w.y * t1 - w.z * t2) * inv, -(w.x * t1 + w.z * t3) * inv, (w.x * t2 + w.y * t3) * inv};
  const Real scale = std::sqrt(inv);
  Direction = Vec3{w.x * scale, w.y * scale, w.z * scale};
  return true;
}

bool TestDrawingTransform(Plane TargetPlane, Vec3 F, Vec3 u, Real Alpha, Matrix4& DrawingTransform) {
  // The test point: the first line of a fixed sequence that meets the plane.
  Vec3 A{21.234L, 64.678L, 182.451L};
  Vec3 B{-9.478L, -3.568L, 19.987L};
  Vec3 R{0, 0, 0};
  bool found = false;
  // A and B move by different steps, so the direction changes too, and a plane parallel to one
  // line can be met by the next.
  for (int tries = 0; tries < MaxTestPointTries && !found; ++tries) {
    A = Vec3{A.x + -100.34L, A.y + 103.45L, A.z + -200.98L};
    B = Vec3{B.x + 123.76L, B.y + -80.31L, B.z + 30.11L};
    IntersectLinePlane(A, B, TargetPlane, R);
    found = std::fabs(R.x - NoHit) > NoHitTolerance;
  }

  RotationAboutAxis(F, u, DrawingTransform, Alpha);
  if (!found) return true;
  TransformPoint(DrawingTransform, R);
  return std::fabs(R.z) > MaxTestHeight;
}

FrameOutcome pianodisegno(Plane TargetPlane, Matrix4& DrawingTransform) {
  // Only the tilt counts: d is not looked at, so a horizontal plane keeps its height.
  if (std::fabs(TargetPlane.a) < HorizontalBound && std::fabs(TargetPlane.b) < HorizontalBound) {
    SetIdentity(DrawingTransform);
    return FrameOutcome::Laid;
  }
  Vec3 F;
  Vec3 u;
  if (!IntersectPlanes(GroundPlane, TargetPlane, F, u)) return FrameOutcome::Undefined;
  Real alpha = 0;
  if (!AngleBetween(GroundPlane, TargetPlane, alpha)) return FrameOutcome::Undefined;
  // True means failure here. A plane tilted by 30 degrees stands at 60 after +30 and lies flat
  // after -30.
  if (!TestDrawingTransform(TargetPlane, F, u, alpha, DrawingTransform)) return FrameOutcome::Laid;
  alpha = -alpha;
  if (TestDrawingTransform(TargetPlane, F, u, alpha, DrawingTransform)) return FrameOutcome::NeitherSense;
  return FrameOutcome::Laid;
}

}  // namespace surfproj
