#include "geometry/vector.h"

#include <gtest/gtest.h>

#include "geometry/real_checks.h"

namespace surfproj {

namespace {

using geomtest::Above;
using geomtest::Below;
using geomtest::FloatingFaults;
using geomtest::Near;
using geomtest::NearVec;
using geomtest::SameVec;

TEST(Distance3, ExactValuesAndSymmetry) {
  struct Case {
    Vec3 A, B;
    Real expected;
  };
  const Case cases[] = {
      {{1, 2, 3}, {1, 2, 3}, 0},
      {{0, 0, 0}, {3, 4, 12}, 13},
      {{-1, -2, -3}, {2, 2, 9}, 13},
      {{0.5L, 0, 0}, {0, 0, 0}, 0.5L},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Distance3(c.A, c.B), c.expected) << geomtest::Show(c.A) << geomtest::Show(c.B);
    EXPECT_EQ(Distance3(c.B, c.A), c.expected);
  }
  // Exchanging the points gives the very same Real, not merely a close one.
  const Vec3 P{0.1L, -7.3L, 1e3L}, Q{-2.25L, 0.7L, 3.3L};
  EXPECT_EQ(Distance3(P, Q), Distance3(Q, P));
}

TEST(Distance2, MeasuresInThePlane) {
  EXPECT_EQ(Distance2(0, 0, 3, 4), 5);
  EXPECT_EQ(Distance2(3, 4, 0, 0), 5);
  EXPECT_EQ(Distance2(1, 1, 4, 5), 5);
  EXPECT_EQ(Distance2(-2, 7, -2, 7), 0);
}

TEST(UnitDirection, Table) {
  struct Case {
    Vec3 From, To, expected;
  };
  const Case cases[] = {
      {{1, 2, 3}, {1, 2, 7}, {0, 0, 1}},
      {{1, 2, 3}, {1, 2, 3}, {0, 0, 0}},          // equal points: the zero vector
      {{0, 0, 0}, {5e-11L, 0, 0}, {0.5L, 0, 0}},  // closer than 1e-10: shorter than 1
      {{0, 0, 0}, {1e-10L, 0, 0}, {1, 0, 0}},     // length exactly 1e-10 is not replaced
      {{0, 0, 0}, {0, -2, 0}, {0, -1, 0}},
  };
  for (const Case& c : cases) {
    Real ux = 7, uy = 7, uz = 7;
    UnitDirection(c.From, c.To, ux, uy, uz);
    EXPECT_TRUE(SameVec({ux, uy, uz}, c.expected)) << geomtest::Show(c.To);
  }

  Real ux, uy, uz;
  UnitDirection({1, 1, 1}, {4, 5, 1}, ux, uy, uz);
  EXPECT_TRUE(NearVec({ux, uy, uz}, {0.6L, 0.8L, 0}, 1e-19L));
}

TEST(UnitDirection, LengthJustBelowTheBoundIsReplaced) {
  const Real x = Below(1e-10L);
  Real ux, uy, uz;
  UnitDirection({0, 0, 0}, {x, 0, 0}, ux, uy, uz);
  EXPECT_LT(ux, 1);
  EXPECT_TRUE(Near(ux, 1, 1e-18L));
}

TEST(UnitDirection, EqualPointsRaiseNoFault) {
  Real ux, uy, uz;
  EXPECT_EQ(FloatingFaults([&] { UnitDirection({4, 5, 6}, {4, 5, 6}, ux, uy, uz); }), 0);
}

TEST(UnitDirection, OutputsMayBeTheInputsCoordinates) {
  const Vec3 from{1, 1, 1}, to{4, 5, 13};
  Real rx, ry, rz;
  UnitDirection(from, to, rx, ry, rz);

  Vec3 P = from;
  UnitDirection(P, to, P.x, P.y, P.z);
  EXPECT_TRUE(SameVec(P, {rx, ry, rz}));

  Vec3 Q = to;
  UnitDirection(from, Q, Q.x, Q.y, Q.z);
  EXPECT_TRUE(SameVec(Q, {rx, ry, rz}));
}

struct AlongCase {
  Vec3 A, B;
  Real t;
  Vec3 expected;
};

TEST(PointAlongSegment, ExactTable) {
  const Vec3 O{0, 0, 0}, B{3, 4, 0};
  const AlongCase cases[] = {
      {O, B, 2.5L, {1.5L, 2, 0}},
      {O, B, -2.5L, {1.5L, 2, 0}},  // the sign of t is dropped: never away from B
      {O, B, 10, {6, 8, 0}},        // beyond B on the same line
      {O, B, 0, O},
      {O, B, 1e-9L, O},
      {O, B, 1e-8L, O},  // the step bound is inclusive
      {O, B, -1e-8L, O},
      {{1, 2, 3}, {1, 2, 3}, 5, {1, 2, 3}},  // A = B: A whatever t is
      {{1, 2, 3}, {1, 2, 3}, -5, {1, 2, 3}},
      {{1, 2, 0}, {1, 2, 10}, 3, {1, 2, 3}},            // vertical: x and y copied from A
      {{0, 0, 0}, {0, 0, 1e-8L}, 1, {0, 0, 1}},         // length exactly 1e-8 still moves
      {{0, 0, 0}, {0, 0, Below(1e-8L)}, 1, {0, 0, 0}},  // shorter than 1e-8: A
      // The product is formed before the quotient: (41 * 1) / 41 is exactly 1,
      // where 41 * (1 / 41) is not (likewise for the other lengths).
      {{1, 2, 0}, {1, 2, 41}, 1, {1, 2, 1}},
      {{0, 0, 0}, {41, 0, 0}, 1, {1, 0, 0}},
      {{0, 0, 0}, {0, 13, 0}, 7, {0, 7, 0}},
      {{0, 0, 0}, {0, 0, 45}, 3, {0, 0, 3}},
  };
  for (const AlongCase& c : cases) {
    Vec3 P{7, 7, 7};
    PointAlongSegment(c.A, c.B, P, c.t);
    EXPECT_TRUE(SameVec(P, c.expected))
        << geomtest::Show(c.A) << " -> " << geomtest::Show(c.B) << " t=" << geomtest::Show(c.t);
  }
}

TEST(PointAlongSegment, StepJustAboveTheBoundMoves) {
  Vec3 P;
  PointAlongSegment({0, 0, 0}, {3, 4, 0}, P, Above(1e-8L));
  EXPECT_GT(P.x, 0);
  EXPECT_TRUE(NearVec(P, {0.6e-8L, 0.8e-8L, 0}, 1e-25L));
}

TEST(PointAlongSegment, NearlyVerticalSegmentKeepsXAndY) {
  // Horizontal distance 1e-9 is not above 1e-8: only z moves.
  Vec3 P;
  PointAlongSegment({1, 2, 0}, {1 + 1e-9L, 2, 10}, P, 3);
  EXPECT_EQ(P.x, 1);
  EXPECT_EQ(P.y, 2);
  EXPECT_TRUE(Near(P.z, 3, 1e-18L));

  // Exactly 1e-8 is still vertical ...
  // (z is 1 / sqrt(1 + 1e-16), a little below 1.)
  PointAlongSegment({0, 0, 0}, {1e-8L, 0, 1}, P, 1);
  EXPECT_EQ(P.x, 0);
  EXPECT_EQ(P.y, 0);
  EXPECT_TRUE(Near(P.z, 1 - 5e-17L, 1e-18L));

  // ... and one step above it is not.
  PointAlongSegment({0, 0, 0}, {Above(1e-8L), 0, 1}, P, 1);
  EXPECT_TRUE(Near(P.x, 1e-8L, 1e-24L));
  EXPECT_GT(P.x, 0);
}

TEST(PointAlongSegment, GeneralDirection) {
  Vec3 P;
  PointAlongSegment({1, 2, 3}, {3, 4, 4}, P, 1.5L);  // D = 3: the midpoint
  EXPECT_TRUE(NearVec(P, {2, 3, 3.5L}, 1e-18L));
  PointAlongSegment({1, 2, 3}, {3, 4, 4}, P, 6);
  EXPECT_TRUE(NearVec(P, {5, 6, 5}, 1e-17L));
}

TEST(PointAlongSegment, OutputMayBeEitherInput) {
  const Vec3 A{1, 2, 3}, B{3, 4, 4};
  const Real steps[] = {1.5L, -0.7L, 10};
  for (Real t : steps) {
    Vec3 reference;
    PointAlongSegment(A, B, reference, t);

    Vec3 first = A;
    PointAlongSegment(first, B, first, t);
    EXPECT_TRUE(SameVec(first, reference)) << t;

    Vec3 second = B;
    PointAlongSegment(A, second, second, t);
    EXPECT_TRUE(SameVec(second, reference)) << t;
  }
}

TEST(IsDegenerateTriangle, Table) {
  struct Case {
    Vec3 V1, V2, V3;
    bool degenerate;
  };
  const Case cases[] = {
      {{0, 0, 0}, {0, 0, 0}, {1, 1, 1}, true},  // two equal corners
      {{1, 2, 3}, {4, 5, 6}, {4, 5, 6}, true},
      {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, true},               // collinear, product exactly 0
      {{0, 0, 0}, {0.01L, 0, 0}, {0, 0.01L, 0}, false},      // area 5e-5
      {{0, 0, 0}, {0.01L, 0, 0}, {0, 0.001L, 0}, true},      // area 5e-6
      {{0, 0, 0}, {0.01L, 0, 0}, {0, 0.002002L, 0}, false},  // area 1.001e-5
      {{0, 0, 0}, {0.01L, 0, 0}, {0, 0.001998L, 0}, true},   // area 0.999e-5
      {{0, 0, 0}, {1e-6L, 0, 0}, {0, 1e-6L, 0}, true},       // semi-perimeter below 1e-5
      {{0, 0, 0}, {10, 0, 0}, {0, 10, 0}, false},
      {{5, 5, 5}, {5, 6, 5}, {5, 5, 7}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsDegenerateTriangle(c.V1, c.V2, c.V3), c.degenerate)
        << geomtest::Show(c.V1) << geomtest::Show(c.V2) << geomtest::Show(c.V3);
  }
}

TEST(IsDegenerateTriangle, NegativeProductUnderTheRootCountsAsNoArea) {
  // Nearly collinear corners for which rounding makes Heron's product
  // negative. Its square root would be NaN, which compares false with every
  // bound, and the triangle would be kept.
  const Vec3 V1{0, 0, 0.3L}, V2{0.7L, 1.3L, 0.4L}, V3{2.1L, 3.9L, 0.6L};
  const Real a = Distance3(V1, V2), b = Distance3(V2, V3), c = Distance3(V3, V1);
  const Real s = (a + b + c) / 2;
  ASSERT_LT((s - a) * s * (s - b) * (s - c), 0) << "the case no longer shows the fault";

  bool degenerate = false;
  EXPECT_EQ(FloatingFaults([&] { degenerate = IsDegenerateTriangle(V1, V2, V3); }), 0);
  EXPECT_TRUE(degenerate);
}

}  // namespace

}  // namespace surfproj
