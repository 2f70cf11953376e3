// The camera: by aim its image plane follows the forward, right and up
// rule; by corners a keystoned quad maps projectively, both ways; the lens.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "optics/camera.h"

namespace surfproj {

namespace {

void ExpectNear(Point3 a, Point3 b) {
  EXPECT_NEAR(a.x, b.x, 1e-12);
  EXPECT_NEAR(a.y, b.y, 1e-12);
  EXPECT_NEAR(a.z, b.z, 1e-12);
}

TEST(Camera, ByAimTopLeftIsUpAndLeftOfTheAim) {
  // Looking along +y with z up, right is +x; fov 90 gives half-width 1.
  const Camera rect = MakeCamera(AimedCamera({1, 2, 3}, {1, 12, 3}, {0, 0, 5}, 90.0), 2.0);
  ExpectNear(rect.Corners[0], {0, 3, 3.5});
  ExpectNear(rect.Corners[1], {2, 3, 3.5});
  ExpectNear(rect.Corners[2], {2, 3, 2.5});
  ExpectNear(rect.Corners[3], {0, 3, 2.5});
  ExpectNear(CameraPoint(rect, 0.5, 0.5), {1, 3, 3});
  EXPECT_NEAR(CameraAspect(rect), 2.0, 1e-12);
}

TEST(Camera, LensShiftMovesThePictureOffTheAxis) {
  // Looking along +y with z up; fov 90: width 2 at distance 1, aspect 2: height 1.
  CameraSpec centre = AimedCamera({0, 0, 0}, {0, 5, 0}, {0, 0, 1}, 90.0);
  centre.Lens.Shift = {0.25, 0.5};
  const Camera rect = MakeCamera(centre, 2.0);
  // Half the height up: the bottom edge's middle is on the axis, a quarter
  // of the width to the right: the axis is a quarter in from the middle.
  ExpectNear(CameraPoint(rect, 0.25, 1.0), {0, 1, 0});
  ExpectNear(rect.Corners[0], {-0.5, 1, 1});
  ExpectNear(rect.Corners[2], {1.5, 1, 0});
}

TEST(Camera, ResolutionSetsTheAspect) {
  CameraSpec centre = AimedCamera({0, 0, 0}, {0, 5, 0}, {0, 0, 1}, 90.0);
  centre.Resolution.Width = 1920;
  centre.Resolution.Height = 1200;
  EXPECT_NEAR(CameraAspect(MakeCamera(centre, 4.0 / 3)), 1.6, 1e-12);
}

TEST(Camera, DistortedLensMapsBothWays) {
  struct Lens {
    std::array<double, 5> k;
    std::array<double, 2> shift;
  };
  const Lens lenses[] = {
      {{-0.08, 0.01, 0.001, -0.002, -0.001}, {0, 0}},  // barrel
      {{0.15, 0.02, 0, 0, 0}, {0.1, 0.5}},             // pincushion, shifted
      {{0, 0, 0.004, 0.003, 0}, {-0.2, 0.3}},          // tangential only
  };
  for (const Lens& lens : lenses) {
    CameraSpec centre =
        AimedCamera({0.5, -3, 1}, {0.2, 4, 2}, {0, 0, 1}, 2 * std::atan(1 / 0.8) * 180 / DoublePi);
    centre.Lens.Distorted = true;
    centre.Lens.Distortion = lens.k;
    centre.Lens.Shift = lens.shift;
    const Camera rect = MakeCamera(centre, 16.0 / 9);
    CameraSpec ideal = centre;
    ideal.Lens.Distorted = false;
    const Camera straight = MakeCamera(ideal, 16.0 / 9);
    double moved = 0;
    for (int i = 0; i <= 10; ++i) {
      for (int j = 0; j <= 10; ++j) {
        const double u = i / 10.0;
        const double v = j / 10.0;
        const Point3 p = CameraPoint(rect, u, v);
        double back[2];
        ASSERT_TRUE(CameraCoordinates(rect, rect.Eye + 7.0 * (p - rect.Eye), back[0], back[1]));
        EXPECT_NEAR(back[0], u, 1e-12);
        EXPECT_NEAR(back[1], v, 1e-12);
        double seen[2];
        ASSERT_TRUE(CameraCoordinates(straight, p, seen[0], seen[1]));
        moved = std::max(moved, std::hypot(seen[0] - u, seen[1] - v));
      }
    }
    // The lens does bend the rays: the same pixel sees elsewhere.
    EXPECT_GT(moved, 1e-3);
    // The lens axis is not moved by a radial distortion.
    if (lens.k[2] == 0 && lens.k[3] == 0) {
      const Point3 axis = CameraPoint(rect, 0.5 - lens.shift[0], 0.5 + lens.shift[1]);
      ExpectNear(axis, CameraPoint(straight, 0.5 - lens.shift[0], 0.5 + lens.shift[1]));
    }
  }
}

TEST(Camera, DistortionBeyondItsFoldSeesNothing) {
  // k1 < 0: the radial map r (1 + k1 r^2) turns back at r^2 = -1 / (3 k1).
  CameraSpec centre = AimedCamera({0, 0, 0}, {0, 5, 0}, {0, 0, 1}, 90.0);
  centre.Lens.Distorted = true;
  centre.Lens.Distortion = {-0.3, 0, 0, 0, 0};
  const Camera rect = MakeCamera(centre, 1.0);
  double u = 0;
  double v = 0;
  EXPECT_TRUE(CameraCoordinates(rect, {0.9, 1, 0}, u, v));
  EXPECT_FALSE(CameraCoordinates(rect, {1.2, 1, 0}, u, v));
}

TEST(Camera, KeystonedQuadMapsBothWays) {
  CameraSpec centre;
  centre.Position = {0, 0, 0};
  centre.ByCorners = true;
  centre.Corners = {Point3{-1, 2, 1}, Point3{1, 2, 1}, Point3{2, 2, -1}, Point3{-2, 2, -1}};
  CameraPart part{};
  ASSERT_EQ(CameraFault(centre, &part), "");
  const Camera rect = MakeCamera(centre, 1.0);
  ExpectNear(CameraPoint(rect, 0, 0), {-1, 2, 1});
  ExpectNear(CameraPoint(rect, 1, 0), {1, 2, 1});
  ExpectNear(CameraPoint(rect, 1, 1), {2, 2, -1});
  ExpectNear(CameraPoint(rect, 0, 1), {-2, 2, -1});
  for (const double u : {0.1, 0.5, 0.93}) {
    for (const double v : {0.0, 0.4, 0.77}) {
      const Point3 p = CameraPoint(rect, u, v);
      double backU = -1;
      double backV = -1;
      // A point farther along the same ray from the centre has the same coordinates.
      ASSERT_TRUE(CameraCoordinates(rect, 3.0 * p, backU, backV));
      EXPECT_NEAR(backU, u, 1e-12);
      EXPECT_NEAR(backV, v, 1e-12);
    }
  }
  // Behind the centre there is no crossing in front of it.
  double u = 0;
  double v = 0;
  EXPECT_FALSE(CameraCoordinates(rect, Point3{0, -2, 0}, u, v));
  // The middle of the square goes where the quad's diagonals cross, not
  // half-way up: the map is projective.
  ExpectNear(CameraPoint(rect, 0.5, 0.5), {0, 2, 1.0 / 3.0});
}

// Far from the origin an aimed rectangle lies farther out along the same
// rays, so that it is not lost in the coordinates' rounding; an up of any
// finite length gives the rectangle of the unit up.
TEST(Camera, ByAimFarAwayAndWithAnyUp) {
  for (const double offset : {0.0, 1e9, 1e17, -1e18}) {
    const Point3 position{offset, 2, 3};
    const Camera rect = MakeCamera(AimedCamera(position, {offset, 12, 3}, {0, 0, 1}, 90.0), 2.0);
    EXPECT_EQ(CameraSizeFault(rect), "") << offset;
    double u = -1;
    double v = -1;
    ASSERT_TRUE(CameraCoordinates(rect, Point3{offset, 1e6, 3}, u, v)) << offset;
    EXPECT_NEAR(u, 0.5, 1e-9);
    EXPECT_NEAR(v, 0.5, 1e-9);
    // The top-left corner is up and to the left at 45 degrees both ways.
    const Point3 corner = CameraPoint(rect, 0, 0) - position;
    EXPECT_NEAR(corner.x / corner.y, -1, 1e-9) << offset;
    EXPECT_NEAR(corner.z / corner.y, 0.5, 1e-9) << offset;
  }
  const Camera unit = MakeCamera(AimedCamera({1, 2, 3}, {1, 12, 3}, {0, 0, 1}, 50.0), 1.5);
  for (const double length : {1e300, 1e-300}) {
    const CameraSpec centre = AimedCamera({1, 2, 3}, {1, 12, 3}, {0, 0, length}, 50.0);
    CameraPart part{};
    EXPECT_EQ(CameraFault(centre, &part), "") << length;
    const Camera rect = MakeCamera(centre, 1.5);
    for (int k = 0; k < 4; ++k) ExpectNear(rect.Corners[k], unit.Corners[k]);
  }
}

// A rectangle thinner than 1e-6 of its distance, at the aspect it is made
// with, is told; a degenerate one maps no point (and divides by no zero).
TEST(Camera, TooSmallAtItsAspectAndDegenerate) {
  const CameraSpec centre = AimedCamera({0, 0, 0}, {0, 1, 0}, {0, 0, 1}, 0.01);
  CameraPart part{};
  EXPECT_EQ(CameraFault(centre, &part), "");
  EXPECT_EQ(CameraSizeFault(MakeCamera(centre, 1.0)), "");
  EXPECT_NE(CameraSizeFault(MakeCamera(centre, 1000.0)), "");
  CameraSpec point;
  point.ByCorners = true;
  point.Corners = {Point3{1, 2, 3}, Point3{1, 2, 3}, Point3{1, 2, 3}, Point3{1, 2, 3}};
  const Camera none = MakeCamera(point, 1.0);
  double u = 0;
  double v = 0;
  EXPECT_FALSE(CameraCoordinates(none, Point3{1, 3, 3}, u, v));
  EXPECT_NE(CameraSizeFault(none), "");
}

}  // namespace

}  // namespace surfproj
