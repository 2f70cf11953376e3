#include "optics/camera_matrix.h"

#include <cmath>
#include <cstddef>

namespace surfproj {

CameraRows CameraMatrix(const Camera& camera) {
  // With h = n . (p - eye) and d = n . (origin - eye), the ray from the eye
  // through p meets the plane at eye + (d / h) (p - eye); its plane
  // coordinates times h are linear in p:
  //   X h = AxisX . (eye - origin) h + d AxisX . (p - eye), and alike for Y,
  // and (U, V, W) = FromPlane (X h, Y h, h).
  const Point3 e = camera.Eye;
  const Point3 n = camera.Normal;
  const double d = Dot(n, camera.Origin - e);
  const double ax = Dot(camera.AxisX, e - camera.Origin);
  const double ay = Dot(camera.AxisY, e - camera.Origin);
  // Each of X h, Y h and h as a row (a, b, c, k) of a x + b y + c z + k.
  const auto row = [&](Point3 along, double base) {
    const Point3 g = base * n + d * along;
    return std::array<double, 4>{g.x, g.y, g.z, -Dot(g, e)};
  };
  const std::array<double, 4> xh = row(camera.AxisX, ax);
  const std::array<double, 4> yh = row(camera.AxisY, ay);
  const std::array<double, 4> h = row(Point3{}, 1.0);
  const double* f = camera.FromPlane;
  CameraRows m{};
  for (std::size_t r = 0; r < 3; ++r) {
    for (std::size_t c = 0; c < 4; ++c) {
      m[4 * r + c] = f[3 * r] * xh[c] + f[3 * r + 1] * yh[c] + f[3 * r + 2] * h[c];
    }
  }
  // W > 0 in front of the eye (where d / h > 0), and W the depth along the
  // plane's normal at the picture's middle.
  // The middle always has a ray: a lens's fold lies outside its middle half.
  Point3 middle;
  if (!CameraPoint(camera, 0.5, 0.5, middle)) middle = e + n;
  const std::array<double, 3> at = ApplyCameraRows(m, middle);
  const double depth = std::fabs(Dot(n, middle - e));
  const double scale = at[2] != 0 && depth > 0 ? depth / at[2] : 1.0;
  for (double& value : m) value *= scale;
  return m;
}

}  // namespace surfproj
