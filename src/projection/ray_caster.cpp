#include "projection/ray_caster.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include "geometry/plane.h"
#include "geometry/transform.h"
#include "geometry/vector.h"
#include "projection/forms.h"

namespace surfproj {

void MarkMiss(MissTally& misses, Vec3& R) {
  R.x = NoHit;
  R.y = NoHit;
  R.z = NoHit;
  misses.MissFlag = true;
  // A large image with many misses can exceed the 32-bit range; the count
  // then stays at its largest value rather than wrapping round.
  if (misses.MissCount < std::numeric_limits<int32_t>::max()) misses.MissCount = misses.MissCount + 1;
}

void ProjectPoint(const RunGeometry& scene, MissTally& misses, Vec3 S, Vec3& R) {
  Real dx = 0;
  Real dy = 0;
  Real dz = 0;
  UnitDirection(scene.ProjectionCentre, S, dx, dy, dz);
  const FaceHit hit = FindFirstFace(scene.Surface, scene.SurfaceIndex, scene.ProjectionCentre, dx, dy, dz);
  if (hit.Face == 0) {
    MarkMiss(misses, R);
    return;
  }
  IntersectLinePlane(scene.CounterCentre, hit.Point, scene.TargetPlane, R);
  if (R.x == NoHit) {
    MarkMiss(misses, R);
    return;
  }
  TransformPoint(scene.DrawingTransform, R);
  // A point carried out of range is no drawing point.
  if (!std::isfinite(R.x) || !std::isfinite(R.y)) MarkMiss(misses, R);
}

}  // namespace surfproj
