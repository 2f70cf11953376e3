// What a centre sees of the surface: whether a surface point lies inside
// its picture and in view of its eye (the one shadow-and-outside test of the
// trace, the blend and the preview), and whether the surface lies behind it;
// and where a texture lies on it.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>

#include "optics/camera.h"
#include "optics/point3.h"
#include "rig/ray_scene.h"
#include "rig/texture_space.h"

namespace surfproj {

// What happened to one sample.
enum class Fate : uint8_t {
  Lit,      // the surface point is seen from a source and inside its picture
  Missed,   // the ray from the output's centre missed the surface
  Hidden,   // another part of the surface lies between the point and the source
  Outside,  // the ray from the source through the point passes outside its picture
};
constexpr int FateKinds = 4;

using FateCounts = std::array<uint64_t, FateKinds>;

// How far short of the surface point p the segment of length `distance`
// from a source to it must stop for a hit to count as a shadow: a bound of
// the single-precision error of p (found by a ray query) and of the
// segment's own query, from p's magnitude and the segment's length alone,
// so that no part of the surface far away changes a shadow.
// The tolerance is 2^-16 of the point's largest coordinate plus the
// segment's length: 128 times the spacing of single-precision values at 1,
// which covers the rounding of the ray's origin and direction and of the
// hit's distance, with room for rays that graze the surface.
inline double ShadowTolerance(Point3 p, double distance) {
  constexpr double ShadowErrorShare = 1.0 / 65536.0;
  return ShadowErrorShare * (MaxAbs(p) + distance);
}

// The half-spaces through a centre's eye that hold all it can see inside
// its picture, where its lens has them: the four planes through its eye and
// the sides of its picture on a perspective lens without distortion or
// offsets (whose picture is the quad of its image plane); none for another
// lens. Each normal points inward.
struct ViewBounds {
  int Planes = 0;
  Point3 Eye;
  Point3 Normal[4];
};
ViewBounds ViewBoundsOf(const Camera& camera);

// True when the bounds show that no point of the box lo .. hi lies inside
// the picture: the whole box is clearly outside one of the half-spaces (by
// far more than the rounding of CameraCoordinates, so that the answer is
// the one each point's own test gives). False without bounds.
inline bool OutsideView(const ViewBounds& bounds, Point3 lo, Point3 hi) {
  // A box farther out than this share of its distance from the eye, as an
  // angle, is outside without doubt.
  constexpr double Margin = 1e-9;
  const Point3 e = bounds.Eye;
  const Point3 far{Larger(std::fabs(hi.x - e.x), std::fabs(lo.x - e.x)),
                   Larger(std::fabs(hi.y - e.y), std::fabs(lo.y - e.y)),
                   Larger(std::fabs(hi.z - e.z), std::fabs(lo.z - e.z))};
  const double reach = Margin * Length(far);
  for (int k = 0; k < bounds.Planes; ++k) {
    const Point3 n = bounds.Normal[k];
    // The box's corner that lies farthest in along the normal.
    const Point3 q{n.x > 0 ? hi.x : lo.x, n.y > 0 ? hi.y : lo.y, n.z > 0 ? hi.z : lo.z};
    if (Dot(n, q - e) < -reach * Length(n)) return true;
  }
  return false;
}

// The box of the points i < count whose active[i] is true: not known when
// none is, or a coordinate is not finite.
struct PointsBox {
  bool Known = false;
  Point3 Lo;
  Point3 Hi;
};
PointsBox BoxOfPoints(int count, const Point3 p[], const bool active[]);

// What a source gives the surface points i < count whose active[i] is
// true: Lit with their image coordinates in its picture, Hidden or Outside;
// the shadow rays queried together (at most RayPacket points). A point both
// hidden and outside is Hidden; with `insideFirst`, it is Outside, and no
// shadow ray is cast for a point outside the picture (the cost then follows
// the sources that reach a point).
inline void SourceLights(const RayScene& surface, const Camera& source, int count, const Point3 p[],
                         const bool active[], Fate fates[], double u[], double v[], bool insideFirst = false);

// The same with `insideFirst`, the source's bounds known (ViewBoundsOf)
// and the box of the active points (BoxOfPoints): when the box lies outside
// the bounds, the points are Outside at once, without a look at each.
inline void SourceLightsWithin(const RayScene& surface, const Camera& source, const ViewBounds& bounds,
                               const PointsBox& box, int count, const Point3 p[], const bool active[],
                               Fate fates[], double u[], double v[]);

// The same for one point.
Fate SourceLight(const RayScene& surface, const Camera& source, Point3 p, double& u, double& v);

// What a texture gives the surface points i < count whose active[i] is
// true, on the faces where their rays met the surface: Lit with their
// texture coordinates (as the triangle gives them, not wrapped) and the
// triangle's chart where it has coordinates; Outside where it has none.
// Nothing stands between a texture and its surface.
void TextureLights(const TextureSpace& texture, int count, const HitFace face[], const bool active[],
                   Fate fates[], double u[], double v[], uint32_t chart[]);

// True when no point of the surface's box lies in front of the camera's
// eye on the side of its image plane: no ray through it can meet the
// surface (the image plane is behind its eye, as far as the surface goes).
// Never for a lens that sees beyond the plane across its axis (a fisheye
// of more than 180 degrees, an equirectangular lens).
bool SurfaceBehind(const Camera& camera, const RayScene& surface);

inline void SourceLights(const RayScene& surface, const Camera& source, int count, const Point3 p[],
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

inline void SourceLightsWithin(const RayScene& surface, const Camera& source, const ViewBounds& bounds,
                               const PointsBox& box, int count, const Point3 p[], const bool active[],
                               Fate fates[], double u[], double v[]) {
  if (box.Known && OutsideView(bounds, box.Lo, box.Hi)) {
    for (int i = 0; i < count; ++i) {
      if (!active[i]) continue;
      fates[i] = Fate::Outside;
      u[i] = NAN;
      v[i] = NAN;
    }
    return;
  }
  SourceLights(surface, source, count, p, active, fates, u, v, true);
}

}  // namespace surfproj
