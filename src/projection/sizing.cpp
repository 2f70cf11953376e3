#include "projection/sizing.h"

#include <cmath>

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

void MeasureDrawingExtent(const RunGeometry& scene, MissTally& misses, OutputGrid& grid) {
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

  MinX = InitialMinimum;
  MinY = InitialMinimum;
  MaxX = InitialMaximum;
  MaxY = InitialMaximum;

  // The sample distances are sums of du and dv, not multiples of them.
  Real u = -du;
  for (int32_t column = 1; column <= SamplesPerSide; ++column) {
    u = u + du;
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
      ProjectPoint(scene, misses, Q, R);
      // A missed sample takes part as (NoHit, NoHit).
      if (R.x < MinX) MinX = R.x;
      if (R.y < MinY) MinY = R.y;
      if (R.x > MaxX) MaxX = R.x;
      if (R.y > MaxY) MaxY = R.y;
    }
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
