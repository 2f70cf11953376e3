// The painter of the run: the raster of PaintFootprintLiteral, found row by
// row instead of pixel by pixel.
//
// PointInPolygon(Xc, Yc) takes every outline point relative to the centre,
// (xk, yk) = (O[k].x - Xc, O[k].y - Yc), and ends with false as soon as one
// of three conditions holds (a vertex at the centre, a crossing at the
// centre, a horizontal edge through it); otherwise it gives the parity of the
// crossings to the right. Every early end gives false, so the result is
// "no condition anywhere, and the count is odd". Along one row of the pixel
// box Yc is fixed and so is every yk (computed here exactly as there), and
// with them which edges cross the row, which points may be vertices and which
// edges may lie along the row. What is left depends on Xc alone:
//
// - A crossing edge (Px, Py) -> (Kx, Ky) meets the row at the exact
//   Xcross = Px + (Px - Kx) r, r = yp / (yk - yp); since yp and yk lie on
//   different sides of 0, -1 <= r <= 0, and Xcross lies between Px and Kx.
//   PointInPolygon computes xc = ((xp - xk) yp) / (yk - yp) + xp from xp =
//   fl(Px - Xc) and xk = fl(Kx - Xc). With u = 2^-64 each of its six
//   roundings is relative (the subtractions are exact in the subnormal
//   range; the product's underflow error, 2^-16446, divided by |yk - yp| >=
//   1e-4000, stays below 1e-900), and the convex weights 1 + r and -r keep
//   them small: |xc - (Xcross - Xc)| <= 6.1 u (|Px - Xc| + |Kx - Xc|) <=
//   6.1 u (|Px - Kx| + 2 |Xcross - Xc|). The crossing is computed here as
//   cross = Px + (Px - Kx) * (yp / (yk - yp)), within 4.1 u (|Px| + |Kx|) of
//   Xcross. So a centre farther than band = 1.000001e-9 + 64 u (|Px| + |Kx|)
//   + 1e-300 from cross (the thresholds cross -/+ band rounded once more)
//   gets |xc| > 1e-9 with the sign of Xcross - Xc: that edge is counted
//   exactly when Xc < cross - band. Centres within the band are tested with
//   PointInPolygon itself. (An edge with |yk - yp| < 1e-4000 has the whole
//   row tested that way.)
// - A point with |yk| < 1e-6 is a vertex of the centres with |fl(Kx - Xc)| <
//   1e-6; a centre farther than 2e-6 + 4 u |Kx| from Kx is not one.
// - A non-crossing edge with |yp|, |yk| < 1e-6 stops the test when xp * xk <
//   0, which needs Px - Xc and Kx - Xc of opposite signs (a rounded
//   difference keeps its sign), so only centres between Px and Kx.
//
// Pixel centres Xc = (x * TargetPixelSize + MinX) - HalfTargetPixel grow
// with x (every rounding is monotonic and the pixel size is positive), so
// each of these ranges of Xc is a run of columns, found by bisection on the
// very formula. Columns outside every run are filled by parity; those inside
// are decided by PointInPolygon. All magnitudes are held below 1e300, so
// nothing overflows; beyond that, or with a pixel size that is not positive,
// the pixel box is painted literally.
//
// Rows an edge reaches. Point k matters to a row only as a vertex (|yk| <
// 1e-6) and, with point k - 1, as a crossing (yk and yp of different signs,
// which for exact differences means Yc between the two y) or a horizontal
// edge (both within 1e-6). So point k matters only to the rows whose centre
// Yc lies within ItemMargin = 4e-6 of [min(y[k-1], y[k]), max(...)]. Row y
// has its centre at the row position (MaxY + Half - Yc) / Size = y, up to the
// roundings of CentreY and of the position itself: with K = (|MaxY| + |Half|
// + max |y| + 1) / Size <= 2^32 and y <= 5000 each stays below 10 u (K +
// 5000) < 2^-28 rows, and computing the positions in double adds less than
// 2^-19. The plan keeps, per point, the rows from ceil(a - 1/16) to
// floor(b + 1/16), a and b the computed positions of the widened range,
// and a row processes only the points whose rows hold it, each exactly as the
// loop over every point would. Beyond that K every row takes every point.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "projection/rasteriser.h"

namespace surfproj {

namespace {

// Just above PolygonEdgeTolerance (1e-9).
constexpr Real CrossingBand = 1.000001e-9L;
constexpr Real CrossingRelative = 0x1p-58L;  // 64 u
constexpr Real BandFloor = 1e-300L;
constexpr Real VertexBand = 2e-6L;
constexpr Real VertexRelative = 0x1p-62L;  // 4 u
constexpr Real SmallestRise = 1e-4000L;
constexpr Real Largest = 1e300L;
// A point's rows: its y range widened by this, and the row positions by
// RowSlack (see above); only while the positions are within RowReach of the
// origin in rows.
constexpr Real ItemMargin = 4e-6L;
constexpr Real RowSlack = 1.0L / 16;
constexpr Real RowReach = 0x1p32L;

bool Moderate(Real v) { return std::isfinite(v) && std::fabs(v) <= Largest; }

// A run of columns First..Last.
struct Columns {
  int32_t First;
  int32_t Last;
};

// The output grid of the run, with the centre formulas of the literal painter.
struct Grid {
  Real Size;
  Real MinX;
  Real MaxY;
  Real Half;
  Real CentreX(int32_t x) const { return (x * Size + MinX) - Half; }
  Real CentreY(int32_t y) const { return (MaxY - y * Size) + Half; }
};

// The smallest x in lo..hi whose centre is at least a; hi + 1 when none.
int32_t FirstFrom(const Grid& g, Real a, int32_t lo, int32_t hi) {
  int32_t l = lo;
  int32_t r = hi + 1;
  while (l < r) {
    const int32_t m = l + (r - l) / 2;
    if (g.CentreX(m) >= a) {
      r = m;
    } else {
      l = m + 1;
    }
  }
  return l;
}

// The largest x in lo..hi whose centre is at most b; lo - 1 when none.
int32_t LastUpTo(const Grid& g, Real b, int32_t lo, int32_t hi) {
  int32_t l = lo - 1;
  int32_t r = hi;
  while (l < r) {
    const int32_t m = l + (r - l + 1) / 2;
    if (g.CentreX(m) <= b) {
      l = m;
    } else {
      r = m - 1;
    }
  }
  return l;
}

bool FastPathHolds(const Grid& g, const FootprintOutline& O, const PixelBox& box) {
  if (O.Count < 1 || O.Count > MaxOutlinePoints) return false;
  if (!(g.Size > 0) || !Moderate(g.Size) || !Moderate(g.MinX) || !Moderate(g.MaxY) || !Moderate(g.Half)) {
    return false;
  }
  for (int32_t k = 1; k <= O.Count; ++k) {
    if (!Moderate(O.Point[k].x) || !Moderate(O.Point[k].y)) return false;
  }
  return Moderate(g.CentreX(box.MinCol)) && Moderate(g.CentreX(box.MaxCol)) &&
         Moderate(g.CentreY(box.MinRow)) && Moderate(g.CentreY(box.MaxRow));
}

// The columns of one row: the cut of every crossing (the columns left of it
// count it) and the runs of columns to decide one by one.
struct RowRuns {
  int32_t Cut[MaxOutlinePoints];
  int32_t Cuts;
  Columns Unsure[2 * MaxOutlinePoints];
  int32_t Spans;
  bool WholeRow;  // a crossing too steep to place: every column is decided one by one
};

// Adds to runs what point k (and the edge from k - 1 to it) gives the row
// whose centre is Yc.
inline void AddPointRuns(const Grid& g, const FootprintOutline& O, const PixelBox& box, Real Yc, int32_t k,
                         RowRuns& runs) {
  const Vec3* P = O.Point;
  const Real Kx = P[k].x;
  const Real yk = P[k].y - Yc;
  auto addRange = [&](Real a, Real b) {
    const int32_t first = FirstFrom(g, a, box.MinCol, box.MaxCol);
    const int32_t last = LastUpTo(g, b, box.MinCol, box.MaxCol);
    if (first <= last) runs.Unsure[runs.Spans++] = Columns{first, last};
  };
  if (std::fabs(yk) < PolygonVertexTolerance) {
    const Real band = VertexBand + VertexRelative * std::fabs(Kx);
    addRange(Kx - band, Kx + band);
  }
  // Pass 1 pairs point 1 with itself: no crossing, no edge.
  if (k == 1) return;
  const Real Px = P[k - 1].x;
  const Real yp = P[k - 1].y - Yc;
  if ((yk > 0) != (yp > 0)) {
    const Real rise = yk - yp;
    if (std::fabs(rise) < SmallestRise) {
      runs.WholeRow = true;
      return;
    }
    const Real cross = Px + (Px - Kx) * (yp / rise);
    const Real band = CrossingBand + CrossingRelative * (std::fabs(Px) + std::fabs(Kx)) + BandFloor;
    const int32_t first = FirstFrom(g, cross - band, box.MinCol, box.MaxCol);
    const int32_t last = LastUpTo(g, cross + band, box.MinCol, box.MaxCol);
    runs.Cut[runs.Cuts++] = first;
    if (first <= last) runs.Unsure[runs.Spans++] = Columns{first, last};
  } else if (std::fabs(yp) < PolygonHorizontalTolerance && std::fabs(yk) < PolygonHorizontalTolerance) {
    addRange(std::min(Px, Kx), std::max(Px, Kx));
  }
}

void ClearRuns(RowRuns& runs) {
  runs.Cuts = 0;
  runs.Spans = 0;
  runs.WholeRow = false;
}

// Sorts the cuts, sorts the runs by their first column and merges those that
// touch or overlap; gives the number of merged runs.
int32_t SortRuns(RowRuns& runs) {
  std::sort(runs.Cut, runs.Cut + runs.Cuts);
  Columns* unsure = runs.Unsure;
  std::sort(unsure, unsure + runs.Spans,
            [](const Columns& a, const Columns& b) { return a.First < b.First; });
  int32_t merged = 0;
  for (int32_t s = 0; s < runs.Spans; ++s) {
    if (merged > 0 && unsure[s].First <= unsure[merged - 1].Last + 1) {
      unsure[merged - 1].Last = std::max(unsure[merged - 1].Last, unsure[s].Last);
    } else {
      unsure[merged++] = unsure[s];
    }
  }
  return merged;
}

// The pixels of row y whose centres lie inside, for the row's sorted runs:
// runs decided one by one, and between them runs of fixed parity (the
// crossings whose cut lies to the right).
void PaintRow(const Grid& g, const FootprintOutline& O, const PixelBox& box, const RowRuns& runs,
              int32_t merged, int32_t y, Pixel colour, Raster& raster) {
  const Real Yc = g.CentreY(y);
  const int32_t cuts = runs.Cuts;
  int32_t x = box.MinCol;
  int32_t ci = 0;
  int32_t ui = 0;
  while (x <= box.MaxCol) {
    if (ui < merged && runs.Unsure[ui].First <= x) {
      const int32_t end = std::min(runs.Unsure[ui].Last, box.MaxCol);
      for (; x <= end; ++x) {
        if (PointInPolygon(g.CentreX(x), Yc, O)) RasterAt(raster, x, y) = colour;
      }
      ++ui;
      continue;
    }
    while (ci < cuts && runs.Cut[ci] <= x) ++ci;
    int32_t end = box.MaxCol;
    if (ui < merged) end = std::min(end, runs.Unsure[ui].First - 1);
    if (ci < cuts) end = std::min(end, runs.Cut[ci] - 1);
    if ((cuts - ci) % 2 == 1) {
      for (int32_t xx = x; xx <= end; ++xx) RasterAt(raster, xx, y) = colour;
    }
    x = end + 1;
  }
}

// Paints row y from its runs: every column tested when a crossing is too
// steep to place, else by PaintRow.
void FinishRow(const Grid& g, const FootprintOutline& O, const PixelBox& box, RowRuns& runs, int32_t y,
               Real Yc, Pixel colour, Raster& raster) {
  if (runs.WholeRow) {
    for (int32_t x = box.MinCol; x <= box.MaxCol; ++x) {
      if (PointInPolygon(g.CentreX(x), Yc, O)) RasterAt(raster, x, y) = colour;
    }
    return;
  }
  PaintRow(g, O, box, runs, SortRuns(runs), y, colour, raster);
}

Grid GridOf(const OutputGrid& grid) {
  return Grid{grid.TargetPixelSize, grid.DrawingExtent.MinX, grid.DrawingExtent.MaxY, grid.HalfTargetPixel};
}

// The rows of point k: the first and last row of the box whose centres may
// lie within ItemMargin of its y range; empty when first > last. The row
// positions are computed in double: with K <= 2^32 its roundings stay below
// 2^-19 rows, within RowSlack.
void PointRows(double origin, double inverse, const double* y, const PixelBox& box, int32_t k, int32_t& first,
               int32_t& last) {
  double low = y[k];
  double high = y[k];
  if (k > 1) {
    low = std::min(low, y[k - 1]);
    high = std::max(high, y[k - 1]);
  }
  const double margin = static_cast<double>(ItemMargin);
  const double slack = static_cast<double>(RowSlack);
  const double a = (origin - (high + margin)) * inverse - slack;
  const double b = (origin - (low - margin)) * inverse + slack;
  // ceil(a) and floor(b) held to the box: both are at least MinRow - 1 >= 0
  // when converted, so truncation is the floor.
  if (a <= box.MinRow) {
    first = box.MinRow;
  } else if (a > box.MaxRow) {
    first = box.MaxRow + 1;
  } else {
    first = static_cast<int32_t>(a);
    if (first < a) ++first;
  }
  if (b >= box.MaxRow) {
    last = box.MaxRow;
  } else if (b < box.MinRow) {
    last = box.MinRow - 1;
  } else {
    last = static_cast<int32_t>(b);
  }
}

}  // namespace

void PlanFootprintSpans(const OutputGrid& grid, const FootprintOutline& O, FootprintRows& plan) {
  plan.Box = FootprintPixelBox(grid, O);
  plan.Literal = false;
  plan.ByRows = false;
  plan.Points = 0;
  const PixelBox& box = plan.Box;
  if (box.MinCol > box.MaxCol || box.MinRow > box.MaxRow) return;
  const Grid g = GridOf(grid);
  if (!FastPathHolds(g, O, box)) {
    plan.Literal = true;
    return;
  }
  const int32_t n = O.Count;
  const Vec3* P = O.Point;
  Real lowY = P[1].y;
  Real highY = P[1].y;
  Real reach = std::fabs(P[1].y);
  for (int32_t k = 2; k <= n; ++k) {
    lowY = std::min(lowY, P[k].y);
    highY = std::max(highY, P[k].y);
    reach = std::max(reach, std::fabs(P[k].y));
  }
  plan.LowY = lowY;
  plan.HighY = highY;
  // All terms are below 1e300 and the size is positive, so K is a number.
  const Real rows = (std::fabs(g.MaxY) + std::fabs(g.Half) + reach + 1) / g.Size;
  if (!(rows <= RowReach)) return;
  plan.ByRows = true;
  const double inverse = static_cast<double>(1 / g.Size);
  const double origin = static_cast<double>(g.MaxY + g.Half);
  double y[MaxOutlinePoints + 1];
  for (int32_t k = 1; k <= n; ++k) y[k] = static_cast<double>(P[k].y);
  int32_t count = 0;
  for (int32_t k = 1; k <= n; ++k) {
    int32_t first = 0;
    int32_t last = 0;
    PointRows(origin, inverse, y, box, k, first, last);
    if (first > last) continue;
    plan.Point[count] = k;
    plan.FirstRow[count] = first;
    plan.LastRow[count] = last;
    ++count;
  }
  plan.Points = count;
  // By first row (insertion: the walk around the outline leaves long runs
  // already in order).
  for (int32_t i = 1; i < count; ++i) {
    const int32_t k = plan.Point[i];
    const int32_t first = plan.FirstRow[i];
    const int32_t last = plan.LastRow[i];
    int32_t j = i;
    while (j > 0 && plan.FirstRow[j - 1] > first) {
      plan.Point[j] = plan.Point[j - 1];
      plan.FirstRow[j] = plan.FirstRow[j - 1];
      plan.LastRow[j] = plan.LastRow[j - 1];
      --j;
    }
    plan.Point[j] = k;
    plan.FirstRow[j] = first;
    plan.LastRow[j] = last;
  }
}

void PaintFootprintSpanRows(const OutputGrid& grid, Raster& raster, const FootprintOutline& O,
                            const FootprintRows& plan, Pixel colour, int32_t firstRow, int32_t lastRow) {
  PixelBox box = plan.Box;
  if (box.MinCol > box.MaxCol || box.MinRow > box.MaxRow) return;
  const int32_t top = std::max(box.MinRow, firstRow);
  const int32_t bottom = std::min(box.MaxRow, lastRow);
  if (top > bottom) return;
  if (plan.Literal) {
    box.MinRow = top;
    box.MaxRow = bottom;
    PaintPixelBoxLiteral(grid, raster, O, box, colour);
    return;
  }
  const Grid g = GridOf(grid);
  RowRuns runs;
  if (!plan.ByRows) {
    const int32_t n = O.Count;
    for (int32_t y = top; y <= bottom; ++y) {
      const Real Yc = g.CentreY(y);
      // A row above or below every outline point has no crossing: nothing
      // is inside.
      if (Yc < plan.LowY || Yc > plan.HighY) continue;
      ClearRuns(runs);
      for (int32_t k = 1; k <= n; ++k) AddPointRuns(g, O, box, Yc, k, runs);
      FinishRow(g, O, box, runs, y, Yc, colour, raster);
    }
    return;
  }
  // The points whose rows hold the current row, kept in the order of their
  // first rows.
  int32_t active[MaxOutlinePoints];
  int32_t actives = 0;
  int32_t next = 0;
  for (int32_t y = top; y <= bottom; ++y) {
    while (next < plan.Points && plan.FirstRow[next] <= y) {
      if (plan.LastRow[next] >= y) active[actives++] = next;
      ++next;
    }
    if (actives == 0) {
      if (next == plan.Points) break;
      continue;
    }
    const Real Yc = g.CentreY(y);
    if (!(Yc < plan.LowY || Yc > plan.HighY)) {
      ClearRuns(runs);
      for (int32_t i = 0; i < actives; ++i) AddPointRuns(g, O, box, Yc, plan.Point[active[i]], runs);
      FinishRow(g, O, box, runs, y, Yc, colour, raster);
    }
    int32_t kept = 0;
    for (int32_t i = 0; i < actives; ++i) {
      if (plan.LastRow[active[i]] > y) active[kept++] = active[i];
    }
    actives = kept;
  }
}

void PaintFootprintSpans(const OutputGrid& grid, Raster& raster, const FootprintOutline& O, uint8_t R,
                         uint8_t G, uint8_t B) {
  FootprintRows plan;
  PlanFootprintSpans(grid, O, plan);
  PaintFootprintSpanRows(grid, raster, O, plan, Pixel{R, G, B}, 1, RasterSide);
}

}  // namespace surfproj
