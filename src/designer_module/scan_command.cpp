// scan patterns, scan decode and calibrate-lens: the frames written, the
// photos decoded and the projectors solved with their report, a lens from
// photos of a board.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "calibration/lens_board.h"
#include "designer/scan.h"
#include "designer/scene_files.h"
#include "designer_module/design.h"
#include "designer_module/design_support.h"
#include "media/design_error.h"
#include "media/picture_file.h"
#include "warpmap/map_formats.h"

namespace surfproj {

namespace {

// Makes the folder when it is not there; DesignError when it cannot be.
void MakeFolder(const std::string& folder, const std::string& item) {
  struct stat st {};
  if (::stat(folder.c_str(), &st) == 0) {
    if (!S_ISDIR(st.st_mode)) throw DesignError(item + ": " + ShownName(folder) + " is not a folder");
    return;
  }
  if (::mkdir(folder.c_str(), 0777) != 0) {
    throw DesignError(item + ": " + ShownName(folder) + ": cannot make the folder: " + std::strerror(errno));
  }
}

const char* const FateNames[PixelFateKinds] = {"decoded", "dark", "saturated", "unclear"};

void ReportProjector(const ScannedProjector& p, const SceneCentre& centre) {
  const DecodedMap& map = p.Decoded;
  const uint64_t all = static_cast<uint64_t>(map.Width) * static_cast<uint64_t>(map.Height);
  std::string fates;
  for (int k = 0; k < PixelFateKinds; ++k)
    fates += std::string(k > 0 ? ", " : "") + FateNames[k] + " " + Percent(map.Counts[k], all);
  std::fprintf(stderr, "%s: %zu photos; camera pixels %s\n", centre.Phrase.c_str(), p.Photos.size(),
               fates.c_str());
  const Calibration& solved = p.Solved;
  std::fprintf(stderr,
               "%s: %zu points kept (%zu set aside, %zu off the surface): RMS %.4f px, largest %.4f px\n",
               centre.Phrase.c_str(), p.Points.size() - solved.SetAside.size(), solved.SetAside.size(),
               p.Unlifted, solved.Rms, solved.Largest);
  if (!p.Correction.U.empty()) {
    std::fprintf(stderr, "%s: with the correction map: RMS %.4f px\n", centre.Phrase.c_str(), p.CorrectedRms);
  }
}

std::string PointsText(const ScannedProjector& p) {
  std::string text = "name,u,v,x,y,z\n";
  std::vector<bool> aside(p.Points.size(), false);
  for (const std::size_t k : p.Solved.SetAside) aside[k] = true;
  char line[256];
  for (std::size_t k = 0; k < p.Points.size(); ++k) {
    if (aside[k]) continue;
    const MeasuredPoint& m = p.Points[k];
    std::snprintf(line, sizeof line, "%zu,%.4f,%.4f,%.9g,%.9g,%.9g\n", k + 1, m.U, m.V, m.P.x, m.P.y, m.P.z);
    text += line;
  }
  return text;
}

}  // namespace

int RunScanPatterns(const DesignOptions& options) {
  const DesignScene scene = ReadSceneFile(options.SceneFile);
  const std::vector<ProjectorFrames> all = ScanFrames(scene, options.Scan.Projectors);
  MakeFolder(options.Output, "-o");
  WorkerPool pool(ThreadCount(options.Threads));
  for (const ProjectorFrames& frames : all) {
    const std::string folder = ProjectorFolder(options.Output, frames.Name);
    MakeFolder(folder, "-o");
    for (std::size_t k = 0; k < frames.Frames.size(); ++k) {
      WritePicture(folder + "/" + FrameStem(k) + ".png", PatternPicture(frames.Size, frames.Frames[k]),
                   &pool);
    }
    const std::string list = FrameList(frames);
    WriteFileSafely(folder + "/frames.csv", std::vector<uint8_t>(list.begin(), list.end()));
    if (!options.Quiet) {
      std::fprintf(stderr, "%s: %zu frames of %d x %d pixels (Gray code, %d column and %d row bits)\n",
                   ShownName(folder).c_str(), frames.Frames.size(), frames.Size.Width, frames.Size.Height,
                   GrayBits(frames.Size.Width), GrayBits(frames.Size.Height));
    }
  }
  return 0;
}

int RunScanDecode(const DesignOptions& options) {
  const DesignScene scene = ReadSceneFile(options.SceneFile);
  for (const auto& [item, file] : {std::pair<const char*, const std::string&>{"-o", options.Output},
                                   {"--points", options.PointsOut},
                                   {"--correction", options.CorrectionOut}}) {
    if (file.empty()) continue;
    try {
      CheckOutputFolder(file);
    } catch (const DesignError& error) {
      throw PrefixedError(item, error);
    }
    if (SameFile(file, options.SceneFile)) {
      throw DesignError(ShownName(file) + ": the output is an input (" + ShownName(options.SceneFile) +
                        "): it is not replaced");
    }
  }
  if (!options.Coverage.empty()) CheckedOutputName("--coverage", options.Coverage);
  if (!options.CorrectionOut.empty() && options.CorrectionOut.size() < 5) {
    throw DesignError("--correction: " + ShownName(options.CorrectionOut) +
                      ": the map's name must end in .pfm");
  }
  ScanResult result;  // released after the host's pool
  CommandHost host(options.Threads, false);
  result = ScanScene(scene, options.Scan, host.Tells);
  for (const ScannedProjector& p : result.Projectors) ReportProjector(p, scene.Centres[p.Centre]);
  Warn(result.Warned, host.Warned);
  if (options.Strict && !host.Warned.empty()) {
    std::fprintf(stderr, "surfproj: nothing written: --strict makes every warning an error\n");
    return 1;
  }
  std::vector<StagedFile> staged;
  const bool several = result.Projectors.size() > 1;
  for (const ScannedProjector& p : result.Projectors) {
    if (!options.PointsOut.empty()) {
      const std::string text = PointsText(p);
      staged.push_back(StageFile(NamedFor(options.PointsOut, p.Name, several),
                                 std::vector<uint8_t>(text.begin(), text.end())));
    }
    if (!options.CorrectionOut.empty()) {
      staged.push_back(StageFile(NamedFor(options.CorrectionOut, p.Name, several),
                                 EncodePfm(p.Correction, PfmRows::TopFirst)));
    }
  }
  if (!options.Coverage.empty())
    staged.push_back(StagePicture(options.Coverage, result.Coverage, &host.Tells.Pool()));
  if (!options.Output.empty()) {
    staged.push_back(
        StageFile(options.Output, std::vector<uint8_t>(result.SceneText.begin(), result.SceneText.end())));
  }
  std::vector<StagedFile*> files;
  files.reserve(staged.size());
  for (StagedFile& file : staged) files.push_back(&file);
  CommitTogether(files);
  return 0;
}

int RunCalibrateLens(const DesignOptions& options) {
  if (options.Board != "charuco")
    throw DesignError("--board: the board is charuco, not \"" + options.Board + "\"");
  if (!options.Output.empty()) {
    try {
      CheckOutputFolder(options.Output);
    } catch (const DesignError& error) {
      throw PrefixedError("-o", error);
    }
  }
  const LensCalibration lens =
      CalibrateLens(options.Photos, BoardLayout{options.GridColumns, options.GridRows});
  for (const BoardPhoto& photo : lens.Photos) {
    std::fprintf(stderr, "%s: %zu corners%s\n", ShownName(photo.File).c_str(), photo.Corners,
                 photo.Used ? "" : " (too few: not used)");
  }
  std::fprintf(stderr, "lens: focal length %.2f px, principal point (%.2f, %.2f), RMS %.4f px\n",
               lens.Lens.Focal, lens.Lens.Cx, lens.Lens.Cy, lens.Rms);
  const std::string table = LensTable(lens);
  if (options.Output.empty()) {
    std::fputs(table.c_str(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  WriteFileSafely(options.Output, std::vector<uint8_t>(table.begin(), table.end()));
  return 0;
}

}  // namespace surfproj
