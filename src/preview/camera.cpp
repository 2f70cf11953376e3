#include "preview/camera.h"

#include <algorithm>
#include <cmath>

namespace surfproj {

namespace {

constexpr double AutoFov = 45;  // the placed camera's horizontal field of view, degrees
// How far above the side the cameras look down, degrees.
constexpr double Elevations[] = {15, 35, 60};
constexpr double Turn = 30;            // how far it is turned about up, degrees
constexpr double NearestShare = 0.05;  // no point nearer than this share of the scene's size

// The vector turned by `degrees` about the unit axis.
Point3 Turned(Point3 v, Point3 axis, double degrees) {
  const double a = degrees * DoublePi / 180;
  return std::cos(a) * v + std::sin(a) * Cross(axis, v) + (Dot(axis, v) * (1 - std::cos(a))) * axis;
}

// Any unit vector across the unit vector v.
Point3 Across(Point3 v) {
  const Point3 other = std::fabs(v.x) < 0.6 ? Point3{1, 0, 0} : Point3{0, 1, 0};
  return Unit(Cross(v, other));
}

PreviewCamera Aimed(Point3 from, Point3 target, Point3 up, double fov, int32_t width, int32_t height) {
  PreviewCamera camera;
  camera.View = MakeCamera(AimedCamera(from, target, up, fov), static_cast<double>(width) / height);
  camera.Forward = Unit(target - from);
  camera.Width = width;
  camera.Height = height;
  return camera;
}

// An up that is not along the view: `up` itself, or else one across it.
Point3 UsableUp(Point3 forward, Point3 up) {
  const Point3 u = Unit(up);
  if (Length(Cross(forward, u)) > 1e-3) return u;
  return Across(forward);
}

}  // namespace

Point3 BoxCentre(const std::vector<Point3>& points) {
  Point3 low = points.front();
  Point3 high = points.front();
  for (const Point3& p : points) {
    low = Point3{std::min(low.x, p.x), std::min(low.y, p.y), std::min(low.z, p.z)};
    high = Point3{std::max(high.x, p.x), std::max(high.y, p.y), std::max(high.z, p.z)};
  }
  return 0.5 * (low + high);
}

double BoxDiagonal(const std::vector<Point3>& points) {
  Point3 low = points.front();
  Point3 high = points.front();
  for (const Point3& p : points) {
    low = Point3{std::min(low.x, p.x), std::min(low.y, p.y), std::min(low.z, p.z)};
    high = Point3{std::max(high.x, p.x), std::max(high.y, p.y), std::max(high.z, p.z)};
  }
  return Length(high - low);
}

std::vector<PreviewCamera> CandidateCameras(const std::vector<Point3>& points, Point3 side, Point3 up,
                                            int32_t width, int32_t height) {
  const Point3 target = BoxCentre(points);
  const double size = std::max(BoxDiagonal(points), 1e-9);
  const Point3 u = Length(up) > 0 ? Unit(up) : Point3{0, 0, 1};
  Point3 level = side - Dot(side, u) * u;
  if (!(Length(level) > 1e-6 * Length(side))) level = Across(u);
  level = Unit(level);
  const double halfWidth = std::tan(AutoFov * DoublePi / 360);
  const double halfHeight = halfWidth * height / width;

  std::vector<PreviewCamera> cameras;
  for (const double elevation : Elevations) {
    for (const double turn : {Turn, -Turn}) {
      const double e = elevation * DoublePi / 180;
      const Point3 back = Turned(std::cos(e) * level + std::sin(e) * u, u, turn);
      // The camera's frame as the aimed rectangle makes it: right across
      // the view and up, true up across both.
      const Point3 forward = -1.0 * back;
      const Point3 right = Unit(Cross(forward, u));
      const Point3 trueUp = Cross(right, forward);
      // Far enough back along `back` that every point is inside the margin:
      // the distance d with |x| <= m * halfWidth * (d - along) for each point.
      double distance = 0;
      for (const Point3& p : points) {
        const Point3 q = p - target;
        const double along = Dot(q, back);
        distance = std::max({distance, along + std::fabs(Dot(q, right)) / (PreviewMargin * halfWidth),
                             along + std::fabs(Dot(q, trueUp)) / (PreviewMargin * halfHeight),
                             along + NearestShare * size});
      }
      const Point3 from = target + distance * back;
      // Aimed at the middle of the points' extent in the picture, then
      // narrowed to hold them: twice, as each aim moves the extent a little.
      Point3 aim = target;
      double fov = AutoFov;
      for (int pass = 0; pass < 3; ++pass) {
        const Point3 f = Unit(aim - from);
        const Point3 r = Unit(Cross(f, u));
        const Point3 t = Cross(r, f);
        double low[2] = {0, 0};
        double high[2] = {0, 0};
        bool first = true;
        for (const Point3& p : points) {
          const Point3 q = p - from;
          const double depth = Dot(q, f);
          if (!(depth > 0)) continue;
          const double xy[2] = {Dot(q, r) / depth, Dot(q, t) / depth};
          for (int k = 0; k < 2; ++k) {
            low[k] = first ? xy[k] : std::min(low[k], xy[k]);
            high[k] = first ? xy[k] : std::max(high[k], xy[k]);
          }
          first = false;
        }
        if (pass < 2) {
          aim = from + f + (0.5 * (low[0] + high[0])) * r + (0.5 * (low[1] + high[1])) * t;
          continue;
        }
        const double tangent =
            std::max(std::max(-low[0], high[0]), std::max(-low[1], high[1]) * width / height) / PreviewMargin;
        fov = 2 * std::atan(tangent) * 180 / DoublePi;
      }
      cameras.push_back(Aimed(from, aim, u, std::min(fov, 150.0), width, height));
    }
  }
  return cameras;
}

bool CameraFrom(Point3 from, const std::vector<Point3>& points, Point3 up, int32_t width, int32_t height,
                PreviewCamera& camera) {
  const Point3 target = BoxCentre(points);
  const double size = std::max(BoxDiagonal(points), 1e-9);
  if (Length(target - from) <= 1e-9 * size) return false;
  const Point3 forward = Unit(target - from);
  const Point3 u = UsableUp(forward, up);
  const Point3 right = Unit(Cross(forward, u));
  const Point3 trueUp = Cross(right, forward);
  const double aspect = static_cast<double>(width) / height;
  double tangent = std::tan(10 * DoublePi / 360);
  for (const Point3& p : points) {
    const Point3 q = p - from;
    const double depth = Dot(q, forward);
    if (depth <= 1e-6 * size) continue;
    tangent = std::max({tangent, std::fabs(Dot(q, right)) / depth / PreviewMargin,
                        std::fabs(Dot(q, trueUp)) / depth * aspect / PreviewMargin});
  }
  const double fov = std::min(2 * std::atan(tangent) * 180 / DoublePi, 150.0);
  camera = Aimed(from, target, u, fov, width, height);
  return true;
}

double DepthOf(const PreviewCamera& camera, Point3 p) { return Dot(p - camera.View.Eye, camera.Forward); }

bool ToPicture(const PreviewCamera& camera, Point3 p, double& x, double& y) {
  if (!(DepthOf(camera, p) > 0)) return false;
  double u = 0;
  double v = 0;
  if (!CameraCoordinates(camera.View, p, u, v)) return false;
  x = u * camera.Width;
  y = v * camera.Height;
  return true;
}

}  // namespace surfproj
