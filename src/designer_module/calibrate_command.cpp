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

// The table of the points, their names escaped; the points set aside are
// marked, and the count, RMS and largest residual are those of the points
// kept.
void PrintResiduals(const SceneCalibration& run) {
  const Calibration& solved = run.Solved;
  std::vector<std::string> names;
  std::size_t width = 5;
  for (const MeasuredPoint& p : run.Points) {
    names.push_back(ShownPointName(p.Name));
    width = std::max(width, names.back().size());
  }
  std::vector<bool> setAside(run.Points.size(), false);
  for (const std::size_t k : solved.SetAside) setAside[k] = true;
  const int w = static_cast<int>(std::min<std::size_t>(width, 40));
  std::fprintf(stderr, "%-*s %10s %10s %12s %12s\n", w, "point", "u", "v", "residual px", "off surface");
  std::size_t largest = run.Points.size();
  for (std::size_t k = 0; k < run.Points.size(); ++k) {
    const MeasuredPoint& p = run.Points[k];
    std::fprintf(stderr, "%-*s %10.2f %10.2f %12.4f %12.4g%s\n", w, names[k].c_str(), p.U, p.V,
                 solved.Residuals[k], run.SurfaceDistances[k], setAside[k] ? "  set aside" : "");
    if (!setAside[k] && (largest == run.Points.size() || solved.Residuals[k] > solved.Residuals[largest]))
      largest = k;
  }
  const std::size_t kept = run.Points.size() - solved.SetAside.size();
  std::string aside;
  if (!solved.SetAside.empty()) {
    aside = " (" + std::to_string(solved.SetAside.size()) + " more set aside:";
    for (const std::size_t k : solved.SetAside) aside += " " + names[k];
    aside += ")";
  }
  std::fprintf(stderr, "%zu points%s: RMS %.4f px, largest %.4f px (%s)\n", kept, aside.c_str(), solved.Rms,
               solved.Largest, names[largest].c_str());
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
