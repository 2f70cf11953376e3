/*
 * Tries faces one at a time against a line; the scan takes them in ascending number and stops at
 * the first hit, so the lowest-numbered of several matching faces wins.
 */
#include "projection/face_search.h"

#include "geometry/plane.h"
#include "projection/hit_test.h"

namespace surfproj {

FaceHit TestFace(const FaceTable& table, int32_t i, const Vec3& Centre, Real dx, Real dy, Real dz) {
  const Face& face = FaceAt(table, i);
  Vec3 H{0, 0, 0};
  IntersectRayPlane(Centre, face.Plane, H, dx, dy, dz);
  if (H.x != NoHit && PointOnFace(table, i, face.A, face.B, face.C, H)) return FaceHit{i, H};
  return FaceHit{0, Vec3{NoHit, NoHit, NoHit}};
}

FaceHit FindFirstFaceLinear(const FaceTable& table, const Vec3& Centre, Real dx, Real dy, Real dz) {
  for (int32_t i = 1; i <= table.FaceCount; ++i) {
    const FaceHit hit = TestFace(table, i, Centre, dx, dy, dz);
    if (hit.Face != 0) return hit;
  }
  // With FaceCount 0 the loop body is skipped, so an empty table also gives face 0.
  return FaceHit{0, Vec3{NoHit, NoHit, NoHit}};
}

}  // namespace surfproj
