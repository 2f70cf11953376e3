// Small helpers for the geometry tests: exact and near comparisons carried
// out in long double (gtest's EXPECT_NEAR would narrow to double), the
// floating-point faults a call raises, and the silent stop.
#pragma once

#include <cfenv>
#include <cmath>
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "base/types.h"

namespace surfproj {

namespace geomtest {

inline std::string Show(Real v) {
  char text[64];
  std::snprintf(text, sizeof text, "%.21Lg", v);
  return text;
}

inline std::string Show(const Vec3& v) { return "(" + Show(v.x) + ", " + Show(v.y) + ", " + Show(v.z) + ")"; }

inline ::testing::AssertionResult Near(Real actual, Real expected, Real tolerance) {
  const Real diff = std::fabs(actual - expected);
  if (diff <= tolerance) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << Show(actual) << " is not within " << Show(tolerance) << " of " << Show(expected);
}

inline ::testing::AssertionResult NearVec(const Vec3& actual, const Vec3& expected, Real tolerance) {
  if (std::fabs(actual.x - expected.x) <= tolerance && std::fabs(actual.y - expected.y) <= tolerance &&
      std::fabs(actual.z - expected.z) <= tolerance) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure()
         << Show(actual) << " is not within " << Show(tolerance) << " of " << Show(expected);
}

// Exact equality of every coordinate (0 and -0 count as equal).
inline ::testing::AssertionResult SameVec(const Vec3& actual, const Vec3& expected) {
  if (actual.x == expected.x && actual.y == expected.y && actual.z == expected.z) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << Show(actual) << " != " << Show(expected);
}

inline ::testing::AssertionResult SameMatrix(const Matrix4& actual, const Matrix4& expected) {
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) {
      if (!(actual.m[r][c] == expected.m[r][c])) {
        return ::testing::AssertionFailure()
               << "entry (" << r + 1 << ", " << c + 1 << ") is " << Show(actual.m[r][c]) << ", expected "
               << Show(expected.m[r][c]);
      }
    }
  }
  return ::testing::AssertionSuccess();
}

inline ::testing::AssertionResult NearMatrix(const Matrix4& actual, const Matrix4& expected, Real tolerance) {
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) {
      if (!(std::fabs(actual.m[r][c] - expected.m[r][c]) <= tolerance)) {
        return ::testing::AssertionFailure()
               << "entry (" << r + 1 << ", " << c + 1 << ") is " << Show(actual.m[r][c]) << ", expected "
               << Show(expected.m[r][c]);
      }
    }
  }
  return ::testing::AssertionSuccess();
}

// The faults (invalid operation, division by zero, overflow) raised while
// running f. The routines live in another translation unit, so the calls
// cannot be moved across the flag checks.
template <class F>
int FloatingFaults(F f) {
  std::feclearexcept(FE_ALL_EXCEPT);
  f();
  return std::fetestexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW);
}

inline Real Below(Real v) { return std::nextafter(v, -HUGE_VALL); }
inline Real Above(Real v) { return std::nextafter(v, HUGE_VALL); }

}  // namespace geomtest

}  // namespace surfproj
