// The triangles of the projection surface, with the box and the plane of each
// computed once when it is added. Fixed storage for exactly 50000 faces.
#pragma once

#include <cstdint>

#include "base/types.h"

namespace surfproj {

constexpr int32_t MaxFaces = 50000;

struct Face {
  Vec3 A;
  Vec3 B;
  Vec3 C;
  Vec3 BoxMin;            // smallest x, y, z of A, B, C, each less 1e-4
  Vec3 BoxMax;            // largest x, y, z of A, B, C, each plus 1e-4
  surfproj::Plane Plane;  // PlaneThroughPoints(A, B, C)
};

struct FaceTable {
  Face Faces[MaxFaces];  // face i (from 1) is Faces[i - 1]
  int32_t FaceCount;     // faces 1..FaceCount are valid
  bool TooManyFaces;     // a face was refused because the table was full
};

// Face number i, counted from 1.
inline const Face& FaceAt(const FaceTable& table, int32_t i) { return table.Faces[i - 1]; }

// The widened axis-aligned box of the triangle A, B, C.
void FaceBox(Vec3 A, Vec3 B, Vec3 C, Vec3& BoxMin, Vec3& BoxMax);

// Face A, B, C with its plane and its box, as AddFace stores it.
void SetFace(Face& face, Vec3 A, Vec3 B, Vec3 C);

// Appends A, B, C as face FaceCount + 1, or sets TooManyFaces when full.
void AddFace(FaceTable& table, Vec3 A, Vec3 B, Vec3 C);

}  // namespace surfproj
