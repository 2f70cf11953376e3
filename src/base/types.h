// Shared value types of surfproj: the extended-precision Real, the small
// records that every stage passes around and the markers they carry.
#pragma once

#include <cfloat>
#include <cstdint>

namespace surfproj {

// All geometry is computed in the 80-bit extended format: sign, 15-bit
// exponent and a 64-bit significand. Results are only reproducible with it.
static_assert(LDBL_MANT_DIG == 64, "surfproj needs long double with a 64-bit significand (x87 extended)");

using Real = long double;

// A point or a vector in the space of the DXF files.
struct Vec3 {
  Real x;
  Real y;
  Real z;
};

// The points with a*x + b*y + c*z + d = 0.
struct Plane {
  Real a;
  Real b;
  Real c;
  Real d;
};

// 4 x 4 homogeneous transform applied to column vectors (x, y, z, 1).
// m[r - 1][c - 1] is the entry in row r and column c (both from 1).
struct Matrix4 {
  Real m[4][4];
};

// Corners of an image rectangle in DXF order: P1 top left, P2 top right,
// P3 bottom right, P4 bottom left.
struct ImageQuad {
  Vec3 P1;
  Vec3 P2;
  Vec3 P3;
  Vec3 P4;
};

// Column and row of an output pixel, both from 1; -999 outside the output.
struct PixelIndex {
  int32_t x;
  int32_t y;
};

constexpr int32_t OutsideIndex = -999;

// The sentinel of a missing intersection: the Real nearest to -999.999.
// A result whose x equals it exactly is a miss.
constexpr Real NoHit = -999.999L;

// The Real nearest to pi / 180.
constexpr Real DegToRad = 0.0174532925199432957692369076848861271344L;

// The Real nearest to pi, and the one nearest to pi / 2.
constexpr Real Pi = 3.14159265358979323846264338327950288L;
constexpr Real HalfPi = 1.57079632679489661923132169163975144L;

// True for the ten decimal digits; the one digit test of every reader.
constexpr bool IsDigit(int c) { return c >= '0' && c <= '9'; }

}  // namespace surfproj
