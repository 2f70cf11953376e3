// Points and vectors of the designer's scenes, in double precision.
#pragma once

#include <cmath>

#include "base/types.h"

namespace surfproj {

// Pi in double precision: the dialogue's constant rounded, the same as the
// nearest double to pi.
constexpr double DoublePi = static_cast<double>(Pi);

// The largest coordinate of a scene, in magnitude: the ray queries hold
// their rays in single precision and take no origin or direction beyond
// about 1.8e18 a coordinate; below 1e18, the squares of coordinate
// differences (about 4e36) stay below the single-precision largest value.
constexpr double MaxSceneCoordinate = 1e18;

struct Point3 {
  double x = 0;
  double y = 0;
  double z = 0;
};

inline Point3 operator+(Point3 a, Point3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Point3 operator-(Point3 a, Point3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Point3 operator*(double s, Point3 a) { return {s * a.x, s * a.y, s * a.z}; }
inline double Dot(Point3 a, Point3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Point3 Cross(Point3 a, Point3 b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline double Length(Point3 a) { return std::sqrt(Dot(a, a)); }
// The larger of a and b as std::fmax gives it (a NaN gives way to the other
// value), without the library call the compiler makes of std::fmax.
inline double Larger(double a, double b) { return std::isnan(a) ? b : (a > b || std::isnan(b)) ? a : b; }
// The largest absolute value of the three coordinates (a NaN counts only
// when all three are).
inline double MaxAbs(Point3 a) { return Larger(std::fabs(a.x), Larger(std::fabs(a.y), std::fabs(a.z))); }
// The vector scaled to length 1; the zero vector stays zero.
inline Point3 Unit(Point3 a) {
  const double length = Length(a);
  return length > 0 ? (1.0 / length) * a : a;
}

}  // namespace surfproj
