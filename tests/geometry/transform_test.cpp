#include "geometry/transform.h"

#include <gtest/gtest.h>

#include "geometry/real_checks.h"

namespace surfproj {

namespace {

using geomtest::Below;
using geomtest::FloatingFaults;
using geomtest::Near;
using geomtest::NearMatrix;
using geomtest::NearVec;
using geomtest::SameMatrix;
using geomtest::SameVec;

Matrix4 Rows(const Real (&rows)[4][4]) {
  Matrix4 M;
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) M.m[r][c] = rows[r][c];
  }
  return M;
}

Matrix4 Identity() { return Rows({{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}); }

Matrix4 Translation(Real tx, Real ty, Real tz) {
  return Rows({{1, 0, 0, tx}, {0, 1, 0, ty}, {0, 0, 1, tz}, {0, 0, 0, 1}});
}

// A quarter turn about the z axis, written exactly.
Matrix4 QuarterTurnZ() { return Rows({{0, -1, 0, 0}, {1, 0, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}); }

Vec3 Transformed(const Matrix4& M, Vec3 P) {
  TransformPoint(M, P);
  return P;
}

TEST(SetIdentity, WritesEveryEntry) {
  Matrix4 M = Rows({{7, 7, 7, 7}, {7, 7, 7, 7}, {7, 7, 7, 7}, {7, 7, 7, 7}});
  SetIdentity(M);
  EXPECT_TRUE(SameMatrix(M, Identity()));
}

TEST(TransformPoint, IdentityLeavesPointsUnchanged) {
  const Vec3 points[] = {{0, 0, 0}, {1, -2, 3}, {0.1L, 1e20L, -7.25e-30L}, {NoHit, 4, 5}};
  for (const Vec3& P : points) EXPECT_TRUE(SameVec(Transformed(Identity(), P), P));
}

TEST(TransformPoint, HomogeneousRow) {
  struct Case {
    Real shift;  // the upper rows are a translation by (shift, shift, shift)
    Real row4[4];
    Vec3 P, expected;
  };
  const Case cases[] = {
      {0, {0, 0, 0, 2}, {2, 4, 6}, {1, 2, 3}},  // weight 2 halves every point
      {0, {0, 0, 0, 2}, {-3, 5, 1}, {-1.5L, 2.5L, 0.5L}},
      {1, {0, 0, 0, 0}, {2, 4, 6}, {3, 5, 7}},              // weight 0 is taken as 1: the row sums undivided
      {0, {1, 0, 0, 0}, {2, 4, 6}, {1, 2, 3}},              // weight = x = 2
      {1, {0, 0, 0, Below(1e-30L)}, {2, 4, 6}, {3, 5, 7}},  // below 1e-30: taken as 1
      {1, {0, 0, 0, -Below(1e-30L)}, {2, 4, 6}, {3, 5, 7}},
  };
  for (const Case& c : cases) {
    Matrix4 M = Translation(c.shift, c.shift, c.shift);
    for (int k = 0; k < 4; ++k) M.m[3][k] = c.row4[k];
    Vec3 P = c.P;
    EXPECT_EQ(FloatingFaults([&] { TransformPoint(M, P); }), 0);
    EXPECT_TRUE(SameVec(P, c.expected)) << geomtest::Show(c.row4[0]) << " " << geomtest::Show(c.row4[3]);
  }

  // A weight of exactly 1e-30 is not replaced (the bound is strict).
  Matrix4 M = Identity();
  M.m[3][3] = 1e-30L;
  const Vec3 P = Transformed(M, {2, 4, 6});
  EXPECT_TRUE(Near(P.x, 2e30L, 1e12L));
  EXPECT_TRUE(Near(P.z, 6e30L, 1e12L));
  M.m[3][3] = -1e-30L;
  EXPECT_TRUE(Near(Transformed(M, {2, 4, 6}).y, -4e30L, 1e12L));
}

TEST(TransformPoint, SumsInTheOrderOfTheColumns) {
  // ((0 + 1e30) + -1e30) + 1 is 1; any other order loses the 1.
  Matrix4 M = Identity();
  M.m[0][0] = 1;
  M.m[0][1] = 1;
  M.m[0][2] = 1;
  EXPECT_EQ(Transformed(M, {1e30L, -1e30L, 1}).x, 1);

  // The translation comes last: (1e30 + 1) - 1e30 is 0.
  M = Identity();
  M.m[0][1] = 1;
  M.m[0][3] = -1e30L;
  EXPECT_EQ(Transformed(M, {1e30L, 1, 0}).x, 0);
}

TEST(MultiplyMatrices, FirstIsAppliedFirst) {
  Matrix4 R;
  MultiplyMatrices(Translation(1, 0, 0), QuarterTurnZ(), R);
  EXPECT_TRUE(SameVec(Transformed(R, {0, 0, 0}), {0, 1, 0}));
  MultiplyMatrices(QuarterTurnZ(), Translation(1, 0, 0), R);
  EXPECT_TRUE(SameVec(Transformed(R, {0, 0, 0}), {1, 0, 0}));
}

TEST(MultiplyMatrices, FullProduct) {
  const Matrix4 First = Rows({{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 16}});
  const Matrix4 Second = Rows({{2, 0, 1, 0}, {0, 1, 0, 3}, {1, 1, 1, 1}, {0, 0, 0, 1}});
  Matrix4 R;
  MultiplyMatrices(First, Second, R);
  EXPECT_TRUE(SameMatrix(R, Rows({{11, 14, 17, 20}, {44, 48, 52, 56}, {28, 32, 36, 40}, {13, 14, 15, 16}})));
}

TEST(MultiplyMatrices, SumsInTheOrderOfK) {
  // Row (1, 1, 1, 0) times column (1e30, -1e30, 1, 0): ((0 + 1e30) - 1e30) + 1.
  Matrix4 First = Identity(), Second = Identity();
  First.m[0][0] = 1e30L;
  First.m[1][0] = -1e30L;
  First.m[2][0] = 1;
  Second.m[0][0] = 1;
  Second.m[0][1] = 1;
  Second.m[0][2] = 1;
  Matrix4 R;
  MultiplyMatrices(First, Second, R);
  EXPECT_EQ(R.m[0][0], 1);
}

TEST(MultiplyMatrices, ResultMayBeAnOperand) {
  const Matrix4 A = Rows({{1, 2, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 3}, {0, 0, 0, 1}});
  const Matrix4 B = Rows({{0, 1, 0, 0}, {1, 0, 0, 0}, {0, 0, 2, 0}, {0, 0, 0, 1}});
  const Matrix4 BA = Rows({{0, 1, 0, 0}, {1, 2, 0, 0}, {0, 0, 2, 6}, {0, 0, 0, 1}});
  const Matrix4 AB = Rows({{2, 1, 0, 0}, {1, 0, 0, 0}, {0, 0, 2, 3}, {0, 0, 0, 1}});
  const Matrix4 AA = Rows({{1, 4, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 6}, {0, 0, 0, 1}});

  Matrix4 M = A;
  MultiplyMatrices(M, B, M);  // M := B . M
  EXPECT_TRUE(SameMatrix(M, BA));

  M = B;
  MultiplyMatrices(A, M, M);
  EXPECT_TRUE(SameMatrix(M, BA));

  M = A;
  MultiplyMatrices(B, M, M);  // M := A . B
  EXPECT_TRUE(SameMatrix(M, AB));

  M = A;
  MultiplyMatrices(M, M, M);
  EXPECT_TRUE(SameMatrix(M, AA));
}

struct RotationCase {
  Vec3 Point, Direction;
  Real Angle;
  Vec3 from, to;
};

TEST(RotationAboutAxis, Table) {
  const Vec3 O{0, 0, 0};
  const RotationCase cases[] = {
      {O, {0, 0, 1}, 90, {1, 0, 0}, {0, 1, 0}},
      {O, {1, 0, 0}, 90, {0, 1, 0}, {0, 0, 1}},
      {O, {0, 1, 0}, 90, {0, 0, 1}, {1, 0, 0}},
      {O, {0, 0, -1}, 90, {1, 0, 0}, {0, -1, 0}},
      {O, {-1, 0, 0}, 90, {0, 1, 0}, {0, 0, -1}},
      {O, {0, 0, 1}, -90, {1, 0, 0}, {0, -1, 0}},
      {O, {0, 0, 1}, 180, {1, 2, 3}, {-1, -2, 3}},
      {O, {1, 1, 1}, 120, {1, 0, 0}, {0, 1, 0}},  // x -> y -> z about the diagonal
      {O, {1, 1, 1}, 120, {0, 0, 1}, {1, 0, 0}},
      {{1, 1, 0}, {0, 0, 2}, 90, {2, 1, 5}, {1, 2, 5}},
      {{1, 1, 0}, {0, 0, 1}, 90, {2, 1, 5}, {1, 2, 5}},
      {{1, 1, 0}, {0, 0, 1e-6L}, 90, {2, 1, 5}, {1, 2, 5}},
      {{2, 0, 0}, {0, 1, 0}, 90, {2, 5, 3}, {5, 5, 0}},
      // The axis length exactly 1e-15 is not replaced.
      {O, {1e-15L, 0, 0}, 90, {0, 1, 0}, {0, 0, 1}},
      // A shorter axis is taken as 1e-15 long: the alignment no longer turns
      // it onto z, and the result is not a rotation.
      {O, {5e-16L, 0, 0}, 90, {0, 1, 0}, {0, 0, 0.5L}},
  };
  for (const RotationCase& c : cases) {
    Matrix4 M;
    RotationAboutAxis(c.Point, c.Direction, M, c.Angle);
    EXPECT_TRUE(NearVec(Transformed(M, c.from), c.to, 1e-18L))
        << geomtest::Show(c.Direction) << " by " << geomtest::Show(c.Angle);
    // Every matrix built here keeps the homogeneous row exact.
    EXPECT_EQ(M.m[3][0], 0);
    EXPECT_EQ(M.m[3][1], 0);
    EXPECT_EQ(M.m[3][2], 0);
    EXPECT_EQ(M.m[3][3], 1);
  }
}

TEST(RotationAboutAxis, FirstAlignmentLeftOutUpToTheBoundInclusive) {
  // With a y-z length of exactly 1e-15 the turn about x is left out, so the
  // axis (1, 1e-15, 0) is taken as (1, 0, 1e-15): (0, 1, 0) goes to
  // (-1e-15, 0, 1). Just above the bound the true axis is used and the
  // image is (2e-15, 0, 1).
  Matrix4 M;
  RotationAboutAxis({0, 0, 0}, {1, 1e-15L, 0}, M, 90);
  Vec3 P = Transformed(M, {0, 1, 0});
  EXPECT_TRUE(Near(P.x, -1e-15L, 1e-18L));
  EXPECT_TRUE(Near(P.z, 1, 1e-18L));

  RotationAboutAxis({0, 0, 0}, {1, 2e-15L, 0}, M, 90);
  P = Transformed(M, {0, 1, 0});
  EXPECT_TRUE(Near(P.x, 2e-15L, 1e-18L));
  EXPECT_TRUE(Near(P.z, 1, 1e-18L));
}

TEST(RotationAboutAxis, PointsOnTheAxisStay) {
  const Vec3 point{1, 2, 3}, direction{1, -2, 0.5L};
  Matrix4 M;
  RotationAboutAxis(point, direction, M, 37);
  for (Real k : {-4.0L, 0.0L, 2.5L}) {
    const Vec3 onAxis{point.x + k * direction.x, point.y + k * direction.y, point.z + k * direction.z};
    EXPECT_TRUE(NearVec(Transformed(M, onAxis), onAxis, 1e-17L)) << k;
  }
}

TEST(RotationAboutAxis, ZeroAngleAndInverse) {
  const Vec3 point{3, -4, 5}, direction{1, 2, 3};
  Matrix4 M;
  RotationAboutAxis(point, direction, M, 0);
  EXPECT_TRUE(NearMatrix(M, Identity(), 1e-17L));

  Matrix4 forward, back, both;
  RotationAboutAxis(point, direction, forward, 33.3L);
  RotationAboutAxis(point, direction, back, -33.3L);
  MultiplyMatrices(forward, back, both);
  EXPECT_TRUE(NearMatrix(both, Identity(), 1e-17L));
}

TEST(RotationAboutAxis, DirectionLengthDoesNotMatter) {
  Matrix4 unit, longer;
  RotationAboutAxis({1, 2, 3}, {0.6L, 0, 0.8L}, unit, 71);
  RotationAboutAxis({1, 2, 3}, {60, 0, 80}, longer, 71);
  EXPECT_TRUE(NearMatrix(unit, longer, 1e-17L));
}

TEST(RotationAboutAxis, ZeroDirectionGivesTheSingularMatrix) {
  // T(Point) . diag(0, cos 60, 0, 1) . T(-Point), without any fault.
  const Vec3 point{1, 2, 3};
  Matrix4 M;
  EXPECT_EQ(FloatingFaults([&] { RotationAboutAxis(point, {0, 0, 0}, M, 60); }), 0);
  const Real c = 0.5L;
  EXPECT_TRUE(NearMatrix(M, Rows({{0, 0, 0, 1}, {0, c, 0, 2 - 2 * c}, {0, 0, 0, 3}, {0, 0, 0, 1}}), 1e-18L));
}

}  // namespace

}  // namespace surfproj
