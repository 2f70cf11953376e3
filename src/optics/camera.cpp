#include "optics/camera.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <utility>

namespace surfproj {

namespace {

// Relative tolerances of the quad checks, against the quad's size.
constexpr double FlatTolerance = 1e-6;
constexpr double DegenerateTolerance = 1e-9;

// The smallest share of its distance from its centre that a side of a
// rectangle may have (a field of view of about 6e-5 degrees): the rays
// through a smaller one cannot be told apart in single precision.
constexpr double SmallestSideShare = 1e-6;

// Up to this magnitude of its position's coordinates (2^20) an aimed
// rectangle lies at distance 1; beyond, farther along the same rays, so
// that the coordinates' rounding does not swallow it.
constexpr double UnitDistanceReach = 1048576.0;

// The distance of an aimed rectangle from its position: 1, or a power of
// two (an exact scale) about 2^-20 of the position's coordinates.
double AimDistance(Point3 position) {
  const double magnitude = MaxAbs(position);
  if (magnitude <= UnitDistanceReach) return 1;
  return std::ldexp(1.0, std::ilogb(magnitude) - 20);
}

// The up vector scaled so that its length can be taken: itself unless its
// length overflows or underflows.
Point3 UsableUp(Point3 up) {
  const double length = Length(up);
  if (length > 1e-150 && length < 1e150) return up;
  const double largest = MaxAbs(up);
  return largest > 0 ? (1.0 / largest) * up : up;
}

std::array<Point3, 4> AimCorners(const CameraSettings& given, double aspect) {
  const double distance = AimDistance(given.Position);
  const Point3 f = Unit(given.LookAt - given.Position);
  const Point3 r = Unit(Cross(f, UsableUp(given.Up)));
  const Point3 u = Cross(r, f);
  const double halfWidth = distance * std::tan(given.Fov * DoublePi / 360.0);
  const double halfHeight = halfWidth / aspect;
  const std::array<double, 2>& shift = given.Lens.Shift;
  const Point3 middle =
      given.Position + distance * f + (2 * halfWidth * shift[0]) * r + (2 * halfHeight * shift[1]) * u;
  return {middle - halfWidth * r + halfHeight * u, middle + halfWidth * r + halfHeight * u,
          middle + halfWidth * r - halfHeight * u, middle - halfWidth * r - halfHeight * u};
}

// What is wrong with the size of the quad seen from `eye`: a side shorter
// than SmallestSideShare of the quad's distance from it.
std::string SizeFault(const std::array<Point3, 4>& c, Point3 eye) {
  const Point3 mean = 0.25 * (c[0] + c[1] + c[2] + c[3]);
  double shortest = Length(c[1] - c[0]);
  for (int k = 1; k < 4; ++k) shortest = std::min(shortest, Length(c[(k + 1) % 4] - c[k]));
  if (!(shortest >= SmallestSideShare * Length(mean - eye))) {
    return "the rectangle is too small to be one: a side is less than 1e-6 of its distance from the "
           "position";
  }
  return "";
}

double QuadSize(const std::array<Point3, 4>& c) {
  double size = 0;
  for (int k = 0; k < 4; ++k) size = std::max(size, Length(c[(k + 1) % 4] - c[k]));
  return size;
}

// Newell's normal of the quad (not normalised): robust for any planar
// polygon.
Point3 QuadNormal(const std::array<Point3, 4>& c) {
  Point3 n;
  for (int k = 0; k < 4; ++k) {
    const Point3 a = c[k];
    const Point3 b = c[(k + 1) % 4];
    n = n + Point3{(a.y - b.y) * (a.z + b.z), (a.z - b.z) * (a.x + b.x), (a.x - b.x) * (a.y + b.y)};
  }
  return n;
}

std::string QuadFault(const CameraSettings& settings) {
  const std::array<Point3, 4>& c = settings.Corners;
  const double size = QuadSize(c);
  for (int k = 0; k < 4; ++k) {
    if (Length(c[(k + 1) % 4] - c[k]) <= DegenerateTolerance * size || !(size > 0)) {
      return "the quad is degenerate (two corners coincide)";
    }
  }
  const Point3 n = Unit(QuadNormal(c));
  if (Length(n) == 0) return "the quad is degenerate or its sides cross (it encloses no area)";
  const Point3 mean = 0.25 * (c[0] + c[1] + c[2] + c[3]);
  for (const Point3& p : c) {
    if (std::fabs(Dot(n, p - mean)) > FlatTolerance * size) return "the four corners are not in one plane";
  }
  // Convex with the corners in order around it: every turn the same way.
  for (int k = 0; k < 4; ++k) {
    const Point3 turn = Cross(c[(k + 1) % 4] - c[k], c[(k + 2) % 4] - c[(k + 1) % 4]);
    if (Dot(turn, n) <= DegenerateTolerance * size * size) {
      return "the quad is not convex (or its corners are not in order around it)";
    }
  }
  if (std::fabs(Dot(n, settings.Position - mean)) <= DegenerateTolerance * size) {
    return "the quad's plane passes through the position";
  }
  return SizeFault(c, settings.Position);
}

void Invert(const double m[9], double out[9]) {
  const double a = m[0], b = m[1], c = m[2], d = m[3], e = m[4], f = m[5], g = m[6], h = m[7], i = m[8];
  const double det = a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
  // A singular map (which the checks of the rectangles keep away) maps
  // every point to no point.
  const double s = det != 0 ? 1.0 / det : std::numeric_limits<double>::quiet_NaN();
  out[0] = (e * i - f * h) * s;
  out[1] = (c * h - b * i) * s;
  out[2] = (b * f - c * e) * s;
  out[3] = (f * g - d * i) * s;
  out[4] = (a * i - c * g) * s;
  out[5] = (c * d - a * f) * s;
  out[6] = (d * h - e * g) * s;
  out[7] = (b * g - a * h) * s;
  out[8] = (a * e - b * d) * s;
}

// The projective map of the unit square onto the quad p0 p1 p2 p3 (plane
// coordinates), (0, 0) to p0, (1, 0) to p1, (1, 1) to p2, (0, 1) to p3;
// affine when the quad is a parallelogram.
void SquareToQuad(const double x[4], const double y[4], double m[9]) {
  const double dx1 = x[1] - x[2], dx2 = x[3] - x[2], dx3 = x[0] - x[1] + x[2] - x[3];
  const double dy1 = y[1] - y[2], dy2 = y[3] - y[2], dy3 = y[0] - y[1] + y[2] - y[3];
  const double det = dx1 * dy2 - dx2 * dy1;
  const double singular = std::numeric_limits<double>::quiet_NaN();
  const double g = det != 0 ? (dx3 * dy2 - dx2 * dy3) / det : singular;
  const double h = det != 0 ? (dx1 * dy3 - dx3 * dy1) / det : singular;
  m[0] = x[1] - x[0] + g * x[1];
  m[1] = x[3] - x[0] + h * x[3];
  m[2] = x[0];
  m[3] = y[1] - y[0] + g * y[1];
  m[4] = y[3] - y[0] + h * y[3];
  m[5] = y[0];
  m[6] = g;
  m[7] = h;
  m[8] = 1;
}

// The largest size a distortion coefficient may have. A lens's are a few
// tenths (a long lens's higher ones may be thousands); near 1e300 the
// terms overflow and act as no distortion at all.
constexpr double LargestCoefficient = 1e6;

const char* const CoefficientNames[5] = {"k1", "k2", "p1", "p2", "k3"};

// The slope of the distortion's radial part r (1 + k1 r^2 + k2 r^4 + k3 r^6)
// against r, at r^2 = r2: positive while the lens spreads its rays out.
double RadialSlope(const double k[5], double r2) {
  return 1 + r2 * (3 * k[0] + r2 * (5 * k[1] + r2 * 7 * k[4]));
}

// The slope's first zero between `low`, where it is positive, and `high`,
// where it is not: the end at or past the zero (to the last bit).
double SlopeZero(const double k[5], double low, double high) {
  for (int step = 0; step < 2100; ++step) {
    const double middle = low + 0.5 * (high - low);
    if (!(middle > low && middle < high)) break;
    if (RadialSlope(k, middle) > 0) {
      low = middle;
    } else {
      high = middle;
    }
  }
  return high;
}

// The squared radius at which the radial part first folds back: the first
// zero of its slope, a cubic in r^2 that is monotone between its turning
// points (the zeros of 3 k1 + 10 k2 s + 21 k3 s^2); infinity when it has
// none.
double FoldOf(const double k[5]) {
  const double a = 21 * k[4];
  const double b = 10 * k[1];
  const double c = 3 * k[0];
  double turns[2] = {0, 0};
  int count = 0;
  if (a != 0) {
    const double discriminant = b * b - 4 * a * c;
    if (discriminant >= 0) {
      const double q = -0.5 * (b + std::copysign(std::sqrt(discriminant), b));
      turns[count++] = q / a;
      if (q != 0) turns[count++] = c / q;
    }
  } else if (b != 0) {
    turns[count++] = -c / b;
  }
  if (count == 2 && turns[1] < turns[0]) std::swap(turns[0], turns[1]);
  double low = 0;
  for (int t = 0; t < count; ++t) {
    if (!(turns[t] > low) || !std::isfinite(turns[t])) continue;
    if (!(RadialSlope(k, turns[t]) > 0)) return SlopeZero(k, low, turns[t]);
    low = turns[t];
  }
  // Past the last turning point the slope runs one way to its end.
  double high = std::max(2 * low, 1.0);
  for (int step = 0; step < 1100 && high < 1e300; ++step) {
    if (!(RadialSlope(k, high) > 0)) return SlopeZero(k, low, high);
    low = high;
    high *= 2;
  }
  return std::numeric_limits<double>::infinity();
}

// The smallest field of view of a wide lens, in degrees (as the smallest
// side share gives a perspective lens about 6e-5 degrees).
constexpr double SmallestWideFov = 6e-5;

const char* const FisheyeCoefficientNames[4] = {"k1", "k2", "k3", "k4"};

// What is wrong with a wide lens's field: fov not in (0, 360], a vertical
// fov (equirectangular only) not in [0, 180].
std::string WideFieldFault(const CameraSettings& given, CameraPart* part) {
  *part = CameraPart::Fov;
  if (!(given.Fov > 0 && given.Fov <= WidestLensFov)) {
    return std::string("the field of view of ") + ALens(given.Lens.Kind) +
           " lens must be more than 0 and at most 360 degrees";
  }
  if (given.Fov < SmallestWideFov) return "the field of view is too small to be one: below 6e-5 degrees";
  *part = CameraPart::FovVertical;
  if (given.FovVertical != 0 && given.Lens.Kind != LensKind::Equirectangular) {
    return "a vertical field of view goes with an equirectangular lens alone";
  }
  if (!(given.FovVertical >= 0 && given.FovVertical <= WidestLatitudeFov)) {
    return "the vertical field of view must be more than 0 and at most 180 degrees (the pole to pole)";
  }
  if (given.FovVertical != 0 && given.FovVertical < SmallestWideFov) {
    return "the vertical field of view is too small to be one: below 6e-5 degrees";
  }
  return "";
}

// The slope of a fisheye's distorted angle against the angle, at
// theta^2 = s: positive while the lens spreads its rays out.
double FisheyeSlope(const double k[4], double s) {
  return 1 + s * (3 * k[0] + s * (5 * k[1] + s * (7 * k[2] + s * 9 * k[3])));
}

// The angle at which a fisheye's distortion first folds back (its slope's
// first zero), found on a fine walk out to pi and then to the last bit;
// infinity when it does not fold before pi.
double FisheyeFold(const double k[4]) {
  constexpr int Steps = 4096;
  const double last = DoublePi * DoublePi;
  double low = 0;
  for (int step = 1; step <= Steps; ++step) {
    double high = last * step / Steps;
    if (FisheyeSlope(k, high) > 0) {
      low = high;
      continue;
    }
    for (int bisect = 0; bisect < 200; ++bisect) {
      const double middle = low + 0.5 * (high - low);
      if (!(middle > low && middle < high)) break;
      (FisheyeSlope(k, middle) > 0 ? low : high) = middle;
    }
    return std::sqrt(low);
  }
  return std::numeric_limits<double>::infinity();
}

// The largest angle from a fisheye's axis that it sees: where the image
// circle (half of `across` in distorted angle) ends, short of the
// distortion's fold and of pi.
double FisheyeReach(const Camera::WideLens& lens) {
  const double half = 0.5 * lens.Across;
  if (!lens.Distorted) return std::min(half, DoublePi);
  const double limit = std::min(FisheyeFold(lens.K), DoublePi);
  if (FisheyeDistortedAngle(lens.K, limit) <= half) return limit;
  double low = 0;
  double high = limit;
  for (int step = 0; step < 200; ++step) {
    const double middle = low + 0.5 * (high - low);
    if (!(middle > low && middle < high)) break;
    (FisheyeDistortedAngle(lens.K, middle) <= half ? low : high) = middle;
  }
  return low;
}

// What is wrong with a fisheye's distortion: a coefficient beyond 1e6 in
// size or a fifth one; at a known aspect, a fold within the middle half of
// the picture.
std::string FisheyeDistortionFault(const CameraSettings& settings, double aspect) {
  const LensSettings& lens = settings.Lens;
  char text[256];
  for (std::size_t k = 0; k < 4; ++k) {
    if (!(std::fabs(lens.Distortion[k]) <= LargestCoefficient)) {
      std::snprintf(text, sizeof text,
                    "%s is %g: no fisheye's coefficient is beyond 1e6 in size (they are a few hundredths, of "
                    "the angle from its axis in radians)",
                    FisheyeCoefficientNames[k], lens.Distortion[k]);
      return text;
    }
  }
  if (lens.Distortion[4] != 0) {
    return "a fisheye lens's distortion has four coefficients [k1, k2, k3, k4] (of the angle from its axis)";
  }
  if (!(aspect > 0)) return "";
  const Camera camera = MakeCamera(settings, aspect);
  const Camera::WideLens& wide = camera.Wide;
  // How far from the axis the pixels reach that have a ray, in the
  // picture's widths.
  const double reach = FisheyeDistortedAngle(wide.K, wide.Reach) / wide.Across;
  if (reach >= 0.5) return "";
  double middle = 0;
  for (const double u : {0.25, 0.75}) {
    for (const double v : {0.25, 0.75}) {
      middle = std::max(middle, std::hypot(u - wide.Centre[0], (v - wide.Centre[1]) / wide.Aspect));
    }
  }
  if (reach > middle) return "";
  std::snprintf(text, sizeof text,
                "the distortion folds back at %.3g degrees from the lens's axis, inside the middle half of "
                "the picture: the pixels past the fold would show nothing",
                wide.Reach * 180 / DoublePi);
  return text;
}

// A wide lens's camera: its frame and field, and the nominal image plane of
// a perspective lens of 90 degrees on the same aim.
Camera MakeWideCamera(const CameraSettings& settings, double aspect) {
  CameraSettings nominal = settings;
  nominal.Lens = LensSettings{};
  nominal.Fov = 90;
  nominal.FovVertical = 0;
  nominal.Resolution = PixelSize{};
  Camera camera = MakeCamera(nominal, aspect);
  camera.Kind = settings.Lens.Kind;
  Camera::WideLens& wide = camera.Wide;
  wide.Forward = Unit(settings.LookAt - settings.Position);
  wide.Right = Unit(Cross(wide.Forward, UsableUp(settings.Up)));
  wide.Up = Cross(wide.Right, wide.Forward);
  wide.Scale = AimDistance(settings.Position);
  wide.Aspect = aspect;
  wide.Across = settings.Fov * DoublePi / 180.0;
  if (settings.Lens.Kind == LensKind::Equirectangular) {
    const double down =
        settings.FovVertical > 0 ? settings.FovVertical : std::min(settings.Fov / aspect, WidestLatitudeFov);
    wide.Down = down * DoublePi / 180.0;
  } else {
    wide.Centre[0] = 0.5 - settings.Lens.Shift[0];
    wide.Centre[1] = 0.5 + settings.Lens.Shift[1];
    wide.Distorted = settings.Lens.Distorted;
    if (wide.Distorted)
      std::copy(settings.Lens.Distortion.begin(), settings.Lens.Distortion.begin() + 4, wide.K);
    wide.Reach = FisheyeReach(wide);
  }
  return camera;
}

bool NoRay(Point3& point) {
  const double none = std::numeric_limits<double>::quiet_NaN();
  point = Point3{none, none, none};
  return false;
}

bool WidePoint(const Camera& camera, double u, double v, Point3& point) {
  const Camera::WideLens& wide = camera.Wide;
  Point3 dir;
  if (camera.Kind == LensKind::Equirectangular) {
    const double longitude = (u - wide.Centre[0]) * wide.Across;
    const double latitude = (wide.Centre[1] - v) * wide.Down;
    if (!(std::fabs(latitude) <= 0.5 * DoublePi)) return NoRay(point);
    dir = std::cos(latitude) * (std::sin(longitude) * wide.Right + std::cos(longitude) * wide.Forward) +
          std::sin(latitude) * wide.Up;
  } else {
    // In the picture's widths from the axis, down the picture for b.
    const double a = u - wide.Centre[0];
    const double b = (v - wide.Centre[1]) / wide.Aspect;
    const double r = std::hypot(a, b);
    if (!(r <= 0.5)) return NoRay(point);
    double theta = r * wide.Across;
    if (wide.Distorted && !FisheyeUndistortedAngle(wide.K, r * wide.Across, theta)) return NoRay(point);
    if (!(theta <= wide.Reach)) return NoRay(point);
    const double across = r > 0 ? std::sin(theta) / r : 0;
    dir = std::cos(theta) * wide.Forward + (across * a) * wide.Right - (across * b) * wide.Up;
  }
  point = camera.Eye + wide.Scale * dir;
  return std::isfinite(point.x) && std::isfinite(point.y) && std::isfinite(point.z);
}

bool WideCoordinates(const Camera& camera, Point3 p, double& u, double& v) {
  const Camera::WideLens& wide = camera.Wide;
  const Point3 d = p - camera.Eye;
  const double x = Dot(d, wide.Right);
  const double up = Dot(d, wide.Up);
  const double z = Dot(d, wide.Forward);
  if (x == 0 && up == 0 && z == 0) return false;
  if (camera.Kind == LensKind::Equirectangular) {
    u = wide.Centre[0] + std::atan2(x, z) / wide.Across;
    v = wide.Centre[1] - std::atan2(up, std::hypot(x, z)) / wide.Down;
    return std::isfinite(u) && std::isfinite(v);
  }
  const double h = std::hypot(x, up);
  const double theta = std::atan2(h, z);
  if (!(theta <= wide.Reach)) return false;
  const double r = (wide.Distorted ? FisheyeDistortedAngle(wide.K, theta) : theta) / wide.Across;
  const double share = h > 0 ? r / h : 0;
  u = wide.Centre[0] + share * x;
  v = wide.Centre[1] - share * up * wide.Aspect;
  return std::isfinite(u) && std::isfinite(v);
}

}  // namespace

std::string ALens(LensKind kind) {
  return std::string(kind == LensKind::Equirectangular ? "an " : "a ") + LensName(kind);
}

const char* LensName(LensKind kind) {
  switch (kind) {
    case LensKind::Fisheye:
      return "fisheye";
    case LensKind::Equirectangular:
      return "equirectangular";
    default:
      return "perspective";
  }
}

double FisheyeDistortedAngle(const double k[4], double theta) {
  const double t2 = theta * theta;
  return theta * (1 + t2 * (k[0] + t2 * (k[1] + t2 * (k[2] + t2 * k[3]))));
}

double FisheyeSpread(const double k[4], double theta) {
  if (!(theta > 1e-8)) return 1;
  return FisheyeDistortedAngle(k, theta) * FisheyeSlope(k, theta * theta) / std::sin(theta);
}

bool FisheyeUndistortedAngle(const double k[4], double distorted, double& theta) {
  // Newton's method on the distortion, from the distorted angle.
  theta = distorted;
  for (int step = 0; step < 60; ++step) {
    const double f = FisheyeDistortedAngle(k, theta) - distorted;
    if (std::fabs(f) <= 1e-15 * (1 + std::fabs(distorted))) break;
    const double slope = FisheyeSlope(k, theta * theta);
    if (!(slope > 1e-12)) return false;
    theta -= f / slope;
    if (!std::isfinite(theta)) return false;
  }
  return theta >= 0 && FisheyeSlope(k, theta * theta) > 0 &&
         std::fabs(FisheyeDistortedAngle(k, theta) - distorted) <= 1e-9 * (1 + std::fabs(distorted));
}

CameraSettings AimedCamera(Point3 position, Point3 lookAt, Point3 up, double fov) {
  CameraSettings settings;
  settings.Position = position;
  settings.LookAt = lookAt;
  settings.Up = up;
  settings.Fov = fov;
  return settings;
}

std::string CameraFault(const CameraSettings& given, CameraPart* part) {
  *part = CameraPart::Aim;
  const bool wide = given.Lens.Kind != LensKind::Perspective;
  if (wide && given.ByCorners) {
    *part = CameraPart::Lens;
    return ALens(given.Lens.Kind) +
           " lens has no image rectangle: give it by look_at (and fov), not by corners";
  }
  if (given.ByCorners) return QuadFault(given);
  if (wide) {
    std::string field = WideFieldFault(given, part);
    if (!field.empty()) return field;
  } else if (!(given.Fov > 0 && given.Fov < 180)) {
    *part = CameraPart::Fov;
    return "the field of view must be more than 0 and less than 180 degrees";
  }
  const Point3 aim = given.LookAt - given.Position;
  const double scale = std::max({1.0, Length(given.LookAt), Length(given.Position)});
  if (Length(aim) <= 1e-12 * scale) return "look_at is the position itself: there is no aim";
  const Point3 up = UsableUp(given.Up);
  if (Length(up) == 0) {
    *part = CameraPart::Up;
    return "up is the zero vector";
  }
  if (Length(Cross(Unit(aim), Unit(up))) <= 1e-9) {
    *part = CameraPart::Up;
    return "up is parallel to the aim (look_at - position)";
  }
  // The width, which does not depend on the aspect.
  *part = CameraPart::Fov;
  std::string size = wide ? std::string() : SizeFault(AimCorners(given, 1.0), given.Position);
  if (!size.empty()) return size;
  *part = CameraPart::Distortion;
  const PixelSize& pixels = given.Resolution;
  const bool sized = pixels.Width > 0 && pixels.Height > 0;
  return DistortionFault(given, sized ? static_cast<double>(pixels.Width) / pixels.Height : 0.0);
}

std::string DistortionFault(const CameraSettings& settings, double aspect) {
  const LensSettings& lens = settings.Lens;
  if (settings.ByCorners || !lens.Distorted) return "";
  if (lens.Kind != LensKind::Perspective) return FisheyeDistortionFault(settings, aspect);
  char text[256];
  for (std::size_t k = 0; k < lens.Distortion.size(); ++k) {
    if (!(std::fabs(lens.Distortion[k]) <= LargestCoefficient)) {
      std::snprintf(text, sizeof text,
                    "%s is %g: no lens's coefficient is beyond 1e6 in size (they are a few tenths, in the "
                    "lens's coordinates of one focal length)",
                    CoefficientNames[k], lens.Distortion[k]);
      return text;
    }
  }
  if (!(aspect > 0)) return "";
  const Camera camera = MakeCamera(settings, aspect);
  const double fold = camera.Fold;
  if (!(fold < std::numeric_limits<double>::infinity())) return "";
  const double* k = camera.Distortion;
  // How far from the axis the pixels reach that have a ray: the distorted
  // radius of the fold, where the radial part is largest.
  const double reach = std::sqrt(fold) * (1 + fold * (k[0] + fold * (k[1] + fold * k[4])));
  // The farthest point of the picture's middle half from the lens's axis.
  double middle = 0;
  for (const double u : {0.25, 0.75}) {
    for (const double v : {0.25, 0.75}) {
      middle = std::max(middle, std::hypot((u - camera.LensCentre[0]) * camera.LensScale[0],
                                           (v - camera.LensCentre[1]) * camera.LensScale[1]));
    }
  }
  if (reach > middle) return "";
  std::snprintf(text, sizeof text,
                "the distortion folds back at a radius of %.3g from the lens's axis (in focal lengths), "
                "inside the middle half of the picture (which reaches %.3g): the pixels past the fold would "
                "show nothing",
                reach, middle);
  return text;
}

std::string CameraSizeFault(const Camera& camera) {
  return WideLens(camera) ? std::string() : SizeFault(camera.Corners, camera.Eye);
}

Camera MakeCamera(const CameraSettings& settings, double aspect) {
  if (settings.Resolution.Width > 0 && settings.Resolution.Height > 0) {
    aspect = static_cast<double>(settings.Resolution.Width) / settings.Resolution.Height;
  }
  if (settings.Lens.Kind != LensKind::Perspective) return MakeWideCamera(settings, aspect);
  Camera camera;
  camera.Eye = settings.Position;
  camera.Corners = settings.ByCorners ? settings.Corners : AimCorners(settings, aspect);
  const std::array<Point3, 4>& c = camera.Corners;
  camera.Origin = c[0];
  camera.Normal = Unit(QuadNormal(c));
  camera.AxisX = Unit(c[1] - c[0]);
  camera.AxisY = Cross(camera.Normal, camera.AxisX);
  double x[4];
  double y[4];
  for (int k = 0; k < 4; ++k) {
    x[k] = Dot(c[k] - camera.Origin, camera.AxisX);
    y[k] = Dot(c[k] - camera.Origin, camera.AxisY);
  }
  SquareToQuad(x, y, camera.ToPlane);
  Invert(camera.ToPlane, camera.FromPlane);
  const LensSettings& lens = settings.Lens;
  if (!settings.ByCorners && lens.Distorted) {
    camera.Distorted = true;
    std::copy(lens.Distortion.begin(), lens.Distortion.end(), camera.Distortion);
    const double width = 2 * std::tan(settings.Fov * DoublePi / 360.0);
    camera.LensScale[0] = width;
    camera.LensScale[1] = width / aspect;
    camera.LensCentre[0] = 0.5 - lens.Shift[0];
    camera.LensCentre[1] = 0.5 + lens.Shift[1];
    camera.Fold = FoldOf(camera.Distortion);
  }
  return camera;
}

void DistortPoint(const double k[5], double x, double y, double& xd, double& yd) {
  const double r2 = x * x + y * y;
  const double radial = 1 + r2 * (k[0] + r2 * (k[1] + r2 * k[4]));
  xd = x * radial + 2 * k[2] * x * y + k[3] * (r2 + 2 * x * x);
  yd = y * radial + k[2] * (r2 + 2 * y * y) + 2 * k[3] * x * y;
}

bool UndistortPoint(const double k[5], double xd, double yd, double& x, double& y) {
  // Newton's method on the distortion, from the distorted point.
  x = xd;
  y = yd;
  for (int step = 0; step < 50; ++step) {
    double fx = 0;
    double fy = 0;
    DistortPoint(k, x, y, fx, fy);
    fx -= xd;
    fy -= yd;
    if (std::fabs(fx) + std::fabs(fy) <= 1e-15 * (1 + std::fabs(xd) + std::fabs(yd))) return true;
    const double r2 = x * x + y * y;
    const double radial = 1 + r2 * (k[0] + r2 * (k[1] + r2 * k[4]));
    const double dRadial = 2 * (k[0] + r2 * (2 * k[1] + 3 * r2 * k[4]));      // d radial / d r2
    const double a = radial + x * dRadial * x + 2 * k[2] * y + k[3] * 6 * x;  // d xd / dx
    const double b = x * dRadial * y + 2 * k[2] * x + k[3] * 2 * y;           // d xd / dy
    const double c = y * dRadial * x + k[2] * 2 * x + 2 * k[3] * y;           // d yd / dx
    const double d = radial + y * dRadial * y + k[2] * 6 * y + 2 * k[3] * x;  // d yd / dy
    const double det = a * d - b * c;
    if (!(std::fabs(det) > 1e-300)) return false;
    x -= (d * fx - b * fy) / det;
    y -= (a * fy - c * fx) / det;
    if (!std::isfinite(x) || !std::isfinite(y)) return false;
  }
  double fx = 0;
  double fy = 0;
  DistortPoint(k, x, y, fx, fy);
  return std::fabs(fx - xd) + std::fabs(fy - yd) <= 1e-9 * (1 + std::fabs(xd) + std::fabs(yd));
}

namespace {

// Image coordinates of the lens's pixels to those of the undistorted map;
// false where no point within the fold distorts to them.
bool Undistorted(const Camera& camera, double& u, double& v) {
  double x = 0;
  double y = 0;
  if (!UndistortPoint(camera.Distortion, (u - camera.LensCentre[0]) * camera.LensScale[0],
                      (v - camera.LensCentre[1]) * camera.LensScale[1], x, y)) {
    return false;
  }
  if (!(x * x + y * y < camera.Fold)) return false;
  u = x / camera.LensScale[0] + camera.LensCentre[0];
  v = y / camera.LensScale[1] + camera.LensCentre[1];
  return true;
}

// The reverse. Far from the axis a distortion folds back on itself (its
// radial part stops growing); a point beyond that fold is seen by no pixel.
bool Distorted(const Camera& camera, double& u, double& v) {
  const double x = (u - camera.LensCentre[0]) * camera.LensScale[0];
  const double y = (v - camera.LensCentre[1]) * camera.LensScale[1];
  if (!(x * x + y * y < camera.Fold)) return false;
  double xd = 0;
  double yd = 0;
  DistortPoint(camera.Distortion, x, y, xd, yd);
  u = xd / camera.LensScale[0] + camera.LensCentre[0];
  v = yd / camera.LensScale[1] + camera.LensCentre[1];
  return true;
}

}  // namespace

void OffsetAt(const PixelOffsets& offsets, double u, double v, double& du, double& dv) {
  du = 0;
  dv = 0;
  const int32_t w = offsets.Width;
  const int32_t h = offsets.Height;
  if (w <= 0 || h <= 0 || !std::isfinite(u) || !std::isfinite(v)) return;
  const double x = std::clamp(u * w - 0.5, 0.0, static_cast<double>(w - 1));
  const double y = std::clamp(v * h - 0.5, 0.0, static_cast<double>(h - 1));
  const auto x0 = static_cast<int32_t>(x);
  const auto y0 = static_cast<int32_t>(y);
  const int32_t x1 = std::min(x0 + 1, w - 1);
  const int32_t y1 = std::min(y0 + 1, h - 1);
  const double fx = x - x0;
  const double fy = y - y0;
  const auto at = [w](int32_t i, int32_t j) {
    return static_cast<std::size_t>(j) * static_cast<std::size_t>(w) + i;
  };
  const auto mix = [&](const std::vector<float>& d) {
    const double top = d[at(x0, y0)] + fx * (d[at(x1, y0)] - d[at(x0, y0)]);
    const double bottom = d[at(x0, y1)] + fx * (d[at(x1, y1)] - d[at(x0, y1)]);
    return top + fy * (bottom - top);
  };
  du = mix(offsets.Du) / w;
  dv = mix(offsets.Dv) / h;
}

bool CameraPoint(const Camera& camera, double u, double v, Point3& point) {
  if (camera.Correction) {
    // The model's coordinates m with m + offset(m) = (u, v): the offsets
    // are small and smooth, so a few fixed-point steps find them.
    const double tu = u;
    const double tv = v;
    for (int step = 0; step < 4; ++step) {
      double du = 0;
      double dv = 0;
      OffsetAt(*camera.Correction, u, v, du, dv);
      u = tu - du;
      v = tv - dv;
    }
  }
  if (WideLens(camera)) return WidePoint(camera, u, v, point);
  if (camera.Distorted && !Undistorted(camera, u, v)) {
    const double none = std::numeric_limits<double>::quiet_NaN();
    point = Point3{none, none, none};
    return false;
  }
  const double* m = camera.ToPlane;
  const double w = m[6] * u + m[7] * v + m[8];
  const double x = (m[0] * u + m[1] * v + m[2]) / w;
  const double y = (m[3] * u + m[4] * v + m[5]) / w;
  point = camera.Origin + x * camera.AxisX + y * camera.AxisY;
  return std::isfinite(point.x) && std::isfinite(point.y) && std::isfinite(point.z);
}

namespace {

// The image coordinates at which a perspective lens sees p, before the
// correction's offsets.
bool PlaneCoordinates(const Camera& camera, Point3 p, double& u, double& v) {
  const Point3 ray = p - camera.Eye;
  const double across = Dot(camera.Normal, ray);
  if (across == 0) return false;
  const double s = Dot(camera.Normal, camera.Origin - camera.Eye) / across;
  if (!(s > 0)) return false;
  const Point3 q = camera.Eye + s * ray - camera.Origin;
  const double x = Dot(q, camera.AxisX);
  const double y = Dot(q, camera.AxisY);
  const double* m = camera.FromPlane;
  const double w = m[6] * x + m[7] * y + m[8];
  u = (m[0] * x + m[1] * y + m[2]) / w;
  v = (m[3] * x + m[4] * y + m[5]) / w;
  return !camera.Distorted || Distorted(camera, u, v);
}

}  // namespace

bool CameraCoordinates(const Camera& camera, Point3 p, double& u, double& v) {
  const bool seen = WideLens(camera) ? WideCoordinates(camera, p, u, v) : PlaneCoordinates(camera, p, u, v);
  if (!seen) return false;
  if (camera.Correction) {
    double du = 0;
    double dv = 0;
    OffsetAt(*camera.Correction, u, v, du, dv);
    u += du;
    v += dv;
  }
  return std::isfinite(u) && std::isfinite(v);
}

double CameraAspect(const Camera& camera) {
  if (WideLens(camera)) return camera.Wide.Aspect;
  const std::array<Point3, 4>& c = camera.Corners;
  const double width = Length(c[1] - c[0]) + Length(c[2] - c[3]);
  const double height = Length(c[3] - c[0]) + Length(c[2] - c[1]);
  return width / height;
}

}  // namespace surfproj

namespace surfproj {

Point3 CameraAxis(const Camera& camera) {
  if (WideLens(camera)) return camera.Wide.Forward;
  const Point3 normal = Unit(camera.Normal);
  return Dot(normal, camera.Origin - camera.Eye) < 0 ? -1.0 * normal : normal;
}

PixelIntrinsics IntrinsicsOf(const CameraSettings& settings) {
  const double w = settings.Resolution.Width;
  const double h = settings.Resolution.Height;
  PixelIntrinsics lens;
  if (settings.Lens.Kind == LensKind::Fisheye) {
    lens.Focal = w / (settings.Fov * DoublePi / 180.0);
    lens.Cx = w * (0.5 - settings.Lens.Shift[0]);
    lens.Cy = h * (0.5 + settings.Lens.Shift[1]);
    if (settings.Lens.Distorted) lens.K = settings.Lens.Distortion;
    return lens;
  }
  if (settings.ByCorners) {
    // A first guess from the quad: its width at its distance, its middle.
    const Camera camera = MakeCamera(settings, w / h);
    const double distance = std::fabs(Dot(camera.Normal, camera.Origin - camera.Eye));
    lens.Focal = w * distance / Length(camera.Corners[1] - camera.Corners[0]);
    lens.Cx = w / 2;
    lens.Cy = h / 2;
    return lens;
  }
  lens.Focal = w / (2 * std::tan(settings.Fov * DoublePi / 360.0));
  lens.Cx = w * (0.5 - settings.Lens.Shift[0]);
  lens.Cy = h * (0.5 + settings.Lens.Shift[1]);
  if (settings.Lens.Distorted) lens.K = settings.Lens.Distortion;
  return lens;
}

void SetIntrinsics(CameraSettings& settings, const PixelIntrinsics& intrinsics, bool throwRatio) {
  const double w = settings.Resolution.Width;
  const double h = settings.Resolution.Height;
  settings.ByCorners = false;
  if (settings.Lens.Kind == LensKind::Fisheye) {
    settings.Fov = w / intrinsics.Focal * 180 / DoublePi;
  } else {
    settings.Fov = 2 * std::atan(w / (2 * intrinsics.Focal)) * 180 / DoublePi;
    if (throwRatio) settings.Lens.ThrowRatio = intrinsics.Focal / w;
  }
  settings.Lens.Shift = {0.5 - intrinsics.Cx / w, intrinsics.Cy / h - 0.5};
  settings.Lens.Distortion = intrinsics.K;
  settings.Lens.Distorted = std::any_of(settings.Lens.Distortion.begin(), settings.Lens.Distortion.end(),
                                        [](double k) { return k != 0; });
}

}  // namespace surfproj
