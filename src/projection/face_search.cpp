#include "projection/face_search.h"

#include "geometry/plane.h"
#include "projection/hit_test.h"

FaceHit FindFirstFaceLinear(const FaceTable& table, Vec3 Centre, Real dx, Real dy, Real dz) {
  for (int32_t i = 1; i <= table.FaceCount; ++i) {
    const Face& face = FaceAt(table, i);
    Vec3 H{0, 0, 0};
    IntersectRayPlane(Centre, face.Plane, H, dx, dy, dz);
    // A face whose plane the line does not meet is passed over untested.
    if (H.x != NoHit && PointOnFace(table, i, face.A, face.B, face.C, H)) return FaceHit{i, H};
  }
  return FaceHit{0, Vec3{NoHit, NoHit, NoHit}};
}
