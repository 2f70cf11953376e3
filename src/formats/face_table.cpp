/*
 * Stores triangles: AddFace claims the next slot, and SetFace derives plane and box from the
 * corners.
 */
#include "formats/face_table.h"

#include "geometry/plane.h"

namespace surfproj {

namespace {

// Gives a flat triangle's box some thickness: corners all at z = 5 span 4.9999 to 5.0001.
constexpr Real BoxMargin = 1e-4L;
// The box starts inside out, so the first corner sets both ends, for coordinates within 1e30 of
// zero.
constexpr Real BoxStart = 1e30L;

void Widen(const Vec3& corner, Vec3& lo, Vec3& hi) {
  if (corner.x < lo.x) lo.x = corner.x;
  if (corner.x > hi.x) hi.x = corner.x;
  if (corner.y < lo.y) lo.y = corner.y;
  if (corner.y > hi.y) hi.y = corner.y;
  if (corner.z < lo.z) lo.z = corner.z;
  if (corner.z > hi.z) hi.z = corner.z;
}

}  // namespace

void FaceBox(Vec3 A, Vec3 B, Vec3 C, Vec3& BoxMin, Vec3& BoxMax) {
  Vec3 lo{BoxStart, BoxStart, BoxStart};
  Vec3 hi{-BoxStart, -BoxStart, -BoxStart};
  Widen(A, lo, hi);
  Widen(B, lo, hi);
  Widen(C, lo, hi);
  BoxMin = Vec3{lo.x - BoxMargin, lo.y - BoxMargin, lo.z - BoxMargin};
  BoxMax = Vec3{hi.x + BoxMargin, hi.y + BoxMargin, hi.z + BoxMargin};
}

void AddFace(FaceTable& table, Vec3 A, Vec3 B, Vec3 C) {
  if (table.FaceCount >= MaxFaces) {
    table.TooManyFaces = true;
    return;
  }
  table.FaceCount = table.FaceCount + 1;
  SetFace(table.Faces[table.FaceCount - 1], A, B, C);
}

// Leaves FaceCount alone; whoever fills a slot directly must set it.
void SetFace(Face& face, Vec3 A, Vec3 B, Vec3 C) {
  face.A = A;
  face.B = B;
  face.C = C;
  PlaneThroughPoints(A, B, C, face.Plane);
  FaceBox(A, B, C, face.BoxMin, face.BoxMax);
}

}  // namespace surfproj
