// The search for the face of the projection surface that a ray lands on.
// ProjectPoint reaches it only through FindFirstFace, which searches with the
// spatial index of the run (face_index.h); FindFirstFaceLinear is the plain
// scan of the table, the reference that the indexed search agrees with, face
// and point bit for bit.
#pragma once

#include <cstdint>

#include "driver/run_state.h"
#include "driver/types.h"
#include "formats/face_table.h"
#include "projection/face_index.h"

struct FaceHit {
  int32_t Face;  // the face found, from 1; 0 when none
  Vec3 Point;    // where the line meets that face's plane; NoHit three times when none
};

// The first face in table order (1..FaceCount) whose plane the whole line
// through Centre with direction (dx, dy, dz) meets at a point that lies on the
// face (PointOnFace). A meeting point whose x equals NoHit counts as none.
// Point is the IntersectRayPlane result for that face, unchanged.
FaceHit FindFirstFaceLinear(const FaceTable& table, Vec3 Centre, Real dx, Real dy, Real dz);

// The same answer as FindFirstFaceLinear(table, ...), found through index.
// When index was not built for table as it stands, or Centre or the direction
// is not finite or beyond 1e100 in size, it is the linear scan itself.
FaceHit FindFirstFaceIndexed(const FaceIndex& index, const FaceTable& table, Vec3 Centre, Real dx, Real dy,
                             Real dz);

// The face search of the run: FindFirstFaceIndexed on the run's surface and
// its index; the same answer as FindFirstFaceLinear.
FaceHit FindFirstFace(const RunState& state, Vec3 Centre, Real dx, Real dy, Real dz);
