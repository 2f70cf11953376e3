#include "geometry/drawing_frame.h"

#include <string>

#include <gtest/gtest.h>

#include "geometry/plane.h"
#include "geometry/real_checks.h"
#include "geometry/transform.h"
#include "geometry/vector.h"

namespace surfproj {

namespace {

using geomtest::Above;
using geomtest::Below;
using geomtest::Near;
using geomtest::NearVec;
using geomtest::SameMatrix;
using geomtest::SameVec;

constexpr Plane Ground{0, 0, 1, 0};

// The arc cosine and the angle of planes where they are defined (a NaN
// otherwise, which no expectation accepts).
Real Acos(Real x) {
  Real angle = 0;
  return ArcCos(x, angle) ? angle : NAN;
}

Real Angle(Plane U, Plane V) {
  Real degrees = 0;
  return AngleBetween(U, V, degrees) ? degrees : NAN;
}

Vec3 Transformed(const Matrix4& M, Vec3 P) {
  TransformPoint(M, P);
  return P;
}

Matrix4 IdentityMatrix() {
  Matrix4 M;
  SetIdentity(M);
  return M;
}

// Where the normal n of a plane goes under M: the image of F + n minus the
// image of F.
Vec3 TurnedNormal(const Matrix4& M, const Vec3& F, const Plane& plane) {
  const Vec3 base = Transformed(M, F);
  const Vec3 tip = Transformed(M, {F.x + plane.a, F.y + plane.b, F.z + plane.c});
  return {tip.x - base.x, tip.y - base.y, tip.z - base.z};
}

// The rotation that the frame builds for the given sign of the fold angle.
Matrix4 FoldRotation(const Plane& target, Real sign) {
  Vec3 F, u;
  IntersectPlanes(Ground, target, F, u);
  Matrix4 M;
  RotationAboutAxis(F, u, M, sign * Angle(Ground, target));
  return M;
}

// A plane whose normal is perpendicular to B - A at the start of the
// test-point search and to the difference of the two steps: every line of
// the search is parallel to it.
Plane ParallelToEverySearchLine() {
  const Vec3 start{-9.478L - 21.234L, -3.568L - 64.678L, 19.987L - 182.451L};
  const Vec3 steps{123.76L - -100.34L, -80.31L - 103.45L, 30.11L - -200.98L};
  const Vec3 n{start.y * steps.z - start.z * steps.y, start.z * steps.x - start.x * steps.z,
               start.x * steps.y - start.y * steps.x};
  const Real length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
  return {n.x / length, n.y / length, n.z / length, 7};
}

// Runs pianodisegno and returns what it wrote to standard output, which must
// be nothing: the frame reports its outcome and never prints.
FrameOutcome Frame(const Plane& target, Matrix4& M) {
  testing::internal::CaptureStdout();
  const FrameOutcome outcome = pianodisegno(target, M);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  return outcome;
}

TEST(ArcCos, Table) {
  struct Case {
    Real x, expected, tolerance;
  };
  const Case cases[] = {
      {0, HalfPi, 0},
      {1, 0, 0},
      {-1, Pi, 0},
      {0.5L, Pi / 3, 1e-18L},
      {-0.5L, 2 * Pi / 3, 1e-18L},
      {0.8L, 0.643501108793284386802809228717322638L, 1e-18L},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(Near(Acos(c.x), c.expected, c.tolerance)) << geomtest::Show(c.x);
  }
  // At the ends of the interval and just inside it: no stop and no fault.
  for (Real x : {1.0L, -1.0L, Below(1), Above(-1)}) {
    EXPECT_EQ(geomtest::FloatingFaults([x] { Acos(x); }), 0) << geomtest::Show(x);
  }
  EXPECT_GT(Acos(Below(1)), 0);
  EXPECT_LT(Acos(Above(-1)), Pi);
}

TEST(ArcCos, OutsideTheIntervalIsRefused) {
  // The run ends silently on it (exit 0): the frame reports it as Undefined.
  for (Real x : {1.0000001L, -1.0000001L, Above(1), Below(-1), 5.0L}) {
    Real angle = 7;
    EXPECT_FALSE(ArcCos(x, angle)) << geomtest::Show(x);
    EXPECT_EQ(angle, 7) << geomtest::Show(x);
  }
}

TEST(AngleBetween, Table) {
  struct Case {
    Plane U, V;
    Real expected, tolerance;
  };
  const Case cases[] = {
      {Ground, {0, 1, 0, 7}, 90, 1e-16L},
      {{0, 0, 1, 100}, {0, 1, 0, -7}, 90, 1e-16L},  // d takes no part
      {Ground, {0, 0, -2, 1}, 180, 1e-15L},
      {Ground, {0.6L, 0, 0.8L, 0}, 36.8698976458440212968556125590934L, 1e-16L},
      {Ground, {0, 0, 0, 5}, 0, 0},  // a zero normal gives 0
      {{0, 0, 0, 0}, {0, 0, 0, 0}, 0, 0},
      // Exactly at the bound the product 1e-8 is not "below": the angle is computed.
      {Ground, {0, 0, -1e-4L, 0}, 180, 1e-15L},
      {Ground, {0, 0, -Below(1e-4L), 0}, 0, 0},
  };
  ASSERT_EQ(1e-4L * 1e-4L, 1e-8L);
  for (const Case& c : cases) {
    EXPECT_TRUE(Near(Angle(c.U, c.V), c.expected, c.tolerance))
        << geomtest::Show(c.V.a) << " " << geomtest::Show(c.V.c);
  }
}

TEST(AngleBetween, PlaneWithItselfIsExactlyZero) {
  // The cosine must come out as exactly 1, not one unit above it (which would
  // end the run), also for normals that are not unit length.
  const Plane planes[] = {{0.6L, 0, 0.8L, 3}, {1, 2, 3, 0}, {0.1L, 0.7L, -0.3L, 2}, {-1e3L, 4e-3L, 17, 0}};
  for (const Plane& P : planes) EXPECT_EQ(Angle(P, P), 0) << geomtest::Show(P.a);
}

TEST(IntersectPlanes, FoldLines) {
  struct Case {
    Plane First, Second;
    Vec3 point, direction;
  };
  const Case cases[] = {
      {Ground, {1, 0, 0, -2}, {2, 0, 0}, {0, 1, 0}},
      {{1, 0, 0, -2}, Ground, {2, 0, 0}, {0, -1, 0}},  // exchanged: reversed direction
      {Ground, {0, 1, 0, -3}, {0, 3, 0}, {-1, 0, 0}},
  };
  for (const Case& c : cases) {
    Vec3 point{7, 7, 7}, direction{7, 7, 7};
    IntersectPlanes(c.First, c.Second, point, direction);
    EXPECT_TRUE(SameVec(point, c.point)) << geomtest::Show(c.Second.a);
    EXPECT_TRUE(SameVec(direction, c.direction)) << geomtest::Show(c.Second.a);
  }

  Vec3 point, direction;
  IntersectPlanes(Ground, {0.6L, 0, 0.8L, 0}, point, direction);
  EXPECT_TRUE(NearVec(point, {0, 0, 0}, 0));
  EXPECT_TRUE(NearVec(direction, {0, 1, 0}, 1e-18L));
}

TEST(IntersectPlanes, GeneralPlanes) {
  const Plane P1{1, 2, 3, -4}, P2{-2, 1, 0.5L, 3};
  Vec3 point, direction;
  IntersectPlanes(P1, P2, point, direction);
  // On both planes, nearest to the origin, unit length along n1 x n2 = (-2, -6.5, 5).
  EXPECT_TRUE(Near(P1.a * point.x + P1.b * point.y + P1.c * point.z + P1.d, 0, 1e-17L));
  EXPECT_TRUE(Near(P2.a * point.x + P2.b * point.y + P2.c * point.z + P2.d, 0, 1e-17L));
  EXPECT_TRUE(Near(point.x * direction.x + point.y * direction.y + point.z * direction.z, 0, 1e-17L));
  const Real n = std::sqrt(4 + 42.25L + 25);
  EXPECT_TRUE(NearVec(direction, {-2 / n, -6.5L / n, 5 / n}, 1e-18L));
}

TEST(IntersectPlanes, ParallelPlanesAreRefused) {
  // The run ends silently on them (exit 0): the frame reports them as Undefined.
  const Plane others[] = {{0, 0, 2, 5}, {0, 0, 1, 0}, {0, 0, -1, 3}, {0, 0, 0, 0}};
  for (const Plane& P : others) {
    Vec3 point{1, 2, 3}, direction{4, 5, 6};
    EXPECT_FALSE(IntersectPlanes(Ground, P, point, direction)) << geomtest::Show(P.c);
    EXPECT_TRUE(SameVec(point, {1, 2, 3}) && SameVec(direction, {4, 5, 6})) << geomtest::Show(P.c);
  }
}

TEST(IntersectPlanes, ParallelBoundIsStrict) {
  // With the second normal (x, x, 1) the squared cross product is 2 x^2,
  // which for this x is exactly 1e-30: not parallel. One unit less is.
  const Real x = 0xc.bcf457401088f47p-54L;
  ASSERT_EQ(x * x + x * x, 1e-30L);
  Vec3 point, direction;
  IntersectPlanes(Ground, {x, x, 1, 0}, point, direction);
  EXPECT_TRUE(NearVec(direction, {-std::sqrt(0.5L), std::sqrt(0.5L), 0}, 1e-18L));
  EXPECT_FALSE(IntersectPlanes(Ground, {Below(x), Below(x), 1, 0}, point, direction));
}

TEST(TestDrawingTransform, TheTwoSensesOfTheRotation) {
  struct Case {
    Plane target;
    bool positiveFails, negativeFails;
  };
  const Case cases[] = {
      {{0.6L, 0, 0.8L, 0}, true, false},  // +alpha tilts the plane further
      {{1, 0, 0, -2}, false, false},      // vertical: both senses lay it flat
      {{0.6L, 0.8L, 0, -5}, false, false},
      {{0.3L, -0.4L, 0.866L, 12}, true, false},
  };
  for (const Case& c : cases) {
    Vec3 F, u;
    IntersectPlanes(Ground, c.target, F, u);
    const Real alpha = Angle(Ground, c.target);
    Matrix4 M;
    EXPECT_EQ(TestDrawingTransform(c.target, F, u, alpha, M), c.positiveFails) << geomtest::Show(c.target.a);
    EXPECT_TRUE(SameMatrix(M, FoldRotation(c.target, 1)));
    EXPECT_EQ(TestDrawingTransform(c.target, F, u, -alpha, M), c.negativeFails) << geomtest::Show(c.target.a);
    EXPECT_TRUE(SameMatrix(M, FoldRotation(c.target, -1)));
  }
}

TEST(TestDrawingTransform, FirstTestPointOfTheVerticalPlane) {
  // The first try uses A = (-79.106, 168.128, -18.529), B = (114.282, -83.878, 50.097).
  Vec3 R;
  IntersectLinePlane({-79.106L, 168.128L, -18.529L}, {114.282L, -83.878L, 50.097L}, {1, 0, 0, -2}, R);
  EXPECT_TRUE(NearVec(R, {2, 62.438L, 10.252L}, 1e-3L));
}

TEST(TestDrawingTransform, GivesUpAfterTheTryLimitAndFails) {
  // Planes where no line of the search yields a test point: every line is
  // parallel, or every meeting point has x within 0.001 of NoHit.
  const Plane planes[] = {
      ParallelToEverySearchLine(),
      {1, 0, 0, 999.999L},   // x = -999.999
      {1, 0, 0, 999.9981L},  // x within 0.001 of NoHit
  };
  for (const Plane& target : planes) {
    Vec3 F, u;
    IntersectPlanes(Ground, target, F, u);
    const Real alpha = Angle(Ground, target);
    Matrix4 M;
    EXPECT_TRUE(TestDrawingTransform(target, F, u, alpha, M)) << geomtest::Show(target.d);
    EXPECT_TRUE(SameMatrix(M, FoldRotation(target, 1)));  // the rotation is still built
    EXPECT_TRUE(TestDrawingTransform(target, F, u, -alpha, M)) << geomtest::Show(target.d);
  }

  // Just beyond 0.001 from NoHit the point counts, and the vertical plane passes.
  const Plane near{1, 0, 0, 999.9979L};
  Vec3 F, u;
  IntersectPlanes(Ground, near, F, u);
  Matrix4 M;
  EXPECT_FALSE(TestDrawingTransform(near, F, u, Angle(Ground, near), M));
}

TEST(TestDrawingTransform, SearchesUpToTheTryLimit) {
  // On the plane x = -999.999 + e z the meeting points start within 0.001 of
  // NoHit and move away from it as the lines move down in z. With e = 2e-9
  // the first usable point comes at try 5119, with e = 5e-10 only at try
  // 20502, beyond the limit of 10000. The planes are so nearly vertical that
  // a usable point passes the first test.
  struct Case {
    Real e;
    bool fails;
  };
  const Case cases[] = {{2e-9L, false}, {5e-10L, true}};
  for (const Case& c : cases) {
    const Plane target{1, 0, -c.e, 999.999L};
    Vec3 F, u;
    IntersectPlanes(Ground, target, F, u);
    Matrix4 M;
    EXPECT_EQ(TestDrawingTransform(target, F, u, Angle(Ground, target), M), c.fails) << geomtest::Show(c.e);
    EXPECT_EQ(Frame(target, M), c.fails ? FrameOutcome::NeitherSense : FrameOutcome::Laid)
        << geomtest::Show(c.e);
  }
}

struct FlatCase {
  Plane target;
  Vec3 point, drawing;
};

TEST(pianodisegno, HorizontalPlanesGiveTheIdentity) {
  const Plane planes[] = {
      {0, 0, 1, -5},
      {0, 0, -1, 5},  // a downward normal does not mirror the drawing
      {0.00009L, -0.00009L, 1, 2},
      {Below(1e-4L), -Below(1e-4L), -1, 0},
  };
  for (const Plane& target : planes) {
    Matrix4 M;
    SetIdentity(M);
    M.m[0][0] = 7;
    EXPECT_EQ(Frame(target, M), FrameOutcome::Laid);
    EXPECT_TRUE(SameMatrix(M, IdentityMatrix())) << geomtest::Show(target.a);
    EXPECT_TRUE(SameVec(Transformed(M, {3, 4, 5}), {3, 4, 5}));
  }
}

TEST(pianodisegno, HorizontalBoundIsStrict) {
  // |a| or |b| exactly 1e-4 is not horizontal: the plane is turned about its
  // fold line. The positive sense leaves a tilt of only twice the tiny fold
  // angle, so it passes when the test point (near (-26.9, 100.1, 0)) lies
  // close enough to the fold line: 26.9 * 2e-4 is within 0.01, 100.1 * 2e-4
  // is not.
  struct Case {
    Plane target;
    Real sign;
  };
  const Case cases[] = {
      {{1e-4L, 0, 1, 0}, 1},
      {{0, -1e-4L, 1, 0}, -1},
      {{Below(1e-4L), 1e-4L, 1, 0}, -1},
  };
  for (const Case& c : cases) {
    Matrix4 M;
    pianodisegno(c.target, M);
    EXPECT_FALSE(SameMatrix(M, IdentityMatrix())) << geomtest::Show(c.target.a);
    EXPECT_TRUE(SameMatrix(M, FoldRotation(c.target, c.sign))) << geomtest::Show(c.target.a);
  }
}

TEST(pianodisegno, LaysThePlaneFlat) {
  const FlatCase cases[] = {
      // The first try fails, the second passes.
      {{0.6L, 0, 0.8L, 0}, {4, 1, -3}, {5, 1, 0}},
      {{0.6L, 0, 0.8L, 0}, {0, 7, 0}, {0, 7, 0}},  // on the fold line
      // Vertical planes: the first try passes; the drawing is mirrored.
      {{1, 0, 0, -2}, {2, 5, 3}, {5, 5, 0}},
      {{1, 0, 0, -2}, {2, -1, -4}, {-2, -1, 0}},
      {{0, 1, 0, -3}, {7, 3, 2}, {7, 5, 0}},
  };
  for (const FlatCase& c : cases) {
    Matrix4 M;
    EXPECT_EQ(Frame(c.target, M), FrameOutcome::Laid);
    EXPECT_TRUE(NearVec(Transformed(M, c.point), c.drawing, 1e-17L)) << geomtest::Show(c.point);
  }
}

TEST(pianodisegno, SenseOfTheNormal) {
  Matrix4 M;
  pianodisegno({0.6L, 0, 0.8L, 0}, M);
  EXPECT_TRUE(SameMatrix(M, FoldRotation({0.6L, 0, 0.8L, 0}, -1)));
  EXPECT_TRUE(NearVec(TurnedNormal(M, {0, 0, 0}, {0.6L, 0, 0.8L, 0}), {0, 0, 1}, 1e-18L));

  pianodisegno({1, 0, 0, -2}, M);
  EXPECT_TRUE(SameMatrix(M, FoldRotation({1, 0, 0, -2}, 1)));
  EXPECT_TRUE(NearVec(TurnedNormal(M, {2, 0, 0}, {1, 0, 0, -2}), {0, 0, -1}, 1e-18L));
}

TEST(pianodisegno, GeneralPlaneIsTurnedRigidly) {
  const Vec3 P1{1, 0, 0}, P2{0, 2, 0}, P3{0, 0, 3};
  Plane target;
  PlaneThroughPoints(P1, P2, P3, target);
  Matrix4 M;
  EXPECT_EQ(Frame(target, M), FrameOutcome::Laid);
  const Vec3 Q1 = Transformed(M, P1), Q2 = Transformed(M, P2), Q3 = Transformed(M, P3);
  for (const Vec3& Q : {Q1, Q2, Q3}) EXPECT_TRUE(Near(Q.z, 0, 1e-17L)) << geomtest::Show(Q);
  EXPECT_TRUE(Near(Distance3(Q1, Q2), Distance3(P1, P2), 1e-17L));
  EXPECT_TRUE(Near(Distance3(Q2, Q3), Distance3(P2, P3), 1e-17L));
  EXPECT_TRUE(Near(Distance3(Q3, Q1), Distance3(P3, P1), 1e-17L));
}

TEST(pianodisegno, TestPointOnTheFoldLineKeepsThePositiveSense) {
  // The first test line crosses z = 0 near (-26.8913, 100.0865, 0). A plane
  // through that point meets the line there, on its own fold line, where
  // every rotation about the fold line passes the test: the positive sense
  // is kept although it tilts the plane further instead of laying it flat.
  const Plane target{0.6L, 0, 0.8L, 0.6L * 26.8913L};
  Matrix4 M;
  pianodisegno(target, M);
  EXPECT_TRUE(SameMatrix(M, FoldRotation(target, 1)));
}

TEST(pianodisegno, BothTriesFailing) {
  const Plane planes[] = {ParallelToEverySearchLine(), {1, 0, 0, 999.999L}};
  for (const Plane& target : planes) {
    Matrix4 M;
    EXPECT_EQ(Frame(target, M), FrameOutcome::NeitherSense);
    EXPECT_TRUE(SameMatrix(M, FoldRotation(target, -1)));  // the run goes on with -alpha
  }
  // The rotation by -90 still lays the plane x = -999.999 flat.
  Matrix4 M;
  Frame({1, 0, 0, 999.999L}, M);
  EXPECT_TRUE(NearVec(Transformed(M, {-999.999L, 5, 3}), {-999.999L - 3, 5, 0}, 1e-15L));
}

}  // namespace

}  // namespace surfproj
