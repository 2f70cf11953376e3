#include "projection/face_search.h"

#include "geometry/plane.h"
#include "projection/hit_test.h"

namespace surfproj {

bool FaceMeetsLine(const FaceTable& table, int32_t i, const Vec3& Centre, Real dx, Real dy, Real dz,
                   Vec3& H) {
  const Face& face = FaceAt(table, i);
  H = Vec3{0, 0, 0};
  IntersectRayPlane(Centre, face.Plane, H, dx, dy, dz);
  return H.x != NoHit && PointOnFace(table, i, face.A, face.B, face.C, H);
}

FaceHit FindFirstFaceLinear(const FaceTable& table, const Vec3& Centre, Real dx, Real dy, Real dz) {
  for (int32_t i = 1; i <= table.FaceCount; ++i) {
    Vec3 H{0, 0, 0};
    if (FaceMeetsLine(table, i, Centre, dx, dy, dz, H)) return FaceHit{i, H};
  }
  return FaceHit{0, Vec3{NoHit, NoHit, NoHit}};
}

}  // namespace surfproj
