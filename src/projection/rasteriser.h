// Paints one source pixel: its outline on SourceQuad, projected to the
// drawing, fills the output pixels whose centres lie strictly inside it.
#pragma once

#include <cstdint>

#include "base/types.h"
#include "formats/raster.h"
#include "projection/records.h"

namespace surfproj {

// 4 points per unit of Accuracy, plus the closing copy of point 1.
constexpr int32_t MaxOutlinePoints = 4 * MaxAccuracy + 1;

// The tolerances of PointInPolygon, which the span painter relies on too: a
// vertex within VertexTolerance of the centre on both axes, a crossing within
// EdgeTolerance of it, a horizontal edge within HorizontalTolerance of its row.
constexpr Real PolygonVertexTolerance = 1e-6L;
constexpr Real PolygonEdgeTolerance = 1e-9L;
constexpr Real PolygonHorizontalTolerance = 1e-6L;

// The working polygon of one footprint: points 1..Count, Point[0] unused.
// After projection the points are drawing coordinates (z unused).
struct FootprintOutline {
  Vec3 Point[MaxOutlinePoints + 1];
  int32_t Count;  // 1..MaxOutlinePoints
};

// Paints source pixel (Column, Row), both from 1 at the top left of the
// source image, with the colour (R, G, B). The outline has 4 x Accuracy
// points (Accuracy held to 1..50), walked along the top, right, bottom and
// left sides from the pixel's top-left corner and projected with
// ProjectPoint; every output pixel of their index range whose centre lies
// inside (PointInPolygon) takes the colour: TraceFootprint, then
// PaintFootprint, the painter chosen for the build (projection/forms.h). Writes stay within
// columns 1..OutputWidth and rows 1..OutputHeight of the raster, and within its 5000 x 5000 pixels. Reads the
// scene, the sampling and the grid; counts misses in the tally.
void PaintSourcePixel(const RunGeometry& scene, const SourceSampling& sampling, const OutputGrid& grid,
                      MissTally& misses, Raster& raster, int32_t Column, int32_t Row, uint8_t R, uint8_t G,
                      uint8_t B);

// The steps of PaintSourcePixel one by one.

// The 4 x Accuracy points of the outline of source pixel (Column, Row) on
// SourceQuad, not yet projected: top, right, bottom and left sides from the
// pixel's top-left corner. Count = 4 x Accuracy (no closing copy).
void WalkSourceOutline(const ImageQuad& SourceQuad, const SourceSampling& sampling, int32_t Column,
                       int32_t Row, FootprintOutline& O);

// The projected outline of source pixel (Column, Row): WalkSourceOutline,
// each point carried to the drawing by ProjectPoint (misses are counted
// there), and the closing copy of point 1. Count = 4 x Accuracy + 1.
void TraceFootprint(const RunGeometry& scene, const SourceSampling& sampling, MissTally& misses,
                    int32_t Column, int32_t Row, FootprintOutline& O);

// The range of output pixels that a projected outline is tested on.
struct PixelBox {
  int32_t MinCol;
  int32_t MaxCol;
  int32_t MinRow;
  int32_t MaxRow;
};

// The pixel indices of outline points 1..Count - 1 (ToPixelIndex), their
// smallest and largest column and row (-999 taking part), the minima raised
// to 1 and the maxima held to the raster's side. Empty when MinCol > MaxCol
// or MinRow > MaxRow.
PixelBox FootprintPixelBox(const OutputGrid& grid, const FootprintOutline& O);

// The literal painting of a projected outline: every pixel (x, y) of box, x
// outer, y inner, whose centre Xc = (x * TargetPixelSize + MinX) -
// HalfTargetPixel, Yc = (MaxY - y * TargetPixelSize) + HalfTargetPixel lies
// inside it (PointInPolygon) takes the colour.
void PaintPixelBoxLiteral(const OutputGrid& grid, Raster& raster, const FootprintOutline& O, PixelBox box,
                          Pixel colour);

// PaintPixelBoxLiteral over FootprintPixelBox: the reference painter.
void PaintFootprintLiteral(const OutputGrid& grid, Raster& raster, const FootprintOutline& O, uint8_t R,
                           uint8_t G, uint8_t B);

// The span painter (footprint_spans.cpp): the same raster as
// PaintFootprintLiteral, row by row, testing only the pixels near the
// outline's crossings and vertices one by one and filling the rest as spans.
void PaintFootprintSpans(const OutputGrid& grid, Raster& raster, const FootprintOutline& O, uint8_t R,
                         uint8_t G, uint8_t B);

// The span painter in two steps, so that one footprint can be painted band
// by band of rows (the parallel imaging of the run): the plan of its rows,
// then the rows firstRow..lastRow of it. Painting every band of a partition
// of the rows gives the raster of PaintFootprintSpans.
struct FootprintRows {
  PixelBox Box;  // FootprintPixelBox
  bool Literal;  // the box is painted pixel by pixel: out of the span painter's range
  bool ByRows;   // each row takes only the points listed for it; else every point
  Real LowY;     // the outline's lowest and highest y
  Real HighY;
  // The points that may matter to some row of the box (as a vertex, or with
  // the point before it as an edge), by their first row.
  int32_t Points;
  int32_t Point[MaxOutlinePoints];
  int32_t FirstRow[MaxOutlinePoints];
  int32_t LastRow[MaxOutlinePoints];
};

void PlanFootprintSpans(const OutputGrid& grid, const FootprintOutline& O, FootprintRows& plan);

void PaintFootprintSpanRows(const OutputGrid& grid, Raster& raster, const FootprintOutline& O,
                            const FootprintRows& plan, Pixel colour, int32_t firstRow, int32_t lastRow);

// The output pixel that holds (P.x, P.y): column trunc((P.x - MinX) /
// TargetPixelSize) + 1 and row trunc((MaxY - P.y) / TargetPixelSize) + 1, each
// -999 when outside 1..OutputWidth or 1..OutputHeight (also when not a
// number). Ranges are checked before any conversion to an integer.
void ToPixelIndex(const OutputGrid& grid, Vec3 P, PixelIndex& Index);

// True when (X, Y) lies strictly inside the closed polygon of points
// 1..Count of Outline (the last repeating the first), by the even-odd rule;
// false outside, on a vertex (within 1e-6), on an edge (crossing within 1e-9)
// or on a horizontal edge through it (within 1e-6).
bool PointInPolygon(Real X, Real Y, const FootprintOutline& Outline);

}  // namespace surfproj
