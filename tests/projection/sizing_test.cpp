/*
 * Tests how the output grid is sized before painting: samples of the source rectangle are
 * projected, their extent is widened by a tenth on each side, and the longer side is divided into
 * MajorSidePixels to give the pixel size, from which the other side's count is rounded. The
 * fixture makes the projection map points to themselves, so expected extents follow directly from
 * the rectangle. Sizes that cannot be used must end in a RunStop, and the tests check its location
 * as well as its code. The source pixel size and the rounding helper are tested on their own.
 */
#include "projection/sizing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>

#include "base/stop.h"
#include "projection/projection_state.h"

namespace surfproj {

namespace {

constexpr Real Near = 1e-12L;

// The source rectangle (0, 0)-(w, h) of the plane z = 0 lies on the surface,
// which is also the target plane, and the drawing transform is the identity:
// every sample lands on itself.
class Sizing : public ::testing::Test {
 protected:
  void SetUp() override { state = &FreshRunState(); }
  // Needs a fresh state from SetUp and adds no faces, so the caller decides what the samples can
  // hit. Both centres stand above the middle of the rectangle.
  void UseSource(Real w, Real h, int32_t major) {
    state->Geometry.SourceQuad = ImageQuad{{0, h, 0}, {w, h, 0}, {w, 0, 0}, {0, 0, 0}};
    state->Geometry.ProjectionCentre = Vec3{w / 2, h / 2, 10};
    state->Geometry.CounterCentre = Vec3{w / 2, h / 2, 20};
    state->Geometry.TargetPlane = Plane{0, 0, 1, 0};
    state->Grid.MajorSidePixels = major;
  }
  void Measure() { MeasureDrawingExtent(state->Geometry, state->Misses, state->Grid); }
  RunState* state = nullptr;
};

// For 100 x 50 the margins are 10 and 5, giving 120 x 60; 120 / 800 = 0.15 and 60 / 0.15 = 400.
// With height 50.1 the widened height is 60.12, and 60.12 / 0.15 = 400.8. A negative major side is
// not refused: its sign passes into the pixel size and both counts.
TEST_F(Sizing, MajorSideGetsMajorSidePixelsAndTheOtherIsRounded) {
  const struct {
    const char* what;
    Real w, h;
    int32_t major;
    Extent extent;
    Real pixelSize;
    int32_t width, height;
  } cases[] = {
      {"landscape", 100, 50, 800, {-10, -5, 110, 55}, 0.15L, 800, 400},
      {"portrait", 50, 100, 800, {-5, -10, 55, 110}, 0.15L, 400, 800},
      {"square: the height is the major side", 100, 100, 800, {-10, -10, 110, 110}, 0.15L, 800, 800},
      {"400.8 rounds up", 100, 50.1L, 800, {-10, -5.01L, 110, 55.11L}, 0.15L, 800, 401},
      {"400.4 rounds down", 100, 50.05L, 800, {-10, -5.005L, 110, 55.055L}, 0.15L, 800, 400},
      {"5000 pixels", 100, 50, 5000, {-10, -5, 110, 55}, 0.024L, 5000, 2500},
      {"negative major side", 100, 50, -800, {-10, -5, 110, 55}, -0.15L, -800, -400},
  };
  for (const auto& c : cases) {
    SetUp();
    UseSource(c.w, c.h, c.major);
    AddRectangle(state->Geometry.Surface, -50, -50, 150, 150, 0);
    Measure();
    const Extent& e = state->Grid.DrawingExtent;
    EXPECT_NEAR(e.MinX, c.extent.MinX, Near) << c.what;
    EXPECT_NEAR(e.MinY, c.extent.MinY, Near) << c.what;
    EXPECT_NEAR(e.MaxX, c.extent.MaxX, Near) << c.what;
    EXPECT_NEAR(e.MaxY, c.extent.MaxY, Near) << c.what;
    EXPECT_NEAR(state->Grid.TargetPixelSize, c.pixelSize, Near) << c.what;
    EXPECT_EQ(state->Grid.OutputWidth, c.width) << c.what;
    EXPECT_EQ(state->Grid.OutputHeight, c.height) << c.what;
    EXPECT_FALSE(state->Misses.MissFlag) << c.what;
  }
}

TEST_F(Sizing, MissedSampleEntersAsNoHit) {
  // The surface covers the source rectangle (0, 0)-(100, 50) except a notch
  // at the top-left corner, which only the sample at P1 falls into.
  UseSource(100, 50, 800);
  // The three faces share the corner (100, 0) and together fill the rectangle except the triangle
  // (0, 49.5), (0, 50), (1, 50). A gap between them could add misses and break the count of 1.
  AddFace(state->Geometry.Surface, Vec3{0, 0, 0}, Vec3{100, 0, 0}, Vec3{0, 49.5L, 0});
  AddFace(state->Geometry.Surface, Vec3{100, 0, 0}, Vec3{100, 50, 0}, Vec3{1, 50, 0});
  AddFace(state->Geometry.Surface, Vec3{100, 0, 0}, Vec3{1, 50, 0}, Vec3{0, 49.5L, 0});
  Measure();
  EXPECT_TRUE(state->Misses.MissFlag);
  EXPECT_EQ(state->Misses.MissCount, 1);
  // Before the margin the extent ran from (NoHit, NoHit) to (100, 50).
  const Real mx = (100 - NoHit) / 10;
  // A missed sample is not left out of the extent: its marker becomes the minimum, so the height
  // before the margin is 50 + 999.999 = 1049.999.
  const Real my = (50 - NoHit) / 10;
  const Extent& e = state->Grid.DrawingExtent;
  EXPECT_NEAR(e.MinX, NoHit - mx, Near);
  EXPECT_NEAR(e.MaxX, 100 + mx, Near);
  EXPECT_NEAR(e.MinY, NoHit - my, Near);
  EXPECT_NEAR(e.MaxY, 50 + my, Near);
  EXPECT_NEAR(state->Grid.TargetPixelSize, 1319.9988L / 800, Near);
  EXPECT_EQ(state->Grid.OutputWidth, 800);
  EXPECT_EQ(state->Grid.OutputHeight, 764);  // 1259.9988 / 1.6499985 = 763.64
}

// Checks the location as well as the code, since every stop here has code 200 and only the
// location tells which condition was met.
void ExpectStop200(const std::function<void()>& run, uint32_t location, const char* what) {
  try {
    run();
    ADD_FAILURE() << what << ": no stop";
  } catch (const RunStop& stop) {
    EXPECT_EQ(stop.ExitCode, 200) << what;
    EXPECT_EQ(stop.Line, StopLine(200, location)) << what;
  }
}

TEST_F(Sizing, NoUsablePixelSizeStopsWithError200) {
  const struct {
    const char* what;
    std::function<void(RunState&)> arrange;
    uint32_t location;
  } cases[] = {
      {"MajorSidePixels 0", [](RunState& s) { s.Grid.MajorSidePixels = 0; }, StopMajorSideZero},
      {"every sample missed", [](RunState& s) { s.Geometry.Surface.FaceCount = 0; }, StopNoTargetPixelSize},
      {"every sample on one point",
       [](RunState& s) {
         // With the diagonal zero, every sample lands on the origin, so the extent has no width or
         // height to divide.
         for (int r = 0; r < 3; ++r) s.Geometry.DrawingTransform.m[r][r] = 0;
       },
       StopNoTargetPixelSize},
      {"extent beyond the range of Real",
       [](RunState& s) {
         // 100 * 1e4931 exceeds the largest 80-bit value, about 1.19e4932, so the extent becomes
         // infinite.
         s.Geometry.DrawingTransform.m[0][0] = 1e4931L;
         s.Geometry.DrawingTransform.m[1][1] = 1e4931L;
       },
       StopNoTargetPixelSize},
      {"extent too small to divide by",
       [](RunState& s) {
         // 100 * 1e-4940 is below the smallest normal 80-bit value, about 3.4e-4932, but is not
         // zero, so a check against zero alone would let it through.
         s.Geometry.DrawingTransform.m[0][0] = 1e-4940L;
         s.Geometry.DrawingTransform.m[1][1] = 1e-4940L;
       },
       StopNoTargetPixelSize},
  };
  for (const auto& c : cases) {
    SetUp();
    UseSource(100, 50, 800);
    AddRectangle(state->Geometry.Surface, -50, -50, 150, 150, 0);
    // Runs after the ordinary set-up so that each case spoils just one thing in a state that could
    // otherwise be measured.
    c.arrange(*state);
    ExpectStop200([&] { Measure(); }, c.location, c.what);
  }
  // All 2601 samples were tried before the empty table stopped the run.
  SetUp();
  UseSource(100, 50, 800);
  ExpectStop200([&] { Measure(); }, StopNoTargetPixelSize, "empty table");
  EXPECT_EQ(state->Misses.MissCount, 2601);
}

// The sides of length 1000 would show if the wrong edge were measured. Exact comparison works for
// 64 / 640 because the quotient and the literal 0.1L both round to the Real nearest one tenth. A
// negative width gives a negative size; only zero stops.
TEST_F(Sizing, SourcePixelSizeIsTheTopEdgeOverTheWidth) {
  state->Geometry.SourceQuad = ImageQuad{{0, 0, 0}, {64, 0, 0}, {64, -1000, 0}, {0, -1000, 0}};
  Real size = 0;
  SetSourcePixelSize(state->Geometry.SourceQuad, 640, size);
  EXPECT_EQ(size, 0.1L);
  SetSourcePixelSize(state->Geometry.SourceQuad, -999, size);
  EXPECT_EQ(size, 64 / -999.0L);
  ExpectStop200([&] { SetSourcePixelSize(state->Geometry.SourceQuad, 0, size); }, StopSourceWidthZero,
                "width 0");
}

// Ties go to the even neighbour, so 532.5 falls to 532 while 533.5 rises to 534. The range applies
// to the rounded value: -2147483648.5 is itself below the 32-bit minimum but rounds to it and is
// accepted.
TEST(RoundHalfEvenToInt32, NearestWithTiesToEven) {
  const struct {
    Real q;
    int32_t rounded;
  } cases[] = {
      {532.5L, 532},
      {533.5L, 534},
      {0.5L, 0},
      {1.5L, 2},
      {-0.5L, 0},
      {-1.5L, -2},
      {-2.5L, -2},
      {2.4999999L, 2},
      {2.5000001L, 3},
      {-2.5000001L, -3},
      {400, 400},
      {0, 0},
      {2147483647.4L, 2147483647},
      {-2147483648.5L, -2147483648},
  };
  for (const auto& c : cases) {
    int32_t n = 12345;
    EXPECT_TRUE(RoundHalfEvenToInt32(c.q, n)) << c.q;
    EXPECT_EQ(n, c.rounded) << c.q;
  }
}

TEST(RoundHalfEvenToInt32, RefusesWhatDoesNotFit) {
  const Real cases[] = {
      2147483647.5L,
      -2147483648.6L,
      4e9L,
      -1e30L,
      std::numeric_limits<Real>::infinity(),
      -std::numeric_limits<Real>::infinity(),
      std::numeric_limits<Real>::quiet_NaN(),
  };
  for (const Real q : cases) {
    int32_t n = 12345;
    EXPECT_FALSE(RoundHalfEvenToInt32(q, n)) << q;
    EXPECT_EQ(n, 12345) << q;
  }
}

}  // namespace

}  // namespace surfproj
