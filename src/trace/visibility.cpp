/*
 * Decides how surface points stand to a camera's picture, by whole groups where it can.
 * ViewBoundsOf and BoxOfPoints prepare what SourceLightsWithin compares before any shadow ray is
 * cast, and both return an empty result when in doubt, so that the points get their own tests. The
 * rest answers for one point, for a texture in place of a source, and for a camera turned away
 * from the surface.
 */
#include "trace/visibility.h"

#include <cmath>

namespace surfproj {

ViewBounds ViewBoundsOf(const Camera& camera) {
  ViewBounds bounds;
  // With no planes OutsideView answers false, so an early return costs speed but never changes a
  // fate.
  if (camera.Kind != LensKind::Perspective || camera.Distorted || camera.Correction) return bounds;
  // The picture's corners as the camera's own map places them.
  const double corner[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  Point3 c[4];
  Point3 middle;
  for (int k = 0; k < 4; ++k) {
    if (!CameraPoint(camera, corner[k][0], corner[k][1], c[k])) return bounds;
  }
  if (!CameraPoint(camera, 0.5, 0.5, middle)) return bounds;
  bounds.Eye = camera.Eye;
  for (int k = 0; k < 4; ++k) {
    Point3 n = Cross(c[k] - camera.Eye, c[(k + 1) % 4] - camera.Eye);
    const double side = Dot(n, middle - camera.Eye);
    // The negated comparison catches NaN as well as zero; either way no side of the plane can be
    // called inward.
    if (!(side != 0) || !std::isfinite(side)) return ViewBounds{};
    if (side < 0) n = -1.0 * n;
    // The other corners lie inside too: the quad is convex.
    for (int other = 0; other < 4; ++other) {
      if (Dot(n, c[other] - camera.Eye) < -1e-6 * Length(n) * Length(c[other] - camera.Eye))
        return ViewBounds{};
    }
    bounds.Normal[k] = n;
  }
  bounds.Planes = 4;
  return bounds;
}

PointsBox BoxOfPoints(int count, const Point3 p[], const bool active[]) {
  PointsBox box;
  Point3& lo = box.Lo;
  Point3& hi = box.Hi;
  for (int i = 0; i < count; ++i) {
    if (!active[i]) continue;
    const Point3 q = p[i];
    // One bad coordinate voids the whole box: comparisons with NaN are false, so the point would
    // drop out unnoticed.
    if (!(std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z))) return PointsBox{};
    if (!box.Known) {
      lo = hi = q;
      box.Known = true;
      continue;
    }
    lo = Point3{q.x < lo.x ? q.x : lo.x, q.y < lo.y ? q.y : lo.y, q.z < lo.z ? q.z : lo.z};
    hi = Point3{q.x > hi.x ? q.x : hi.x, q.y > hi.y ? q.y : hi.y, q.z > hi.z ? q.z : hi.z};
  }
  return box;
}

Fate SourceLight(const RayScene& surface, const Camera& source, Point3 p, double& u, double& v) {
  const bool active[1] = {true};
  Fate fate = Fate::Outside;
  SourceLights(surface, source, 1, &p, active, &fate, &u, &v);
  return fate;
}

void TextureLights(const TextureSpace& texture, int count, const HitFace face[], const bool active[],
                   Fate fates[], double u[], double v[], uint32_t chart[]) {
  for (int i = 0; i < count; ++i) {
    if (!active[i]) continue;
    // Set before the lookup, so that a face without coordinates never keeps an old chart.
    chart[i] = NoChart;
    if (!TextureAt(texture, face[i], u[i], v[i])) {
      fates[i] = Fate::Outside;
      u[i] = NAN;
      v[i] = NAN;
      continue;
    }
    fates[i] = Fate::Lit;
    chart[i] = texture.Chart[face[i].Triangle];
  }
}

bool SurfaceBehind(const Camera& camera, const RayScene& surface) {
  if (camera.Kind == LensKind::Equirectangular) return false;
  if (camera.Kind == LensKind::Fisheye && camera.Wide.Reach > 0.5 * DoublePi) return false;
  Point3 forward = camera.Normal;
  if (Dot(forward, camera.Origin - camera.Eye) < 0) forward = -1.0 * forward;
  // The bits of the number pick the corner: 5 takes the greatest x and z and the least y. A linear
  // distance peaks at a corner, so eight tests cover the box.
  for (int corner = 0; corner < 8; ++corner) {
    const Point3 p{(corner & 1) != 0 ? surface.BoxMax.x : surface.BoxMin.x,
                   (corner & 2) != 0 ? surface.BoxMax.y : surface.BoxMin.y,
                   (corner & 4) != 0 ? surface.BoxMax.z : surface.BoxMin.z};
    if (Dot(forward, p - camera.Eye) > 0) return false;
  }
  return true;
}

}  // namespace surfproj
