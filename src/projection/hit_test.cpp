#include "projection/hit_test.h"

#include <cmath>

namespace surfproj {

namespace {

constexpr Real OutlineTolerance = 1e-6L;     // on a corner or an edge, per coordinate
constexpr Real PointSegmentSquare = 1e-10L;  // a shorter segment is a point
constexpr Real EdgeTolerance = 1e-4L;        // distance that still counts as on the face

inline Real Coordinate(const Vec3& V, int32_t axis) {
  if (axis == 1) return V.x;
  if (axis == 2) return V.y;
  return V.z;
}

inline Real Length(Real x, Real y, Real z) { return std::sqrt(x * x + y * y + z * z); }

}  // namespace

bool OutsideFaceBox(const FaceTable& table, const Vec3& P, int32_t faceNumber) {
  const Face& face = FaceAt(table, faceNumber);
  if (P.x < face.BoxMin.x) return true;
  if (P.x > face.BoxMax.x) return true;
  if (P.y < face.BoxMin.y) return true;
  if (P.y > face.BoxMax.y) return true;
  if (P.z < face.BoxMin.z) return true;
  if (P.z > face.BoxMax.z) return true;
  return false;
}

bool CrossingTest(const Vec3& A, const Vec3& B, const Vec3& C, int32_t AxisU, int32_t AxisV, Real u, Real v) {
  // The closed outline A -> B -> C -> A, edge by edge.
  const Vec3* const corners[4] = {&A, &B, &C, &A};
  int32_t count = 0;
  bool onOutline = false;
  for (int edge = 0; edge < 3 && !onOutline; ++edge) {
    const Real duPrev = Coordinate(*corners[edge], AxisU) - u;
    const Real dvPrev = Coordinate(*corners[edge], AxisV) - v;
    const Real duCur = Coordinate(*corners[edge + 1], AxisU) - u;
    const Real dvCur = Coordinate(*corners[edge + 1], AxisV) - v;
    // The three ways of lying on the outline are tested in the order of the
    // walk, so their branches stay apart although two of them do the same.
    // NOLINTNEXTLINE(bugprone-branch-clone)
    if (std::fabs(duCur) < OutlineTolerance && std::fabs(dvCur) < OutlineTolerance) {
      onOutline = true;  // on the corner Cur
    } else if ((dvCur > 0) != (dvPrev > 0)) {
      // The edge crosses the line through the point parallel to the u axis;
      // X is the u offset of the crossing from the point.
      const Real X = duPrev + ((duPrev - duCur) * dvPrev) / (dvCur - dvPrev);
      if (std::fabs(X) < OutlineTolerance) {
        onOutline = true;
      } else if (X > 0) {
        count = count + 1;
      }
    } else if (std::fabs(dvPrev) < OutlineTolerance && std::fabs(dvCur) < OutlineTolerance &&
               duPrev * duCur < 0) {
      onOutline = true;  // on an edge that runs along the u axis, between its corners
    }
  }
  return count % 2 == 1 && !onOutline;
}

Real DistanceToSegment(Real x1, Real y1, Real z1, Real x2, Real y2, Real z2, Real px, Real py, Real pz) {
  const Real wx = x1 - px;
  const Real wy = y1 - py;
  const Real wz = z1 - pz;
  const Real ex = x2 - x1;
  const Real ey = y2 - y1;
  const Real ez = z2 - z1;
  const Real L2 = ex * ex + ey * ey + ez * ez;
  if (L2 < PointSegmentSquare) return Length(wx, wy, wz);
  const Real t = -(wx * ex + wy * ey + wz * ez) / L2;
  if (t < 0) return Length(wx, wy, wz);
  if (t > 1) return Length(x2 - px, y2 - py, z2 - pz);
  return Length(t * ex + wx, t * ey + wy, t * ez + wz);
}

bool PointOnFace(const FaceTable& table, int32_t faceNumber, const Vec3& A, const Vec3& B, const Vec3& C,
                 const Vec3& P) {
  if (OutsideFaceBox(table, P, faceNumber)) return false;
  if (CrossingTest(A, B, C, 1, 2, P.x, P.y)) return true;
  if (CrossingTest(A, B, C, 2, 3, P.y, P.z)) return true;
  if (CrossingTest(A, B, C, 1, 3, P.x, P.z)) return true;
  if (DistanceToSegment(A.x, A.y, A.z, B.x, B.y, B.z, P.x, P.y, P.z) < EdgeTolerance) return true;
  if (DistanceToSegment(A.x, A.y, A.z, C.x, C.y, C.z, P.x, P.y, P.z) < EdgeTolerance) return true;
  if (DistanceToSegment(B.x, B.y, B.z, C.x, C.y, C.z, P.x, P.y, P.z) < EdgeTolerance) return true;
  return false;
}

}  // namespace surfproj
