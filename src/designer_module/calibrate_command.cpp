// calibrate: a centre's pose and lens solved from measured points; the
// residual table on standard error, the solved table on standard output or
// the whole scene in a file.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "designer/calibrate.h"
#include "designer_module/design.h"
#include "designer_module/design_support.h"
#include "media/design_error.h"
#include "media/picture_file.h"

namespace surfproj {

namespace {

void PrintResiduals(const SceneCalibration& run) {
  std::size_t width = 5;
  for (const MeasuredPoint& p : run.Points) width = std::max(width, p.Name.size());
  const int w = static_cast<int>(std::min<std::size_t>(width, 40));
  std::fprintf(stderr, "%-*s %10s %10s %12s %12s\n", w, "point", "u", "v", "residual px", "off surface");
  std::size_t largest = 0;
  for (std::size_t k = 0; k < run.Points.size(); ++k) {
    const MeasuredPoint& p = run.Points[k];
    std::fprintf(stderr, "%-*s %10.2f %10.2f %12.4f %12.4g\n", w, p.Name.c_str(), p.U, p.V,
                 run.Solved.Residuals[k], run.SurfaceDistances[k]);
    if (run.Solved.Residuals[k] > run.Solved.Residuals[largest]) largest = k;
  }
  std::fprintf(stderr, "%zu points: RMS %.4f px, largest %.4f px (%s)\n", run.Points.size(), run.Solved.Rms,
               run.Solved.Largest, run.Points[largest].Name.c_str());
}

}  // namespace

int RunCalibrate(const DesignOptions& options) {
  const DesignScene scene = ReadSceneFile(options.SceneFile);
  // "-o -": the whole scene on standard output.
  const bool toStandardOutput = options.Output == "-";
  if (!options.Output.empty() && !toStandardOutput) {
    try {
      CheckOutputFolder(options.Output);
    } catch (const DesignError& error) {
      throw PrefixedError("-o", error);
    }
    for (const std::string& input : {options.SceneFile, options.Calibration.PointsFile}) {
      if (SameFile(options.Output, input)) {
        throw DesignError(ShownName(options.Output) + ": the output is an input (" + ShownName(input) +
                          "): it is not replaced");
      }
    }
  }
  const SceneCalibration run = CalibrateScene(scene, options.Calibration);
  PrintResiduals(run);
  for (const std::string& note : run.Notes) std::fprintf(stderr, "surfproj: note: %s\n", note.c_str());
  Warnings warned;
  Warn(run.Warned, warned);
  if (options.Strict && !warned.empty()) {
    std::fprintf(stderr, "surfproj: %s: not written: --strict makes every warning an error\n",
                 options.Output.empty() ? "the table" : ShownName(options.Output).c_str());
    return 1;
  }
  if (options.Output.empty() || toStandardOutput) {
    std::fputs((toStandardOutput ? run.SceneText : run.Table).c_str(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  WriteFileSafely(options.Output, std::vector<uint8_t>(run.SceneText.begin(), run.SceneText.end()));
  return 0;
}

}  // namespace surfproj
