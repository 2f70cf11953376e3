// The plan, the job and the outputs of render and prewarp.
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "designer/designer.h"
#include "designer/scene_files.h"
#include "formats/files.h"
#include "media/design_error.h"
#include "media/picture_file.h"
#include "optics/camera.h"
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

TraceOutput OutputOn(std::size_t centre) {
  TraceOutput output;
  output.Centre = centre;
  return output;
}

// Who is who: render makes the viewer's picture from the projectors',
// prewarp each projector's from the viewer's.
void AssignRoles(const DesignScene& scene, TracePlan& plan) {
  const std::vector<const SceneCentre*> projectors = ProjectorsOf(scene);
  const SceneCentre& viewer = ViewerOf(scene);
  if (projectors.empty()) throw DesignError(scene.Path + ": the scene has no projector");
  if (plan.Mode == TraceMode::Render) {
    plan.Outputs.push_back(OutputOn(IndexOf(scene, viewer)));
    for (const SceneCentre* projector : projectors) plan.Sources.push_back(IndexOf(scene, *projector));
  } else {
    for (const SceneCentre* projector : projectors)
      plan.Outputs.push_back(OutputOn(IndexOf(scene, *projector)));
    plan.Sources.push_back(IndexOf(scene, viewer));
  }
  plan.OutputCentre = plan.Outputs.front().Centre;
}

constexpr const char* NamePlaceholder = "{name}";

// The name with every "{name}" replaced by the projector's name.
std::string WithName(std::string name, const std::string& id) {
  const std::string placeholder = NamePlaceholder;
  for (std::size_t at = name.find(placeholder); at != std::string::npos;
       at = name.find(placeholder, at + id.size())) {
    name.replace(at, placeholder.size(), id);
  }
  return name;
}

// A name that several outputs share must say where each one's name goes.
void NeedPlaceholder(const std::string& where, const std::string& name, std::size_t outputs) {
  if (outputs > 1 && name.find(NamePlaceholder) == std::string::npos) {
    throw DesignError(where + ": \"" + ShownName(name) + "\" holds no {name}: with " +
                      std::to_string(outputs) +
                      " projectors each picture's name needs it, replaced by the projector's name");
  }
}

// The output's name for the projector `id`: as asked, else output.file
// from the scene's folder.
std::string OutputName(const DesignScene& scene, const TraceRequest& request, const std::string& id,
                       std::size_t outputs) {
  if (!request.Output.empty()) {
    NeedPlaceholder(request.OutputItem, request.Output, outputs);
    return CheckedOutputName(request.OutputItem, WithName(request.Output, id));
  }
  if (scene.Output.File.empty()) {
    throw DesignError(Locate(scene, scene.Output.FileWhere) + ": missing key (or give the output with -o)");
  }
  NeedPlaceholder(Locate(scene, scene.Output.FileWhere), scene.Output.File, outputs);
  std::string name = ResolveName(scene, WithName(scene.Output.File, id));
  try {
    CheckOutputPath(name);
  } catch (const DesignError& error) {
    throw PrefixedError(Locate(scene, scene.Output.FileWhere), error);
  }
  return name;
}

// A projector's blend mask: "NAME-blend.png" beside its picture.
std::string MaskName(const std::string& picture, const std::string& id) {
  const std::string folder = FolderOf(picture);
  const std::string mask = id + "-blend.png";
  return picture.find('/') == std::string::npos ? mask : folder + "/" + mask;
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

// The height for `width`: as given, or from the aspect of the output
// centre's rectangle when that is given by its corners.
int32_t OutputHeight(const DesignScene& scene, const SceneCentre& output, int32_t width, int32_t height,
                     const ItemPlace& heightWhere) {
  if (height > 0) return height;
  if (!output.Camera.ByCorners) {
    throw DesignError(Locate(scene, heightWhere) + ": missing key (needed when the " + output.Phrase +
                      "'s rectangle is given by look_at and fov)");
  }
  const Camera rect = MakeCamera(output.Camera, 1.0);
  const double fromCorners = std::round(width / CameraAspect(rect));
  if (!(fromCorners >= 1 && fromCorners <= MaxImageSide)) {
    throw DesignError(Locate(scene, heightWhere) + ": the height from the " + output.Phrase + "'s corners, " +
                      std::to_string(fromCorners) + ", is not from 1 to " + std::to_string(MaxImageSide));
  }
  return static_cast<int32_t>(fromCorners);
}

// An output's size: its centre's resolution; else a projector's own width
// and height when it gives them; else the scene's output size.
void SizeOutput(const DesignScene& scene, TraceOutput& output) {
  const SceneCentre& centre = scene.Centres[output.Centre];
  if (centre.Camera.Resolution.Width > 0) {
    output.Width = centre.Camera.Resolution.Width;
    output.Height = centre.Camera.Resolution.Height;
  } else if (centre.Role == CentreRole::Projector && centre.PrewarpSize.Width > 0) {
    output.Width = centre.PrewarpSize.Width;
    output.Height =
        OutputHeight(scene, centre, centre.PrewarpSize.Width, centre.PrewarpSize.Height, centre.HeightWhere);
  } else {
    if (scene.Output.Width == 0) {
      throw DesignError(Locate(scene, ItemPlace{"output.width", scene.Output.TableWhere.Place}) +
                        ": missing key (or give the " + centre.Item + "'s resolution)");
    }
    output.Width = scene.Output.Width;
    output.Height =
        OutputHeight(scene, centre, scene.Output.Width, scene.Output.Height, scene.Output.HeightWhere);
  }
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
  plan.Masks = request.Masks && request.Mode == TraceMode::Prewarp;
  AssignRoles(scene, plan);
  for (const std::size_t index : plan.Sources) {
    const SceneCentre& source = scene.Centres[index];
    if (request.Given != nullptr && index < request.Given->size() && (*request.Given)[index].Width > 0) {
      plan.Pictures.push_back(PictureToRead{index, "", source.ImageWhere});
      continue;
    }
    if (source.Image.empty()) {
      throw DesignError(Locate(scene, ItemPlace{source.Item + ".image", source.TableWhere.Place}) +
                        ": missing key (" + PictureUse(source) + ")");
    }
    plan.Pictures.push_back(PictureToRead{index, ResolveName(scene, source.Image), source.ImageWhere});
  }
  plan.MeshFile = ResolveName(scene, scene.SurfaceFile);
  if (request.Files) {
    const std::size_t outputs = plan.Outputs.size();
    std::vector<std::string> written;
    for (TraceOutput& output : plan.Outputs) {
      const std::string& id = scene.Centres[output.Centre].Name;
      output.File = OutputName(scene, request, id, outputs);
      if (!request.Coverage.empty()) {
        NeedPlaceholder(request.CoverageItem, request.Coverage, outputs);
        TraceRequest named = request;
        named.Coverage = WithName(request.Coverage, id);
        output.Coverage = CoverageName(named, output.File);
      }
      if (plan.Masks) output.Mask = MaskName(output.File, id);
      for (const std::string* name : {&output.File, &output.Coverage, &output.Mask}) {
        if (name->empty()) continue;
        for (const std::string& before : written) {
          if (SameOutput(*name, before) || SameFile(*name, before)) {
            throw DesignError(ShownName(*name) + ": two outputs of the trace are the same file");
          }
        }
        written.push_back(*name);
      }
    }
    RefuseOutputsThatAreInputs(scene, SceneInputs(scene, plan.MeshFile, plan.Pictures), written);
    plan.Output = plan.Outputs.front().File;
    plan.Coverage = plan.Outputs.front().Coverage;
  }
  // Each picture's header is read before anything else is, so that one
  // that cannot be read or is too large is refused at once.
  for (const PictureToRead& picture : plan.Pictures) {
    if (!picture.File.empty()) CheckScenePicture(scene, picture);
  }
  for (TraceOutput& output : plan.Outputs) {
    SizeOutput(scene, output);
    RefuseOversizedOutput(scene, output.Width, output.Height);
  }
  plan.Width = plan.Outputs.front().Width;
  plan.Height = plan.Outputs.front().Height;
  return plan;
}

TraceJob BuildTraceJob(const DesignScene& scene, const TracePlan& plan, const SceneAssets& assets,
                       Warnings& warned) {
  return BuildTraceJobFor(scene, plan, assets, 0, nullptr, warned);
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
  if (plan.Outputs.size() != 1 || plan.Masks) {
    throw DesignError("a plan of several outputs or masks is written with WriteSceneOutputs");
  }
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
