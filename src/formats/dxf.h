// The DXF 3DFACE subset: the twelve corner coordinates of every 3DFACE entity
// (group codes 10..33). Nothing else of the format is read.
#pragma once

#include <functional>
#include <string>

#include "base/types.h"
#include "formats/face_table.h"

namespace surfproj {

// The corners of the last 3DFACE of the file: Pk = corner k. Left as they
// were when the file holds no 3DFACE.
void ReadImageQuad(const std::string& FileName, Vec3& P1, Vec3& P2, Vec3& P3, Vec3& P4);

// Empties the table and fills it from every 3DFACE of the file, in file
// order: the triangle of corners 1, 2, 3, then the one of corners 3, 4, 1,
// each only when it is not degenerate. Once the table has overflowed the
// remaining entities are passed over.
void LoadSurfaceFaces(const std::string& FileName, FaceTable& table);

// The four corners of one 3DFACE entity, in file order.
struct FaceCorners {
  Vec3 C1;
  Vec3 C2;
  Vec3 C3;
  Vec3 C4;
};

// Calls visit with the corners of every 3DFACE of the file, in file order;
// once it returns false the remaining entities are passed over unread.
void VisitFaceCorners(const std::string& FileName, const std::function<bool(const FaceCorners&)>& visit);

}  // namespace surfproj
