// The camera's map as one matrix: the same image coordinates as the model
// for aimed, shifted and keystoned cameras, near the origin and far from
// it; W positive in front of the eye and, for an aimed camera, its depth.
#include <gtest/gtest.h>

#include <cmath>

#include "optics/camera.h"
#include "optics/camera_matrix.h"

namespace surfproj {

namespace {

struct Case {
  const char* Name;
  CameraSettings Settings;
  double Aspect;
};

CameraSettings Shifted() {
  CameraSettings settings = AimedCamera({1, -2, 0.5}, {0.3, 5, 2.5}, {0, 0, 1}, 62);
  settings.Lens.Shift = {0.15, -0.3};
  return settings;
}

CameraSettings Keystoned() {
  CameraSettings settings;
  settings.Position = {0.8, 2.0, 1.2};
  settings.ByCorners = true;
  settings.Corners = {Point3{0.2, 3.0, 2.0}, Point3{1.5, 3.0, 2.2}, Point3{1.6, 3.0, 1.2},
                      Point3{0.1, 3.0, 1.1}};
  return settings;
}

CameraSettings FarAway() { return AimedCamera({3e6, -4e6, 120}, {3e6 + 10, -4e6 + 40, 130}, {0, 0, 1}, 35); }

TEST(CameraMatrix, GivesTheModelsImageCoordinates) {
  const Case cases[] = {
      {"aimed", AimedCamera({0, 0, 1}, {0, 4, 3}, {0, 0, 1}, 40), 4.0 / 3},
      {"shifted", Shifted(), 16.0 / 9},
      {"keystoned", Keystoned(), 4.0 / 3},
      {"far from the origin", FarAway(), 1.5},
  };
  for (const Case& c : cases) {
    const Camera camera = MakeCamera(c.Settings, c.Aspect);
    const CameraRows m = CameraMatrix(camera);
    int seen = 0;
    for (int j = -2; j <= 12; ++j) {
      for (int i = -2; i <= 12; ++i) {
        // Points along the rays of a grid of the picture and beyond, at
        // several distances.
        Point3 through;
        if (!CameraPoint(camera, i / 10.0, j / 10.0, through)) continue;
        for (const double s : {0.5, 1.0, 7.0, 300.0}) {
          const Point3 p = camera.Eye + s * (through - camera.Eye);
          double u = 0;
          double v = 0;
          if (!CameraCoordinates(camera, p, u, v)) continue;
          const std::array<double, 3> h = ApplyCameraRows(m, p);
          ASSERT_GT(h[2], 0) << c.Name;
          // Far from the origin the matrix's constant column cancels its
          // other terms: about 1e-16 of the eye's distance from the origin.
          const double scale =
              std::max(1.0, std::fabs(u) + std::fabs(v)) * std::max(1.0, MaxAbs(camera.Eye) / 1e5);
          EXPECT_NEAR(h[0] / h[2], u, 1e-9 * scale) << c.Name << " at " << i << ", " << j;
          EXPECT_NEAR(h[1] / h[2], v, 1e-9 * scale) << c.Name << " at " << i << ", " << j;
          ++seen;
        }
      }
    }
    EXPECT_GT(seen, 700) << c.Name;
    // Behind the eye, W changes sign.
    Point3 middle;
    ASSERT_TRUE(CameraPoint(camera, 0.5, 0.5, middle)) << c.Name;
    const Point3 behind = camera.Eye - 2.0 * (middle - camera.Eye);
    EXPECT_LT(ApplyCameraRows(m, behind)[2], 0) << c.Name;
  }
}

TEST(CameraMatrix, WIsTheDepthOfAnAimedCamera) {
  const Camera camera = MakeCamera(Shifted(), 16.0 / 9);
  const CameraRows m = CameraMatrix(camera);
  const Point3 axis = CameraAxis(camera);
  for (const double depth : {0.25, 3.0, 40.0}) {
    for (const auto& uv : {std::array<double, 2>{0.1, 0.9}, std::array<double, 2>{0.7, 0.2}}) {
      Point3 through;
      ASSERT_TRUE(CameraPoint(camera, uv[0], uv[1], through));
      const Point3 ray = through - camera.Eye;
      const Point3 p = camera.Eye + (depth / Dot(ray, axis)) * ray;
      EXPECT_NEAR(ApplyCameraRows(m, p)[2], depth, 1e-12 * depth);
    }
  }
}

}  // namespace

}  // namespace surfproj
