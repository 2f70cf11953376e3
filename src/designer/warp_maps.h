// warpmap: the pipeline from a scene to each projector's warp map, the
// lookup players apply to every frame (warpmap/projector_map.h). The
// command line and the Python module take the same steps.
#pragma once

#include <string>
#include <vector>

#include "designer/host.h"
#include "designer/inputs.h"
#include "designer/render.h"
#include "designer/show_light.h"
#include "scene/scene.h"
#include "trace/kernel.h"
#include "warpmap/projector_map.h"

namespace surfproj {

// The pipeline in two steps, between which a command checks its own files:
// the set-up (the prewarp's plan with nothing named for writing, the rig,
// the warnings about its cameras told through the host), then every
// projector's map with the blend of them all, in the scene's order, and
// the show's light in their gains (show_light.h) and, for a projector of
// another response than sRGB, its levels; the progress counts the rows of
// every map, and the host's Stop stops them (TraceStopped).
struct WarpMapSetUp {
  TracePlan Plan;
  surfproj::Rig Rig;
  PixelSize Target;      // the content's picture (the viewer's, or the texture), or the content it stands for
  LightSettings Light;   // the scene's
  std::string LiftItem;  // light.black, located
  std::string CompensateItem;  // light.compensate, located
};
// The set-up holds the rig (see Host on when to release it). With a
// `content` size, a viewer without a picture stands for content of that
// size (TraceRequest::Content): it needs none.
WarpMapSetUp SetUpWarpMaps(const DesignScene& scene, const Inputs& inputs, Host& host,
                           PixelSize content = {});
// With `show`, the show's light that the maps carry.
std::vector<ProjectorMap> TraceWarpMaps(const WarpMapSetUp& setUp, Host& host, ShowLight* show = nullptr);

// The levels a projector of that response takes for the linear light of a
// uniform grid of LevelSteps (its response inverted), as maps carry them;
// empty for the sRGB response.
constexpr int LevelSteps = 65536;
std::vector<float> LevelsOf(const ProjectorResponse& response);

}  // namespace surfproj
