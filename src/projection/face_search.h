// The search for the face of the projection surface that a ray lands on.
// ProjectPoint reaches it only through FindFirstFace, so a faster search can
// replace the linear scan there; FindFirstFaceLinear stays as the reference
// that any faster search must agree with, face and point bit for bit.
#pragma once

#include <cstdint>

#include "driver/run_state.h"
#include "driver/types.h"
#include "formats/face_table.h"

struct FaceHit {
  int32_t Face;  // the face found, from 1; 0 when none
  Vec3 Point;    // where the line meets that face's plane; NoHit three times when none
};

// The first face in table order (1..FaceCount) whose plane the whole line
// through Centre with direction (dx, dy, dz) meets at a point that lies on the
// face (PointOnFace). A meeting point whose x equals NoHit counts as none.
// Point is the IntersectRayPlane result for that face, unchanged.
FaceHit FindFirstFaceLinear(const FaceTable& table, Vec3 Centre, Real dx, Real dy, Real dz);

// The face search of the run: the same answer as FindFirstFaceLinear on the
// run's projection surface.
FaceHit FindFirstFace(const RunState& state, Vec3 Centre, Real dx, Real dy, Real dz);
