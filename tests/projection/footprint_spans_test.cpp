// The row-span painter against the literal per-pixel test: the same raster,
// pixel for pixel, on random and hand-placed outlines, on the tolerance
// cases of PointInPolygon, on the huge boxes of missed points, and on whole
// paintings of the bench scenes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "base/types.h"
#include "projection/forms.h"
#include "projection/projection_state.h"
#include "projection/rasteriser.h"
#include "projection/search_agreement.h"
#include "scene_support/scene_command.h"
#include "scene_support/scene_folder.h"
#include "support/scratch_folder.h"

namespace surfproj {

namespace {

struct Point2 {
  Real x, y;
};

// The closed outline of the points (the last a copy of the first).
FootprintOutline Outline(const std::vector<Point2>& points) {
  FootprintOutline O;
  int32_t n = 0;
  for (const Point2& p : points) {
    if (n + 1 >= MaxOutlinePoints) break;
    O.Point[++n] = Vec3{p.x, p.y, 0};
  }
  O.Point[n + 1] = O.Point[1];
  O.Count = n + 1;
  return O;
}

Pixel Background(int32_t x, int32_t y) {
  return Pixel{static_cast<uint8_t>(x * 7 + y), static_cast<uint8_t>(y * 3),
               static_cast<uint8_t>(x + 2 * y + 1)};
}

Pixel Paint(int32_t k) {
  return Pixel{static_cast<uint8_t>(200 + k % 50), static_cast<uint8_t>(k * 13),
               static_cast<uint8_t>(k * 29 + 7)};
}

bool SamePixel(Pixel a, Pixel b) { return a.R == b.R && a.G == b.G && a.B == b.B; }

class SpanPainter : public ::testing::Test {
 protected:
  void SetUp() override { state = &FreshRunState(); }

  void UseGrid(Real minX, Real maxY, Real size, int32_t width, int32_t height) {
    SetOutputGrid(*state, minX, maxY, size, width, height);
  }

  // The output and one column and row beyond it.
  int32_t Columns() const { return std::min(state->Grid.OutputWidth + 1, RasterSide); }
  int32_t Rows() const { return std::min(state->Grid.OutputHeight + 1, RasterSide); }

  void FillBackground() {
    for (int32_t x = 1; x <= Columns(); ++x) {
      for (int32_t y = 1; y <= Rows(); ++y) RasterAt(state->Raster, x, y) = Background(x, y);
    }
  }

  std::vector<Pixel> Snapshot() const {
    std::vector<Pixel> pixels;
    for (int32_t x = 1; x <= Columns(); ++x) {
      for (int32_t y = 1; y <= Rows(); ++y) pixels.push_back(RasterAt(state->Raster, x, y));
    }
    return pixels;
  }

  // Paints the outlines one after another with each painter on the same
  // background and compares the rasters; painted counts the pixels that
  // changed, so that a case can show that it paints.
  ::testing::AssertionResult SameRaster(const std::vector<FootprintOutline>& outlines,
                                        int32_t* painted = nullptr) {
    FillBackground();
    for (size_t k = 0; k < outlines.size(); ++k) {
      const Pixel c = Paint(static_cast<int32_t>(k));
      PaintFootprintLiteral(state->Grid, state->Raster, outlines[k], c.R, c.G, c.B);
    }
    const std::vector<Pixel> literal = Snapshot();
    FillBackground();
    const std::vector<Pixel> background = Snapshot();
    for (size_t k = 0; k < outlines.size(); ++k) {
      const Pixel c = Paint(static_cast<int32_t>(k));
      PaintFootprint(state->Grid, state->Raster, outlines[k], c.R, c.G, c.B);
    }
    const std::vector<Pixel> fast = Snapshot();
    int32_t changed = 0;
    for (size_t i = 0; i < literal.size(); ++i) {
      if (!SamePixel(literal[i], background[i])) ++changed;
      if (!SamePixel(literal[i], fast[i])) {
        const int32_t x = static_cast<int32_t>(i) / Rows() + 1;
        const int32_t y = static_cast<int32_t>(i) % Rows() + 1;
        return ::testing::AssertionFailure()
               << "pixel (" << x << ", " << y << ") centre ("
               << BitsText((x * state->Grid.TargetPixelSize + state->Grid.DrawingExtent.MinX) -
                           state->Grid.HalfTargetPixel)
               << ", "
               << BitsText((state->Grid.DrawingExtent.MaxY - y * state->Grid.TargetPixelSize) +
                           state->Grid.HalfTargetPixel)
               << "): literal " << int(literal[i].R) << "," << int(literal[i].G) << "," << int(literal[i].B)
               << ", spans " << int(fast[i].R) << "," << int(fast[i].G) << "," << int(fast[i].B);
      }
    }
    if (painted != nullptr) *painted = changed;
    return ::testing::AssertionSuccess();
  }

  Real CentreX(int32_t x) const {
    return (x * state->Grid.TargetPixelSize + state->Grid.DrawingExtent.MinX) - state->Grid.HalfTargetPixel;
  }
  Real CentreY(int32_t y) const {
    return (state->Grid.DrawingExtent.MaxY - y * state->Grid.TargetPixelSize) + state->Grid.HalfTargetPixel;
  }

  RunState* state = nullptr;
};

TEST_F(SpanPainter, PaintsRandomOutlinesLikeTheLiteralTest) {
  const struct {
    const char* what;
    Real minX, maxY, size;
    int32_t width, height;
  } grids[] = {
      {"pixels of 0.5, exact centres", 0, 30, 0.5L, 60, 50},
      {"pixels of 0.37", -3.3L, 7.1L, 0.37L, 57, 43},
      {"small pixels far from the origin", 1e6L, 2e6L + 0.05L, 1e-3L, 64, 48},
      {"pixels of 1e-4 near 1e-3", 1e-3L, 6e-3L, 1e-4L, 40, 40},
  };
  for (const auto& g : grids) {
    UseGrid(g.minX, g.maxY, g.size, g.width, g.height);
    const Real w = g.width * g.size;
    const Real h = g.height * g.size;
    TestRandom r(17);
    for (const int32_t n : {4, 5, 8, 13, 40, 200}) {
      std::vector<FootprintOutline> outlines;
      for (int k = 0; k < 12; ++k) {
        std::vector<Point2> points;
        // Some outlines reach beyond the output on every side.
        const Real reach = k % 3 == 0 ? 0.3L : 0;
        const Point2 middle{g.minX + r.In(0, w), g.maxY - r.In(0, h)};
        const Real radius = r.In(0.05L, 0.6L) * w;
        for (int32_t i = 0; i < n; ++i) {
          if (k % 2 == 0) {
            points.push_back(
                Point2{g.minX + r.In(-reach, 1 + reach) * w, g.maxY - r.In(-reach, 1 + reach) * h});
          } else {
            // A star around a point: convex and concave corners.
            const Real angle = 2 * Pi * i / n;
            const Real rr = radius * (i % 2 == 0 ? 1 : r.In(0.2L, 0.9L));
            points.push_back(Point2{middle.x + rr * std::cos(angle), middle.y + rr * std::sin(angle)});
          }
        }
        outlines.push_back(Outline(points));
      }
      int32_t painted = 0;
      EXPECT_TRUE(SameRaster(outlines, &painted)) << g.what << ", " << n << " points";
      EXPECT_GT(painted, 0) << g.what << ", " << n << " points";
    }
  }
}

TEST_F(SpanPainter, DecidesCentresOnAndNearTheOutlineLikeTheLiteralTest) {
  // Pixels of 0.5 from (0, 20): centres at exact binary fractions, so that
  // outline points can be put on them, or any distance off them.
  UseGrid(0, 20, 0.5L, 40, 40);
  const Real offsets[] = {0,        1e-10L, -1e-10L,  0.5e-9L,   -0.5e-9L, 0.99e-9L, -0.99e-9L,
                          1e-9L,    -1e-9L, 1.01e-9L, -1.01e-9L, 2e-9L,    0.5e-6L,  -0.5e-6L,
                          0.99e-6L, 1e-6L,  -1e-6L,   1.01e-6L,  -1.5e-6L, 2e-6L,    3e-6L};
  int32_t totalPainted = 0;
  for (const Real d : offsets) {
    std::vector<FootprintOutline> outlines;
    const Real x0 = CentreX(5);
    const Real x1 = CentreX(15);
    const Real y0 = CentreY(5);
    const Real y1 = CentreY(14);
    // Rectangles with corners on centres (shifted by d): horizontal edges
    // along rows of centres, vertical edges through columns of them.
    outlines.push_back(Outline({{x0 + d, y0}, {x1 + d, y0}, {x1 + d, y1 + d}, {x0, y1 + d}}));
    outlines.push_back(Outline({{x0, y0 - d}, {x0, y1}, {x1 - d, y1}, {x1 - d, y0 - d}}));
    // Diagonals through centres: the crossing lies d from them.
    const Real cx = CentreX(20);
    const Real cy = CentreY(20);
    outlines.push_back(Outline({{cx + d - 5, cy - 5}, {cx + d + 5, cy + 5}, {cx + d + 5, cy - 5}}));
    outlines.push_back(Outline({{cx - 4, cy + 4 + d}, {cx + 4, cy - 4 + d}, {cx - 4, cy - 4 + d}}));
    // A fan of thin triangles meeting at a centre (a vertex shared by all).
    const Real fx = CentreX(30) + d;
    const Real fy = CentreY(30) - d;
    for (int k = 0; k < 8; ++k) {
      const Real a0 = Pi / 4 * k;
      const Real a1 = Pi / 4 * (k + 1);
      outlines.push_back(Outline({{fx, fy},
                                  {fx + 4 * std::cos(a0), fy + 4 * std::sin(a0)},
                                  {fx + 4 * std::cos(a1), fy + 4 * std::sin(a1)}}));
    }
    // Neighbouring squares sharing edges that run along centres.
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) {
        const Real ax = CentreX(2 + 4 * i) + d;
        const Real bx = CentreX(6 + 4 * i) + d;
        const Real ay = CentreY(22 + 4 * j);
        const Real by = CentreY(26 + 4 * j) + d;
        outlines.push_back(Outline({{ax, ay}, {bx, ay}, {bx, by}, {ax, by}}));
      }
    }
    // Many points along one edge, as Accuracy 50 puts them, on a row of
    // centres: horizontal sub-edges through centres.
    std::vector<Point2> dense;
    for (int k = 0; k <= 50; ++k)
      dense.push_back({CentreX(3) + k * (CentreX(37) - CentreX(3)) / 50, CentreY(36) + d});
    dense.push_back({CentreX(37), CentreY(39)});
    dense.push_back({CentreX(3), CentreY(39) + d});
    outlines.push_back(Outline(dense));
    int32_t painted = 0;
    EXPECT_TRUE(SameRaster(outlines, &painted)) << "offset " << BitsText(d);
    totalPainted += painted;
  }
  EXPECT_GT(totalPainted, 1000);
}

TEST_F(SpanPainter, LeavesCentresNextToAVertexOfAStraightSideUnpainted) {
  // A centre just inside a straight side, beside a vertex that splits it:
  // the crossing lies far from the centre, so the count says inside, but a
  // vertex within 1e-6 on both axes says outline.
  UseGrid(0, 20, 0.5L, 40, 40);
  std::vector<FootprintOutline> outlines;
  int k = 0;
  for (const Real h : {0.5e-6L, 0.9e-6L, 0.95e-6L, 0.99e-6L, 1.01e-6L, 1.5e-6L, 2.1e-6L}) {
    for (const Real v : {0.0L, 0.5e-6L, -0.5e-6L, 0.99e-6L, -1.01e-6L}) {
      const Real cx = CentreX(4 + 3 * (k % 10));
      const Real cy = CentreY(4 + 4 * (k / 10));
      ++k;
      // Left side through cx - h, split at cy + v; and a right side through
      // cx + h split likewise, in the next polygon.
      outlines.push_back(Outline(
          {{cx - h, cy - 1}, {cx + 1, cy - 1}, {cx + 1, cy + 1}, {cx - h, cy + 1}, {cx - h, cy + v}}));
      outlines.push_back(Outline({{cx + h, cy + v},
                                  {cx + h, cy + 1},
                                  {cx - 0.6L, cy + 1},
                                  {cx - 0.6L, cy - 0.6L},
                                  {cx + h, cy - 0.6L}}));
    }
  }
  for (const FootprintOutline& O : outlines) EXPECT_TRUE(SameRaster({O}));
}

TEST_F(SpanPainter, PaintsTheHugeBoxesOfMissedPointsLikeTheLiteralTest) {
  // An output grid that reaches down to the point (NoHit, NoHit), as when
  // some samples of the sizing missed: outlines with missed points span boxes
  // from there to the footprint.
  UseGrid(-1100, 60, 3.7L, 310, 310);
  TestRandom r(23);
  std::vector<FootprintOutline> outlines;
  for (int k = 0; k < 16; ++k) {
    std::vector<Point2> points;
    const Point2 corner{r.In(-60, 40), r.In(-40, 50)};
    const int32_t n = 4 * (1 + k % 4);
    for (int32_t i = 0; i < n; ++i) {
      const bool missed = (i + k) % 5 == 0 || (k % 4 == 3 && i > n / 2);
      if (missed) {
        points.push_back({NoHit, NoHit});
      } else {
        points.push_back({corner.x + r.In(0, 8), corner.y + r.In(0, 8)});
      }
    }
    outlines.push_back(Outline(points));
  }
  // Every point missed: one point, nothing painted.
  outlines.push_back(Outline({{NoHit, NoHit}, {NoHit, NoHit}, {NoHit, NoHit}, {NoHit, NoHit}}));
  int32_t painted = 0;
  EXPECT_TRUE(SameRaster(outlines, &painted));
  EXPECT_GT(painted, 500);
}

TEST_F(SpanPainter, FallsBackToTheLiteralTestOutsideItsRange) {
  const Real inf = std::numeric_limits<Real>::infinity();
  const Real nan = std::numeric_limits<Real>::quiet_NaN();
  const struct {
    const char* what;
    Real size;
    std::vector<Point2> points;
  } cases[] = {
      {"a point beyond 1e300", 0.5L, {{1, 1}, {9, 1}, {9, 9}, {1e301L, 5}}},
      {"a point not finite", 0.5L, {{1, 1}, {9, 1}, {9, 9}, {inf, 5}}},
      {"a point not a number", 0.5L, {{1, 1}, {9, 1}, {nan, 9}, {1, 9}}},
      {"a negative pixel size", -0.5L, {{-1, -1}, {-9, -1}, {-9, -9}, {-1, -9}}},
  };
  for (const auto& c : cases) {
    UseGrid(0, 10, c.size, 20, 20);
    EXPECT_TRUE(SameRaster({Outline(c.points)})) << c.what;
  }
}

// Whole paintings of the bench scenes, small: every source pixel traced and
// painted by each painter, later pixels over earlier ones.
TEST(SpanPainterOnScenes, PaintsEveryBenchSceneLikeTheLiteralTest) {
  const ScratchFolder folder;
  const std::string& work = folder.Path();
  const struct {
    const char* name;
    long accuracy;
  } scenes[] = {{"vault", 3},  {"sphere", 2}, {"wavy", 3},  {"misses", 2},
                {"plane2", 1}, {"dome", 50},  {"corner", 4}};
  for (const auto& scene : scenes) {
    RunState& s = FreshRunState();
    const std::string dir = work + "/" + scene.name;
    ASSERT_TRUE(GenerateScene(SURFPROJ_SCENEGEN, scene.name, dir, 800, scene.accuracy == 50 ? 6 : 14,
                              scene.accuracy, 160))
        << scene.name;
    LoadSceneFolder(s, dir);
    std::vector<FootprintOutline> outlines;
    for (int32_t row = 1; row <= s.Source.SourceHeight; ++row) {
      for (int32_t column = 1; column <= s.Source.SourceWidth; ++column) {
        outlines.emplace_back();
        TraceFootprint(s.Geometry, s.Sampling, s.Misses, column, row, outlines.back());
      }
    }
    const int32_t width = s.Grid.OutputWidth;
    const int32_t height = s.Grid.OutputHeight;
    auto paint = [&](bool literal) {
      for (int32_t x = 1; x <= width + 1; ++x) {
        for (int32_t y = 1; y <= height + 1; ++y) RasterAt(s.Raster, x, y) = Background(x, y);
      }
      for (size_t k = 0; k < outlines.size(); ++k) {
        const Pixel c = Paint(static_cast<int32_t>(k));
        if (literal) {
          PaintFootprintLiteral(s.Grid, s.Raster, outlines[k], c.R, c.G, c.B);
        } else {
          PaintFootprint(s.Grid, s.Raster, outlines[k], c.R, c.G, c.B);
        }
      }
      std::vector<Pixel> pixels;
      for (int32_t x = 1; x <= width + 1; ++x) {
        for (int32_t y = 1; y <= height + 1; ++y) pixels.push_back(RasterAt(s.Raster, x, y));
      }
      return pixels;
    };
    const std::vector<Pixel> literal = paint(true);
    const std::vector<Pixel> fast = paint(false);
    ASSERT_EQ(literal.size(), fast.size());
    size_t differing = 0;
    for (size_t i = 0; i < literal.size(); ++i) {
      if (!SamePixel(literal[i], fast[i])) ++differing;
    }
    EXPECT_EQ(differing, 0u) << scene.name;
  }
}

}  // namespace

}  // namespace surfproj
