#include "trace/visibility.h"

#include <cmath>

namespace surfproj {

namespace {

// The shadow test's tolerance, as a share of the hit point's largest
// coordinate plus the segment's length: 2^-16, 128 times the spacing of
// single-precision values at 1, which covers the rounding of the ray's
// origin and direction and of the hit's distance, with room for rays that
// graze the surface.
constexpr double ShadowErrorShare = 1.0 / 65536.0;

}  // namespace

double ShadowTolerance(Point3 p, double distance) { return ShadowErrorShare * (MaxAbs(p) + distance); }

void SourceLights(const RayScene& surface, const Camera& source, int count, const Point3 p[],
                  const bool active[], Fate fates[], double u[], double v[], bool insideFirst) {
  Point3 origin[RayPacket];
  Point3 toPoint[RayPacket];
  double tFar[RayPacket] = {};
  bool asked[RayPacket] = {};
  bool blocked[RayPacket] = {};
  bool inside[RayPacket] = {};
  for (int i = 0; i < count; ++i) {
    if (!active[i]) continue;
    u[i] = NAN;
    v[i] = NAN;
    inside[i] =
        CameraCoordinates(source, p[i], u[i], v[i]) && u[i] >= 0 && u[i] <= 1 && v[i] >= 0 && v[i] <= 1;
    if (insideFirst && !inside[i]) continue;
    origin[i] = source.Eye;
    toPoint[i] = p[i] - source.Eye;
    const double distance = Length(toPoint[i]);
    const double tolerance = ShadowTolerance(p[i], distance);
    asked[i] = distance > tolerance;
    if (asked[i]) tFar[i] = 1.0 - tolerance / distance;
  }
  BlockedRays(surface, count, origin, toPoint, tFar, asked, blocked);
  for (int i = 0; i < count; ++i) {
    if (!active[i]) continue;
    fates[i] = asked[i] && blocked[i] ? Fate::Hidden : inside[i] ? Fate::Lit : Fate::Outside;
    if (fates[i] != Fate::Lit) {
      u[i] = NAN;
      v[i] = NAN;
    }
  }
}

Fate SourceLight(const RayScene& surface, const Camera& source, Point3 p, double& u, double& v) {
  const bool active[1] = {true};
  Fate fate = Fate::Outside;
  SourceLights(surface, source, 1, &p, active, &fate, &u, &v);
  return fate;
}

bool SurfaceBehind(const Camera& camera, const RayScene& surface) {
  Point3 forward = camera.Normal;
  if (Dot(forward, camera.Origin - camera.Eye) < 0) forward = -1.0 * forward;
  for (int corner = 0; corner < 8; ++corner) {
    const Point3 p{(corner & 1) != 0 ? surface.BoxMax.x : surface.BoxMin.x,
                   (corner & 2) != 0 ? surface.BoxMax.y : surface.BoxMin.y,
                   (corner & 4) != 0 ? surface.BoxMax.z : surface.BoxMin.z};
    if (Dot(forward, p - camera.Eye) > 0) return false;
  }
  return true;
}

}  // namespace surfproj
