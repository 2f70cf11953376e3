// warpmap: the pipeline from a scene to each projector's warp map, the
// lookup players apply to every frame (warpmap/projector_map.h). The
// command line and the Python module take the same steps.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "designer/host.h"
#include "designer/inputs.h"
#include "designer/render.h"
#include "scene/scene.h"
#include "trace/kernel.h"
#include "warpmap/projector_map.h"

namespace surfproj {

// The map of a prewarp job's projector (`name`), one sample at each pixel's
// centre: the point of the target picture that the pixel shows and its
// blend weight (1 with one projector) where the sample is lit, NaN and
// weight 0 elsewhere. Its rows go through TraceRows (progress, stop).
ProjectorMap WarpMapOf(const TraceJob& job, const std::string& name, WorkerPool& pool,
                       const RowProgress& progress = {}, const StopFlag* stop = nullptr);

// The pipeline in two steps, between which a command checks its own files:
// the set-up (the prewarp's plan with nothing named for writing, the rig,
// the warnings about its cameras told through the host), then every
// projector's map with the blend of them all, in the scene's order; the
// progress counts the rows of every map, and the host's Stop stops them
// (TraceStopped).
struct WarpMapSetUp {
  TracePlan Plan;
  surfproj::Rig Rig;
  PixelSize Target;  // the content's picture (the viewer's, or the texture), or the content it stands for
};
// The set-up holds the rig (see Host on when to release it). With a
// `content` size, a viewer without a picture stands for content of that
// size (TraceRequest::Content): it needs none.
WarpMapSetUp SetUpWarpMaps(const DesignScene& scene, const Inputs& inputs, Host& host,
                           PixelSize content = {});
std::vector<ProjectorMap> TraceWarpMaps(const WarpMapSetUp& setUp, Host& host);

}  // namespace surfproj
