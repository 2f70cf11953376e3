// A centre's view bounds: a box of points they put outside the picture
// holds no point that the centre's own test sees inside it, on every lens
// that has bounds; the lenses whose picture is no quad of their image plane
// have none; and the batched test with bounds gives what the test of each
// point gives.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "trace/visibility.h"
#include "trace_scenes.h"

namespace surfproj {

namespace {

using trace_scenes::Aimed;

// A small repeatable stream of numbers in [0, 1).
struct Numbers {
  uint64_t State = 12345;
  double Next() {
    State = State * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<double>(State >> 11) / 9007199254740992.0;
  }
};

bool SeenInside(const Camera& camera, Point3 p) {
  double u = 0;
  double v = 0;
  return CameraCoordinates(camera, p, u, v) && u >= 0 && u <= 1 && v >= 0 && v <= 1;
}

CameraSettings ByCorners() {
  CameraSettings settings;
  settings.Position = {0, 0, 0};
  settings.ByCorners = true;
  // A keystoned quad, convex, in front of the eye.
  settings.Corners = {Point3{-1.2, 4, 1.5}, Point3{1.0, 4, 1.1}, Point3{0.9, 4, -0.8}, Point3{-1.4, 4, -1.0}};
  return settings;
}

CameraSettings Shifted() {
  CameraSettings settings = Aimed({0.5, -1, 0.2}, {0, 5, 1}, 50);
  settings.Lens.Shift = {0.1, -0.2};
  return settings;
}

CameraSettings Distorted() {
  CameraSettings settings = Aimed({0, 0, 0}, {0, 5, 0}, 60);
  settings.Lens.Distorted = true;
  settings.Lens.Distortion = {-0.2, 0.05, 0, 0, 0};
  return settings;
}

CameraSettings Fisheye() {
  CameraSettings settings = Aimed({0, 0, 0}, {0, 5, 0}, 180);
  settings.Lens.Kind = LensKind::Fisheye;
  return settings;
}

TEST(ViewBounds, ABoxPutOutsideHoldsNoPointSeenInside) {
  const struct {
    std::string name;
    CameraSettings settings;
    bool bounded;
  } cases[] = {
      {"aimed", Aimed({0, 0, 0}, {0, 5, 0}, 60), true},
      {"by corners", ByCorners(), true},
      {"shifted, steep", Shifted(), true},
      {"distorted", Distorted(), false},
      {"fisheye", Fisheye(), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CameraPart part = CameraPart::Aim;
    ASSERT_EQ(CameraFault(c.settings, &part), "");
    const Camera camera = MakeCamera(c.settings, 4.0 / 3.0);
    const ViewBounds bounds = ViewBoundsOf(camera);
    ASSERT_EQ(bounds.Planes > 0, c.bounded);
    if (!c.bounded) {
      EXPECT_FALSE(OutsideView(bounds, {100, 100, 100}, {101, 101, 101}));
      continue;
    }
    // Boxes of every size about the view, near its edges and behind it.
    Numbers numbers;
    int outside = 0;
    for (int box = 0; box < 4000; ++box) {
      const Point3 centre{-8 + 16 * numbers.Next(), -4 + 14 * numbers.Next(), -6 + 12 * numbers.Next()};
      const double size = std::pow(10.0, -6 + 6.5 * numbers.Next());
      const Point3 lo = centre - Point3{size, size, size};
      const Point3 hi = centre + Point3{size, size, size};
      if (!OutsideView(bounds, lo, hi)) continue;
      ++outside;
      for (int k = 0; k < 24; ++k) {
        const Point3 p{k < 8 ? ((k & 1) != 0 ? hi.x : lo.x) : lo.x + (hi.x - lo.x) * numbers.Next(),
                       k < 8 ? ((k & 2) != 0 ? hi.y : lo.y) : lo.y + (hi.y - lo.y) * numbers.Next(),
                       k < 8 ? ((k & 4) != 0 ? hi.z : lo.z) : lo.z + (hi.z - lo.z) * numbers.Next()};
        ASSERT_FALSE(SeenInside(camera, p)) << "box " << box << " point " << k;
      }
    }
    // Most of space lies outside a view of 60 degrees or less.
    EXPECT_GT(outside, 1000);
    // A box about a point in the middle of the picture, or straddling its
    // corner, is not outside; one just behind the eye is.
    Point3 middle;
    Point3 corner;
    ASSERT_TRUE(CameraPoint(camera, 0.5, 0.5, middle));
    ASSERT_TRUE(CameraPoint(camera, 0, 0, corner));
    const Point3 tiny{1e-9, 1e-9, 1e-9};
    EXPECT_FALSE(OutsideView(bounds, middle - tiny, middle + tiny));
    EXPECT_FALSE(OutsideView(bounds, corner - tiny, corner + tiny));
    const Point3 behind = camera.Eye - 0.5 * (middle - camera.Eye);
    EXPECT_TRUE(OutsideView(bounds, behind - tiny, behind + tiny));
  }
}

// Batches of points on a wall, some wholly outside the projector's
// picture, some across its edges, some inside and some behind a pillar:
// with bounds or without, each point gets the same fate and coordinates.
TEST(ViewBounds, TheBatchedTestWithBoundsGivesEachPointsOwnAnswer) {
  Mesh mesh;
  trace_scenes::AddQuad(mesh, {-20, 8, -20}, {20, 8, -20}, {20, 8, 20}, {-20, 8, 20});
  trace_scenes::AddBox(mesh, {0.5, 3, -0.5}, {1.0, 3.5, 0.5});
  const std::unique_ptr<RayScene> surface = BuildRayScene(mesh);
  const Camera camera = MakeCamera(Aimed({0, 0, 0}, {0, 8, 0}, 50), 4.0 / 3.0);
  const ViewBounds bounds = ViewBoundsOf(camera);
  ASSERT_EQ(bounds.Planes, 4);
  Numbers numbers;
  int skipped = 0;
  for (int batch = 0; batch < 400; ++batch) {
    const double x = -18 + 36 * numbers.Next();
    const double z = -18 + 36 * numbers.Next();
    const double spread = batch % 2 == 0 ? 0.05 : 1.5;
    Point3 p[RayPacket];
    bool active[RayPacket];
    const int count = 1 + batch % RayPacket;
    for (int i = 0; i < count; ++i) {
      p[i] = Point3{x + spread * numbers.Next(), 8, z + spread * numbers.Next()};
      active[i] = i % 5 != 3;
    }
    Fate alone[RayPacket];
    Fate within[RayPacket];
    double u[2][RayPacket];
    double v[2][RayPacket];
    SourceLights(*surface, camera, count, p, active, alone, u[0], v[0], true);
    const PointsBox box = BoxOfPoints(count, p, active);
    skipped += box.Known && OutsideView(bounds, box.Lo, box.Hi) ? 1 : 0;
    SourceLightsWithin(*surface, camera, bounds, box, count, p, active, within, u[1], v[1]);
    for (int i = 0; i < count; ++i) {
      if (!active[i]) continue;
      SCOPED_TRACE("batch " + std::to_string(batch) + ", point " + std::to_string(i));
      EXPECT_EQ(within[i], alone[i]);
      EXPECT_TRUE(u[1][i] == u[0][i] || (std::isnan(u[1][i]) && std::isnan(u[0][i])));
      EXPECT_TRUE(v[1][i] == v[0][i] || (std::isnan(v[1][i]) && std::isnan(v[0][i])));
    }
  }
  EXPECT_GT(skipped, 100);
}

}  // namespace

}  // namespace surfproj
