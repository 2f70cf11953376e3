#include "projection/sizing.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "base/stop.h"
#include "geometry/vector.h"
#include "projection/ray_caster.h"

namespace surfproj {

namespace {

constexpr Real StepsPerSide = 50;
constexpr int32_t SamplesPerSide = 51;
constexpr Real InitialMinimum = 1e30L;
constexpr Real InitialMaximum = -1e30L;
constexpr Real MarginDivisor = 10;
constexpr int32_t SizingError = 200;

// The pixel size must be something the quotient and the painter can divide
// by: not 0 and neither so small nor so large that the quotient loses its
// meaning.
void RequireUsablePixelSize(Real pixelSize) {
  if (!std::isnormal(pixelSize)) StopWithError(SizingError, StopNoTargetPixelSize);
}

int32_t RoundedSize(Real quotient) {
  int32_t size = 0;
  if (!RoundHalfEvenToInt32(quotient, size)) StopWithError(SizingError, StopSizeOutOfRange);
  return size;
}

// The bounds of the projected points of one grid column and its misses.
struct ColumnExtent {
  Real MinX;
  Real MinY;
  Real MaxX;
  Real MaxY;
  MissTally Misses;
};

// The 51 points of the column at distance u along P1 P2 and P4 P3, projected
// and taken into the column's bounds in order.
void ProjectColumn(const RunGeometry& scene, Real u, Real dv, ColumnExtent& extent) {
  const ImageQuad& quad = scene.SourceQuad;
  Vec3 E1{0, 0, 0};
  Vec3 E2{0, 0, 0};
  PointAlongSegment(quad.P1, quad.P2, E1, u);
  PointAlongSegment(quad.P4, quad.P3, E2, u);
  Real v = -dv;
  for (int32_t point = 1; point <= SamplesPerSide; ++point) {
    v = v + dv;
    Vec3 Q{0, 0, 0};
    PointAlongSegment(E1, E2, Q, v);
    Vec3 R{0, 0, 0};
    ProjectPoint(scene, extent.Misses, Q, R);
    // A missed sample takes part as (NoHit, NoHit).
    if (R.x < extent.MinX) extent.MinX = R.x;
    if (R.y < extent.MinY) extent.MinY = R.y;
    if (R.x > extent.MaxX) extent.MaxX = R.x;
    if (R.y > extent.MaxY) extent.MaxY = R.y;
  }
}

// The misses of a column added to the run's tally, as MarkMiss would have
// counted them one by one.
void AddMisses(MissTally& misses, const MissTally& more) {
  if (!more.MissFlag) return;
  misses.MissFlag = true;
  const int64_t sum = static_cast<int64_t>(misses.MissCount) + more.MissCount;
  misses.MissCount = static_cast<int32_t>(std::min<int64_t>(sum, std::numeric_limits<int32_t>::max()));
}

}  // namespace

bool RoundHalfEvenToInt32(Real q, int32_t& Result) {
  // Compared before rounding and again after, so that no value outside the
  // 32-bit range (nor NaN) is ever converted.
  if (!(q > -2147483649.0L && q < 2147483648.0L)) return false;
  Real whole = std::floor(q);
  const Real rest = q - whole;  // exact: q and its floor are this close
  if (rest > 0.5L || (rest == 0.5L && std::fmod(whole, 2.0L) != 0)) whole = whole + 1;
  if (whole < -2147483648.0L || whole > 2147483647.0L) return false;
  Result = static_cast<int32_t>(whole);
  return true;
}

void MeasureDrawingExtent(const RunGeometry& scene, MissTally& misses, OutputGrid& grid, WorkerPool* pool) {
  const ImageQuad& quad = scene.SourceQuad;
  Real& MinX = grid.DrawingExtent.MinX;
  Real& MinY = grid.DrawingExtent.MinY;
  Real& MaxX = grid.DrawingExtent.MaxX;
  Real& MaxY = grid.DrawingExtent.MaxY;
  Real& TargetPixelSize = grid.TargetPixelSize;
  int32_t& OutputWidth = grid.OutputWidth;
  int32_t& OutputHeight = grid.OutputHeight;
  const Real L12 = Distance3(quad.P1, quad.P2);
  const Real L14 = Distance3(quad.P1, quad.P4);
  const Real du = L12 / StepsPerSide;
  const Real dv = L14 / StepsPerSide;

  // The sample distances are sums of du and dv, not multiples of them.
  Real columnU[SamplesPerSide];
  Real u = -du;
  for (Real& at : columnU) {
    u = u + du;
    at = u;
  }
  ColumnExtent columns[SamplesPerSide];
  ForEachTask(pool, SamplesPerSide, [&scene, &columnU, &columns, dv](int32_t column) {
    ColumnExtent& extent = columns[column];
    extent =
        ColumnExtent{InitialMinimum, InitialMinimum, InitialMaximum, InitialMaximum, MissTally{false, 0}};
    ProjectColumn(scene, columnU[column], dv, extent);
  });
  // Taken in column order with the comparisons of one point: each bound is
  // the first of the points that reach it, as in one pass over all of them.
  MinX = InitialMinimum;
  MinY = InitialMinimum;
  MaxX = InitialMaximum;
  MaxY = InitialMaximum;
  for (const ColumnExtent& extent : columns) {
    if (extent.MinX < MinX) MinX = extent.MinX;
    if (extent.MinY < MinY) MinY = extent.MinY;
    if (extent.MaxX > MaxX) MaxX = extent.MaxX;
    if (extent.MaxY > MaxY) MaxY = extent.MaxY;
    AddMisses(misses, extent.Misses);
  }

  const Real mx = std::fabs((MaxX - MinX) / MarginDivisor);
  MinX = MinX - mx;
  MaxX = MaxX + mx;
  const Real my = std::fabs((MaxY - MinY) / MarginDivisor);
  MinY = MinY - my;
  MaxY = MaxY + my;

  const Real W = std::fabs(MaxX - MinX);
  const Real H = std::fabs(MaxY - MinY);
  const int32_t major = grid.MajorSidePixels;
  if (major == 0) StopWithError(SizingError, StopMajorSideZero);
  if (!(H < W)) {
    TargetPixelSize = H / major;
    RequireUsablePixelSize(TargetPixelSize);
    OutputWidth = RoundedSize(W / TargetPixelSize);
    OutputHeight = major;
  } else {
    TargetPixelSize = W / major;
    RequireUsablePixelSize(TargetPixelSize);
    OutputWidth = major;
    OutputHeight = RoundedSize(H / TargetPixelSize);
  }
}

void SetSourcePixelSize(const ImageQuad& SourceQuad, int32_t SourceWidth, Real& SourcePixelSize) {
  if (SourceWidth == 0) StopWithError(SizingError, StopSourceWidthZero);
  SourcePixelSize = Distance3(SourceQuad.P1, SourceQuad.P2) / SourceWidth;
}

}  // namespace surfproj
