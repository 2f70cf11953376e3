// render and prewarp, and the one place where the designer's commands turn
// a mistake into its line and exit status.
#include "designer_module/design.h"

#include <cstdio>
#include <exception>
#include <new>
#include <string>

#include "designer/designer.h"
#include "designer_module/design_support.h"
#include "designer_module/progress.h"
#include "designer_module/signals.h"
#include "media/design_error.h"

namespace surfproj {

namespace {

// The statistics line of a finished trace.
void ReportFates(const TraceResult& result, const TracePlan& plan, const DesignScene& scene) {
  const FateCounts& n = result.Samples;
  const uint64_t total = n[0] + n[1] + n[2] + n[3];
  std::fprintf(
      stderr,
      "%s: %d x %d pixels, lit %s, missed the surface %s, hidden from the %s %s, outside the image %s\n",
      ShownName(plan.Output).c_str(), plan.Width, plan.Height, Percent(n[0], total).c_str(),
      Percent(n[1], total).c_str(), scene.Centres[plan.Sources.front()].Name.c_str(),
      Percent(n[2], total).c_str(), Percent(n[3], total).c_str());
}

// The file a failure of the command is about, as messages show it.
std::string InputName(DesignCommand command, const DesignOptions& options) {
  return ShownName(command == DesignCommand::ConvertMesh ? options.MeshIn : options.SceneFile);
}

}  // namespace

int RunTrace(DesignCommand command, const DesignOptions& options) {
  const DesignScene scene = ReadSceneFile(options.SceneFile);
  TraceRequest request;
  request.Mode = command == DesignCommand::Render ? TraceMode::Render : TraceMode::Prewarp;
  request.Output = options.Output;
  request.Coverage = options.Coverage;
  const TracePlan plan = PlanTrace(scene, request);

  Warnings warned;
  const int threads = ThreadCount(options.Threads);
  const SceneAssets assets = LoadTelling(scene, plan.MeshFile, plan.Pictures, threads, warned);
  Warnings behind;
  const TraceJob job = BuildTraceJob(scene, plan, assets, behind);
  Warn(behind, warned);

  ProgressBar bar = StartProgress(plan.Height, !options.Quiet);
  TraceOptions traceOptions;
  traceOptions.Threads = threads;
  traceOptions.KeepPixelFates = !plan.Coverage.empty();
  traceOptions.Progress = [&bar](int32_t rows) { ShowProgress(bar, rows); };
  const TraceResult result = Trace(job, traceOptions);
  EndProgress(bar);

  if (!options.Quiet) ReportFates(result, plan, scene);
  Warn(LitWarnings(result), warned);
  if (options.Strict && !warned.empty()) {
    std::fprintf(stderr, "surfproj: %s: not written: --strict makes every warning an error\n",
                 ShownName(plan.Output).c_str());
    return 1;
  }
  WriteTraceOutputs(plan, result, threads);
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
