// The coverage map on a scene in which every fate has a region of its own:
// a wall that ends on the right (missed beyond it), a projector whose
// picture covers only the left half of the view (outside to its right),
// and a small plate in front of the projector, behind the viewer, whose
// shadow is a band on the wall (hidden from the projector).
#include <gtest/gtest.h>

#include <cmath>

#include "trace/coverage.h"
#include "trace_scenes.h"

namespace surfproj {

namespace {

using trace_scenes::Aimed;
using trace_scenes::Painted;
using trace_scenes::Prepare;
using trace_scenes::TraceSetup;

constexpr int32_t Width = 40;
constexpr int32_t Height = 30;

// The viewer at the origin sees x from -4 to 4 on the wall y = 5 (u = 0
// .. 1). The wall ends at x = 2: missed for u > 0.75. The projector at
// y = -2 throws its picture on x from -4.2 to 0: outside for u in (0.5,
// 0.75). The plate at y = -1.5, x from -0.25 to -0.15, shadows x from -3.5
// to -2.1: hidden for u in (0.0625, 0.2375).
Fate Expected(double u) {
  if (u > 0.75) return Fate::Missed;
  if (u > 0.5) return Fate::Outside;
  if (u > 0.0625 && u < 0.2375) return Fate::Hidden;
  return Fate::Lit;
}

trace_scenes::Traced TraceCoverageScene(int32_t samplesPerSide) {
  Mesh mesh;
  trace_scenes::AddQuad(mesh, {-6, 5, -5}, {2, 5, -5}, {2, 5, 5}, {-6, 5, 5});
  trace_scenes::AddQuad(mesh, {-0.25, -1.5, -2}, {-0.15, -1.5, -2}, {-0.15, -1.5, 2}, {-0.25, -1.5, 2});
  CameraSettings projector;
  projector.Position = {0, -2, 0};
  projector.ByCorners = true;
  projector.Corners = {Point3{-0.6, -1, 0.6}, Point3{0, -1, 0.6}, Point3{0, -1, -0.6},
                       Point3{-0.6, -1, -0.6}};
  TraceSetup setup;
  setup.Image = Painted(4, 4, 3, [](double, double, float* c) { c[0] = c[1] = c[2] = 0.5f; });
  Prepare(setup, mesh, Aimed({0, 0, 0}, {0, 5, 0}, 2 * std::atan(0.8) * 180 / std::acos(-1.0)), projector,
          Width, Height, samplesPerSide);
  trace_scenes::TraceAsk options;
  options.KeepPixelFates = true;
  options.Threads = 2;
  return trace_scenes::TraceOf(setup.Job, options);
}

TEST(Coverage, EveryFateHasItsRegionAndItsColour) {
  const trace_scenes::Traced result = TraceCoverageScene(1);
  const Picture map = CoverageMap(result.Film);
  ASSERT_EQ(map.Width, Width);
  ASSERT_EQ(map.Height, Height);
  ASSERT_EQ(map.Channels, 3);
  int seen[FateKinds] = {0, 0, 0, 0};
  for (int32_t y = 0; y < Height; ++y) {
    for (int32_t x = 0; x < Width; ++x) {
      if (x == 2 || x == 9) continue;  // their centres lie on the shadow's edges
      const Fate fate = Expected((x + 0.5) / Width);
      const std::size_t i = static_cast<std::size_t>(y * Width + x);
      EXPECT_EQ(result.Film.PixelFates[i][static_cast<int>(fate)], 1) << x << "," << y;
      for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(map.Samples[3 * i + static_cast<std::size_t>(c)], FateColours[static_cast<int>(fate)][c])
            << x << "," << y;
      }
      ++seen[static_cast<int>(fate)];
    }
  }
  for (int f = 0; f < FateKinds; ++f) EXPECT_GT(seen[f], 0) << f;
}

TEST(Coverage, APixelOfSeveralFatesMixesTheirColours) {
  // With 2 x 2 samples, column 2 straddles the edge of the shadow (u =
  // 0.0625): two samples lit, two hidden.
  const trace_scenes::Traced result = TraceCoverageScene(2);
  const std::size_t i = static_cast<std::size_t>(15 * Width + 2);
  EXPECT_EQ(result.Film.PixelFates[i][static_cast<int>(Fate::Lit)], 2);
  EXPECT_EQ(result.Film.PixelFates[i][static_cast<int>(Fate::Hidden)], 2);
  const Picture map = CoverageMap(result.Film);
  for (int c = 0; c < 3; ++c) {
    const float lit = SrgbToLinear(FateColours[static_cast<int>(Fate::Lit)][c]);
    const float hidden = SrgbToLinear(FateColours[static_cast<int>(Fate::Hidden)][c]);
    EXPECT_EQ(map.Samples[3 * i + static_cast<std::size_t>(c)], LinearToSrgb(0.5f * (lit + hidden))) << c;
  }
}

}  // namespace

}  // namespace surfproj
