#include "trace/kernel.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>

namespace surfproj {

namespace {

// The shadow test's tolerance: this share of the scene's diagonal.
constexpr double RelativeShadowTolerance = 1e-5;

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

struct RowWork {
  FateCounts Samples{};
};

void TraceRow(const TraceJob& job, int32_t row, int32_t channels, const float background[3], uint8_t* out,
              std::array<uint16_t, FateKinds>* fates, RowWork& work) {
  const int32_t k = job.SamplesPerSide;
  const float share = 1.0f / static_cast<float>(k * k);
  for (int32_t column = 0; column < job.Width; ++column) {
    float sum[3] = {0, 0, 0};
    std::array<uint16_t, FateKinds> counts{};
    for (int32_t b = 0; b < k; ++b) {
      const double v = (row + (b + 0.5) / k) / job.Height;
      for (int32_t a = 0; a < k; ++a) {
        const double u = (column + (a + 0.5) / k) / job.Width;
        float rgb[3];
        const Fate fate = TraceSample(job, u, v, rgb);
        ++counts[static_cast<int>(fate)];
        const float* value = fate == Fate::Lit ? rgb : background;
        for (int32_t c = 0; c < channels; ++c) sum[c] += value[c];
      }
    }
    for (int32_t c = 0; c < channels; ++c) out[column * channels + c] = LinearToSrgb(sum[c] * share);
    for (int f = 0; f < FateKinds; ++f) work.Samples[f] += counts[f];
    if (fates != nullptr) fates[column] = counts;
  }
}

}  // namespace

Fate TraceSample(const TraceJob& job, double u, double v, float rgb[3]) {
  const Point3 b = job.OutputRect.Eye;
  const Point3 s = RectanglePoint(job.OutputRect, u, v);
  double t = 0;
  if (!NearestHit(*job.Surface, b, s - b, t)) return Fate::Missed;
  const Point3 p = b + t * (s - b);
  const Point3 a = job.SourceRect.Eye;
  const Point3 toPoint = p - a;
  const double distance = Length(toPoint);
  if (distance > job.ShadowTolerance &&
      Blocked(*job.Surface, a, toPoint, 1.0 - job.ShadowTolerance / distance)) {
    return Fate::Hidden;
  }
  double su = 0;
  double sv = 0;
  if (!RectangleCoordinates(job.SourceRect, p, su, sv) || su < 0 || su > 1 || sv < 0 || sv > 1) {
    return Fate::Outside;
  }
  SamplePicture(*job.SourceImage, job.Sampling, su, sv, rgb);
  if (job.SourceImage->Channels == 1) rgb[1] = rgb[2] = rgb[0];
  return Fate::Lit;
}

TraceResult Trace(const TraceJob& job, const TraceOptions& options) {
  TraceResult result;
  const bool grey = job.SourceImage->Channels == 1 && job.Background[0] == job.Background[1] &&
                    job.Background[1] == job.Background[2];
  const int32_t channels = grey ? 1 : 3;
  result.Output = Picture{job.Width, job.Height, channels, {}};
  const std::size_t pixels = static_cast<std::size_t>(job.Width) * static_cast<std::size_t>(job.Height);
  result.Output.Samples.resize(pixels * static_cast<std::size_t>(channels));
  if (options.KeepPixelFates) result.PixelFates.resize(pixels);
  float background[3];
  for (int c = 0; c < 3; ++c) background[c] = SrgbToLinear(job.Background[c]);

  const int threads = std::max(1, options.Threads);
  std::atomic<int32_t> nextRow{0};
  std::atomic<int32_t> rowsDone{0};
  std::vector<RowWork> work(static_cast<std::size_t>(threads));
  auto worker = [&](int index) {
    for (;;) {
      const int32_t row = nextRow.fetch_add(1);
      if (row >= job.Height) break;
      const std::size_t first = static_cast<std::size_t>(row) * static_cast<std::size_t>(job.Width);
      TraceRow(job, row, channels, background,
               &result.Output.Samples[first * static_cast<std::size_t>(channels)],
               options.KeepPixelFates ? &result.PixelFates[first] : nullptr,
               work[static_cast<std::size_t>(index)]);
      const int32_t done = rowsDone.fetch_add(1) + 1;
      if (index == 0 && options.Progress) options.Progress(done);
    }
  };
  std::vector<std::thread> pool;
  for (int i = 1; i < threads; ++i) pool.emplace_back(worker, i);
  worker(0);
  for (std::thread& thread : pool) thread.join();
  if (options.Progress) options.Progress(job.Height);
  for (const RowWork& w : work) {
    for (int f = 0; f < FateKinds; ++f) result.Samples[f] += w.Samples[f];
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

double ShadowToleranceFor(const RayScene& surface, Point3 a, Point3 b) {
  Point3 low = surface.BoxMin;
  Point3 high = surface.BoxMax;
  for (const Point3& p : {a, b}) {
    low = Point3{std::min(low.x, p.x), std::min(low.y, p.y), std::min(low.z, p.z)};
    high = Point3{std::max(high.x, p.x), std::max(high.y, p.y), std::max(high.z, p.z)};
  }
  return RelativeShadowTolerance * Length(high - low);
}

}  // namespace surfproj
