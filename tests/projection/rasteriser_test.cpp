#include "projection/rasteriser.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <string>
#include <utility>

#include "base/types.h"
#include "projection/projection_state.h"
#include "projection/ray_caster.h"

namespace surfproj {

namespace {

const Pixel Background{9, 9, 9};
const Pixel Red{255, 0, 0};
const Pixel Green{0, 255, 0};
const Pixel Blue{0, 0, 255};
const Pixel White{255, 255, 255};

bool Same(Pixel a, Pixel b) { return a.R == b.R && a.G == b.G && a.B == b.B; }

char Letter(Pixel p) {
  if (Same(p, Background)) return '.';
  if (Same(p, Red)) return 'r';
  if (Same(p, Green)) return 'g';
  if (Same(p, Blue)) return 'b';
  if (Same(p, White)) return 'w';
  return '?';
}

// The source rectangle (0, 0)-(4, 4) of the plane z = 0, two source pixels
// of side 2 across and two down, lies on the surface, which is also the
// target plane; the transform is the identity, so drawing coordinates are
// those of the rectangle. Both centres stand above the point (2, 2): the
// lines x = 2 and y = 2, where neighbouring footprints meet, come through the
// projection exactly.
class Painter : public ::testing::Test {
 protected:
  void SetUp() override {
    state = &FreshRunState();
    state->Geometry.SourceQuad = ImageQuad{{0, 4, 0}, {4, 4, 0}, {4, 0, 0}, {0, 0, 0}};
    state->Geometry.ProjectionCentre = Vec3{2, 2, 10};
    state->Geometry.CounterCentre = Vec3{2, 2, 20};
    state->Geometry.TargetPlane = Plane{0, 0, 1, 0};
    state->Sampling.SourcePixelSize = 2;
    UseAccuracy(1);
  }
  void UseSquareSurface() { AddRectangle(state->Geometry.Surface, -10, -10, 20, 20, 0); }
  void UseAccuracy(int32_t accuracy, Real subStep) {
    state->Sampling.Accuracy = accuracy;
    state->Sampling.SubStep = subStep;
  }
  void UseAccuracy(int32_t accuracy) { UseAccuracy(accuracy, state->Sampling.SourcePixelSize / accuracy); }
  // The output grid, with every pixel of it and one column and row beyond
  // set to the background.
  void UseGrid(Real minX, Real maxY, Real size, int32_t width, int32_t height) {
    SetOutputGrid(*state, minX, maxY, size, width, height);
    for (int32_t x = 1; x <= width + 1 && x <= RasterSide; ++x) {
      for (int32_t y = 1; y <= height + 1 && y <= RasterSide; ++y) RasterAt(state->Raster, x, y) = Background;
    }
  }
  // Rows of the output from the top, one letter per pixel.
  std::string Picture(int32_t width, int32_t height) {
    std::string picture;
    for (int32_t y = 1; y <= height; ++y) {
      for (int32_t x = 1; x <= width; ++x) picture += Letter(RasterAt(state->Raster, x, y));
      picture += '\n';
    }
    return picture;
  }
  void Paint(int32_t column, int32_t row, Pixel colour) {
    PaintSourcePixel(state->Geometry, state->Sampling, state->Grid, state->Misses, state->Raster, column, row,
                     colour.R, colour.G, colour.B);
  }
  void PaintAllFour() {
    Paint(1, 1, Red);
    Paint(2, 1, Green);
    Paint(1, 2, Blue);
    Paint(2, 2, White);
  }
  RunState* state = nullptr;
};

TEST_F(Painter, EachFootprintFillsTheOutputPixelsUnderIt) {
  // Output pixels of side 0.5 and one column and row of margin (an outline
  // point on the right or bottom border of the output would count as
  // outside it): each source pixel covers a block of 4 x 4.
  // With the drawing moved by (-10, -20) the grid moves with it.
  const struct {
    int32_t accuracy;
    Real subStep;
    Real shiftX, shiftY;
  } cases[] = {{1, 2, 0, 0},        {2, 1, 0, 0},     {50, 0.04L, 0, 0}, {0, 2, 0, 0},
               {1000, 0.04L, 0, 0}, {1, 2, -10, -20}, {2, 1, -10, -20}};
  const std::string expected =
      "rrrrgggg..\n"
      "rrrrgggg..\n"
      "rrrrgggg..\n"
      "rrrrgggg..\n"
      "bbbbwwww..\n"
      "bbbbwwww..\n"
      "bbbbwwww..\n"
      "bbbbwwww..\n"
      "..........\n"
      "..........\n";
  for (const auto& c : cases) {
    SetUp();
    UseSquareSurface();
    UseAccuracy(c.accuracy, c.subStep);
    state->Geometry.DrawingTransform.m[0][3] = c.shiftX;
    state->Geometry.DrawingTransform.m[1][3] = c.shiftY;
    UseGrid(0 + c.shiftX, 4 + c.shiftY, 0.5L, 9, 9);
    PaintAllFour();
    EXPECT_EQ(Picture(10, 10), expected) << "Accuracy " << c.accuracy << ", shift " << c.shiftX;
    EXPECT_EQ(state->Misses.MissCount, 0);
  }
}

TEST_F(Painter, CentresOnSharedEdgesAndVerticesArePaintedByNeither) {
  UseSquareSurface();
  Vec3 onX{2, 3.3L, 0};
  Vec3 onY{0.7L, 2, 0};
  ProjectPoint(state->Geometry, state->Misses, onX, onX);
  ProjectPoint(state->Geometry, state->Misses, onY, onY);
  ASSERT_EQ(onX.x, 2);
  ASSERT_EQ(onY.y, 2);

  // Output pixels of side 0.8 from (0, 4): centres at 0.4, 1.2, 2.0, 2.8, 3.6
  // and 4.4 across, and at 3.6, 2.8, 2.0, ... down. Those at 2.0 lie on
  // the lines where the footprints meet, (2.0, 2.0) on their common corner.
  const std::string expected =
      "rr.gg.\n"
      "rr.gg.\n"
      "......\n"
      "bb.ww.\n"
      "bb.ww.\n"
      "......\n";
  for (const int32_t accuracy : {1, 2, 4}) {
    UseAccuracy(accuracy);
    UseGrid(0, 4, 0.8L, 6, 6);
    PaintAllFour();
    EXPECT_EQ(Picture(6, 6), expected) << "Accuracy " << accuracy;
  }
}

TEST_F(Painter, EveryOutlinePointIsProjected) {
  // A small face ahead of the square in the table, at z = -4, catches only
  // the ray through (1, 4), the middle of the top side of source pixel
  // (1, 1), and lifts that point to about (0.83, 4.33) in the drawing.
  AddFace(state->Geometry.Surface, Vec3{0, 4.5L, -4}, Vec3{1.2L, 4.5L, -4}, Vec3{0.6L, 5.4L, -4});
  UseSquareSurface();
  const struct {
    int32_t accuracy;
    const char* row2;
  } cases[] = {{1, "..........\n"}, {2, ".r........\n"}};
  for (const auto& c : cases) {
    UseAccuracy(c.accuracy);
    UseGrid(0, 5, 0.5L, 10, 10);
    Paint(1, 1, Red);
    const std::string block = "rrrr......\n";
    const std::string empty = "..........\n";
    EXPECT_EQ(Picture(10, 10), empty + c.row2 + block + block + block + block + empty + empty + empty + empty)
        << "Accuracy " << c.accuracy;
    EXPECT_EQ(state->Misses.MissCount, 0);
  }
}

TEST_F(Painter, WhereFootprintsOverlapTheLaterSourcePixelWins) {
  // The rays through the right side of source pixel (2, 1) land on a face at
  // z = -10 ahead of the square in the table; seen from the counter-centre
  // (-9, 2, 20) that side falls at x = 1, so the footprint of (2, 1) runs
  // from x = 2 back over the right half of the footprint of (1, 1).
  AddFace(state->Geometry.Surface, Vec3{4, 0, -10}, Vec3{10, 0, -10}, Vec3{4, 10, -10});
  UseSquareSurface();
  state->Geometry.CounterCentre = Vec3{-9, 2, 20};
  const std::string top = "........\n";
  const std::string row2 = "..g.....\n";
  const std::string below = top + top + top + top;
  const struct {
    const char* what;
    bool redFirst;
    const char* overlap;
  } cases[] = {{"(1, 1) then (2, 1)", true, "rrgg....\n"}, {"(2, 1) then (1, 1)", false, "rrrr....\n"}};
  for (const auto& c : cases) {
    UseGrid(0, 5, 0.5L, 8, 10);
    if (c.redFirst) {
      Paint(1, 1, Red);
      Paint(2, 1, Green);
    } else {
      Paint(2, 1, Green);
      Paint(1, 1, Red);
    }
    const std::string overlap = c.overlap;
    EXPECT_EQ(Picture(8, 10), top + row2 + overlap + overlap + overlap + overlap + below) << c.what;
  }
}

TEST_F(Painter, FootprintsAcrossTheBordersOfTheOutput) {
  // The output covers (1, 1)-(3, 3) of the rectangle in pixels of side 0.5.
  // (1, 1) crosses the left and top borders: painted from column and row 1.
  // (2, 2) crosses the right and bottom borders: its outline points beyond
  // them are outside the output, so only columns and rows up to the last
  // in-range index (3) are scanned, though its footprint covers column and
  // row 4 too.
  UseSquareSurface();
  UseGrid(1, 3, 0.5L, 4, 4);
  Paint(1, 1, Red);
  Paint(2, 2, Green);
  EXPECT_EQ(Picture(5, 5),
            "rr...\n"
            "rr...\n"
            "..g..\n"
            ".....\n"
            ".....\n");
}

TEST_F(Painter, OutlineThatMissesEverywherePaintsNothing) {
  // Empty surface: every outline point is (NoHit, NoHit), counted as a miss.
  const struct {
    const char* what;
    Real minX, maxY, size;
  } cases[] = {
      {"NoHit outside the output", 0, 4, 0.5L},
      {"NoHit inside the output", -1000, -999.5L, 1},
  };
  for (const auto& c : cases) {
    SetUp();
    UseAccuracy(3);
    UseGrid(c.minX, c.maxY, c.size, 8, 8);
    Paint(1, 1, Red);
    std::string blank;
    for (int row = 0; row < 9; ++row) blank += ".........\n";
    EXPECT_EQ(Picture(9, 9), blank) << c.what;
    EXPECT_TRUE(state->Misses.MissFlag) << c.what;
    EXPECT_EQ(state->Misses.MissCount, 12) << c.what;
  }
}

TEST_F(Painter, NeverWritesBeyondTheRaster) {
  // An output wider than the raster (the run never makes one): the footprint
  // of (2, 1) spans columns 4001 to 8000 and is painted up to column 5000.
  UseSquareSurface();
  UseAccuracy(4);
  UseGrid(0, 3.0001L, 0.0005L, 7000, 1);
  Paint(2, 1, Green);
  EXPECT_TRUE(Same(RasterAt(state->Raster, 4000, 1), Background));
  EXPECT_TRUE(Same(RasterAt(state->Raster, 4001, 1), Green));
  EXPECT_TRUE(Same(RasterAt(state->Raster, RasterSide, 1), Green));
}

class PixelGrid : public ::testing::Test {
 protected:
  void SetUp() override {
    state = &FreshRunState();
    state->Grid.DrawingExtent.MinX = 10;
    state->Grid.DrawingExtent.MaxY = 20;
    state->Grid.TargetPixelSize = 0.5L;
    state->Grid.OutputWidth = 8;
    state->Grid.OutputHeight = 6;
  }
  PixelIndex Index(Real x, Real y) const {
    PixelIndex index{0, 0};
    ToPixelIndex(state->Grid, Vec3{x, y, 0}, index);
    return index;
  }
  RunState* state = nullptr;
};

TEST_F(PixelGrid, ColumnsAndRowsAtTheFourBorders) {
  const Real p = 0.5L;
  const Real inX = 11;  // column 3
  const Real inY = 19;  // row 3
  const Real inf = std::numeric_limits<Real>::infinity();
  const Real nan = std::numeric_limits<Real>::quiet_NaN();
  const struct {
    const char* what;
    Real x, y;
    int32_t column, row;
  } cases[] = {
      {"half a pixel left of MinX", 10 - 0.5L * p, inY, 1, 3},
      {"one and a half pixels left", 10 - 1.5L * p, inY, OutsideIndex, 3},
      {"exactly one pixel left", 10 - p, inY, OutsideIndex, 3},
      {"at MinX", 10, inY, 1, 3},
      {"last column", 10 + (8 - 0.5L) * p, inY, 8, 3},
      {"at the right edge", 10 + 8 * p, inY, OutsideIndex, 3},
      {"half a pixel beyond the right edge", 10 + (8 + 0.5L) * p, inY, OutsideIndex, 3},
      {"half a pixel above MaxY", inX, 20 + 0.5L * p, 3, 1},
      {"one and a half pixels above", inX, 20 + 1.5L * p, 3, OutsideIndex},
      {"at MaxY", inX, 20, 3, 1},
      {"last row", inX, 20 - (6 - 0.5L) * p, 3, 6},
      {"half a pixel below the bottom edge", inX, 20 - (6 + 0.5L) * p, 3, OutsideIndex},
      {"outside in one direction only", 5, 18.9L, OutsideIndex, 3},
      {"too large for an integer", 1e30L, -1e30L, OutsideIndex, OutsideIndex},
      {"too small for an integer", -1e30L, 1e30L, OutsideIndex, OutsideIndex},
      {"infinite", inf, -inf, OutsideIndex, OutsideIndex},
      {"not a number", nan, nan, OutsideIndex, OutsideIndex},
      {"NoHit", NoHit, NoHit, OutsideIndex, OutsideIndex},
  };
  for (const auto& c : cases) {
    const PixelIndex index = Index(c.x, c.y);
    EXPECT_EQ(index.x, c.column) << c.what;
    EXPECT_EQ(index.y, c.row) << c.what;
  }
}

FootprintOutline Closed(std::initializer_list<std::pair<Real, Real>> points) {
  FootprintOutline outline{};
  int32_t k = 0;
  for (const auto& p : points) outline.Point[++k] = Vec3{p.first, p.second, 0};
  outline.Point[k + 1] = outline.Point[1];
  outline.Count = k + 1;
  return outline;
}

TEST(PointInPolygon, UnitSquareInsideOutsideAndOutline) {
  const FootprintOutline square = Closed({{0, 0}, {1, 0}, {1, 1}, {0, 1}});
  const struct {
    const char* what;
    Real X, Y;
    bool inside;
  } cases[] = {
      {"centre", 0.5L, 0.5L, true},
      {"right of the square", 1.5L, 0.5L, false},
      {"left of the square", -0.5L, 0.5L, false},
      {"above the square", 0.5L, 1.5L, false},
      {"vertex (point 1)", 0, 0, false},
      {"vertex", 1, 1, false},
      {"within 1e-6 of a vertex", 1 - 5e-7L, 1 - 5e-7L, false},
      {"on a horizontal edge", 0.5L, 0, false},
      {"on the top edge", 0.5L, 1, false},
      {"1e-7 above the bottom edge", 0.5L, 1e-7L, false},
      {"2e-6 above the bottom edge", 0.5L, 2e-6L, true},
      {"on a vertical edge", 1, 0.5L, false},
      {"on the left edge", 0, 0.5L, false},
      {"5e-10 inside the right edge", 1 - 5e-10L, 0.5L, false},
      {"2e-9 inside the right edge", 1 - 2e-9L, 0.5L, true},
  };
  for (const auto& c : cases) EXPECT_EQ(PointInPolygon(c.X, c.Y, square), c.inside) << c.what;
}

TEST(PointInPolygon, EvenOddRule) {
  // A five-pointed star drawn in one stroke: its centre is crossed twice
  // and counts as outside; its tips are inside.
  const Real r = 10;
  FootprintOutline star{};
  for (int k = 0; k < 5; ++k) {
    const Real angle = HalfPi + k * (4 * Pi / 5);  // 144 degrees a step
    star.Point[k + 1] = Vec3{r * std::cos(angle), r * std::sin(angle), 0};
  }
  star.Point[6] = star.Point[1];
  star.Count = 6;
  EXPECT_FALSE(PointInPolygon(0, 0, star));
  EXPECT_TRUE(PointInPolygon(0, 8, star));
  EXPECT_FALSE(PointInPolygon(0, 11, star));
  // A concave outline: the notch of a U is outside.
  const FootprintOutline u = Closed({{0, 0}, {3, 0}, {3, 3}, {2, 3}, {2, 1}, {1, 1}, {1, 3}, {0, 3}});
  EXPECT_TRUE(PointInPolygon(0.5L, 2, u));
  EXPECT_FALSE(PointInPolygon(1.5L, 2, u));
  EXPECT_TRUE(PointInPolygon(2.5L, 2, u));
  EXPECT_TRUE(PointInPolygon(1.5L, 0.5L, u));
}

}  // namespace

}  // namespace surfproj
