#include "geometry/plane.h"

#include <gtest/gtest.h>

#include <limits>

#include "geometry/real_checks.h"

namespace surfproj {

namespace {

using geomtest::Above;
using geomtest::FloatingFaults;
using geomtest::Near;
using geomtest::NearVec;
using geomtest::SameVec;

::testing::AssertionResult SamePlane(const Plane& actual, const Plane& expected) {
  if (actual.a == expected.a && actual.b == expected.b && actual.c == expected.c && actual.d == expected.d) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure()
         << "(" << geomtest::Show(actual.a) << ", " << geomtest::Show(actual.b) << ", "
         << geomtest::Show(actual.c) << ", " << geomtest::Show(actual.d) << ")";
}

TEST(PlaneThroughPoints, ExactTable) {
  struct Case {
    Vec3 P1, P2, P3;
    Plane expected;
  };
  const Case cases[] = {
      {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1, 0}},
      {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {0, 0, -1, 0}},  // the order sets the normal
      {{0, 0, 5}, {1, 0, 5}, {0, 1, 5}, {0, 0, 1, -5}},
      {{0, 0, 5}, {0, 1, 5}, {1, 0, 5}, {0, 0, -1, 5}},
      {{0, 0, 0}, {2, 0, 0}, {0, 0, 3}, {0, -1, 0, 0}},
      {{1, 2, 3}, {1, 2, 3}, {1, 2, 3}, {0, 0, 0, 0}},  // equal points
      {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {0, 0, 0, 0}},  // collinear points
      // s = 1e-44 is not above 1e-20: the tiny normal stays as computed.
      {{0, 0, 0}, {1e-11L, 0, 0}, {0, 1e-11L, 0}, {0, 0, 1e-22L, 0}},
      // s exactly 1e-20: still not normalised (the bound is strict).
      {{1e-10L, 0, 0}, {0, 1, 0}, {0, 0, 0}, {0, 0, 1e-10L, 0}},
  };
  for (const Case& c : cases) {
    Plane result{7, 7, 7, 7};
    PlaneThroughPoints(c.P1, c.P2, c.P3, result);
    EXPECT_TRUE(SamePlane(result, c.expected))
        << geomtest::Show(c.P1) << geomtest::Show(c.P2) << geomtest::Show(c.P3);
  }
}

TEST(PlaneThroughPoints, NormalisedJustAboveTheBound) {
  Plane result;
  PlaneThroughPoints({Above(1e-10L), 0, 0}, {0, 1, 0}, {0, 0, 0}, result);
  EXPECT_EQ(result.a, 0);
  EXPECT_EQ(result.b, 0);
  EXPECT_TRUE(Near(result.c, 1, 1e-18L));
}

TEST(PlaneThroughPoints, GeneralTriangle) {
  const Vec3 P1{1, 2, 3}, P2{4, 6, 5}, P3{-2, 0, 7};
  Plane forward, swapped;
  PlaneThroughPoints(P1, P2, P3, forward);
  PlaneThroughPoints(P2, P1, P3, swapped);

  const Real length = forward.a * forward.a + forward.b * forward.b + forward.c * forward.c;
  EXPECT_TRUE(Near(length, 1, 1e-18L));
  for (const Vec3& P : {P1, P2, P3}) {
    EXPECT_TRUE(Near(forward.a * P.x + forward.b * P.y + forward.c * P.z + forward.d, 0, 1e-17L));
  }
  // Right-hand rule: (P2 - P1) x (P3 - P1) = (20, -18, 6), i.e. (10, -9, 3) / sqrt(190).
  const Real r = std::sqrt(190.0L);
  EXPECT_TRUE(Near(forward.a, 10 / r, 1e-18L));
  EXPECT_TRUE(Near(forward.b, -9 / r, 1e-18L));
  EXPECT_TRUE(Near(forward.c, 3 / r, 1e-18L));
  // Exchanging two points reverses the normal and the sign of d.
  EXPECT_TRUE(Near(swapped.a, -forward.a, 1e-18L));
  EXPECT_TRUE(Near(swapped.b, -forward.b, 1e-18L));
  EXPECT_TRUE(Near(swapped.c, -forward.c, 1e-18L));
  EXPECT_TRUE(Near(swapped.d, -forward.d, 1e-17L));
}

// y and z of the output must survive a miss.
constexpr Vec3 Untouched{NoHit + 1, 8, 9};
constexpr Real Nan = std::numeric_limits<Real>::quiet_NaN();
constexpr Real Inf = std::numeric_limits<Real>::infinity();

TEST(IntersectRayPlane, Table) {
  struct Case {
    Vec3 Origin;
    Plane Surface;
    Real dx, dy, dz;
    Vec3 expected;
  };
  const Plane ground{0, 0, 1, 0};
  const Case cases[] = {
      {{0, 0, 10}, ground, 0, 0, -1, {0, 0, 0}},
      {{0, 0, 10}, ground, 0, 0, 1, {0, 0, 0}},          // plane behind the origin: met as well
      {{1, 2, 3}, {0, 0, 1, -1}, 0, 0, -2, {1, 2, 1}},   // direction need not be unit
      {{0, 0, 10}, ground, 1, 0, 0, {NoHit, 8, 9}},      // parallel
      {{0, 0, 10}, ground, 1, 0, 1e-7L, {NoHit, 8, 9}},  // |den| = 1e-7 counts as parallel
      {{0, 0, 10}, ground, 1, 0, -1e-7L, {NoHit, 8, 9}},
      {{0, 0, 10}, {0, 0, 0, 0}, 0, 0, 1, {NoHit, 8, 9}},  // all-zero plane
      // Values out of range never make a meeting point: a plane with a NaN
      // or an infinity, a meeting point beyond the largest value.
      {{0, 0, 10}, {Nan, 0, 1, 0}, 0, 0, -1, {NoHit, 8, 9}},
      {{0, 0, 10}, {0, 0, 1, Inf}, 0, 0, -1, {NoHit, 8, 9}},
      {{0, 0, 1e4930L}, ground, 1, 0, -1e-6L, {NoHit, 8, 9}},
  };
  for (const Case& c : cases) {
    Vec3 hit = Untouched;
    IntersectRayPlane(c.Origin, c.Surface, hit, c.dx, c.dy, c.dz);
    EXPECT_TRUE(SameVec(hit, c.expected)) << c.dx << " " << c.dy << " " << geomtest::Show(c.dz);
  }
}

TEST(IntersectRayPlane, JustAboveTheParallelBoundMeetsFarAway) {
  Vec3 hit = Untouched;
  IntersectRayPlane({0, 0, 10}, {0, 0, 1, 0}, hit, 1, 0, 2e-7L);
  EXPECT_TRUE(Near(hit.x, -5e7L, 1e-9L));
  EXPECT_EQ(hit.y, 0);
  EXPECT_TRUE(Near(hit.z, 0, 1e-15L));
}

TEST(IntersectRayPlane, HitMayBeTheOrigin) {
  const Plane surface{0.6L, 0, 0.8L, -2};
  const Vec3 origin{1, 2, 10};
  Vec3 reference;
  IntersectRayPlane(origin, surface, reference, 0.48L, 0.6L, -0.64L);

  Vec3 p = origin;
  IntersectRayPlane(p, surface, p, 0.48L, 0.6L, -0.64L);
  EXPECT_TRUE(SameVec(p, reference));

  // A miss writes only x, also when the output is the origin.
  Vec3 q = origin;
  IntersectRayPlane(q, surface, q, 0, 1, 0);
  EXPECT_TRUE(SameVec(q, {NoHit, 2, 10}));
}

TEST(IntersectLinePlane, Table) {
  struct Case {
    Vec3 A, B;
    Plane Surface;
    Vec3 expected;
  };
  const Plane ground{0, 0, 1, 0};
  const Case cases[] = {
      {{0, 0, 10}, {0, 0, 5}, ground, {0, 0, 0}},       // beyond B
      {{0, 0, 10}, {0, 0, 20}, ground, {0, 0, 0}},      // behind A
      {{0, 0, 10}, {1, 0, 10}, ground, {NoHit, 8, 9}},  // parallel
      {{0, 0, 0}, {1, 0, 0}, ground, {NoHit, 8, 9}},    // in the plane: no meeting point
      {{3, 4, 5}, {3, 4, 5}, ground, {NoHit, 8, 9}},    // A = B: no line
      {{0, 0, 0}, {0, 0, 0}, {0, 0, 0, 0}, {NoHit, 8, 9}},
      // |den| = 1e-10 counts as parallel (the length of B - A rounds to 1).
      {{0, 0, 0}, {1, 0, 1e-10L}, {0, 0, 1, -1}, {NoHit, 8, 9}},
      {{0, 0, 10}, {0, 0, 5}, {0, Nan, 1, 0}, {NoHit, 8, 9}},
      {{0, 0, 10}, {0, 0, 5}, {0, 0, -Inf, 0}, {NoHit, 8, 9}},
  };
  for (const Case& c : cases) {
    Vec3 hit = Untouched;
    IntersectLinePlane(c.A, c.B, c.Surface, hit);
    EXPECT_TRUE(SameVec(hit, c.expected)) << geomtest::Show(c.A) << geomtest::Show(c.B);
  }
}

TEST(IntersectLinePlane, Meetings) {
  Vec3 hit;
  IntersectLinePlane({0, 0, 0}, {1, 1, 1}, {0, 0, 1, -3}, hit);
  EXPECT_TRUE(NearVec(hit, {3, 3, 3}, 1e-17L));

  // Just above the parallel bound the line meets the plane far away.
  IntersectLinePlane({0, 0, 0}, {1, 0, 2e-10L}, {0, 0, 1, -1}, hit);
  EXPECT_TRUE(Near(hit.x, 5e9L, 1e-8L));
  EXPECT_EQ(hit.y, 0);
  EXPECT_TRUE(Near(hit.z, 1, 1e-15L));

  // The plane need not be normalised.
  IntersectLinePlane({1, 2, 0}, {1, 2, 4}, {0, 0, 4, -6}, hit);
  EXPECT_TRUE(NearVec(hit, {1, 2, 1.5L}, 1e-18L));
}

TEST(IntersectLinePlane, EqualPointsRaiseNoFault) {
  Vec3 hit = Untouched;
  EXPECT_EQ(FloatingFaults([&] { IntersectLinePlane({3, 4, 5}, {3, 4, 5}, {0, 0, 1, 0}, hit); }), 0);
  EXPECT_EQ(hit.x, NoHit);
}

TEST(IntersectLinePlane, HitMayBeEitherPoint) {
  const Plane surface{0.6L, 0, 0.8L, -2};
  const Vec3 A{1, 2, 10}, B{-3, 0.5L, 4};
  Vec3 reference;
  IntersectLinePlane(A, B, surface, reference);

  Vec3 a = A;
  IntersectLinePlane(a, B, surface, a);
  EXPECT_TRUE(SameVec(a, reference));

  Vec3 b = B;
  IntersectLinePlane(A, b, surface, b);
  EXPECT_TRUE(SameVec(b, reference));
}

}  // namespace

}  // namespace surfproj
