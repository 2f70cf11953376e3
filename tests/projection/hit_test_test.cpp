#include "projection/hit_test.h"

#include <gtest/gtest.h>

#include <cmath>

#include "projection/projection_state.h"

namespace surfproj {

namespace {

// Face 1 is the unit triangle A (0, 0, 0), B (1, 0, 0), C (0, 1, 0); its box
// runs from (-1e-4, -1e-4, -1e-4) to (1.0001, 1.0001, 1e-4).
class UnitTriangle : public ::testing::Test {
 protected:
  void SetUp() override {
    table = &FreshRunState().Geometry.Surface;
    AddFace(*table, Vec3{0, 0, 0}, Vec3{1, 0, 0}, Vec3{0, 1, 0});
  }
  bool OnFace(Vec3 P) const {
    const Face& f = FaceAt(*table, 1);
    return PointOnFace(*table, 1, f.A, f.B, f.C, P);
  }
  FaceTable* table = nullptr;
};

struct PointCase {
  const char* what;
  Vec3 P;
  bool onFace;
};

TEST_F(UnitTriangle, PointOnFaceInsideOutlineAndToleranceBand) {
  const PointCase cases[] = {
      {"inside", {0.25L, 0.25L, 0}, true},
      {"on edge A-B", {0.5L, 0, 0}, true},
      {"on edge B-C", {0.5L, 0.5L, 0}, true},
      {"on edge A-C", {0, 0.5L, 0}, true},
      {"corner A", {0, 0, 0}, true},
      {"corner B", {1, 0, 0}, true},
      {"corner C", {0, 1, 0}, true},
      {"outside, in the box", {0.6L, 0.6L, 0}, false},
      {"5e-5 below A-B", {0.5L, -0.00005L, 0}, true},
      {"5e-5 beyond B", {1.00005L, 0, 0}, true},
      {"5e-5 off corner A", {-0.00005L, -0.00005L, 0}, true},
      {"3.5e-7 beyond B-C", {0.5L, 0.5000005L, 0}, true},
      {"on the box side, 1e-4 from A-B", {0.5L, -0.0001L, 0}, false},
      {"beyond the box", {0.5L, -0.0002L, 0}, false},
      {"off the plane, in the box", {0.25L, 0.25L, 0.00005L}, true},
      {"off the plane, on the box side", {0.25L, 0.25L, 1e-4L}, true},
      {"off the plane, just beyond the box", {0.25L, 0.25L, std::nextafter(1e-4L, 1.0L)}, false},
      {"off the plane, beyond the box", {0.25L, 0.25L, 0.0002L}, false},
      {"far away", {5, 5, 0}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(OnFace(c.P), c.onFace) << c.what;
}

TEST_F(UnitTriangle, BoxComesFromTheStoredFaceNotFromTheCorners) {
  // Corners of a larger triangle that contains P, passed for face 1: the box
  // of face 1 still rules P out.
  const Vec3 P{2, 1, 0};
  EXPECT_TRUE(CrossingTest(Vec3{0, 0, 0}, Vec3{4, 0, 0}, Vec3{0, 4, 0}, 1, 2, P.x, P.y));
  EXPECT_TRUE(OutsideFaceBox(*table, P, 1));
  EXPECT_FALSE(PointOnFace(*table, 1, Vec3{0, 0, 0}, Vec3{4, 0, 0}, Vec3{0, 4, 0}, P));
}

TEST_F(UnitTriangle, OutsideFaceBoxIsStrictOnEverySide) {
  const Face& f = FaceAt(*table, 1);
  const Vec3 lo = f.BoxMin;
  const Vec3 hi = f.BoxMax;
  const Real mid = 0.5L;
  const struct {
    Vec3 P;
    bool outside;
  } cases[] = {
      {{lo.x, mid, 0}, false},
      {{hi.x, mid, 0}, false},
      {{mid, lo.y, 0}, false},
      {{mid, hi.y, 0}, false},
      {{mid, mid, lo.z}, false},
      {{mid, mid, hi.z}, false},
      {{std::nextafter(lo.x, -1.0L), mid, 0}, true},
      {{std::nextafter(hi.x, 2.0L), mid, 0}, true},
      {{mid, std::nextafter(lo.y, -1.0L), 0}, true},
      {{mid, std::nextafter(hi.y, 2.0L), 0}, true},
      {{mid, mid, std::nextafter(lo.z, -1.0L)}, true},
      {{mid, mid, std::nextafter(hi.z, 1.0L)}, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(OutsideFaceBox(*table, c.P, 1), c.outside) << c.P.x << " " << c.P.y << " " << c.P.z;
  }
}

TEST_F(UnitTriangle, EdgeOnFacesAreDecidedByTheNextCoordinatePlane) {
  // In the plane x = 0 the x-y test sees a segment; the y-z test decides.
  AddFace(*table, Vec3{0, 0, 0}, Vec3{0, 1, 0}, Vec3{0, 0, 1});
  // In the plane y = 0 only the x-z test sees an area.
  AddFace(*table, Vec3{0, 0, 0}, Vec3{1, 0, 0}, Vec3{0, 0, 1});
  const Face& xFace = FaceAt(*table, 2);
  const Face& yFace = FaceAt(*table, 3);

  const Vec3 P{0, 0.25L, 0.25L};
  EXPECT_FALSE(CrossingTest(xFace.A, xFace.B, xFace.C, 1, 2, P.x, P.y));
  EXPECT_TRUE(CrossingTest(xFace.A, xFace.B, xFace.C, 2, 3, P.y, P.z));
  EXPECT_TRUE(PointOnFace(*table, 2, xFace.A, xFace.B, xFace.C, P));

  const Vec3 Q{0.25L, 0, 0.25L};
  EXPECT_FALSE(CrossingTest(yFace.A, yFace.B, yFace.C, 1, 2, Q.x, Q.y));
  EXPECT_FALSE(CrossingTest(yFace.A, yFace.B, yFace.C, 2, 3, Q.y, Q.z));
  EXPECT_TRUE(CrossingTest(yFace.A, yFace.B, yFace.C, 1, 3, Q.x, Q.z));
  EXPECT_TRUE(PointOnFace(*table, 3, yFace.A, yFace.B, yFace.C, Q));
  // Off that face's outline by more than the band, though inside its box.
  EXPECT_FALSE(PointOnFace(*table, 3, yFace.A, yFace.B, yFace.C, Vec3{0.6L, 0, 0.6L}));
}

TEST(CrossingTest, EvenOddWithOutlineDetection) {
  const Vec3 A{0, 0, 0};
  const Vec3 B{1, 0, 0};
  const Vec3 C{0, 1, 0};
  const struct {
    const char* what;
    Real u;
    Real v;
    bool inside;
  } cases[] = {
      {"inside", 0.25L, 0.25L, true},
      {"on edge A-B", 0.5L, 0, false},
      {"on corner A", 0, 0, false},
      {"on corner B", 1, 0, false},
      {"on corner C", 0, 1, false},
      {"on edge B-C", 0.5L, 0.5L, false},
      {"5e-7 beyond B-C", 0.5L, 0.5000005L, false},
      {"right of the triangle, no crossing", 2, 0.5L, false},
      {"left of the triangle, two crossings", -1, 0.25L, false},
      {"1e-7 above A-B, along the u axis", 0.1L, 1e-7L, false},
      {"2e-6 above A-B", 0.1L, 2e-6L, true},
      {"1e-7 right of A-C", 1e-7L, 0.5L, false},
      {"2e-6 right of A-C", 2e-6L, 0.5L, true},
      {"below the triangle", 0.25L, -0.25L, false},
  };
  for (const auto& c : cases) EXPECT_EQ(CrossingTest(A, B, C, 1, 2, c.u, c.v), c.inside) << c.what;
}

TEST(CrossingTest, UsesTheTwoNamedAxes) {
  // The triangle in the plane y = 5, seen in the x-z plane (axes 1 and 3)
  // and, with the axes exchanged, in the z-x plane.
  const Vec3 A{0, 5, 0};
  const Vec3 B{2, 5, 0};
  const Vec3 C{0, 5, 2};
  EXPECT_TRUE(CrossingTest(A, B, C, 1, 3, 0.5L, 0.5L));
  EXPECT_TRUE(CrossingTest(A, B, C, 3, 1, 0.5L, 0.5L));
  EXPECT_FALSE(CrossingTest(A, B, C, 1, 3, 1.5L, 1.5L));
  EXPECT_FALSE(CrossingTest(A, B, C, 1, 2, 0.5L, 5));
}

TEST(DistanceToSegment, NearestPointOfTheSegment) {
  const struct {
    const char* what;
    Vec3 E1, E2, Q;
    Real distance;
  } cases[] = {
      {"beside the middle", {0, 0, 0}, {2, 0, 0}, {1, 1, 0}, 1},
      {"before the first end", {0, 0, 0}, {2, 0, 0}, {-1, 1, 0}, std::sqrt(2.0L)},
      {"beyond the second end", {0, 0, 0}, {2, 0, 0}, {3, 0, 0}, 1},
      {"on the segment", {0, 0, 0}, {2, 0, 0}, {0.5L, 0, 0}, 0},
      {"in space", {0, 0, 0}, {0, 0, 2}, {3, 4, 1}, 5},
      {"segment counts as its first end", {0, 0, 0}, {1e-6L, 0, 0}, {1, 0, 0}, 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DistanceToSegment(c.E1.x, c.E1.y, c.E1.z, c.E2.x, c.E2.y, c.E2.z, c.Q.x, c.Q.y, c.Q.z),
              c.distance)
        << c.what;
  }
}

TEST(DistanceToSegment, EndsAreNotInterchangeableForAShortSegment) {
  // Below the 1e-10 squared length only the first end counts.
  EXPECT_EQ(DistanceToSegment(1e-6L, 0, 0, 0, 0, 0, 1, 0, 0), 1 - 1e-6L);
  EXPECT_EQ(DistanceToSegment(0, 0, 0, 1e-6L, 0, 0, 1, 0, 0), 1);
}

}  // namespace

}  // namespace surfproj
