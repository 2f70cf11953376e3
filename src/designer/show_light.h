// The light of a show, one for every content of a scene: the maps of its
// projectors traced with one sample at each pixel's centre (the light each
// pixel asks for a target of white), and from them the factor the viewer
// sees the content at and, with a black lift, the black the viewer sees
// everywhere. prewarp and warpmap take both from here.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "designer/host.h"
#include "rig/rig.h"
#include "scene/scene.h"
#include "trace/blend.h"
#include "trace/kernel.h"
#include "warpmap/projector_map.h"

namespace surfproj {

// The map of a prewarp job's projector (`name`), one sample at each pixel's
// centre: the point of the target picture that the pixel shows and its
// gain (SampleGain: blend weight / its light, the compensation left out,
// in red, green and blue when the projectors' colours are not grey, else
// one channel) where the sample is lit, NaN and gain 0 elsewhere; with
// `black`, the black that the projectors reaching each pixel's point throw
// (the map's channels a pixel; the job must find it: TraceJob::FindBlack).
// Its rows go through TraceRows (progress, stop).
ProjectorMap WarpMapOf(const TraceJob& job, const std::string& name, WorkerPool& pool,
                       const RowProgress& progress = {}, const StopFlag* stop = nullptr,
                       std::vector<float>* black = nullptr);

// The maps of every projector of the rig for a target of white, with the
// black at each pixel when `findBlack`; the progress from `rowsBefore` of
// `rowsInAll`.
struct WhiteMaps {
  std::vector<ProjectorMap> Maps;
  std::vector<std::vector<float>> Black;  // one for each map, with findBlack
};
WhiteMaps TraceWhite(const Rig& rig, const BlendContext& blend, bool findBlack, Host& host,
                     int64_t rowsBefore, int64_t rowsInAll);

// The show's light: the factor k the viewer sees the content at (1 without
// compensation; the largest for which no pixel of white needs more than
// full output, uniform; or given); with a lift, the black the viewer sees
// everywhere (the most that any pixel's point gets from the projectors
// reaching it) and the least (what the darkest point would show without
// it), for the contrast.
struct ShowLight {
  Compensation Mode = Compensation::None;
  bool Given = false;  // light.gain
  double Factor = 1;
  bool Lifted = false;
  double Black = 0;
  double LeastBlack = 0;
  double UnliftedFactor = 1;  // the factor that the same compensation gives without the lift
};

// The show's light of the scene's [light] from its white maps (traced with
// the black when it lifts it). A compensation from the picture is not
// known here: its factor stays 1. DesignError naming `liftItem` (the
// located light.black) when the lift leaves no light for the content.
ShowLight ShowLightOf(const LightSettings& light, const std::string& liftItem, const WhiteMaps& white);

// True when the scene's light needs the white maps before a prewarp:
// uniform compensation or a lift.
bool NeedsWhite(const LightSettings& light);

// The white maps made the maps of the show: every gain times the factor
// and, with a lift, the offset that brings each pixel's black up to the
// show's (the gain times the show's black less the pixel's).
std::vector<ProjectorMap> ShowMaps(WhiteMaps white, const ShowLight& show);

// How the statistics name the show's light, after what is seen ("the viewer
// sees the target"): "the viewer sees the target x 0.8312, uniform from
// white", with the lift's black and contrast.
std::string ShowLightText(const ShowLight& show, const char* seen);

}  // namespace surfproj
