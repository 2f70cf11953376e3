// The white maps of a show's projectors and the light of the show found
// from them.
#include "designer/show_light.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <utility>

#include "base/workers.h"
#include "media/design_error.h"

namespace surfproj {

namespace {

bool GreyColour(const ProjectorLight& light) {
  return light.Colour[0] == light.Colour[1] && light.Colour[1] == light.Colour[2];
}

// The channels of a job's map: three when a colour that is not grey
// changes its gains or the black it finds.
int32_t MapChannels(const TraceJob& job) {
  bool grey = job.OutputLight == nullptr || GreyColour(*job.OutputLight);
  if (job.Blend != nullptr && (job.FindBlack || job.Lift >= 0)) {
    for (const ProjectorReach& reach : job.Blend->Projectors) grey = grey && GreyColour(reach.Of->Light);
  }
  return grey ? 1 : 3;
}

}  // namespace

ProjectorMap WarpMapOf(const TraceJob& job, const std::string& name, WorkerPool& pool,
                       const RowProgress& progress, const StopFlag* stop, std::vector<float>* black) {
  ProjectorMap map;
  map.Name = name;
  map.Width = job.Width;
  map.Height = job.Height;
  map.Channels = MapChannels(job);
  const auto channels = static_cast<std::size_t>(map.Channels);
  const std::size_t pixels = static_cast<std::size_t>(job.Width) * static_cast<std::size_t>(job.Height);
  map.U.assign(pixels, NAN);
  map.V.assign(pixels, NAN);
  map.Weight.assign(pixels * channels, 0.0f);
  if (black != nullptr) black->assign(pixels * channels, 0.0f);
  TraceRows(pool, job.Height, progress, stop, [&](int32_t row) {
    // The samples' coordinates in the source picture in double: a nearest
    // lookup of the target's pixel then takes the one the trace takes. The
    // pixels of a row go a packet at a time, each lane as its one sample.
    const std::size_t sources = job.Sources.size();
    std::vector<double> uv(2 * sources * RayPacket);
    double u[RayPacket];
    double v[RayPacket];
    Fate fates[RayPacket];
    float rgb[RayPacket][3];
    float weight[RayPacket];
    SampleGain gain[RayPacket];
    std::fill(v, v + RayPacket, (row + 0.5) / job.Height);
    const std::size_t rowStart = static_cast<std::size_t>(row) * static_cast<std::size_t>(job.Width);
    for (int32_t first = 0; first < job.Width; first += RayPacket) {
      const int count = static_cast<int>(std::min<int32_t>(RayPacket, job.Width - first));
      for (int i = 0; i < count; ++i) u[i] = (first + i + 0.5) / job.Width;
      TraceSamples(job, count, u, v, fates, rgb, uv.data(), weight, gain);
      for (int i = 0; i < count; ++i) {
        if (fates[i] != Fate::Lit) continue;
        const std::size_t p = rowStart + static_cast<std::size_t>(first + i);
        map.U[p] = uv[2 * sources * static_cast<std::size_t>(i)];
        map.V[p] = uv[2 * sources * static_cast<std::size_t>(i) + 1];
        for (std::size_t c = 0; c < channels; ++c) {
          map.Weight[p * channels + c] = gain[i].Gain[c];
          if (black != nullptr) (*black)[p * channels + c] = gain[i].Black[c];
        }
      }
    }
  });
  return map;
}

WhiteMaps TraceWhite(const Rig& rig, const BlendContext& blend, bool findBlack, Host& host,
                     int64_t rowsBefore, int64_t rowsInAll) {
  WhiteMaps white;
  int64_t before = rowsBefore;
  for (std::size_t k = 0; k < rig.Projectors.size(); ++k) {
    RowProgress each;
    if (host.Progress)
      each = [&host, before, rowsInAll](int32_t done) { host.Progress(before + done, rowsInAll); };
    TraceJob job = PrewarpJob(rig, k, &blend);
    job.FindBlack = findBlack;
    std::vector<float> black;
    white.Maps.push_back(
        WarpMapOf(job, rig.Projectors[k].Name, host.Pool(), each, &host.Stop, findBlack ? &black : nullptr));
    white.Black.push_back(std::move(black));
    before += rig.Projectors[k].Pixels.Height;
  }
  return white;
}

bool NeedsWhite(const LightSettings& light) {
  return light.Compensate == Compensation::Uniform || light.Lift;
}

ShowLight ShowLightOf(const LightSettings& light, const std::string& liftItem, const WhiteMaps& white) {
  ShowLight show;
  show.Mode = light.Compensate;
  show.Given = light.Gain > 0;
  if (show.Given) show.Factor = light.Gain;
  show.Lifted = light.Lift;
  // The most and the least black of a point that a pixel shows.
  if (show.Lifted) {
    double most = 0;
    double least = std::numeric_limits<double>::infinity();
    for (std::size_t k = 0; k < white.Maps.size(); ++k) {
      const ProjectorMap& map = white.Maps[k];
      const auto channels = static_cast<std::size_t>(map.Channels);
      for (std::size_t p = 0; p < map.U.size(); ++p) {
        if (std::isnan(map.U[p])) continue;
        for (std::size_t c = 0; c < channels; ++c) {
          const double b = white.Black[k][p * channels + c];
          most = std::max(most, b);
          least = std::min(least, b);
        }
      }
    }
    show.Black = most;
    show.LeastBlack = std::isfinite(least) ? least : 0;
  }
  show.UnliftedFactor = show.Factor;
  if (show.Mode != Compensation::Uniform) return show;
  // The largest factor for which white, lifted, needs no more than full
  // output at any pixel: k x gain + gain x (lift - black) <= 1.
  double factor = std::numeric_limits<double>::infinity();
  double unlifted = factor;
  for (std::size_t k = 0; k < white.Maps.size(); ++k) {
    const ProjectorMap& map = white.Maps[k];
    const auto channels = static_cast<std::size_t>(map.Channels);
    for (std::size_t p = 0; p < map.U.size(); ++p) {
      if (std::isnan(map.U[p])) continue;
      for (std::size_t c = 0; c < channels; ++c) {
        const double gain = map.Weight[p * channels + c];
        if (!(gain > 0)) continue;
        const double lift = show.Lifted ? show.Black - white.Black[k][p * channels + c] : 0.0;
        factor = std::min(factor, 1.0 / gain - lift);
        unlifted = std::min(unlifted, 1.0 / gain);
      }
    }
  }
  show.Factor = std::isfinite(factor) ? factor : 1.0;
  show.UnliftedFactor = std::isfinite(unlifted) ? unlifted : 1.0;
  if (!(show.Factor > 0)) {
    char text[256];
    std::snprintf(
        text, sizeof text,
        ": the lift to a black of %.4g of white leaves no light for the content (it needs more than "
        "full output where the projectors' light is least)",
        show.Black);
    throw DesignError(liftItem + text);
  }
  return show;
}

std::vector<ProjectorMap> ShowMaps(WhiteMaps white, const ShowLight& show) {
  std::vector<ProjectorMap> maps = std::move(white.Maps);
  for (std::size_t k = 0; k < maps.size(); ++k) {
    ProjectorMap& map = maps[k];
    const auto channels = static_cast<std::size_t>(map.Channels);
    if (show.Lifted) {
      map.Offset.assign(map.Weight.size(), 0.0f);
      for (std::size_t p = 0; p < map.U.size(); ++p) {
        if (std::isnan(map.U[p])) continue;
        for (std::size_t c = 0; c < channels; ++c) {
          const std::size_t at = p * channels + c;
          map.Offset[at] = static_cast<float>(map.Weight[at] * (show.Black - white.Black[k][at]));
        }
      }
    }
    if (show.Factor != 1.0) {
      for (float& gain : map.Weight) gain = static_cast<float>(gain * show.Factor);
    }
  }
  return maps;
}

std::string ShowLightText(const ShowLight& show, const char* seen) {
  char text[320];
  const char* how = show.Given                           ? "by hand (light.gain)"
                    : show.Mode == Compensation::Uniform ? "uniform from white"
                    : show.Mode == Compensation::Picture ? "uniform, from the picture's own light"
                                                         : "no compensation";
  std::snprintf(text, sizeof text, "%s x %.4f, %s", seen, show.Factor, how);
  std::string line = text;
  if (show.Lifted) {
    std::snprintf(
        text, sizeof text,
        "; black lifted to %.4g of white everywhere: contrast %.0f:1 (without the lift %.0f:1 where the "
        "black is least, %.4g)",
        show.Black, show.Black > 0 ? (show.Factor + show.Black) / show.Black : 0.0,
        show.LeastBlack > 0 ? (show.UnliftedFactor + show.LeastBlack) / show.LeastBlack : 0.0,
        show.LeastBlack);
    line += text;
  }
  return line;
}

}  // namespace surfproj
