#include "projection/rasteriser.h"

#include <algorithm>
#include <cmath>

#include "geometry/vector.h"
#include "projection/forms.h"
#include "projection/ray_caster.h"

namespace surfproj {

namespace {

constexpr int32_t BoxStartMinimum = 300000;
constexpr int32_t BoxStartMaximum = -300000;

// trunc(v) + 1 when that lies in 1..count, else OutsideIndex.
int32_t GridIndex(Real v, int32_t count) {
  const Real index = std::trunc(v) + 1;
  if (!(index >= 1 && index <= count)) return OutsideIndex;
  return static_cast<int32_t>(index);
}

}  // namespace

void ToPixelIndex(const OutputGrid& grid, Vec3 P, PixelIndex& Index) {
  const Real vx = (P.x - grid.DrawingExtent.MinX) / grid.TargetPixelSize;
  Index.x = GridIndex(vx, grid.OutputWidth);
  const Real vy = (grid.DrawingExtent.MaxY - P.y) / grid.TargetPixelSize;
  Index.y = GridIndex(vy, grid.OutputHeight);
}

bool PointInPolygon(Real X, Real Y, const FootprintOutline& Outline) {
  int32_t count = 0;
  Real xp = Outline.Point[1].x - X;
  Real yp = Outline.Point[1].y - Y;
  for (int32_t k = 1; k <= Outline.Count; ++k) {
    const Real xk = Outline.Point[k].x - X;
    const Real yk = Outline.Point[k].y - Y;
    if (std::fabs(xk) < PolygonVertexTolerance && std::fabs(yk) < PolygonVertexTolerance) return false;
    if ((yk > 0) != (yp > 0)) {
      // One end strictly above the horizontal through the point, the other
      // on or below it: xc is where the edge crosses it.
      const Real xc = ((xp - xk) * yp) / (yk - yp) + xp;
      if (std::fabs(xc) < PolygonEdgeTolerance) return false;
      if (xc > 0) count = count + 1;
    } else if (std::fabs(yp) < PolygonHorizontalTolerance && std::fabs(yk) < PolygonHorizontalTolerance &&
               xp * xk < 0) {
      return false;  // a horizontal edge through the point
    }
    xp = xk;
    yp = yk;
  }
  return count % 2 == 1;
}

void WalkSourceOutline(const ImageQuad& SourceQuad, const SourceSampling& sampling, int32_t Column,
                       int32_t Row, FootprintOutline& O) {
  // The run holds Accuracy to 1..50; holding it here as well keeps the
  // outline inside its fixed storage whatever the caller set.
  const int32_t a = std::min(std::max(sampling.Accuracy, MinAccuracy), MaxAccuracy);
  const Real s = sampling.SourcePixelSize;
  const Real step = sampling.SubStep;
  const ImageQuad& quad = SourceQuad;

  const Real X0 = (static_cast<Real>(Column) - 1) * s;
  const Real Y0 = (static_cast<Real>(Row) - 1) * s;

  // Reference points on the source rectangle.
  Vec3 E1{0, 0, 0};  // on the top edge
  Vec3 E2{0, 0, 0};  // on the bottom edge
  Vec3 C{0, 0, 0};   // the pixel's top-left corner
  Vec3 D{0, 0, 0};   // on the right edge, level with the pixel's top
  PointAlongSegment(quad.P1, quad.P2, E1, X0);
  PointAlongSegment(quad.P4, quad.P3, E2, X0);
  PointAlongSegment(E1, E2, C, Y0);
  PointAlongSegment(quad.P2, quad.P3, D, Y0);

  // Each side walks from its starting corner toward a point that gives only
  // the direction; the distance t restarts at 0 on each side.
  Vec3* p = O.Point;
  p[1] = C;
  Real t = 0;
  for (int32_t k = 2; k <= a + 1; ++k) {  // top edge, left to right
    t = t + step;
    PointAlongSegment(C, D, p[k], t);
  }
  const Vec3 Q1 = p[a + 1];  // top-right corner
  Vec3 D2{0, 0, 0};          // on the bottom edge, one pixel right of E2
  PointAlongSegment(E2, quad.P3, D2, s);
  t = 0;
  for (int32_t k = a + 2; k <= 2 * a + 1; ++k) {  // right edge, downward
    t = t + step;
    PointAlongSegment(Q1, D2, p[k], t);
  }
  const Vec3 Q2 = p[2 * a + 1];  // bottom-right corner
  Vec3 D3{0, 0, 0};              // on the left edge, level with the pixel's bottom
  PointAlongSegment(quad.P1, quad.P4, D3, Y0 + s);
  t = 0;
  for (int32_t k = 2 * a + 2; k <= 3 * a + 1; ++k) {  // bottom edge, right to left
    t = t + step;
    PointAlongSegment(Q2, D3, p[k], t);
  }
  const Vec3 Q3 = p[3 * a + 1];  // bottom-left corner
  t = 0;
  for (int32_t k = 3 * a + 2; k <= 4 * a; ++k) {  // left edge, upward; its last step would be C
    t = t + step;
    PointAlongSegment(Q3, E1, p[k], t);
  }

  O.Count = 4 * a;
}

void TraceFootprint(const RunGeometry& scene, const SourceSampling& sampling, MissTally& misses,
                    int32_t Column, int32_t Row, FootprintOutline& O) {
  WalkSourceOutline(scene.SourceQuad, sampling, Column, Row, O);
  const int32_t last = O.Count;
  Vec3* p = O.Point;
  for (int32_t k = 1; k <= last; ++k) ProjectPoint(scene, misses, p[k], p[k]);
  p[last + 1] = p[1];
  O.Count = last + 1;
}

PixelBox FootprintPixelBox(const OutputGrid& grid, const FootprintOutline& O) {
  // The range of output pixels the projected points fall into; -999 takes
  // part like any other index, so a point outside only lowers a minimum.
  const int32_t last = O.Count - 1;
  PixelBox box{BoxStartMinimum, BoxStartMaximum, BoxStartMinimum, BoxStartMaximum};
  for (int32_t k = 1; k <= last; ++k) {
    PixelIndex I{0, 0};
    ToPixelIndex(grid, O.Point[k], I);
    box.MinCol = std::min(box.MinCol, I.x);
    box.MaxCol = std::max(box.MaxCol, I.x);
    box.MinRow = std::min(box.MinRow, I.y);
    box.MaxRow = std::max(box.MaxRow, I.y);
  }
  box.MinCol = std::max(box.MinCol, 1);
  box.MinRow = std::max(box.MinRow, 1);
  // The maxima are at most OutputWidth and OutputHeight; the raster's side
  // bounds them as well.
  box.MaxCol = std::min(box.MaxCol, RasterSide);
  box.MaxRow = std::min(box.MaxRow, RasterSide);
  return box;
}

void PaintPixelBoxLiteral(const OutputGrid& grid, Raster& raster, const FootprintOutline& O, PixelBox box,
                          Pixel colour) {
  const Real size = grid.TargetPixelSize;
  const Real minX = grid.DrawingExtent.MinX;
  const Real maxY = grid.DrawingExtent.MaxY;
  const Real half = grid.HalfTargetPixel;
  for (int32_t x = box.MinCol; x <= box.MaxCol; ++x) {
    for (int32_t y = box.MinRow; y <= box.MaxRow; ++y) {
      // The centre formulas are kept as written (no common factor taken
      // out): their terms and order decide the last bits of the centre.
      const Real Xc = (x * size + minX) - half;
      const Real Yc = (maxY - y * size) + half;
      if (PointInPolygon(Xc, Yc, O)) RasterAt(raster, x, y) = colour;
    }
  }
}

void PaintFootprintLiteral(const OutputGrid& grid, Raster& raster, const FootprintOutline& O, uint8_t R,
                           uint8_t G, uint8_t B) {
  PaintPixelBoxLiteral(grid, raster, O, FootprintPixelBox(grid, O), Pixel{R, G, B});
}

void PaintSourcePixel(const RunGeometry& scene, const SourceSampling& sampling, const OutputGrid& grid,
                      MissTally& misses, Raster& raster, int32_t Column, int32_t Row, uint8_t R, uint8_t G,
                      uint8_t B) {
  FootprintOutline O;
  TraceFootprint(scene, sampling, misses, Column, Row, O);
  PaintFootprint(grid, raster, O, R, G, B);
}

}  // namespace surfproj
