// Every output of a plan traced: the projectors' light, the prewarp's
// blend from what each projector reaches, its compensation and its bleed.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "base/workers.h"
#include "designer/designer.h"
#include "designer/scene_files.h"
#include "media/design_error.h"
#include "media/picture_file.h"
#include "optics/camera.h"
#include "trace/coverage.h"

namespace surfproj {

namespace {

// How a projector's values become light: its brightness and, in the
// physical model, its reference distance (given, else along its axis to the
// surface, else to the middle of the surface's box).
ProjectorLight LightOf(const DesignScene& scene, const SceneCentre& projector, const Camera& rect,
                       const RayScene& surface) {
  ProjectorLight light;
  light.Model = scene.Light.Model;
  light.Brightness = projector.Brightness;
  light.Axis = CameraAxis(rect);
  if (!light.Model->Geometric) return light;
  double reference = projector.ReferenceDistance;
  double t = 0;
  if (reference <= 0 && NearestHit(surface, rect.Eye, light.Axis, t)) reference = t;
  if (reference <= 0) reference = Length(0.5 * (surface.BoxMin + surface.BoxMax) - rect.Eye);
  light.Reference = reference > 0 ? reference : 1;
  return light;
}

// The squared distance transform of one line (the lower envelope of
// parabolas): d[i] = min over j of (i - j)^2 + f[j].
void SquaredDistances(const std::vector<double>& f, std::vector<double>& d, std::vector<std::size_t>& v,
                      std::vector<double>& z) {
  const std::size_t n = f.size();
  const double infinity = std::numeric_limits<double>::infinity();
  v.assign(n, 0);
  z.assign(n + 1, 0);
  const auto meet = [&](std::size_t q, std::size_t p) {
    const auto dq = static_cast<double>(q);
    const auto dp = static_cast<double>(p);
    return ((f[q] + dq * dq) - (f[p] + dp * dp)) / (2 * dq - 2 * dp);
  };
  std::size_t k = 0;
  z[0] = -infinity;
  z[1] = infinity;
  for (std::size_t q = 1; q < n; ++q) {
    double s = meet(q, v[k]);
    while (s <= z[k]) {
      --k;
      s = meet(q, v[k]);
    }
    ++k;
    v[k] = q;
    z[k] = s;
    z[k + 1] = infinity;
  }
  d.resize(n);
  k = 0;
  for (std::size_t q = 0; q < n; ++q) {
    while (z[k + 1] < static_cast<double>(q)) ++k;
    const double gap = static_cast<double>(q) - static_cast<double>(v[k]);
    d[q] = gap * gap + f[v[k]];
  }
}

// The distance from every pixel to the nearest pixel of `unreached`, in
// pixels (exact Euclidean, rows then columns); `far` where none is.
std::vector<float> DistanceField(const std::vector<uint8_t>& unreached, int32_t width, int32_t height,
                                 float far, WorkerPool& pool) {
  // Far enough for any picture, small enough for the envelope's sums.
  constexpr double None = 1e20;
  const auto w = static_cast<std::size_t>(width);
  const auto h = static_cast<std::size_t>(height);
  std::vector<double> squared(w * h);
  ParallelFor(pool, height, [&](int32_t row) {
    std::vector<double> f(w), d;
    std::vector<std::size_t> v;
    std::vector<double> z;
    const std::size_t first = static_cast<std::size_t>(row) * w;
    for (std::size_t x = 0; x < w; ++x) f[x] = unreached[first + x] != 0 ? 0.0 : None;
    SquaredDistances(f, d, v, z);
    std::copy(d.begin(), d.end(), squared.begin() + static_cast<std::ptrdiff_t>(first));
  });
  std::vector<float> field(w * h);
  ParallelFor(pool, width, [&](int32_t column) {
    std::vector<double> f(h), d;
    std::vector<std::size_t> v;
    std::vector<double> z;
    const auto x = static_cast<std::size_t>(column);
    for (std::size_t y = 0; y < h; ++y) f[y] = squared[y * w + x];
    SquaredDistances(f, d, v, z);
    for (std::size_t y = 0; y < h; ++y) {
      field[y * w + x] = static_cast<float>(std::min<double>(std::sqrt(d[y]), far));
    }
  });
  return field;
}

// How much farther one of two neighbouring pixels' hits may lie than the
// other, as a share of the nearer distance per unit of the angle between
// their rays, before the two are taken for the two sides of an edge of
// what the projector reaches (a face seen at less than about 2 degrees
// from edge-on still counts as reached).
constexpr double DepthJumpSlope = 30.0;

// What a projector reaches, pixel by pixel at the centres of its picture's
// pixels, and each pixel's distance from the edge of it.
BlendProjector ReachOf(const RayScene& surface, const Camera& rect, int32_t width, int32_t height,
                       double blendWidth, WorkerPool& pool) {
  BlendProjector projector;
  projector.Rect = rect;
  projector.Width = width;
  projector.Height = height;
  projector.BlendWidth = blendWidth;
  const auto w = static_cast<std::size_t>(width);
  const auto h = static_cast<std::size_t>(height);
  std::vector<double> distance(w * h, -1.0);  // -1 where the ray misses
  std::vector<Point3> unit(w * h);
  ParallelFor(pool, height, [&](int32_t row) {
    for (int32_t first = 0; first < width; first += RayPacket) {
      const int count = std::min(RayPacket, width - first);
      Point3 dir[RayPacket];
      bool hit[RayPacket];
      double t[RayPacket];
      for (int i = 0; i < count; ++i) {
        dir[i] = CameraPoint(rect, (first + i + 0.5) / width, (row + 0.5) / height) - rect.Eye;
      }
      NearestHits(surface, count, rect.Eye, dir, hit, t);
      for (int i = 0; i < count; ++i) {
        const std::size_t at = static_cast<std::size_t>(row) * w + static_cast<std::size_t>(first + i);
        const double length = Length(dir[i]);
        unit[at] = (1.0 / length) * dir[i];
        if (hit[i]) distance[at] = t[i] * length;
      }
    }
  });
  std::vector<uint8_t> unreached(w * h, 0);
  for (std::size_t y = 0; y < h; ++y) {
    for (std::size_t x = 0; x < w; ++x) {
      const std::size_t at = y * w + x;
      if (distance[at] < 0) {
        unreached[at] = 1;
        continue;
      }
      for (const std::size_t other : {x + 1 < w ? at + 1 : at, y + 1 < h ? at + w : at}) {
        if (other == at || distance[other] < 0) continue;
        const double nearer = std::min(distance[at], distance[other]);
        const double angle = Length(unit[at] - unit[other]);
        if (std::fabs(distance[at] - distance[other]) > DepthJumpSlope * angle * nearer) {
          unreached[at] = 1;
          unreached[other] = 1;
        }
      }
    }
  }
  projector.Edge = DistanceField(unreached, width, height, static_cast<float>(2 * blendWidth + 2), pool);
  return projector;
}

// The picture and mask values of the pixels that show nothing, taken from
// their shown neighbours, ring by ring, `rings` pixels out: each pixel of a
// ring takes the mean of its neighbours that are shown or were filled by an
// earlier ring.
void Bleed(int32_t width, int32_t height, int32_t channels, int32_t rings, std::vector<uint8_t>& shown,
           std::vector<float>& linear, std::vector<float>& weight) {
  const auto w = static_cast<std::size_t>(width);
  const auto h = static_cast<std::size_t>(height);
  const auto ch = static_cast<std::size_t>(channels);
  std::vector<std::size_t> ring;
  std::vector<uint8_t> queued(w * h, 0);
  const auto neighbours = [&](std::size_t at, auto&& visit) {
    const std::size_t x = at % w;
    const std::size_t y = at / w;
    for (int dy = -1; dy <= 1; ++dy) {
      for (int dx = -1; dx <= 1; ++dx) {
        if ((dx == 0 && dy == 0) || (x == 0 && dx < 0) || (y == 0 && dy < 0) || (x + 1 == w && dx > 0) ||
            (y + 1 == h && dy > 0)) {
          continue;
        }
        visit(static_cast<std::size_t>(static_cast<std::ptrdiff_t>(at) + dy * static_cast<std::ptrdiff_t>(w) +
                                       dx));
      }
    }
  };
  for (std::size_t at = 0; at < w * h; ++at) {
    if (shown[at] != 0) continue;
    bool next = false;
    neighbours(at, [&](std::size_t other) { next = next || shown[other] != 0; });
    if (next) {
      ring.push_back(at);
      queued[at] = 1;
    }
  }
  for (int32_t k = 0; k < rings && !ring.empty(); ++k) {
    std::vector<float> values(ring.size() * (ch + 1), 0.0f);
    for (std::size_t r = 0; r < ring.size(); ++r) {
      int count = 0;
      neighbours(ring[r], [&](std::size_t other) {
        if (shown[other] == 0) return;
        for (std::size_t c = 0; c < ch; ++c) values[r * (ch + 1) + c] += linear[other * ch + c];
        values[r * (ch + 1) + ch] += weight[other];
        ++count;
      });
      for (std::size_t c = 0; c <= ch; ++c) values[r * (ch + 1) + c] /= static_cast<float>(count);
    }
    std::vector<std::size_t> nextRing;
    for (std::size_t r = 0; r < ring.size(); ++r) {
      const std::size_t at = ring[r];
      for (std::size_t c = 0; c < ch; ++c) linear[at * ch + c] = values[r * (ch + 1) + c];
      weight[at] = values[r * (ch + 1) + ch];
      shown[at] = 2;
    }
    for (const std::size_t at : ring) {
      neighbours(at, [&](std::size_t other) {
        if (shown[other] == 0 && queued[other] == 0) {
          queued[other] = 1;
          nextRing.push_back(other);
        }
      });
    }
    ring = std::move(nextRing);
  }
}

// The prewarp picture of one projector finished: values scaled by the
// compensation (every pixel recomputed when it is not 1) and the pixels
// that show nothing bled; the mask beside it when asked for.
void FinishPrewarp(const TraceJob& job, const DesignScene& scene, double compensation, bool keepMask,
                   TraceResult& result, Picture* mask) {
  const int32_t width = job.Width;
  const int32_t height = job.Height;
  const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  const int32_t channels = result.Output.Channels;
  const auto ch = static_cast<std::size_t>(channels);
  const int32_t samples = job.SamplesPerSide * job.SamplesPerSide;
  std::vector<uint8_t> shown(pixels);
  for (std::size_t i = 0; i < pixels; ++i) shown[i] = result.PixelFates[i][static_cast<int>(Fate::Lit)] > 0;
  if (ch > 3) return;  // grey or colour, nothing else
  float background[3];
  for (int c = 0; c < 3; ++c) background[c] = SrgbToLinear(job.Background[c]);
  const bool wide = result.Output.Depth == 16;
  const auto put = [&](std::size_t at, float value) {
    if (wide) {
      result.Output.Wide[at] = LinearToSrgb16(value);
    } else {
      result.Output.Samples[at] = LinearToSrgb(value);
    }
  };
  if (compensation != 1.0) {
    for (std::size_t i = 0; i < pixels; ++i) {
      const float lit = result.PixelFates[i][static_cast<int>(Fate::Lit)];
      for (std::size_t c = 0; c < ch; ++c) {
        const float value = (static_cast<float>(compensation) * result.Linear[i * ch + c] * lit +
                             background[c] * (static_cast<float>(samples) - lit)) /
                            static_cast<float>(samples);
        put(i * ch + c, value);
      }
    }
  }
  std::vector<float> weight = result.Weight;
  if (scene.Output.Bleed > 0) {
    std::vector<float>& linear = result.Linear;
    Bleed(width, height, channels, scene.Output.Bleed, shown, linear, weight);
    // A pixel of which only some samples show something takes the mean of
    // those for all of them; one that shows nothing, its neighbours'.
    for (std::size_t i = 0; i < pixels; ++i) {
      const bool partly = shown[i] == 1 && result.PixelFates[i][static_cast<int>(Fate::Lit)] < samples;
      if (shown[i] != 2 && !partly) continue;
      for (std::size_t c = 0; c < ch; ++c)
        put(i * ch + c, static_cast<float>(compensation) * linear[i * ch + c]);
    }
  }
  if (keepMask) {
    *mask = Picture{};
    mask->Width = width;
    mask->Height = height;
    mask->Channels = 1;
    mask->Depth = 16;
    mask->Wide.resize(pixels);
    for (std::size_t i = 0; i < pixels; ++i) {
      mask->Wide[i] = static_cast<uint16_t>(std::lround(std::clamp(weight[i], 0.0f, 1.0f) * 65535.0f));
    }
  }
}

// The viewer's samples that no projector lights, for the stats of a
// compensated prewarp: one sample a pixel of the target.
std::pair<uint64_t, uint64_t> ViewerUnlit(const DesignScene& scene, const TracePlan& plan,
                                          const SceneAssets& assets,
                                          const std::vector<BlendProjector>& projectors, int threads) {
  const LinearImage white{1, 1, 1, {65535}};
  TraceJob job;
  job.Surface = assets.Surface.get();
  const LinearImage& target = assets.Pictures.front();
  job.OutputRect = CheckedRectangle(scene, scene.Centres[plan.Sources.front()],
                                    static_cast<double>(target.Width) / target.Height);
  job.Width = target.Width;
  job.Height = target.Height;
  for (const BlendProjector& projector : projectors)
    job.Sources.push_back(TraceSource{projector.Rect, &white, {}});
  TraceOptions options;
  options.Threads = threads;
  const TraceResult result = Trace(job, options);
  const FateCounts& n = result.Samples;
  return {n[0] + n[1] + n[2] + n[3], n[1] + n[2] + n[3]};
}

}  // namespace

TraceJob BuildTraceJobFor(const DesignScene& scene, const TracePlan& plan, const SceneAssets& assets,
                          std::size_t outputIndex, const BlendContext* blend, Warnings& warned) {
  const TraceOutput& planned = plan.Outputs.at(outputIndex);
  TraceJob job;
  job.Surface = assets.Surface.get();
  const SceneCentre& output = scene.Centres[planned.Centre];
  job.OutputRect = CheckedRectangle(scene, output, static_cast<double>(planned.Width) / planned.Height);
  for (std::size_t k = 0; k < plan.Sources.size(); ++k) {
    const LinearImage& picture = assets.Pictures[k];
    const SceneCentre& centre = scene.Centres[plan.Sources[k]];
    TraceSource source{
        CheckedRectangle(scene, centre, static_cast<double>(picture.Width) / picture.Height), &picture, {}};
    if (centre.Role == CentreRole::Projector)
      source.Light = LightOf(scene, centre, source.Rect, *job.Surface);
    job.Sources.push_back(source);
  }
  job.Width = planned.Width;
  job.Height = planned.Height;
  job.SamplesPerSide = static_cast<int32_t>(std::lround(std::sqrt(scene.Output.Samples)));
  job.Sampling = scene.Output.Sampling;
  job.Background = scene.Output.Background;
  job.Depth = scene.Output.Depth;
  job.Blend = blend;

  std::vector<std::pair<const Camera*, const std::string*>> rectangles{{&job.OutputRect, &output.Phrase}};
  for (std::size_t k = 0; k < plan.Sources.size(); ++k) {
    rectangles.emplace_back(&job.Sources[k].Rect, &scene.Centres[plan.Sources[k]].Phrase);
  }
  for (const auto& [rect, name] : rectangles) {
    if (SurfaceBehind(*rect, *job.Surface)) {
      warned.push_back("the " + *name + "'s rectangle is behind the " + *name +
                       ": the whole surface lies behind it, no ray through it meets the surface");
    }
  }
  return job;
}

Warnings RectangleWarnings(const DesignScene& scene, const TracePlan& plan, const SceneAssets& assets) {
  Warnings warned;
  for (std::size_t k = 0; k < plan.Outputs.size(); ++k) {
    Warnings each;
    BuildTraceJobFor(scene, plan, assets, k, nullptr, each);
    for (std::string& warning : each) {
      if (std::find(warned.begin(), warned.end(), warning) == warned.end())
        warned.push_back(std::move(warning));
    }
  }
  // A picture of another shape than its centre's resolution is stretched
  // onto the rectangle.
  for (std::size_t k = 0; k < plan.Sources.size() && k < assets.Pictures.size(); ++k) {
    const SceneCentre& centre = scene.Centres[plan.Sources[k]];
    const LinearImage& picture = assets.Pictures[k];
    if (centre.Camera.Resolution.Width == 0 || picture.Width == 0 || picture.Height == 0) continue;
    const double given = static_cast<double>(picture.Width) / picture.Height;
    const double lens = static_cast<double>(centre.Camera.Resolution.Width) / centre.Camera.Resolution.Height;
    if (std::fabs(given / lens - 1) > 0.01) {
      warned.push_back(
          Locate(scene, centre.ImageWhere) + ": the picture is " + std::to_string(picture.Width) + " x " +
          std::to_string(picture.Height) + ", of another shape than the " + centre.Phrase + "'s resolution " +
          std::to_string(centre.Camera.Resolution.Width) + " x " +
          std::to_string(centre.Camera.Resolution.Height) + ": it is stretched onto its rectangle");
    }
  }
  return warned;
}

int64_t TotalRows(const TracePlan& plan) {
  int64_t rows = 0;
  for (const TraceOutput& output : plan.Outputs) rows += output.Height;
  return rows;
}

namespace {

// The pixels of a prewarp's picture that show something, those that need
// more than full output, counted into the trace, and the most that any
// needs: the largest channel of its value, with the blend weight in it.
float MeasureOutput(const TracePlan& plan, const TraceResult& result, SceneTrace& trace) {
  float peak = 0;
  const auto ch = static_cast<std::size_t>(result.Output.Channels);
  for (std::size_t i = 0; i < result.Weight.size(); ++i) {
    if (result.PixelFates[i][static_cast<int>(Fate::Lit)] == 0) continue;
    ++trace.ShownPixels;
    float most = 0;
    for (std::size_t c = 0; c < ch; ++c) most = std::max(most, result.Linear[i * ch + c]);
    if (plan.Masks) most *= result.Weight[i];
    peak = std::max(peak, most);
    if (most > 1.0f) ++trace.ClippedPixels;
  }
  return peak;
}

}  // namespace

PrewarpLight PrewarpLightOf(const DesignScene& scene, const TracePlan& plan, const SceneAssets& assets,
                            int threads) {
  WorkerPool pool(std::max(1, threads));
  PrewarpLight light;
  BlendContext& blend = light.Blend;
  blend.WeightInPicture = !plan.Masks;
  blend.Projectors.reserve(plan.Outputs.size());
  light.Lights.reserve(plan.Outputs.size());
  for (const TraceOutput& output : plan.Outputs) {
    const SceneCentre& centre = scene.Centres[output.Centre];
    const Camera rect = CheckedRectangle(scene, centre, static_cast<double>(output.Width) / output.Height);
    light.Lights.push_back(LightOf(scene, centre, rect, *assets.Surface));
    const double width = scene.Light.BlendWidth > 0 ? scene.Light.BlendWidth : 0.1 * output.Width;
    if (plan.Outputs.size() > 1) {
      blend.Projectors.push_back(ReachOf(*assets.Surface, rect, output.Width, output.Height, width, pool));
    } else {
      BlendProjector alone;
      alone.Rect = rect;
      alone.Width = output.Width;
      alone.Height = output.Height;
      blend.Projectors.push_back(std::move(alone));
    }
  }
  return light;
}

SceneTrace TraceScene(const DesignScene& scene, const TracePlan& plan, const SceneAssets& assets,
                      const TraceOptions& options, Warnings& warned) {
  SceneTrace trace;
  Warnings told;  // by RectangleWarnings, before the trace
  if (plan.Mode == TraceMode::Render) {
    trace.Results.push_back(Trace(BuildTraceJob(scene, plan, assets, told), options));
    return trace;
  }
  const std::size_t count = plan.Outputs.size();
  const PrewarpLight light = PrewarpLightOf(scene, plan, assets, options.Threads);
  const BlendContext& blend = light.Blend;
  const std::vector<ProjectorLight>& lights = light.Lights;
  const bool uniform = scene.Light.Compensate == Compensation::Uniform;
  std::vector<TraceJob> jobs;
  jobs.reserve(count);
  trace.Results.reserve(count);
  trace.Masks.resize(plan.Masks ? count : 0);
  // Each picture is finished as soon as it is traced, and what only its
  // finish needs let go; a uniform compensation needs every picture's peak
  // first.
  const auto finish = [&](std::size_t k, double compensation) {
    TraceResult& result = trace.Results[k];
    FinishPrewarp(jobs[k], scene, compensation, plan.Masks, result, plan.Masks ? &trace.Masks[k] : nullptr);
    if (!options.KeepLinear) {
      result.Linear = {};
      result.Weight = {};
    }
    if (!options.KeepPixelFates) {
      result.PixelFates = {};
      result.PixelLitBy = {};
    }
  };
  float peak = 0;
  int64_t rowsBefore = 0;
  for (std::size_t k = 0; k < count; ++k) {
    TraceJob job = BuildTraceJobFor(scene, plan, assets, k, &blend, told);
    job.BlendSelf = k;
    job.OutputLight = &lights[k];
    TraceOptions each = options;
    each.KeepPixelFates = true;
    each.KeepLinear = true;
    if (options.Progress) {
      each.Progress = [&options, rowsBefore](int32_t rows) {
        options.Progress(static_cast<int32_t>(rowsBefore + rows));
      };
    }
    trace.Results.push_back(Trace(job, each));
    rowsBefore += job.Height;
    jobs.push_back(std::move(job));
    peak = std::max(peak, MeasureOutput(plan, trace.Results[k], trace));
    if (!uniform) finish(k, 1.0);
  }
  if (uniform) {
    trace.Compensated = true;
    trace.Compensation = peak > 0 ? 1.0 / peak : 1.0;
    trace.ClippedPixels = 0;
    const auto [samples, unlit] = ViewerUnlit(scene, plan, assets, blend.Projectors, options.Threads);
    trace.ViewerSamples = samples;
    trace.ViewerUnlit = unlit;
    for (std::size_t k = 0; k < count; ++k) finish(k, trace.Compensation);
  } else if (trace.ClippedPixels > 0) {
    warned.push_back(Percent(trace.ClippedPixels, trace.ShownPixels) +
                     " of the projectors' pixels that show something need more than full output and are "
                     "clipped (light.compensate = \"uniform\" dims the target instead)");
  }
  return trace;
}

void WriteSceneOutputs(const TracePlan& plan, const SceneTrace& trace, int threads) {
  std::vector<StagedFile> staged;
  staged.reserve(3 * plan.Outputs.size());
  for (std::size_t k = 0; k < plan.Outputs.size(); ++k) {
    const TraceOutput& output = plan.Outputs[k];
    const TraceResult& result = trace.Results[k];
    staged.push_back(StagePicture(output.File, result.Output, threads));
    if (!output.Coverage.empty()) {
      staged.push_back(
          StagePicture(output.Coverage, CoverageMap(result, output.Width, output.Height), threads));
    }
    if (!output.Mask.empty()) staged.push_back(StagePicture(output.Mask, trace.Masks[k], threads));
  }
  std::vector<StagedFile*> all;
  all.reserve(staged.size());
  for (StagedFile& file : staged) all.push_back(&file);
  if (all.size() == 1) {
    CommitStaged(*all.front());
  } else {
    CommitTogether(all);
  }
}

}  // namespace surfproj
