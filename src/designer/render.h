// render and prewarp: the pipeline from a scene to its pictures. Render
// makes what the viewer sees of the projectors' pictures; prewarp what each
// projector must throw for the viewer to see the viewer's picture. The
// command line and the Python module fill one TraceRequest and take the
// same steps through TraceScene: plan (roles, sizes, every file checked),
// the rig built, the warnings about it told, every output traced into its
// film and finished into its picture; then WriteTrace writes them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "designer/build_rig.h"
#include "designer/host.h"
#include "designer/inputs.h"
#include "designer/show_light.h"
#include "media/image.h"
#include "scene/scene.h"
#include "trace/kernel.h"

namespace surfproj {

enum class TraceMode { Render, Prewarp };

// The options of render and prewarp.
struct TraceRequest {
  TraceMode Mode = TraceMode::Render;
  // Without files, nothing is named or checked for writing: the result
  // stays in memory.
  bool Files = true;
  std::string Output;    // empty: the scene's output.file
  std::string Coverage;  // the coverage map's file; empty: none
  bool Masks = false;    // prewarp: each projector's blend weights in a mask of its own
  // How the messages name the two files when they are given here.
  std::string OutputItem = "-o";
  std::string CoverageItem = "--coverage";
  // A prewarp's viewer without a picture (no image, none given) stands for
  // content of this size, when it is given: no picture is then needed,
  // and the viewer's camera is at the content's aspect (warp maps, whose
  // lookups the content's picture does not change).
  PixelSize Content;
  // What the films keep beyond what the outputs need: every pixel's fates
  // (FilmLayers::Fates, with the counts of how many sources light them), a
  // prewarp's blend weights (FilmLayers::LitMean).
  FilmLayers Keep;
};

// One picture that a trace makes: render's one (on the viewer, or without
// one on the content's texture), or one for each projector of a prewarp, in
// their order; with its files.
struct PlannedOutput {
  std::size_t Centre = 0;  // the centre it is made on, in DesignScene::Centres
  bool OnContent = false;  // made on the content's texture (Centre is then the count of centres)
  PixelSize Size;
  std::string File;      // with files: its name
  std::string Coverage;  // with files and a coverage map: its name
  std::string Mask;      // with files and masks: the blend mask's name
};

struct TracePlan {
  TraceMode Mode = TraceMode::Render;
  bool Masks = false;
  std::vector<PlannedOutput> Outputs;
  std::vector<std::size_t> Sources;  // the centres whose pictures are sampled
  bool ContentSource = false;        // a prewarp samples the content's texture (not a centre's picture)
  RigPlan Rig;
};

// The scene checked for a trace: the roles, the files (present, of a known
// kind, not too large, no output that is an input) and the outputs' sizes.
TracePlan PlanTrace(const DesignScene& scene, const TraceRequest& request, const Inputs& inputs = {});

// The rows of every output: what the progress counts.
int64_t TotalRows(const TracePlan& plan);

// One output traced and finished.
struct TracedOutput {
  Film Trace;             // its samples' fates and, as asked, their layers
  FloatPicture Finished;  // the picture finished, in linear light
  Picture Mask;           // prewarp with masks: 16-bit linear blend weights
};

struct TraceResult {
  TracePlan Plan;
  std::shared_ptr<const surfproj::Rig> Rig;  // what was traced (see Host on when to release it)
  std::vector<TracedOutput> Outputs;         // one for each of Plan.Outputs
  int32_t Depth = 8;                         // of the pictures written
  // Prewarp: the show's light (the factor the target is seen at, the
  // lift); with a compensation or a gain, that factor and the viewer's
  // samples that no projector lights.
  ShowLight Show;
  bool Compensated = false;
  double Compensation = 1;
  uint64_t ViewerSamples = 0;
  uint64_t ViewerUnlit = 0;
  // Prewarp: the pixels that show something, and those that need more than
  // full output (clipped).
  uint64_t ShownPixels = 0;
  uint64_t ClippedPixels = 0;
  // Found by the trace, for the caller to tell after its own report of the
  // outputs: clipping, and what of each output was lit.
  Warnings Warned;
};

// The pipeline: plan, rig, the warnings about its cameras (told through the
// host before the trace), the trace of every output (progress over the
// rows of them all; the host's Stop stops it with TraceStopped), the
// finish.
TraceResult TraceScene(const DesignScene& scene, const Inputs& inputs, const TraceRequest& request,
                       Host& host);

// Every output of a traced plan with files (pictures, coverage maps,
// masks), all written whole before any replaces a file.
void WriteTrace(const TraceResult& result, WorkerPool& pool);

// The output's picture as written: 8- or 16-bit sRGB.
Picture EncodedPicture(const TraceResult& result, std::size_t output, WorkerPool* pool = nullptr);

// The warnings about the cameras of every output's job, each told once: one
// behind its centre, as far as the surface goes; then a picture stretched
// onto a camera of another shape.
Warnings CameraWarnings(const DesignScene& scene, const TracePlan& plan, const Rig& rig);

// The warnings about what a finished film lit: UnlitWarning, else less
// than half of it lit.
Warnings LitWarnings(const Film& film);

// The warning of a traced picture of which nothing is lit (as a
// projector's prewarp is when the projector faces away from the surface);
// empty when something is.
std::string UnlitWarning(const FateCounts& samples);

}  // namespace surfproj
