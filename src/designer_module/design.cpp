// render and prewarp, and the one place where the designer's commands turn
// a mistake into its line and exit status.
#include "designer_module/design.h"

#include <cstdio>
#include <exception>
#include <new>
#include <string>

#include "designer/scene_files.h"
#include "designer_module/design_support.h"
#include "designer_module/progress.h"
#include "designer_module/signals.h"
#include "media/design_error.h"

namespace surfproj {

namespace {

// The statistics line of a finished render, or of one projector's prewarp.
void ReportFates(const Film& film, const PlannedOutput& output, const TracePlan& plan,
                 const DesignScene& scene) {
  const FateCounts& n = film.Samples;
  const uint64_t total = n[0] + n[1] + n[2] + n[3];
  const std::string file = ShownName(output.File);
  if (plan.Sources.size() > 1) {
    const LitByCounts& by = film.LitBy;
    std::fprintf(stderr,
                 "%s: %d x %d pixels, lit by one projector %s, by two %s, by three or more %s, missed the "
                 "surface %s, hidden from every projector %s, outside every picture %s\n",
                 file.c_str(), output.Size.Width, output.Size.Height, Percent(by[0], total).c_str(),
                 Percent(by[1], total).c_str(), Percent(by[2], total).c_str(), Percent(n[1], total).c_str(),
                 Percent(n[2], total).c_str(), Percent(n[3], total).c_str());
    return;
  }
  if (plan.ContentSource) {
    // The content on the texture: nothing hides a point from it.
    std::fprintf(
        stderr,
        "%s: %d x %d pixels, lit %s, missed the surface %s, on triangles without texture coordinates "
        "%s\n",
        file.c_str(), output.Size.Width, output.Size.Height, Percent(n[0], total).c_str(),
        Percent(n[1], total).c_str(), Percent(n[3], total).c_str());
    return;
  }
  std::fprintf(stderr, "%s: %d x %d pixels, lit %s, %s %s, hidden from the %s %s, outside the image %s\n",
               file.c_str(), output.Size.Width, output.Size.Height, Percent(n[0], total).c_str(),
               output.OnContent ? "on no triangle of the texture" : "missed the surface",
               Percent(n[1], total).c_str(), scene.Centres[plan.Sources.front()].Phrase.c_str(),
               Percent(n[2], total).c_str(), Percent(n[3], total).c_str());
}

// The light of a prewarp's show: the factor the viewer sees the target at
// and how it was found, the lift's black and contrast.
void ReportCompensation(const TraceResult& result) {
  if (!result.Compensated && !result.Show.Lifted) return;
  std::string line =
      "prewarp: " + ShowLightText(result.Show, result.Plan.ContentSource ? "the surface wears the content"
                                                                         : "the viewer sees the target");
  if (result.Compensated)
    line += "; lit by no projector " + Percent(result.ViewerUnlit, result.ViewerSamples);
  std::fprintf(stderr, "%s\n", line.c_str());
}

// The file a failure of the command is about, as messages show it.
std::string InputName(DesignCommand command, const DesignOptions& options) {
  return ShownName(command == DesignCommand::ConvertMesh ? options.MeshIn : options.SceneFile);
}

}  // namespace

int RunTrace(DesignCommand command, const DesignOptions& options) {
  const DesignScene scene = ReadSceneFile(options.SceneFile);
  TraceRequest request = options.Trace;
  request.Mode = command == DesignCommand::Render ? TraceMode::Render : TraceMode::Prewarp;
  TraceResult result;  // released after the host's pool
  CommandHost host(options.Threads, !options.Quiet);
  result = TraceScene(scene, Inputs{}, request, host.Tells);
  host.EndBar();

  const TracePlan& plan = result.Plan;
  if (!options.Quiet) {
    for (std::size_t k = 0; k < result.Outputs.size(); ++k)
      ReportFates(result.Outputs[k].Trace, plan.Outputs[k], plan, scene);
    ReportCompensation(result);
  }
  Warn(result.Warned, host.Warned);
  if (options.Strict && !host.Warned.empty()) {
    std::fprintf(stderr, "surfproj: %s: not written: --strict makes every warning an error\n",
                 ShownName(plan.Outputs.front().File).c_str());
    return 1;
  }
  WriteTrace(result, host.Tells.Pool());
  return 0;
}

int RunDesignCommand(DesignCommand command, const DesignOptions& options) {
  const SignalCleanup cleanup;
  try {
    switch (command) {
      case DesignCommand::Preview:
        return RunPreview(options);
      case DesignCommand::ConvertMesh:
        return RunConvertMesh(options);
      case DesignCommand::Calibrate:
        return RunCalibrate(options);
      case DesignCommand::Pattern:
        return RunPattern(options);
      case DesignCommand::View:
      case DesignCommand::Export:
        return RunView(command, options);
      case DesignCommand::ScanPatterns:
        return RunScanPatterns(options);
      case DesignCommand::ScanDecode:
        return RunScanDecode(options);
      case DesignCommand::CalibrateLens:
        return RunCalibrateLens(options);
      default:
        return RunTrace(command, options);
    }
  } catch (const DesignError& error) {
    std::fprintf(stderr, "surfproj: %s\n", error.what());
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "surfproj: %s: not enough memory for the scene\n",
                 InputName(command, options).c_str());
  } catch (const std::exception& error) {
    std::fprintf(stderr, "surfproj: %s: %s\n", InputName(command, options).c_str(), error.what());
  }
  return 1;
}

}  // namespace surfproj
