// The search for the face of the projection surface that a ray lands on.
// ProjectPoint reaches it only through FindFirstFace, the form chosen for the
// build (projection/forms.h): surfproj searches with the spatial index
// (face_index.h), surfproj_literal with FindFirstFaceLinear, the plain scan
// of the table that the indexed search agrees with, face and point bit for
// bit. Both try a face with the one per-face test, TestFace. Every search
// takes the table, then the index (when it has one), then the line, and
// returns its FaceHit.
#pragma once

#include <cstdint>

#include "base/types.h"
#include "formats/face_table.h"
#include "projection/face_index.h"

namespace surfproj {

struct FaceHit {
  int32_t Face;  // the face found, from 1; 0 when none
  Vec3 Point;    // where the line meets that face's plane; NoHit three times when none
};

// The test of face i on the line: H is where the line meets the face's plane
// (IntersectRayPlane from H = (0, 0, 0)), and the face is met when H is not
// NoHit and lies on the face (PointOnFace); then the hit is face i at H, else
// none. A face whose plane the line does not meet is passed over untested.
FaceHit TestFace(const FaceTable& table, int32_t i, const Vec3& Centre, Real dx, Real dy, Real dz);

// The first face in table order (1..FaceCount) whose plane the whole line
// through Centre with direction (dx, dy, dz) meets at a point that lies on the
// face (PointOnFace). A meeting point whose x equals NoHit counts as none.
// Point is the IntersectRayPlane result for that face, unchanged.
FaceHit FindFirstFaceLinear(const FaceTable& table, const Vec3& Centre, Real dx, Real dy, Real dz);

// The same answer as FindFirstFaceLinear(table, ...), found through index.
// When index was not built for table as it stands, or Centre or the direction
// is not finite or beyond 1e100 in size, it is the linear scan itself.
FaceHit FindFirstFaceIndexed(const FaceTable& table, const FaceIndex& index, const Vec3& Centre, Real dx,
                             Real dy, Real dz);

}  // namespace surfproj
