#include "trace/kernel.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>

#include "base/workers.h"
#include "trace/blend.h"
#include "trace/visibility.h"

namespace surfproj {

namespace {

inline float LinearSample(const LinearImage& image, int32_t x, int32_t y, int32_t c) {
  const std::size_t index =
      (static_cast<std::size_t>(y) * static_cast<std::size_t>(image.Width) + static_cast<std::size_t>(x)) *
          static_cast<std::size_t>(image.Channels) +
      static_cast<std::size_t>(c);
  return image.Samples[index] * (1.0f / 65535.0f);
}

// The picture between the centres of the pixels (ix0, iy0) .. (ix1, iy1)
// at the shares tx, ty of the way, channel by channel, each sample in
// linear light as LinearSample gives it.
template <int Channels>
inline void Bilinear(const LinearImage& image, int32_t ix0, int32_t iy0, int32_t ix1, int32_t iy1, float tx,
                     float ty, float rgb[3]) {
  const std::size_t width = static_cast<std::size_t>(image.Width);
  const uint16_t* row0 = image.Samples.data() + static_cast<std::size_t>(iy0) * width * Channels;
  const uint16_t* row1 = image.Samples.data() + static_cast<std::size_t>(iy1) * width * Channels;
  const std::size_t x0 = static_cast<std::size_t>(ix0) * Channels;
  const std::size_t x1 = static_cast<std::size_t>(ix1) * Channels;
  constexpr float Scale = 1.0f / 65535.0f;
  for (int c = 0; c < Channels; ++c) {
    const float top = row0[x0 + c] * Scale * (1 - tx) + row0[x1 + c] * Scale * tx;
    const float bottom = row1[x0 + c] * Scale * (1 - tx) + row1[x1 + c] * Scale * tx;
    rgb[c] = top * (1 - ty) + bottom * ty;
  }
}

inline void BilinearAny(const LinearImage& image, int32_t ix0, int32_t iy0, int32_t ix1, int32_t iy1,
                        float tx, float ty, float rgb[3]) {
  if (image.Channels == 3) {
    Bilinear<3>(image, ix0, iy0, ix1, iy1, tx, ty, rgb);
  } else if (image.Channels == 1) {
    Bilinear<1>(image, ix0, iy0, ix1, iy1, tx, ty, rgb);
  } else {
    for (int32_t c = 0; c < image.Channels; ++c) {
      const float top = LinearSample(image, ix0, iy0, c) * (1 - tx) + LinearSample(image, ix1, iy0, c) * tx;
      const float bottom =
          LinearSample(image, ix0, iy1, c) * (1 - tx) + LinearSample(image, ix1, iy1, c) * tx;
      rgb[c] = top * (1 - ty) + bottom * ty;
    }
  }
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
  BilinearAny(image, ix0, iy0, ix1, iy1, tx, ty, rgb);
}

namespace {

// A pixel's column or row: repeated past the picture's edges, or held to them.
inline int32_t Addressed(int64_t index, int32_t size, bool repeat) {
  if (repeat) return static_cast<int32_t>((index % size + size) % size);
  return static_cast<int32_t>(std::clamp<int64_t>(index, 0, size - 1));
}

// SamplePicture with the columns and rows repeated or held, as asked.
void SampleAddressed(const LinearImage& image, Filter filter, double u, double v, bool repeatX, bool repeatY,
                     float rgb[3]) {
  const double x = u * image.Width;
  const double y = v * image.Height;
  if (filter == Filter::Nearest) {
    const int32_t ix = Addressed(static_cast<int64_t>(std::floor(x)), image.Width, repeatX);
    const int32_t iy = Addressed(static_cast<int64_t>(std::floor(y)), image.Height, repeatY);
    for (int32_t c = 0; c < image.Channels; ++c) rgb[c] = LinearSample(image, ix, iy, c);
    return;
  }
  const double fx = x - 0.5;
  const double fy = y - 0.5;
  const double x0 = std::floor(fx);
  const double y0 = std::floor(fy);
  const auto tx = static_cast<float>(fx - x0);
  const auto ty = static_cast<float>(fy - y0);
  const int32_t ix0 = Addressed(static_cast<int64_t>(x0), image.Width, repeatX);
  const int32_t iy0 = Addressed(static_cast<int64_t>(y0), image.Height, repeatY);
  const int32_t ix1 = Addressed(static_cast<int64_t>(x0) + 1, image.Width, repeatX);
  const int32_t iy1 = Addressed(static_cast<int64_t>(y0) + 1, image.Height, repeatY);
  BilinearAny(image, ix0, iy0, ix1, iy1, tx, ty, rgb);
}

// A texture between the centres of the four nearest texels of the chart:
// those of another chart, or of none, are left out and the others' shares
// made up to 1; the plain bilinear value when all four are the chart's,
// the nearest texel's when none is.
void SampleChart(const TextureSpace& space, const LinearImage& image, double u, double v, uint32_t chart,
                 float rgb[3]) {
  const double fx = u * image.Width - 0.5;
  const double fy = v * image.Height - 0.5;
  const double x0 = std::floor(fx);
  const double y0 = std::floor(fy);
  const auto tx = static_cast<float>(fx - x0);
  const auto ty = static_cast<float>(fy - y0);
  const int64_t ix[2] = {static_cast<int64_t>(x0), static_cast<int64_t>(x0) + 1};
  const int64_t iy[2] = {static_cast<int64_t>(y0), static_cast<int64_t>(y0) + 1};
  const float share[4] = {(1 - tx) * (1 - ty), tx * (1 - ty), (1 - tx) * ty, tx * ty};
  bool in[4];
  float total = 0;
  for (int k = 0; k < 4; ++k) {
    in[k] = TexelInChart(space, ix[k % 2], iy[k / 2], chart);
    total += in[k] ? share[k] : 0.0f;
  }
  if (in[0] && in[1] && in[2] && in[3]) {
    SampleAddressed(image, Filter::Bilinear, u, v, space.Repeat, space.Repeat, rgb);
    return;
  }
  if (!(total > 0)) {
    SampleAddressed(image, Filter::Nearest, u, v, space.Repeat, space.Repeat, rgb);
    return;
  }
  for (int32_t c = 0; c < image.Channels; ++c) {
    float sum = 0;
    for (int k = 0; k < 4; ++k) {
      if (!in[k]) continue;
      const int32_t x = Addressed(ix[k % 2], image.Width, space.Repeat);
      const int32_t y = Addressed(iy[k / 2], image.Height, space.Repeat);
      sum += share[k] * LinearSample(image, x, y, c);
    }
    rgb[c] = sum / total;
  }
}

// The sums of one pixel's samples over the sources, for their mean image
// coordinates.
struct UvSums {
  std::vector<double> Sums;  // u and v of each source
  std::vector<int32_t> Lit;  // the samples each source lit
};

// What one row counts: no two threads write one counter.
struct RowTally {
  FateCounts Counts{};
  LitByCounts LitBy{};
};

// The rows' own outputs: where a row writes its pixels.
struct RowOutput {
  float* Values;
  std::array<uint16_t, FateKinds>* Fates;           // null unless kept
  std::array<uint16_t, LitByKinds>* LitBy;          // null unless kept
  std::vector<std::vector<SourceCoordinates>>* Uv;  // null unless kept
  float* LitMean;                                   // null unless kept
  float* Weight;                                    // null unless kept
  RowTally& Tally;
};

void KeepMeanUv(UvSums& uv, std::vector<std::vector<SourceCoordinates>>& out, std::size_t pixel) {
  for (std::size_t k = 0; k < out.size(); ++k) {
    const int32_t n = uv.Lit[k];
    out[k][pixel] = n == 0 ? SourceCoordinates{NAN, NAN}
                           : SourceCoordinates{static_cast<float>(uv.Sums[2 * k] / n),
                                               static_cast<float>(uv.Sums[2 * k + 1] / n)};
  }
}

// Samples traced together, at most RayPacket of them: their image
// coordinates in B's picture in, their fates, colours and (when asked)
// coordinates in every source's picture out.
struct SampleBatch {
  int Count = 0;
  double U[RayPacket];
  double V[RayPacket];
  Fate Fates[RayPacket];
  float Rgb[RayPacket][3];
  float Weight[RayPacket];      // of a lit sample: its share of the point's light
  SampleGain Gains[RayPacket];  // of a lit prewarp sample
  uint8_t LitBy[RayPacket];     // the sources that light it
  double* Uv = nullptr;         // 2 x sources a sample, or none
};

// The surface points of a batch: where each sample's point lies, its
// face's normal (when asked) and triangle (when asked), and whether it has
// one.
struct SurfacePoints {
  Point3 P[RayPacket];
  Point3 Normal[RayPacket];
  HitFace Face[RayPacket];
  bool Hit[RayPacket];
};

// What source k gives the batch's surface points, its light added.
void LightFromSource(const TraceJob& job, std::size_t k, const SurfacePoints& at, const PointsBox& box,
                     SampleBatch& batch, bool hidden[], bool lit[]) {
  const TraceSource& source = job.Sources[k];
  const std::size_t sources = job.Sources.size();
  Fate fates[RayPacket];
  double su[RayPacket];
  double sv[RayPacket];
  float light[RayPacket][3];
  SourceLightsAt(*job.Surface, source, job.Samples.Filter, sources > 1, batch.Count, at.P, at.Normal, at.Face,
                 at.Hit, fates, su, sv, light, &box);
  for (int i = 0; i < batch.Count; ++i) {
    if (!at.Hit[i]) continue;
    const Fate from = fates[i];
    hidden[i] = hidden[i] || from == Fate::Hidden;
    if (batch.Uv != nullptr) {
      double u = su[i];
      double v = sv[i];
      if (from == Fate::Lit && OnTexture(source.Space)) WrapTexture(*source.Space.Texture, u, v);
      batch.Uv[2 * (sources * static_cast<std::size_t>(i) + k)] = from == Fate::Lit ? u : NAN;
      batch.Uv[2 * (sources * static_cast<std::size_t>(i) + k) + 1] = from == Fate::Lit ? v : NAN;
    }
    if (from != Fate::Lit) continue;
    for (int c = 0; c < 3; ++c) batch.Rgb[i][c] = lit[i] ? batch.Rgb[i][c] + light[i][c] : light[i][c];
    lit[i] = true;
    ++batch.LitBy[i];
  }
}

// A prewarp's lit values: divided by the output projector's light (its
// factor, colour and span above its black) and shared by the blend, times
// the compensation when the job knows it, and lifted to the job's black
// (a compensation found from the picture is applied to the finished
// picture).
void PrewarpValues(const TraceJob& job, SampleBatch& batch, const Point3 p[], const Point3 normal[],
                   const bool lit[]) {
  const Point3 eye = job.Output.View.Eye;
  if (job.Blend != nullptr && job.Blend->Projectors.size() > 1) {
    BlendWeights(*job.Blend, job.BlendSelf, *job.Surface, batch.Count, p, lit, batch.Weight);
  }
  const bool lift = job.Lift >= 0;
  if (job.Blend != nullptr && (lift || job.FindBlack)) {
    float black[RayPacket][3];
    BlackAt(*job.Blend, *job.Surface, batch.Count, p, normal, lit, black);
    for (int i = 0; i < batch.Count; ++i) {
      if (lit[i]) std::copy(black[i], black[i] + 3, batch.Gains[i].Black);
    }
  }
  const ProjectorLight& light = *job.OutputLight;
  const bool plain = PlainLight(light) && !lift && job.Compensation == 1.0;
  for (int i = 0; i < batch.Count; ++i) {
    if (!lit[i]) continue;
    double gain = 1.0 / LightFactorAt(light, eye, p[i], normal[i]);
    if (job.Blend != nullptr && job.WeightInValues) gain *= batch.Weight[i];
    SampleGain& asked = batch.Gains[i];
    if (plain) {
      for (float& g : asked.Gain) g = static_cast<float>(gain);
      if (gain != 1.0) {
        for (float& c : batch.Rgb[i]) c = static_cast<float>(c * gain);
      }
      continue;
    }
    for (int c = 0; c < 3; ++c) {
      const double channel = gain / ChannelSpan(light, c);
      asked.Gain[c] = static_cast<float>(channel);
      const double offset = lift ? channel * (job.Lift - asked.Black[c]) : 0.0;
      batch.Rgb[i][c] = static_cast<float>(batch.Rgb[i][c] * (channel * job.Compensation) + offset);
    }
  }
}

bool NeedsNormals(const TraceJob& job) {
  bool geometric = job.OutputLight != nullptr && job.OutputLight->Model->Geometric;
  for (const TraceSource& source : job.Sources) geometric = geometric || source.Light.Model->Geometric;
  if (job.Blend != nullptr && (job.Lift >= 0 || job.FindBlack)) {
    for (const ProjectorReach& reach : job.Blend->Projectors)
      geometric = geometric || reach.Of->Light.Model->Geometric;
  }
  return geometric;
}

// True when a source lies on the texture: the samples need their triangles.
bool NeedsFaces(const TraceJob& job) {
  return std::any_of(job.Sources.begin(), job.Sources.end(),
                     [](const TraceSource& source) { return OnTexture(source.Space); });
}

// The batch's points found by B's rays: a sample whose pixel has no ray
// (past the lens's fold) shows nothing: missed.
void PointsByRays(const TraceJob& job, const SampleBatch& batch, SurfacePoints& at) {
  const Point3 b = job.Output.View.Eye;
  Point3 dir[RayPacket];
  double t[RayPacket];
  bool ray[RayPacket];
  for (int i = 0; i < batch.Count; ++i) {
    Point3 through;
    ray[i] = CameraPoint(job.Output.View, batch.U[i], batch.V[i], through);
    dir[i] = through - b;
  }
  NearestHits(*job.Surface, batch.Count, b, dir, at.Hit, t, NeedsNormals(job) ? at.Normal : nullptr,
              NeedsFaces(job) ? at.Face : nullptr);
  for (int i = 0; i < batch.Count; ++i) at.Hit[i] = at.Hit[i] && ray[i];
  for (int i = 0; i < batch.Count; ++i) {
    if (at.Hit[i]) at.P[i] = b + t[i] * dir[i];
  }
}

// The batch's points found on B's texture: a sample that no triangle's
// texture holds shows nothing: missed.
void PointsOnTexture(const TraceJob& job, const SampleBatch& batch, SurfacePoints& at) {
  for (int i = 0; i < batch.Count; ++i) {
    at.Hit[i] = TexturePoint(*job.Output.Texture, batch.U[i], batch.V[i], at.P[i], at.Normal[i], at.Face[i]);
  }
}

// The batch's samples, as TraceSample gives each: Lit when any source
// lights the point; else Hidden when a source whose picture holds it is
// hidden from it (or, with one source, when it is hidden at all), Outside
// when it lies outside every source's picture.
void TraceBatch(const TraceJob& job, SampleBatch& batch) {
  SurfacePoints at;
  if (OnTexture(job.Output)) {
    PointsOnTexture(job, batch, at);
  } else {
    PointsByRays(job, batch, at);
  }
  bool hidden[RayPacket] = {};
  bool lit[RayPacket] = {};
  for (int i = 0; i < batch.Count; ++i) {
    batch.LitBy[i] = 0;
    batch.Weight[i] = 1;
    batch.Gains[i] = SampleGain{};
  }
  const PointsBox box = job.Sources.size() > 1 ? BoxOfPoints(batch.Count, at.P, at.Hit) : PointsBox{};
  for (std::size_t k = 0; k < job.Sources.size(); ++k) LightFromSource(job, k, at, box, batch, hidden, lit);
  if (job.OutputLight != nullptr) PrewarpValues(job, batch, at.P, at.Normal, lit);
  for (int i = 0; i < batch.Count; ++i) {
    batch.Fates[i] = !at.Hit[i]  ? Fate::Missed
                     : lit[i]    ? Fate::Lit
                     : hidden[i] ? Fate::Hidden
                                 : Fate::Outside;
  }
}

// A run of pixels of one row, their samples traced in batches and then
// summed pixel by pixel in their order.
struct PixelRun {
  int32_t First = 0;
  int32_t Count = 0;
};

constexpr int32_t RunPixels = 16;

// The run's samples placed in their batches, in order: pixel by pixel, each
// pixel's k x k samples row by row.
void PlaceSamples(const TraceJob& job, int32_t row, PixelRun run, const RowOutput& out,
                  std::vector<SampleBatch>& batches, std::vector<double>& uvs, std::vector<double>& within) {
  const int32_t k = job.Samples.SamplesPerSide;
  const std::size_t sources = job.Sources.size();
  const std::size_t samples = static_cast<std::size_t>(run.Count) * static_cast<std::size_t>(k * k);
  batches.resize((samples + RayPacket - 1) / RayPacket);
  if (out.Uv != nullptr) uvs.resize(samples * 2 * sources);
  // The samples' places within their pixel, and their rows' v: the same
  // values for every pixel of the run.
  within.resize(2 * static_cast<std::size_t>(k));
  double* across = within.data();
  double* down = across + k;
  for (int32_t a = 0; a < k; ++a) across[a] = (a + 0.5) / k;
  for (int32_t b = 0; b < k; ++b) down[b] = (row + across[b]) / job.Height;
  std::size_t n = 0;
  for (int32_t column = run.First; column < run.First + run.Count; ++column) {
    for (int32_t b = 0; b < k; ++b) {
      const double v = down[b];
      for (int32_t a = 0; a < k; ++a, ++n) {
        SampleBatch& batch = batches[n / RayPacket];
        const int lane = static_cast<int>(n % RayPacket);
        batch.Count = lane + 1;
        batch.U[lane] = (column + across[a]) / job.Width;
        batch.V[lane] = v;
        batch.Uv = out.Uv != nullptr ? &uvs[(n - static_cast<std::size_t>(lane)) * 2 * sources] : nullptr;
      }
    }
  }
}

void TraceRun(const TraceJob& job, int32_t row, PixelRun run, int32_t channels, const float background[3],
              const RowOutput& out, std::vector<SampleBatch>& batches, std::vector<double>& uvs, UvSums& uv,
              std::vector<double>& within) {
  const int32_t k = job.Samples.SamplesPerSide;
  const std::size_t sources = job.Sources.size();
  PlaceSamples(job, row, run, out, batches, uvs, within);
  for (SampleBatch& batch : batches) TraceBatch(job, batch);

  const float share = 1.0f / static_cast<float>(k * k);
  std::size_t n = 0;
  for (int32_t column = run.First; column < run.First + run.Count; ++column) {
    float sum[3] = {0, 0, 0};
    float litSum[3] = {0, 0, 0};
    float weightSum = 0;
    std::array<uint16_t, FateKinds> counts{};
    std::array<uint16_t, LitByKinds> litBy{};
    std::fill(uv.Sums.begin(), uv.Sums.end(), 0.0);
    std::fill(uv.Lit.begin(), uv.Lit.end(), 0);
    for (int32_t s = 0; s < k * k; ++s, ++n) {
      const SampleBatch& batch = batches[n / RayPacket];
      const std::size_t lane = n % RayPacket;
      const Fate fate = batch.Fates[lane];
      ++counts[static_cast<int>(fate)];
      const float* value = fate == Fate::Lit ? batch.Rgb[lane] : background;
      for (int32_t c = 0; c < channels; ++c) sum[c] += value[c];
      if (fate != Fate::Lit) continue;
      ++litBy[std::min(batch.LitBy[lane], uint8_t{LitByKinds}) - 1];
      for (int32_t c = 0; c < channels; ++c) litSum[c] += value[c];
      weightSum += batch.Weight[lane];
      if (out.Uv == nullptr) continue;
      for (std::size_t source = 0; source < sources; ++source) {
        const double* sample = &uvs[2 * (sources * n + source)];
        if (std::isnan(sample[0])) continue;
        uv.Sums[2 * source] += sample[0];
        uv.Sums[2 * source + 1] += sample[1];
        ++uv.Lit[source];
      }
    }
    const std::size_t pixel = static_cast<std::size_t>(column);
    for (int32_t c = 0; c < channels; ++c) {
      out.Values[pixel * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)] = sum[c] * share;
    }
    const int lit = counts[static_cast<int>(Fate::Lit)];
    if (out.LitMean != nullptr) {
      for (int32_t c = 0; c < channels; ++c) {
        out.LitMean[pixel * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)] =
            lit == 0 ? 0.0f : litSum[c] / static_cast<float>(lit);
      }
      out.Weight[pixel] = lit == 0 ? 0.0f : weightSum / static_cast<float>(lit);
    }
    for (int f = 0; f < FateKinds; ++f) out.Tally.Counts[f] += counts[f];
    for (int f = 0; f < LitByKinds; ++f) out.Tally.LitBy[f] += litBy[f];
    if (out.Fates != nullptr) out.Fates[column] = counts;
    if (out.LitBy != nullptr) out.LitBy[column] = litBy;
    if (out.Uv != nullptr) {
      KeepMeanUv(uv, *out.Uv,
                 static_cast<std::size_t>(row) * static_cast<std::size_t>(job.Width) +
                     static_cast<std::size_t>(column));
    }
  }
}

void TraceRow(const TraceJob& job, int32_t row, int32_t channels, const float background[3],
              const RowOutput& out) {
  if (channels < 1 || channels > 3) return;  // grey or colour, nothing else
  std::vector<SampleBatch> batches;
  std::vector<double> uvs;
  UvSums uv{std::vector<double>(2 * job.Sources.size()), std::vector<int32_t>(job.Sources.size())};
  std::vector<double> within;
  for (int32_t first = 0; first < job.Width; first += RunPixels) {
    TraceRun(job, row, PixelRun{first, std::min(RunPixels, job.Width - first)}, channels, background, out,
             batches, uvs, uv, within);
  }
}

}  // namespace

void SampleSource(const LinearImage& picture, Filter filter, double u, double v, float rgb[3]) {
  SamplePicture(picture, filter, u, v, rgb);
  if (picture.Channels == 1) rgb[1] = rgb[2] = rgb[0];
}

void SourceLightsAt(const RayScene& surface, const TraceSource& source, Filter filter, bool insideFirst,
                    int count, const Point3 p[], const Point3 normal[], const HitFace face[],
                    const bool active[], Fate fates[], double u[], double v[], float rgb[][3],
                    const PointsBox* box) {
  uint32_t chart[RayPacket] = {};
  if (OnTexture(source.Space)) {
    TextureLights(*source.Space.Texture, count, face, active, fates, u, v, chart);
  } else if (insideFirst) {
    const PointsBox own =
        box != nullptr || source.Bounds.Planes == 0 ? PointsBox{} : BoxOfPoints(count, p, active);
    SourceLightsWithin(surface, source.Space.View, source.Bounds, box != nullptr ? *box : own, count, p,
                       active, fates, u, v);
  } else {
    SourceLights(surface, source.Space.View, count, p, active, fates, u, v);
  }
  for (int i = 0; i < count; ++i) {
    if (!active[i] || fates[i] != Fate::Lit) continue;
    // A source without a picture (warp maps of content not at hand) lights
    // as plain white.
    float* light = rgb[i];
    light[0] = light[1] = light[2] = source.Picture != nullptr ? 0.0f : 1.0f;
    if (source.Picture != nullptr)
      SampleSpace(source.Space, *source.Picture, filter, u[i], v[i], chart[i], light);
    LightOnSurface(source.Light, LightFactorAt(source.Light, source.Space.View.Eye, p[i], normal[i]), light);
  }
}

void SampleSpace(const PictureSpace& space, const LinearImage& picture, Filter filter, double u, double v,
                 uint32_t chart, float rgb[3]) {
  if (OnTexture(space)) {
    if (filter == Filter::Nearest) {
      SampleAddressed(picture, filter, u, v, space.Texture->Repeat, space.Texture->Repeat, rgb);
    } else {
      SampleChart(*space.Texture, picture, u, v, chart, rgb);
    }
  } else if (space.AcrossEdges) {
    SampleAddressed(picture, filter, u, v, true, false, rgb);
  } else {
    SamplePicture(picture, filter, u, v, rgb);
  }
  if (picture.Channels == 1) rgb[1] = rgb[2] = rgb[0];
}

Fate TraceSample(const TraceJob& job, double u, double v, float rgb[3], double* uv, float* weight,
                 SampleGain* gain) {
  SampleBatch batch;
  batch.Count = 1;
  batch.U[0] = u;
  batch.V[0] = v;
  batch.Uv = uv;
  TraceBatch(job, batch);
  if (batch.Fates[0] == Fate::Lit) std::copy(batch.Rgb[0], batch.Rgb[0] + 3, rgb);
  if (weight != nullptr && batch.Fates[0] == Fate::Lit) *weight = batch.Weight[0];
  if (gain != nullptr && batch.Fates[0] == Fate::Lit) *gain = batch.Gains[0];
  return batch.Fates[0];
}

void TraceSamples(const TraceJob& job, int count, const double u[], const double v[], Fate fates[],
                  float rgb[][3], double* uv, float weight[], SampleGain gain[]) {
  SampleBatch batch;
  batch.Count = std::clamp(count, 0, RayPacket);
  std::copy(u, u + batch.Count, batch.U);
  std::copy(v, v + batch.Count, batch.V);
  batch.Uv = uv;
  TraceBatch(job, batch);
  for (int i = 0; i < batch.Count; ++i) {
    fates[i] = batch.Fates[i];
    if (fates[i] != Fate::Lit) continue;
    std::copy(batch.Rgb[i], batch.Rgb[i] + 3, rgb[i]);
    weight[i] = batch.Weight[i];
    gain[i] = batch.Gains[i];
  }
}

void TraceRows(WorkerPool& pool, int32_t rows, const RowProgress& progress, const StopFlag* stop,
               const TaskFunction& row) {
  std::atomic<int32_t> rowsDone{0};
  // A row that threw (the progress step among them) leaves the rows not
  // begun undone, as a stop does; its exception is the trace's.
  std::atomic<bool> failed{false};
  const std::thread::id caller = std::this_thread::get_id();
  ParallelFor(pool, rows, [&](int32_t task) {
    if (failed.load(std::memory_order_relaxed) || StopAsked(stop)) return;
    try {
      row(task);
      const int32_t done = rowsDone.fetch_add(1) + 1;
      if (progress && std::this_thread::get_id() == caller) progress(done);
    } catch (...) {
      failed.store(true, std::memory_order_relaxed);
      throw;
    }
  });
  if (StopAsked(stop)) throw TraceStopped();
  if (progress) progress(rows);
  if (StopAsked(stop)) throw TraceStopped();
}

Film Trace(const TraceJob& job, const FilmLayers& layers, WorkerPool& pool, const RowProgress& progress,
           const StopFlag* stop) {
  Film film;
  const Rgb8& backdrop = job.Samples.Background;
  // A light whose colour is not grey makes a grey picture's light colour.
  const auto greyLight = [](const ProjectorLight& light) {
    return light.Colour[0] == light.Colour[1] && light.Colour[1] == light.Colour[2];
  };
  bool grey = backdrop[0] == backdrop[1] && backdrop[1] == backdrop[2];
  for (const TraceSource& source : job.Sources) {
    grey = grey && (source.Picture == nullptr || source.Picture->Channels == 1) && greyLight(source.Light);
  }
  if (job.OutputLight != nullptr) grey = grey && greyLight(*job.OutputLight);
  const int32_t channels = grey ? 1 : 3;
  film.Width = job.Width;
  film.Height = job.Height;
  film.Channels = channels;
  const std::size_t pixels = static_cast<std::size_t>(job.Width) * static_cast<std::size_t>(job.Height);
  const std::size_t values = pixels * static_cast<std::size_t>(channels);
  film.Values.resize(values);
  if (layers.Fates) {
    film.PixelFates.resize(pixels);
  }
  if (layers.LitBy) {
    film.PixelLitBy.resize(pixels);
  }
  if (layers.SourceCoordinates) {
    film.SourceUv.assign(job.Sources.size(), std::vector<SourceCoordinates>(pixels));
  }
  if (layers.LitMean) {
    film.LitMean.resize(values);
    film.Weight.resize(pixels);
  }
  float background[3];
  for (int c = 0; c < 3; ++c) background[c] = SrgbToLinear(backdrop[c]);

  std::vector<RowTally> rowTallies(static_cast<std::size_t>(job.Height));
  TraceRows(pool, job.Height, progress, stop, [&](int32_t row) {
    const std::size_t first = static_cast<std::size_t>(row) * static_cast<std::size_t>(job.Width);
    const std::size_t firstValue = first * static_cast<std::size_t>(channels);
    const RowOutput out{&film.Values[firstValue],
                        layers.Fates ? &film.PixelFates[first] : nullptr,
                        layers.LitBy ? &film.PixelLitBy[first] : nullptr,
                        layers.SourceCoordinates ? &film.SourceUv : nullptr,
                        layers.LitMean ? &film.LitMean[firstValue] : nullptr,
                        layers.LitMean ? &film.Weight[first] : nullptr,
                        rowTallies[static_cast<std::size_t>(row)]};
    TraceRow(job, row, channels, background, out);
  });
  for (const RowTally& tally : rowTallies) {
    for (int f = 0; f < FateKinds; ++f) film.Samples[f] += tally.Counts[f];
    for (int f = 0; f < LitByKinds; ++f) film.LitBy[f] += tally.LitBy[f];
  }
  return film;
}

PictureSpace RenderSpace(const Rig& rig) {
  return rig.HasViewer ? PictureSpace(rig.Viewer.View) : rig.Content.Space;
}

TraceJob RenderJob(const Rig& rig, PixelSize size) {
  TraceJob job;
  job.Surface = rig.Surface.Rays.get();
  job.Output = RenderSpace(rig);
  job.Width = size.Width;
  job.Height = size.Height;
  for (const Projector& projector : rig.Projectors) {
    job.Sources.push_back(
        TraceSource{projector.View, projector.Picture.get(), projector.Light, ViewBoundsOf(projector.View)});
  }
  job.Samples = rig.Sampling;
  return job;
}

TraceJob PrewarpJob(const Rig& rig, std::size_t k, const BlendContext* blend, bool weightInValues) {
  const Projector& projector = rig.Projectors.at(k);
  TraceJob job;
  job.Surface = rig.Surface.Rays.get();
  job.Output = projector.View;
  job.Width = projector.Pixels.Width;
  job.Height = projector.Pixels.Height;
  job.Sources.push_back(TraceSource{rig.Content.Space, rig.Content.Picture.get(), {}});
  job.Samples = rig.Sampling;
  job.OutputLight = &projector.Light;
  job.Blend = blend;
  job.BlendSelf = k;
  job.WeightInValues = weightInValues;
  return job;
}

Fate ProjectorLightAt(const Rig& rig, std::size_t k, Point3 p, Point3 normal, double& u, double& v,
                      double& factor) {
  const Projector& projector = rig.Projectors.at(k);
  const Fate fate = SourceLight(*rig.Surface.Rays, projector.View, p, u, v);
  factor = fate == Fate::Lit ? LightFactorAt(projector.Light, projector.View.Eye, p, normal) : 0.0;
  return fate;
}

}  // namespace surfproj
