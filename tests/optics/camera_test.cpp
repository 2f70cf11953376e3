// The camera: by aim its image plane follows the forward, right and up
// rule; by corners a keystoned quad maps projectively, both ways; the lens.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "optics/camera.h"
#include "rig/rig.h"

namespace surfproj {

namespace {

void ExpectNear(Point3 a, Point3 b) {
  EXPECT_NEAR(a.x, b.x, 1e-12);
  EXPECT_NEAR(a.y, b.y, 1e-12);
  EXPECT_NEAR(a.z, b.z, 1e-12);
}

// The point of a pixel that has a ray.
Point3 PointAt(const Camera& camera, double u, double v) {
  Point3 p;
  EXPECT_TRUE(CameraPoint(camera, u, v, p)) << u << ", " << v;
  return p;
}

TEST(Camera, ByAimTopLeftIsUpAndLeftOfTheAim) {
  // Looking along +y with z up, right is +x; fov 90 gives half-width 1.
  const Camera rect = MakeCamera(AimedCamera({1, 2, 3}, {1, 12, 3}, {0, 0, 5}, 90.0), 2.0);
  ExpectNear(rect.Corners[0], {0, 3, 3.5});
  ExpectNear(rect.Corners[1], {2, 3, 3.5});
  ExpectNear(rect.Corners[2], {2, 3, 2.5});
  ExpectNear(rect.Corners[3], {0, 3, 2.5});
  ExpectNear(PointAt(rect, 0.5, 0.5), {1, 3, 3});
  EXPECT_NEAR(CameraAspect(rect), 2.0, 1e-12);
}

TEST(Camera, LensShiftMovesThePictureOffTheAxis) {
  // Looking along +y with z up; fov 90: width 2 at distance 1, aspect 2: height 1.
  CameraSettings centre = AimedCamera({0, 0, 0}, {0, 5, 0}, {0, 0, 1}, 90.0);
  centre.Lens.Shift = {0.25, 0.5};
  const Camera rect = MakeCamera(centre, 2.0);
  // Half the height up: the bottom edge's middle is on the axis, a quarter
  // of the width to the right: the axis is a quarter in from the middle.
  ExpectNear(PointAt(rect, 0.25, 1.0), {0, 1, 0});
  ExpectNear(rect.Corners[0], {-0.5, 1, 1});
  ExpectNear(rect.Corners[2], {1.5, 1, 0});
}

TEST(Camera, ResolutionSetsTheAspect) {
  CameraSettings centre = AimedCamera({0, 0, 0}, {0, 5, 0}, {0, 0, 1}, 90.0);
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
    CameraSettings centre =
        AimedCamera({0.5, -3, 1}, {0.2, 4, 2}, {0, 0, 1}, 2 * std::atan(1 / 0.8) * 180 / DoublePi);
    centre.Lens.Distorted = true;
    centre.Lens.Distortion = lens.k;
    centre.Lens.Shift = lens.shift;
    const Camera rect = MakeCamera(centre, 16.0 / 9);
    CameraSettings ideal = centre;
    ideal.Lens.Distorted = false;
    const Camera straight = MakeCamera(ideal, 16.0 / 9);
    double moved = 0;
    for (int i = 0; i <= 10; ++i) {
      for (int j = 0; j <= 10; ++j) {
        const double u = i / 10.0;
        const double v = j / 10.0;
        const Point3 p = PointAt(rect, u, v);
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
      const Point3 axis = PointAt(rect, 0.5 - lens.shift[0], 0.5 + lens.shift[1]);
      ExpectNear(axis, PointAt(straight, 0.5 - lens.shift[0], 0.5 + lens.shift[1]));
    }
  }
}

TEST(Camera, DistortionBeyondItsFoldSeesNothing) {
  // k1 < 0: the radial map r (1 + k1 r^2) turns back at r^2 = -1 / (3 k1).
  CameraSettings centre = AimedCamera({0, 0, 0}, {0, 5, 0}, {0, 0, 1}, 90.0);
  centre.Lens.Distorted = true;
  centre.Lens.Distortion = {-0.3, 0, 0, 0, 0};
  const Camera rect = MakeCamera(centre, 1.0);
  double u = 0;
  double v = 0;
  EXPECT_TRUE(CameraCoordinates(rect, {0.9, 1, 0}, u, v));
  EXPECT_FALSE(CameraCoordinates(rect, {1.2, 1, 0}, u, v));
}

// The largest distorted radius that the radial part r (1 + k1 r^2 + k2 r^4
// + k3 r^6) reaches before it first turns back, found by walking out along r.
double FoldReach(const std::array<double, 5>& k) {
  double best = 0;
  for (double r = 0; r < 100; r += 1e-5) {
    const double r2 = r * r;
    const double rd = r * (1 + k[0] * r2 + k[1] * r2 * r2 + k[4] * r2 * r2 * r2);
    if (rd < best) break;
    best = rd;
  }
  return best;
}

// A lens that folds back within its picture: the pixels nearer its axis
// than the fold have rays, each seen back at its own pixel; the pixels
// beyond it have none (and no point to use by mistake).
TEST(Camera, PixelsPastTheFoldHaveNoRay) {
  struct Lens {
    std::array<double, 5> k;
    std::array<double, 2> shift;
  };
  const Lens lenses[] = {
      {{-0.2, 0, 0, 0, 0}, {0, 0}},        // barrel, folding in the corners
      {{0.1, -0.12, 0, 0, 0}, {0, 0}},     // folding by k2
      {{-0.2, 0, 0, 0, 0}, {0.04, 0.02}},  // shifted: the fold is off the picture's middle
      {{0, 0, 0, 0, -0.05}, {0, 0}},       // by k3 alone
  };
  const double aspect = 4.0 / 3;
  for (const Lens& lens : lenses) {
    CameraSettings centre = AimedCamera({0, 0, 0}, {0, 5, 0}, {0, 0, 1}, 100.0);
    centre.Lens.Distorted = true;
    centre.Lens.Distortion = lens.k;
    centre.Lens.Shift = lens.shift;
    const Camera rect = MakeCamera(centre, aspect);
    const double width = 2 * std::tan(50 * DoublePi / 180);
    const double reach = FoldReach(lens.k);
    int rays = 0;
    int none = 0;
    for (int i = 0; i < 64; ++i) {
      for (int j = 0; j < 48; ++j) {
        const double u = (i + 0.5) / 64;
        const double v = (j + 0.5) / 48;
        const double rd =
            std::hypot((u - 0.5 + lens.shift[0]) * width, (v - 0.5 - lens.shift[1]) * width / aspect);
        Point3 p;
        const bool ray = CameraPoint(rect, u, v, p);
        if (rd < 0.995 * reach) {
          ASSERT_TRUE(ray) << lens.k[0] << " at " << u << ", " << v;
          double back[2];
          ASSERT_TRUE(CameraCoordinates(rect, rect.Eye + 3.0 * (p - rect.Eye), back[0], back[1]));
          EXPECT_NEAR(back[0], u, 1e-9);
          EXPECT_NEAR(back[1], v, 1e-9);
          ++rays;
        } else if (rd > 1.005 * reach) {
          EXPECT_FALSE(ray) << lens.k[0] << " at " << u << ", " << v;
          EXPECT_TRUE(std::isnan(p.x) && std::isnan(p.y) && std::isnan(p.z));
          ++none;
        }
      }
    }
    EXPECT_GT(rays, 64 * 48 / 4) << lens.k[0];
    EXPECT_GT(none, 20) << lens.k[0];
  }
}

// A distortion refused, as the scene and Python check it: a coefficient no
// lens has, or a fold within the middle half of the picture (at the aspect
// of its resolution; until that is known, the coefficients alone).
TEST(Camera, DistortionFaults) {
  struct Case {
    const char* Name;
    std::array<double, 5> k;
    std::array<double, 2> shift;
    double Aspect;
    const char* Fault;  // the start of the cause; empty when none
  };
  const Case cases[] = {
      {"folds in the corners only", {-0.2, 0, 0, 0, 0}, {0, 0}, 4.0 / 3, ""},
      {"folds in the middle",
       {-0.3, 0, 0, 0, 0},
       {0, 0},
       4.0 / 3,
       "the distortion folds back at a radius of 0.703 from the lens's axis (in focal lengths), inside the "
       "middle half of the picture (which reaches 0.745): the pixels past the fold would show nothing"},
      {"aspect not known yet", {-0.3, 0, 0, 0, 0}, {0, 0}, 0, ""},
      {"shifted onto the fold",
       {-0.2, 0, 0, 0, 0},
       {0, 0.5},
       4.0 / 3,
       "the distortion folds back at a radius of 0.861"},
      {"folds by k2",
       {0.1, -0.5, 0, 0, 0},
       {0, 0},
       4.0 / 3,
       "the distortion folds back at a radius of 0.69 "},
      {"pincushion never folds", {0.4, 0.1, 0, 0, 0}, {0, 0}, 4.0 / 3, ""},
      {"tangential only", {0, 0, 0.01, -0.02, 0}, {0, 0}, 4.0 / 3, ""},
      {"absurd k1",
       {1e300, 0, 0, 0, 0},
       {0, 0},
       0,
       "k1 is 1e+300: no lens's coefficient is beyond 1e6 in size (they are a few tenths, in the lens's "
       "coordinates of one focal length)"},
      {"absurd k3", {0, 0, 0, 0, -2e6}, {0, 0}, 4.0 / 3, "k3 is -2e+06: "},
      {"large but a lens's", {0, 0, 0, 0, 1e6}, {0, 0}, 4.0 / 3, ""},
  };
  for (const Case& c : cases) {
    CameraSettings centre = AimedCamera({0, 0, 0}, {0, 5, 0}, {0, 0, 1}, 100.0);
    centre.Lens.Distorted = true;
    centre.Lens.Distortion = c.k;
    centre.Lens.Shift = c.shift;
    const std::string fault = DistortionFault(centre, c.Aspect);
    EXPECT_EQ(fault.substr(0, std::string(c.Fault).size()), c.Fault) << c.Name << ": " << fault;
    EXPECT_EQ(fault.empty(), std::string(c.Fault).empty()) << c.Name << ": " << fault;
    // The camera's own check takes the aspect from its resolution.
    centre.Resolution = c.Aspect > 0 ? PixelSize{320, 240} : PixelSize{};
    CameraPart part = CameraPart::Aim;
    EXPECT_EQ(CameraFault(centre, &part), fault) << c.Name;
    if (!fault.empty()) EXPECT_EQ(part, CameraPart::Distortion) << c.Name;
  }
}

TEST(Camera, KeystonedQuadMapsBothWays) {
  CameraSettings centre;
  centre.Position = {0, 0, 0};
  centre.ByCorners = true;
  centre.Corners = {Point3{-1, 2, 1}, Point3{1, 2, 1}, Point3{2, 2, -1}, Point3{-2, 2, -1}};
  CameraPart part{};
  ASSERT_EQ(CameraFault(centre, &part), "");
  const Camera rect = MakeCamera(centre, 1.0);
  ExpectNear(PointAt(rect, 0, 0), {-1, 2, 1});
  ExpectNear(PointAt(rect, 1, 0), {1, 2, 1});
  ExpectNear(PointAt(rect, 1, 1), {2, 2, -1});
  ExpectNear(PointAt(rect, 0, 1), {-2, 2, -1});
  for (const double u : {0.1, 0.5, 0.93}) {
    for (const double v : {0.0, 0.4, 0.77}) {
      const Point3 p = PointAt(rect, u, v);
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
  ExpectNear(PointAt(rect, 0.5, 0.5), {0, 2, 1.0 / 3.0});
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
    const Point3 corner = PointAt(rect, 0, 0) - position;
    EXPECT_NEAR(corner.x / corner.y, -1, 1e-9) << offset;
    EXPECT_NEAR(corner.z / corner.y, 0.5, 1e-9) << offset;
  }
  const Camera unit = MakeCamera(AimedCamera({1, 2, 3}, {1, 12, 3}, {0, 0, 1}, 50.0), 1.5);
  for (const double length : {1e300, 1e-300}) {
    const CameraSettings centre = AimedCamera({1, 2, 3}, {1, 12, 3}, {0, 0, length}, 50.0);
    CameraPart part{};
    EXPECT_EQ(CameraFault(centre, &part), "") << length;
    const Camera rect = MakeCamera(centre, 1.5);
    for (int k = 0; k < 4; ++k) ExpectNear(rect.Corners[k], unit.Corners[k]);
  }
}

// A rectangle thinner than 1e-6 of its distance, at the aspect it is made
// with, is told; a degenerate one maps no point (and divides by no zero).
TEST(Camera, TooSmallAtItsAspectAndDegenerate) {
  const CameraSettings centre = AimedCamera({0, 0, 0}, {0, 1, 0}, {0, 0, 1}, 0.01);
  CameraPart part{};
  EXPECT_EQ(CameraFault(centre, &part), "");
  EXPECT_EQ(CameraSizeFault(MakeCamera(centre, 1.0)), "");
  EXPECT_NE(CameraSizeFault(MakeCamera(centre, 1000.0)), "");
  CameraSettings point;
  point.ByCorners = true;
  point.Corners = {Point3{1, 2, 3}, Point3{1, 2, 3}, Point3{1, 2, 3}, Point3{1, 2, 3}};
  const Camera none = MakeCamera(point, 1.0);
  double u = 0;
  double v = 0;
  EXPECT_FALSE(CameraCoordinates(none, Point3{1, 3, 3}, u, v));
  EXPECT_NE(CameraSizeFault(none), "");
}

// A wide lens by aim: looking along +y with z up, right is +x.
CameraSettings WideLens(LensKind kind, double fov, Point3 position = {0, 0, 0}) {
  CameraSettings centre = AimedCamera(position, position + Point3{0, 5, 0}, {0, 0, 1}, fov);
  centre.Lens.Kind = kind;
  return centre;
}

// The angle in degrees between the ray of a point and the axis +y.
double DegreesOffAxis(Point3 p) { return std::acos(p.y / Length(p)) * 180 / DoublePi; }

// A fisheye is azimuthal equidistant: a pixel's angle from the axis grows
// with its distance from the picture's middle, fov at the picture's width;
// the picture's right is the aim's right and its top is up; a pixel beyond
// the image circle has no ray, a point beyond half the field is not seen.
TEST(WideLenses, FisheyeIsEquidistantAboutItsAim) {
  for (const double fov : {180.0, 250.0, 360.0}) {
    const Camera lens = MakeCamera(WideLens(LensKind::Fisheye, fov), 1.0);
    EXPECT_NEAR(DegreesOffAxis(PointAt(lens, 0.5, 0.5)), 0, 1e-12);
    for (const double r : {0.1, 0.3, 0.49}) {
      EXPECT_NEAR(DegreesOffAxis(PointAt(lens, 0.5 + r, 0.5)), r * fov, 1e-9) << fov;
      EXPECT_NEAR(DegreesOffAxis(PointAt(lens, 0.5, 0.5 - r)), r * fov, 1e-9) << fov;
    }
    if (fov < 360) {
      const Point3 right = PointAt(lens, 0.75, 0.5);
      const Point3 top = PointAt(lens, 0.5, 0.25);
      EXPECT_GT(right.x, 0);
      EXPECT_NEAR(right.z, 0, 1e-12);
      EXPECT_GT(top.z, 0);
      EXPECT_NEAR(top.x, 0, 1e-12);
    }
    Point3 none;
    EXPECT_FALSE(CameraPoint(lens, 0.02, 0.02, none)) << "a corner of the square, outside the circle";
    double u = 0;
    double v = 0;
    const double beyond = (fov / 2 + 1) * DoublePi / 180;
    EXPECT_EQ(CameraCoordinates(lens, {std::sin(beyond), std::cos(beyond), 0}, u, v), fov >= 358) << fov;
    EXPECT_FALSE(CameraCoordinates(lens, {0, 0, 0}, u, v));
  }
  // A wider picture cuts the circle at its top and bottom (a truncated
  // fisheye): the circle's diameter is the picture's width.
  const Camera wide = MakeCamera(WideLens(LensKind::Fisheye, 180), 16.0 / 9);
  EXPECT_NEAR(DegreesOffAxis(PointAt(wide, 0.5, 0)), 90 * 9.0 / 16, 1e-9);
  EXPECT_NEAR(DegreesOffAxis(PointAt(wide, 0.999, 0.5)), 0.499 * 180, 1e-9);
}

// An equirectangular lens: longitude across (0 at the aim, east to the
// right), latitude down (the top at +fov_vertical / 2); its default height
// keeps the pixels square, at most pole to pole.
TEST(WideLenses, EquirectangularIsLongitudeAcrossLatitudeDown) {
  const Camera full = MakeCamera(WideLens(LensKind::Equirectangular, 360), 2.0);
  ExpectNear(Unit(PointAt(full, 0.5, 0.5)), {0, 1, 0});
  ExpectNear(Unit(PointAt(full, 0.75, 0.5)), {1, 0, 0});
  ExpectNear(Unit(PointAt(full, 0.25, 0.5)), {-1, 0, 0});
  ExpectNear(Unit(PointAt(full, 0.5, 0.0)), {0, 0, 1});
  ExpectNear(Unit(PointAt(full, 0.625, 0.25)), {0.5, 0.5, std::sqrt(0.5)});
  EXPECT_NEAR(MakeCamera(WideLens(LensKind::Equirectangular, 360), 1.0).Wide.Down, DoublePi, 1e-15);
  EXPECT_NEAR(MakeCamera(WideLens(LensKind::Equirectangular, 120), 2.0).Wide.Down, DoublePi / 3, 1e-15);
  CameraSettings part = WideLens(LensKind::Equirectangular, 200);
  part.FovVertical = 50;
  const Camera band = MakeCamera(part, 3.0);
  EXPECT_NEAR(DegreesOffAxis(PointAt(band, 0.5, 0)), 25, 1e-9);
  EXPECT_NEAR(DegreesOffAxis(PointAt(band, 1, 0.5)), 100, 1e-9);
  EXPECT_TRUE(PictureSpace(full).AcrossEdges);
  EXPECT_FALSE(PictureSpace(band).AcrossEdges);
}

// Every wide lens maps both ways: a pixel's ray seen again at its pixel,
// with a shift, a distortion, far from the origin.
TEST(WideLenses, MapBothWays) {
  struct Lens {
    LensKind Kind;
    double Fov;
    double Aspect;
    std::array<double, 2> Shift;
    std::array<double, 5> K;
    Point3 Position;
  };
  const Lens lenses[] = {
      {LensKind::Fisheye, 180, 1, {0, 0}, {}, {0, 0, 0}},
      {LensKind::Fisheye, 220, 16.0 / 10, {0.05, -0.1}, {0.02, -0.004, 0.0005, -0.00003, 0}, {1, -2, 3}},
      {LensKind::Fisheye, 360, 1, {0, 0}, {}, {0, 0, 0}},
      {LensKind::Fisheye, 190, 1, {0, 0}, {}, {1e9, 3, -4}},
      {LensKind::Equirectangular, 360, 2, {0, 0}, {}, {0, 0, 0}},
      {LensKind::Equirectangular, 90, 1.5, {0, 0}, {}, {-3e12, 1, 1}},
  };
  for (const Lens& given : lenses) {
    CameraSettings settings = WideLens(given.Kind, given.Fov, given.Position);
    settings.Lens.Shift = given.Shift;
    settings.Lens.Distortion = given.K;
    settings.Lens.Distorted = given.K != std::array<double, 5>{};
    const Camera lens = MakeCamera(settings, given.Aspect);
    int rays = 0;
    for (int i = 0; i <= 20; ++i) {
      for (int j = 0; j <= 20; ++j) {
        const double u = 0.025 + 0.95 * i / 20;
        const double v = 0.025 + 0.95 * j / 20;
        Point3 p;
        if (!CameraPoint(lens, u, v, p)) continue;
        ++rays;
        double back[2];
        ASSERT_TRUE(CameraCoordinates(lens, lens.Eye + 3.0 * (p - lens.Eye), back[0], back[1]))
            << u << " " << v;
        EXPECT_NEAR(back[0], u, given.Position.x != 0 ? 1e-7 : 1e-11) << u << " " << v;
        EXPECT_NEAR(back[1], v, given.Position.x != 0 ? 1e-7 : 1e-11) << u << " " << v;
      }
    }
    EXPECT_GT(rays, given.Kind == LensKind::Equirectangular ? 440 : 300)
        << LensName(given.Kind) << " " << given.Fov;
  }
}

// A fisheye's distortion as OpenCV's fisheye model has it (theta_d = theta
// (1 + k1 theta^2 + k2 theta^4 + k3 theta^6 + k4 theta^8)) and its inverse;
// a lens that folds back within its picture's middle is refused.
TEST(WideLenses, FisheyeDistortionAndItsFold) {
  const double k[4] = {0.03, -0.01, 0.002, -0.0001};
  for (const double theta : {0.0, 0.3, 1.0, 1.6}) {
    const double t2 = theta * theta;
    const double distorted = FisheyeDistortedAngle(k, theta);
    EXPECT_DOUBLE_EQ(distorted, theta * (1 + 0.03 * t2 - 0.01 * t2 * t2 + 0.002 * t2 * t2 * t2 -
                                         0.0001 * t2 * t2 * t2 * t2));
    double back = -1;
    ASSERT_TRUE(FisheyeUndistortedAngle(k, distorted, back));
    EXPECT_NEAR(back, theta, 1e-13);
  }
  EXPECT_DOUBLE_EQ(FisheyeSpread(k, 0), 1);
  const double none[4] = {0, 0, 0, 0};
  EXPECT_NEAR(FisheyeSpread(none, 1.0), 1.0 / std::sin(1.0), 1e-12);
  CameraSettings folding = WideLens(LensKind::Fisheye, 200);
  folding.Lens.Distorted = true;
  folding.Lens.Distortion = {-0.3, 0, 0, 0, 0};  // folds at theta^2 = 1 / 0.9
  EXPECT_NE(DistortionFault(folding, 1.0).find("folds back at 60.4 degrees"), std::string::npos)
      << DistortionFault(folding, 1.0);
  const Camera lens = MakeCamera(folding, 1.0);
  EXPECT_NEAR(lens.Wide.Reach, std::sqrt(1 / 0.9), 1e-9);
  folding.Lens.Distortion = {-0.01, 0, 0, 0, 0.5};
  EXPECT_NE(DistortionFault(folding, 1.0).find("four coefficients"), std::string::npos);
}

// What is wrong with a wide lens before its aspect is known.
TEST(WideLenses, Faults) {
  struct Case {
    CameraSettings Settings;
    CameraPart Part;
    const char* Cause;
  };
  CameraSettings corners = WideLens(LensKind::Fisheye, 180);
  corners.ByCorners = true;
  CameraSettings vertical = WideLens(LensKind::Fisheye, 180);
  vertical.FovVertical = 90;
  CameraSettings beyondPoles = WideLens(LensKind::Equirectangular, 360);
  beyondPoles.FovVertical = 181;
  const Case cases[] = {
      {WideLens(LensKind::Fisheye, 0), CameraPart::Fov, "more than 0 and at most 360 degrees"},
      {WideLens(LensKind::Fisheye, 400), CameraPart::Fov, "more than 0 and at most 360 degrees"},
      {WideLens(LensKind::Equirectangular, 1e-9), CameraPart::Fov, "too small"},
      {corners, CameraPart::Lens, "has no image rectangle"},
      {vertical, CameraPart::FovVertical, "equirectangular lens alone"},
      {beyondPoles, CameraPart::FovVertical, "at most 180 degrees"},
  };
  for (const Case& c : cases) {
    CameraPart part{};
    const std::string fault = CameraFault(c.Settings, &part);
    EXPECT_NE(fault.find(c.Cause), std::string::npos) << fault;
    EXPECT_EQ(part, c.Part) << fault;
  }
  CameraPart part{};
  EXPECT_EQ(CameraFault(WideLens(LensKind::Fisheye, 360), &part), "");
  EXPECT_EQ(CameraFault(WideLens(LensKind::Equirectangular, 360), &part), "");
  EXPECT_EQ(CameraAspect(MakeCamera(WideLens(LensKind::Equirectangular, 360), 2.0)), 2.0);
  ExpectNear(CameraAxis(MakeCamera(WideLens(LensKind::Fisheye, 200), 1.0)), {0, 1, 0});
}

}  // namespace

}  // namespace surfproj
