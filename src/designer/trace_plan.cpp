// The plan, the job and the outputs of render and prewarp.
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "designer/designer.h"
#include "designer/scene_files.h"
#include "media/design_error.h"
#include "media/picture_file.h"
#include "scene/rectangle.h"
#include "trace/coverage.h"

namespace surfproj {

namespace {

// What the source's picture is for, as a missing key says.
const char* PictureUse(const SceneCentre& source) {
  return source.Role == CentreRole::Viewer ? "the picture the viewer must see"
                                           : "the picture the projector throws";
}

std::size_t IndexOf(const DesignScene& scene, const SceneCentre& centre) {
  return static_cast<std::size_t>(&centre - scene.Centres.data());
}

// Who is who: render makes the viewer's picture from the projectors',
// prewarp the first projector's from the viewer's.
void AssignRoles(const DesignScene& scene, TracePlan& plan) {
  const std::vector<const SceneCentre*> projectors = ProjectorsOf(scene);
  const SceneCentre& viewer = ViewerOf(scene);
  if (projectors.empty()) throw DesignError(scene.Path + ": the scene has no projector");
  if (plan.Mode == TraceMode::Render) {
    plan.OutputCentre = IndexOf(scene, viewer);
    for (const SceneCentre* projector : projectors) plan.Sources.push_back(IndexOf(scene, *projector));
  } else {
    plan.OutputCentre = IndexOf(scene, *projectors.front());
    plan.Sources.push_back(IndexOf(scene, viewer));
  }
}

// The output's name: as asked, else output.file from the scene's folder.
std::string OutputName(const DesignScene& scene, const TraceRequest& request) {
  if (!request.Output.empty()) return CheckedOutputName(request.OutputItem, request.Output);
  if (scene.Output.File.empty()) {
    throw DesignError(Locate(scene, scene.Output.FileWhere) + ": missing key (or give the output with -o)");
  }
  std::string name = ResolveName(scene, scene.Output.File);
  try {
    CheckOutputPath(name);
  } catch (const DesignError& error) {
    throw PrefixedError(Locate(scene, scene.Output.FileWhere), error);
  }
  return name;
}

// The coverage map's name, checked as the output's is; empty when none is asked for.
std::string CoverageName(const TraceRequest& request, const std::string& output) {
  const std::string& coverage = request.Coverage;
  if (coverage.empty()) return "";
  try {
    CheckOutputPath(coverage);
    if (PictureFormatOf(coverage) == PictureFormat::Pgm) {
      throw DesignError(ShownName(coverage) +
                        ": the coverage map is in colour: its name must end in .png or .ppm");
    }
  } catch (const DesignError& error) {
    throw PrefixedError(request.CoverageItem, error);
  }
  if (SameOutput(coverage, output) || SameFile(coverage, output)) {
    throw DesignError(request.CoverageItem + ": " + ShownName(coverage) +
                      ": the coverage map and the output are the same file");
  }
  return coverage;
}

// The output's height: as given, or from the aspect of the output centre's
// rectangle when that is given by its corners.
int32_t OutputHeight(const DesignScene& scene, const SceneCentre& output) {
  if (scene.Output.Height > 0) return scene.Output.Height;
  if (!output.Rectangle.ByCorners) {
    throw DesignError(Locate(scene, scene.Output.HeightWhere) + ": missing key (needed when the " +
                      output.Name + "'s rectangle is given by look_at and fov)");
  }
  const Rectangle rect = MakeRectangle(output, 1.0);
  const double height = std::round(scene.Output.Width / RectangleAspect(rect));
  if (!(height >= 1 && height <= MaxImageSide)) {
    throw DesignError(Locate(scene, scene.Output.HeightWhere) + ": the height from the " + output.Name +
                      "'s corners, " + std::to_string(height) + ", is not from 1 to " +
                      std::to_string(MaxImageSide));
  }
  return static_cast<int32_t>(height);
}

// The output's size: the output centre's resolution, else output.width
// and its height.
void OutputSize(const DesignScene& scene, const SceneCentre& output, TracePlan& plan) {
  if (output.ResolutionWidth > 0) {
    plan.Width = output.ResolutionWidth;
    plan.Height = output.ResolutionHeight;
    return;
  }
  if (scene.Output.Width == 0) {
    throw DesignError(Locate(scene, ItemPlace{"output.width", scene.Output.TableWhere.Place}) +
                      ": missing key (or give the " + output.Name + "'s resolution)");
  }
  plan.Width = scene.Output.Width;
  plan.Height = OutputHeight(scene, output);
}

void RefuseOversizedOutput(const DesignScene& scene, int32_t width, int32_t height) {
  if (static_cast<int64_t>(width) * height > MaxImagePixels) {
    throw DesignError(Locate(scene, scene.Output.TableWhere) + ": the output, " + std::to_string(width) +
                      " x " + std::to_string(height) + " pixels, is larger than " +
                      std::to_string(MaxImagePixels / 1000000) + " Mpixel");
  }
}

}  // namespace

TracePlan PlanTrace(const DesignScene& scene, const TraceRequest& request) {
  TracePlan plan;
  plan.Mode = request.Mode;
  AssignRoles(scene, plan);
  for (const std::size_t index : plan.Sources) {
    const SceneCentre& source = scene.Centres[index];
    if (source.Image.empty()) {
      throw DesignError(Locate(scene, ItemPlace{source.Name + ".image", source.TableWhere.Place}) +
                        ": missing key (" + PictureUse(source) + ")");
    }
    plan.Pictures.push_back(PictureToRead{index, ResolveName(scene, source.Image), source.ImageWhere});
  }
  plan.MeshFile = ResolveName(scene, scene.SurfaceFile);
  if (request.Files) {
    plan.Output = OutputName(scene, request);
    plan.Coverage = CoverageName(request, plan.Output);
    RefuseOutputsThatAreInputs(scene, SceneInputs(scene, plan.MeshFile, plan.Pictures),
                               {plan.Output, plan.Coverage});
  }
  // Each picture's header is read before anything else is, so that one
  // that cannot be read or is too large is refused at once.
  for (const PictureToRead& picture : plan.Pictures) CheckScenePicture(scene, picture);
  OutputSize(scene, scene.Centres[plan.OutputCentre], plan);
  RefuseOversizedOutput(scene, plan.Width, plan.Height);
  return plan;
}

TraceJob BuildTraceJob(const DesignScene& scene, const TracePlan& plan, const SceneAssets& assets,
                       Warnings& warned) {
  TraceJob job;
  job.Surface = assets.Surface.get();
  const SceneCentre& output = scene.Centres[plan.OutputCentre];
  job.OutputRect = CheckedRectangle(scene, output, static_cast<double>(plan.Width) / plan.Height);
  for (std::size_t k = 0; k < plan.Sources.size(); ++k) {
    const LinearImage& picture = assets.Pictures[k];
    job.Sources.push_back(TraceSource{CheckedRectangle(scene, scene.Centres[plan.Sources[k]],
                                                       static_cast<double>(picture.Width) / picture.Height),
                                      &picture});
  }
  job.Width = plan.Width;
  job.Height = plan.Height;
  job.SamplesPerSide = static_cast<int32_t>(std::lround(std::sqrt(scene.Output.Samples)));
  job.Sampling = scene.Output.Sampling;
  job.Background = scene.Output.Background;

  std::vector<std::pair<const Rectangle*, const std::string*>> rectangles{{&job.OutputRect, &output.Name}};
  for (std::size_t k = 0; k < plan.Sources.size(); ++k) {
    rectangles.emplace_back(&job.Sources[k].Rect, &scene.Centres[plan.Sources[k]].Name);
  }
  for (const auto& [rect, name] : rectangles) {
    if (SurfaceBehind(*rect, *job.Surface)) {
      warned.push_back("the " + *name + "'s rectangle is behind the " + *name +
                       ": the whole surface lies behind it, no ray through it meets the surface");
    }
  }
  return job;
}

Warnings LitWarnings(const TraceResult& result) {
  const FateCounts& n = result.Samples;
  const uint64_t total = n[0] + n[1] + n[2] + n[3];
  const uint64_t lit = n[static_cast<int>(Fate::Lit)];
  if (lit == 0) {
    return {
        "nothing of the picture is lit: every sample missed the surface, was hidden or fell outside the "
        "image"};
  }
  if (2 * lit < total) return {"less than half of the picture is lit (" + Percent(lit, total) + ")"};
  return {};
}

void WriteTraceOutputs(const TracePlan& plan, const TraceResult& result, int threads) {
  StagedFile picture = StagePicture(plan.Output, result.Output, threads);
  if (plan.Coverage.empty()) {
    CommitStaged(picture);
    return;
  }
  StagedFile map = StagePicture(plan.Coverage, CoverageMap(result, plan.Width, plan.Height), threads);
  CommitTogether({&picture, &map});
}

std::string Percent(uint64_t part, uint64_t total) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f%%", total == 0 ? 0.0 : 100.0 * static_cast<double>(part) / total);
  return text;
}

}  // namespace surfproj
