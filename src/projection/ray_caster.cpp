#include "projection/ray_caster.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include "geometry/plane.h"
#include "geometry/transform.h"
#include "geometry/vector.h"
#include "projection/face_search.h"

void MarkMiss(RunState& state, Vec3& R) {
  R.x = NoHit;
  R.y = NoHit;
  R.z = NoHit;
  state.MissFlag = true;
  // A large image with many misses can exceed the 32-bit range; the count
  // then stays at its largest value rather than wrapping round.
  if (state.MissCount < std::numeric_limits<int32_t>::max()) state.MissCount = state.MissCount + 1;
}

void ProjectPoint(RunState& state, Vec3 S, Vec3& R) {
  Real dx = 0;
  Real dy = 0;
  Real dz = 0;
  UnitDirection(state.ProjectionCentre, S, dx, dy, dz);
  const FaceHit hit = FindFirstFace(state, state.ProjectionCentre, dx, dy, dz);
  if (hit.Face == 0) {
    MarkMiss(state, R);
    return;
  }
  IntersectLinePlane(state.CounterCentre, hit.Point, state.TargetPlane, R);
  if (R.x == NoHit) {
    MarkMiss(state, R);
    return;
  }
  TransformPoint(state.DrawingTransform, R);
  // A point carried out of range is no drawing point.
  if (!std::isfinite(R.x) || !std::isfinite(R.y)) MarkMiss(state, R);
}
