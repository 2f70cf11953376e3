#include "trace/kernel.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>

#include "base/workers.h"

namespace surfproj {

namespace {

// The shadow test's tolerance, as a share of the hit point's largest
// coordinate plus the segment's length: 2^-16, 128 times the spacing of
// single-precision values at 1, which covers the rounding of the ray's
// origin and direction and of the hit's distance, with room for rays that
// graze the surface.
constexpr double ShadowErrorShare = 1.0 / 65536.0;

inline float LinearSample(const LinearImage& image, int32_t x, int32_t y, int32_t c) {
  const std::size_t index =
      (static_cast<std::size_t>(y) * static_cast<std::size_t>(image.Width) + static_cast<std::size_t>(x)) *
          static_cast<std::size_t>(image.Channels) +
      static_cast<std::size_t>(c);
  return image.Samples[index] * (1.0f / 65535.0f);
}

}  // namespace

void SamplePicture(const LinearImage& image, Filter filter, double u, double v, float rgb[3]) {
  const double x = u * image.Width;
  const double y = v * image.Height;
  const int32_t lastX = image.Width - 1;
  const int32_t lastY = image.Height - 1;
  if (filter == Filter::Nearest) {
    const int32_t ix = std::clamp(static_cast<int32_t>(std::floor(x)), 0, lastX);
    const int32_t iy = std::clamp(static_cast<int32_t>(std::floor(y)), 0, lastY);
    for (int32_t c = 0; c < image.Channels; ++c) rgb[c] = LinearSample(image, ix, iy, c);
    return;
  }
  // Between the centres of the four nearest pixels; the edge pixels extend
  // to the picture's border.
  const double fx = x - 0.5;
  const double fy = y - 0.5;
  const double x0 = std::floor(fx);
  const double y0 = std::floor(fy);
  const auto tx = static_cast<float>(fx - x0);
  const auto ty = static_cast<float>(fy - y0);
  const int32_t ix0 = std::clamp(static_cast<int32_t>(x0), 0, lastX);
  const int32_t iy0 = std::clamp(static_cast<int32_t>(y0), 0, lastY);
  const int32_t ix1 = std::clamp(static_cast<int32_t>(x0) + 1, 0, lastX);
  const int32_t iy1 = std::clamp(static_cast<int32_t>(y0) + 1, 0, lastY);
  for (int32_t c = 0; c < image.Channels; ++c) {
    const float top = LinearSample(image, ix0, iy0, c) * (1 - tx) + LinearSample(image, ix1, iy0, c) * tx;
    const float bottom = LinearSample(image, ix0, iy1, c) * (1 - tx) + LinearSample(image, ix1, iy1, c) * tx;
    rgb[c] = top * (1 - ty) + bottom * ty;
  }
}

namespace {

// The sums of one pixel's samples over the sources, for their mean image
// coordinates.
struct UvSums {
  std::vector<double> Sums;    // u and v of each source
  std::vector<int32_t> Lit;    // the samples each source lit
  std::vector<double> Sample;  // the coordinates of the sample in hand
};

// The rows' own outputs: where a row writes its pixels.
struct RowOutput {
  uint8_t* Pixels;
  std::array<uint16_t, FateKinds>* Fates;           // null unless kept
  std::vector<std::vector<SourceCoordinates>>* Uv;  // null unless kept
  FateCounts& Counts;
};

void KeepMeanUv(UvSums& uv, std::vector<std::vector<SourceCoordinates>>& out, std::size_t pixel) {
  for (std::size_t k = 0; k < out.size(); ++k) {
    const int32_t n = uv.Lit[k];
    out[k][pixel] = n == 0 ? SourceCoordinates{NAN, NAN}
                           : SourceCoordinates{static_cast<float>(uv.Sums[2 * k] / n),
                                               static_cast<float>(uv.Sums[2 * k + 1] / n)};
  }
}

void TraceRow(const TraceJob& job, int32_t row, int32_t channels, const float background[3],
              const RowOutput& out) {
  if (channels < 1 || channels > 3) return;  // grey or colour, nothing else
  const int32_t k = job.SamplesPerSide;
  const float share = 1.0f / static_cast<float>(k * k);
  const std::size_t sources = job.Sources.size();
  UvSums uv{std::vector<double>(2 * sources), std::vector<int32_t>(sources),
            std::vector<double>(2 * sources)};
  for (int32_t column = 0; column < job.Width; ++column) {
    float sum[3] = {0, 0, 0};
    std::array<uint16_t, FateKinds> counts{};
    std::fill(uv.Sums.begin(), uv.Sums.end(), 0.0);
    std::fill(uv.Lit.begin(), uv.Lit.end(), 0);
    for (int32_t b = 0; b < k; ++b) {
      const double v = (row + (b + 0.5) / k) / job.Height;
      for (int32_t a = 0; a < k; ++a) {
        const double u = (column + (a + 0.5) / k) / job.Width;
        float rgb[3] = {0, 0, 0};
        const Fate fate = TraceSample(job, u, v, rgb, out.Uv != nullptr ? uv.Sample.data() : nullptr);
        ++counts[static_cast<int>(fate)];
        const float* value = fate == Fate::Lit ? rgb : background;
        for (int32_t c = 0; c < channels; ++c) sum[c] += value[c];
        if (out.Uv == nullptr || fate != Fate::Lit) continue;
        for (std::size_t s = 0; s < sources; ++s) {
          if (std::isnan(uv.Sample[2 * s])) continue;
          uv.Sums[2 * s] += uv.Sample[2 * s];
          uv.Sums[2 * s + 1] += uv.Sample[2 * s + 1];
          ++uv.Lit[s];
        }
      }
    }
    for (int32_t c = 0; c < channels; ++c) out.Pixels[column * channels + c] = LinearToSrgb(sum[c] * share);
    for (int f = 0; f < FateKinds; ++f) out.Counts[f] += counts[f];
    if (out.Fates != nullptr) out.Fates[column] = counts;
    if (out.Uv != nullptr) {
      KeepMeanUv(uv, *out.Uv,
                 static_cast<std::size_t>(row) * static_cast<std::size_t>(job.Width) +
                     static_cast<std::size_t>(column));
    }
  }
}

}  // namespace

double ShadowTolerance(Point3 p, double distance) { return ShadowErrorShare * (MaxAbs(p) + distance); }

Fate SourceLight(const RayScene& surface, const Rectangle& source, Point3 p, double& u, double& v) {
  const Point3 a = source.Eye;
  const Point3 toPoint = p - a;
  const double distance = Length(toPoint);
  const double tolerance = ShadowTolerance(p, distance);
  if (distance > tolerance && Blocked(surface, a, toPoint, 1.0 - tolerance / distance)) {
    return Fate::Hidden;
  }
  if (!RectangleCoordinates(source, p, u, v) || u < 0 || u > 1 || v < 0 || v > 1) return Fate::Outside;
  return Fate::Lit;
}

void SampleSource(const LinearImage& picture, Filter filter, double u, double v, float rgb[3]) {
  SamplePicture(picture, filter, u, v, rgb);
  if (picture.Channels == 1) rgb[1] = rgb[2] = rgb[0];
}

Fate TraceSample(const TraceJob& job, double u, double v, float rgb[3], double* uv) {
  const Point3 b = job.OutputRect.Eye;
  const Point3 s = RectanglePoint(job.OutputRect, u, v);
  double t = 0;
  if (!NearestHit(*job.Surface, b, s - b, t)) return Fate::Missed;
  const Point3 p = b + t * (s - b);
  // Lit when any source lights the point; else what the first source says.
  Fate fate = Fate::Outside;
  bool lit = false;
  for (std::size_t k = 0; k < job.Sources.size(); ++k) {
    const TraceSource& source = job.Sources[k];
    double su = NAN;
    double sv = NAN;
    const Fate from = SourceLight(*job.Surface, source.Rect, p, su, sv);
    if (k == 0) fate = from;
    if (uv != nullptr) {
      uv[2 * k] = from == Fate::Lit ? su : NAN;
      uv[2 * k + 1] = from == Fate::Lit ? sv : NAN;
    }
    if (from != Fate::Lit) continue;
    float light[3];
    SampleSource(*source.Picture, job.Sampling, su, sv, light);
    for (int c = 0; c < 3; ++c) rgb[c] = lit ? rgb[c] + light[c] : light[c];
    lit = true;
  }
  return lit ? Fate::Lit : fate;
}

TraceResult Trace(const TraceJob& job, const TraceOptions& options) {
  TraceResult result;
  bool grey = job.Background[0] == job.Background[1] && job.Background[1] == job.Background[2];
  for (const TraceSource& source : job.Sources) grey = grey && source.Picture->Channels == 1;
  const int32_t channels = grey ? 1 : 3;
  result.Output = Picture{job.Width, job.Height, channels, {}};
  const std::size_t pixels = static_cast<std::size_t>(job.Width) * static_cast<std::size_t>(job.Height);
  result.Output.Samples.resize(pixels * static_cast<std::size_t>(channels));
  if (options.KeepPixelFates) result.PixelFates.resize(pixels);
  if (options.KeepSourceCoordinates) {
    result.SourceUv.assign(job.Sources.size(), std::vector<SourceCoordinates>(pixels));
  }
  float background[3];
  for (int c = 0; c < 3; ++c) background[c] = SrgbToLinear(job.Background[c]);

  // Each row counts its own fates: no two threads write one counter.
  std::vector<FateCounts> rowCounts(static_cast<std::size_t>(job.Height));
  std::atomic<int32_t> rowsDone{0};
  const std::thread::id caller = std::this_thread::get_id();
  WorkerPool pool(std::max(1, options.Threads));
  ParallelFor(pool, job.Height, [&](int32_t row) {
    const std::size_t first = static_cast<std::size_t>(row) * static_cast<std::size_t>(job.Width);
    const RowOutput out{&result.Output.Samples[first * static_cast<std::size_t>(channels)],
                        options.KeepPixelFates ? &result.PixelFates[first] : nullptr,
                        options.KeepSourceCoordinates ? &result.SourceUv : nullptr,
                        rowCounts[static_cast<std::size_t>(row)]};
    TraceRow(job, row, channels, background, out);
    const int32_t done = rowsDone.fetch_add(1) + 1;
    if (options.Progress && std::this_thread::get_id() == caller) options.Progress(done);
  });
  if (options.Progress) options.Progress(job.Height);
  for (const FateCounts& counts : rowCounts) {
    for (int f = 0; f < FateKinds; ++f) result.Samples[f] += counts[f];
  }
  return result;
}

bool SurfaceBehind(const Rectangle& rect, const RayScene& surface) {
  Point3 forward = rect.Normal;
  if (Dot(forward, rect.Origin - rect.Eye) < 0) forward = -1.0 * forward;
  for (int corner = 0; corner < 8; ++corner) {
    const Point3 p{(corner & 1) != 0 ? surface.BoxMax.x : surface.BoxMin.x,
                   (corner & 2) != 0 ? surface.BoxMax.y : surface.BoxMin.y,
                   (corner & 4) != 0 ? surface.BoxMax.z : surface.BoxMin.z};
    if (Dot(forward, p - rect.Eye) > 0) return false;
  }
  return true;
}

}  // namespace surfproj
