// Image rectangles: by aim they follow the forward, right and up rule; by
// corners a keystoned quad maps projectively, both ways.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "scene/rectangle.h"

namespace surfproj {

namespace {

void ExpectNear(Point3 a, Point3 b) {
  EXPECT_NEAR(a.x, b.x, 1e-12);
  EXPECT_NEAR(a.y, b.y, 1e-12);
  EXPECT_NEAR(a.z, b.z, 1e-12);
}

TEST(Rectangle, ByAimTopLeftIsUpAndLeftOfTheAim) {
  // Looking along +y with z up, right is +x; fov 90 gives half-width 1.
  const Rectangle rect = MakeRectangle(AimedCentre({1, 2, 3}, {1, 12, 3}, {0, 0, 5}, 90.0), 2.0);
  ExpectNear(rect.Corners[0], {0, 3, 3.5});
  ExpectNear(rect.Corners[1], {2, 3, 3.5});
  ExpectNear(rect.Corners[2], {2, 3, 2.5});
  ExpectNear(rect.Corners[3], {0, 3, 2.5});
  ExpectNear(RectanglePoint(rect, 0.5, 0.5), {1, 3, 3});
  EXPECT_NEAR(RectangleAspect(rect), 2.0, 1e-12);
}

TEST(Rectangle, LensShiftMovesThePictureOffTheAxis) {
  // Looking along +y with z up; fov 90: width 2 at distance 1, aspect 2: height 1.
  SceneCentre centre = AimedCentre({0, 0, 0}, {0, 5, 0}, {0, 0, 1}, 90.0);
  centre.Rectangle.Lens.Shift = {0.25, 0.5};
  const Rectangle rect = MakeRectangle(centre, 2.0);
  // Half the height up: the bottom edge's middle is on the axis, a quarter
  // of the width to the right: the axis is a quarter in from the middle.
  ExpectNear(RectanglePoint(rect, 0.25, 1.0), {0, 1, 0});
  ExpectNear(rect.Corners[0], {-0.5, 1, 1});
  ExpectNear(rect.Corners[2], {1.5, 1, 0});
}

TEST(Rectangle, ResolutionSetsTheAspect) {
  SceneCentre centre = AimedCentre({0, 0, 0}, {0, 5, 0}, {0, 0, 1}, 90.0);
  centre.ResolutionWidth = 1920;
  centre.ResolutionHeight = 1200;
  EXPECT_NEAR(RectangleAspect(MakeRectangle(centre, 4.0 / 3)), 1.6, 1e-12);
}

TEST(Rectangle, DistortedLensMapsBothWays) {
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
    SceneCentre centre =
        AimedCentre({0.5, -3, 1}, {0.2, 4, 2}, {0, 0, 1}, 2 * std::atan(1 / 0.8) * 180 / DoublePi);
    centre.Rectangle.Lens.Distorted = true;
    centre.Rectangle.Lens.Distortion = lens.k;
    centre.Rectangle.Lens.Shift = lens.shift;
    const Rectangle rect = MakeRectangle(centre, 16.0 / 9);
    SceneCentre ideal = centre;
    ideal.Rectangle.Lens.Distorted = false;
    const Rectangle straight = MakeRectangle(ideal, 16.0 / 9);
    double moved = 0;
    for (int i = 0; i <= 10; ++i) {
      for (int j = 0; j <= 10; ++j) {
        const double u = i / 10.0;
        const double v = j / 10.0;
        const Point3 p = RectanglePoint(rect, u, v);
        double back[2];
        ASSERT_TRUE(RectangleCoordinates(rect, rect.Eye + 7.0 * (p - rect.Eye), back[0], back[1]));
        EXPECT_NEAR(back[0], u, 1e-12);
        EXPECT_NEAR(back[1], v, 1e-12);
        double seen[2];
        ASSERT_TRUE(RectangleCoordinates(straight, p, seen[0], seen[1]));
        moved = std::max(moved, std::hypot(seen[0] - u, seen[1] - v));
      }
    }
    // The lens does bend the rays: the same pixel sees elsewhere.
    EXPECT_GT(moved, 1e-3);
    // The lens axis is not moved by a radial distortion.
    if (lens.k[2] == 0 && lens.k[3] == 0) {
      const Point3 axis = RectanglePoint(rect, 0.5 - lens.shift[0], 0.5 + lens.shift[1]);
      ExpectNear(axis, RectanglePoint(straight, 0.5 - lens.shift[0], 0.5 + lens.shift[1]));
    }
  }
}

TEST(Rectangle, DistortionBeyondItsFoldSeesNothing) {
  // k1 < 0: the radial map r (1 + k1 r^2) turns back at r^2 = -1 / (3 k1).
  SceneCentre centre = AimedCentre({0, 0, 0}, {0, 5, 0}, {0, 0, 1}, 90.0);
  centre.Rectangle.Lens.Distorted = true;
  centre.Rectangle.Lens.Distortion = {-0.3, 0, 0, 0, 0};
  const Rectangle rect = MakeRectangle(centre, 1.0);
  double u = 0;
  double v = 0;
  EXPECT_TRUE(RectangleCoordinates(rect, {0.9, 1, 0}, u, v));
  EXPECT_FALSE(RectangleCoordinates(rect, {1.2, 1, 0}, u, v));
}

TEST(Rectangle, KeystonedQuadMapsBothWays) {
  SceneCentre centre;
  centre.Position = {0, 0, 0};
  centre.Rectangle.ByCorners = true;
  centre.Rectangle.Corners = {Point3{-1, 2, 1}, Point3{1, 2, 1}, Point3{2, 2, -1}, Point3{-2, 2, -1}};
  const ItemPlace* where = nullptr;
  ASSERT_EQ(RectangleFault(centre, &where), "");
  const Rectangle rect = MakeRectangle(centre, 1.0);
  ExpectNear(RectanglePoint(rect, 0, 0), {-1, 2, 1});
  ExpectNear(RectanglePoint(rect, 1, 0), {1, 2, 1});
  ExpectNear(RectanglePoint(rect, 1, 1), {2, 2, -1});
  ExpectNear(RectanglePoint(rect, 0, 1), {-2, 2, -1});
  for (const double u : {0.1, 0.5, 0.93}) {
    for (const double v : {0.0, 0.4, 0.77}) {
      const Point3 p = RectanglePoint(rect, u, v);
      double backU = -1;
      double backV = -1;
      // A point farther along the same ray from the centre has the same coordinates.
      ASSERT_TRUE(RectangleCoordinates(rect, 3.0 * p, backU, backV));
      EXPECT_NEAR(backU, u, 1e-12);
      EXPECT_NEAR(backV, v, 1e-12);
    }
  }
  // Behind the centre there is no crossing in front of it.
  double u = 0;
  double v = 0;
  EXPECT_FALSE(RectangleCoordinates(rect, Point3{0, -2, 0}, u, v));
  // The middle of the square goes where the quad's diagonals cross, not
  // half-way up: the map is projective.
  ExpectNear(RectanglePoint(rect, 0.5, 0.5), {0, 2, 1.0 / 3.0});
}

// Far from the origin an aimed rectangle lies farther out along the same
// rays, so that it is not lost in the coordinates' rounding; an up of any
// finite length gives the rectangle of the unit up.
TEST(Rectangle, ByAimFarAwayAndWithAnyUp) {
  for (const double offset : {0.0, 1e9, 1e17, -1e18}) {
    const Point3 position{offset, 2, 3};
    const Rectangle rect = MakeRectangle(AimedCentre(position, {offset, 12, 3}, {0, 0, 1}, 90.0), 2.0);
    EXPECT_EQ(RectangleSizeFault(rect), "") << offset;
    double u = -1;
    double v = -1;
    ASSERT_TRUE(RectangleCoordinates(rect, Point3{offset, 1e6, 3}, u, v)) << offset;
    EXPECT_NEAR(u, 0.5, 1e-9);
    EXPECT_NEAR(v, 0.5, 1e-9);
    // The top-left corner is up and to the left at 45 degrees both ways.
    const Point3 corner = RectanglePoint(rect, 0, 0) - position;
    EXPECT_NEAR(corner.x / corner.y, -1, 1e-9) << offset;
    EXPECT_NEAR(corner.z / corner.y, 0.5, 1e-9) << offset;
  }
  const Rectangle unit = MakeRectangle(AimedCentre({1, 2, 3}, {1, 12, 3}, {0, 0, 1}, 50.0), 1.5);
  for (const double length : {1e300, 1e-300}) {
    const SceneCentre centre = AimedCentre({1, 2, 3}, {1, 12, 3}, {0, 0, length}, 50.0);
    const ItemPlace* where = nullptr;
    EXPECT_EQ(RectangleFault(centre, &where), "") << length;
    const Rectangle rect = MakeRectangle(centre, 1.5);
    for (int k = 0; k < 4; ++k) ExpectNear(rect.Corners[k], unit.Corners[k]);
  }
}

// A rectangle thinner than 1e-6 of its distance, at the aspect it is made
// with, is told; a degenerate one maps no point (and divides by no zero).
TEST(Rectangle, TooSmallAtItsAspectAndDegenerate) {
  const SceneCentre centre = AimedCentre({0, 0, 0}, {0, 1, 0}, {0, 0, 1}, 0.01);
  const ItemPlace* where = nullptr;
  EXPECT_EQ(RectangleFault(centre, &where), "");
  EXPECT_EQ(RectangleSizeFault(MakeRectangle(centre, 1.0)), "");
  EXPECT_NE(RectangleSizeFault(MakeRectangle(centre, 1000.0)), "");
  SceneCentre point;
  point.Rectangle.ByCorners = true;
  point.Rectangle.Corners = {Point3{1, 2, 3}, Point3{1, 2, 3}, Point3{1, 2, 3}, Point3{1, 2, 3}};
  const Rectangle none = MakeRectangle(point, 1.0);
  double u = 0;
  double v = 0;
  EXPECT_FALSE(RectangleCoordinates(none, Point3{1, 3, 3}, u, v));
  EXPECT_NE(RectangleSizeFault(none), "");
}

}  // namespace

}  // namespace surfproj
