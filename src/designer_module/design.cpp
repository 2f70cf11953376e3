#include "designer_module/design.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "designer_module/design_support.h"
#include "designer_module/progress.h"
#include "media/image.h"
#include "media/design_error.h"
#include "media/mesh.h"
#include "media/picture_file.h"
#include "scene/rectangle.h"
#include "scene/scene.h"
#include "trace/coverage.h"
#include "trace/kernel.h"
#include "trace/ray_scene.h"

namespace surfproj {

namespace {

// Who is who: the output is made on B's rectangle, A's picture is sampled.
struct Roles {
  const SceneCentre* B;
  const SceneCentre* A;
  const char* BName;
  const char* AName;
  const char* AImageUse;
};

Roles RolesOf(DesignCommand command, const DesignScene& scene) {
  if (command == DesignCommand::Render) {
    return Roles{&scene.Viewer, &scene.Projector, "viewer", "projector", "the picture the projector throws"};
  }
  return Roles{&scene.Projector, &scene.Viewer, "projector", "viewer", "the picture the viewer must see"};
}

// The output's name: -o as given, else output.file from the scene's folder.
std::string OutputName(const DesignScene& scene, const DesignOptions& options) {
  if (!options.Output.empty()) return CheckedOutputOption(options.Output);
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

// The output's height: as given, or from the aspect of B's rectangle when
// that is given by its corners.
int32_t OutputHeight(const DesignScene& scene, const Roles& roles) {
  if (scene.Output.Height > 0) return scene.Output.Height;
  if (!roles.B->Rectangle.ByCorners) {
    throw DesignError(Locate(scene, scene.Output.HeightWhere) + ": missing key (needed when the " +
                     roles.BName + "'s rectangle is given by look_at and fov)");
  }
  const Rectangle rect = MakeRectangle(*roles.B, 1.0);
  const double height = std::round(scene.Output.Width / RectangleAspect(rect));
  if (!(height >= 1 && height <= MaxImageSide)) {
    throw DesignError(Locate(scene, scene.Output.HeightWhere) + ": the height from the " + roles.BName +
                     "'s corners, " + std::to_string(height) + ", is not from 1 to " +
                     std::to_string(MaxImageSide));
  }
  return static_cast<int32_t>(height);
}

// The coverage map's name, checked as the output's is; empty when none is asked for.
std::string CoverageName(const DesignOptions& options, const std::string& output) {
  if (options.Coverage.empty()) return "";
  try {
    CheckOutputPath(options.Coverage);
    if (PictureFormatOf(options.Coverage) == PictureFormat::Pgm) {
      throw DesignError(options.Coverage +
                       ": the coverage map is in colour: its name must end in .png or .ppm");
    }
  } catch (const DesignError& error) {
    throw PrefixedError("--coverage", error);
  }
  if (options.Coverage == output || SameFile(options.Coverage, output)) {
    throw DesignError("--coverage: " + options.Coverage +
                     ": the coverage map and the output are the same file");
  }
  return options.Coverage;
}

// The file a failure of the command is about.
const std::string& InputName(DesignCommand command, const DesignOptions& options) {
  return command == DesignCommand::ConvertMesh ? options.MeshIn : options.SceneFile;
}

}  // namespace

namespace {

// No output may replace the scene file, the mesh or the picture it is made of.
void RefuseOutputsThatAreInputs(const DesignScene& scene, const DesignOptions& options,
                                const std::string& meshName, const std::string& imageName,
                                const ItemPlace& imageWhere, const std::vector<std::string>& outputs) {
  for (const auto& [input, where] : {std::pair<std::string, ItemPlace>{options.SceneFile, {"scene file", {}}},
                                     {meshName, scene.SurfaceWhere},
                                     {imageName, imageWhere}}) {
    for (const std::string& written : outputs) {
      if (!written.empty() && SameFile(written, input)) {
        throw DesignError(written + ": the output is an input (" + Locate(scene, where) +
                         "): it is not replaced");
      }
    }
  }
}

// The header of the picture on A's rectangle, read before anything else is,
// so that a picture that cannot be read or is too large is refused at once;
// a failure names the scene's item.
void CheckScenePicture(const DesignScene& scene, const std::string& imageName, const ItemPlace& where) {
  try {
    ReadImageHeader(imageName);
  } catch (const DesignError& error) {
    throw PrefixedError(Locate(scene, where), error);
  }
}

LinearImage ReadScenePicture(const DesignScene& scene, const std::string& imageName, const ItemPlace& where) {
  try {
    return ReadImage(imageName, scene.Output.Background);
  } catch (const DesignError& error) {
    throw PrefixedError(Locate(scene, where), error);
  }
}

void RefuseOversizedOutput(const DesignScene& scene, int32_t width, int32_t height) {
  if (static_cast<int64_t>(width) * height > MaxImagePixels) {
    throw DesignError(Locate(scene, scene.Output.TableWhere) + ": the output, " + std::to_string(width) +
                     " x " + std::to_string(height) + " pixels, is larger than " +
                     std::to_string(MaxImagePixels / 1000000) + " Mpixel");
  }
}

TraceJob MakeTraceJob(const DesignScene& scene, const Roles& roles, const RayScene& surface,
                      const LinearImage& image, int32_t width, int32_t height) {
  TraceJob job;
  job.Surface = &surface;
  job.OutputRect = MakeRectangle(*roles.B, static_cast<double>(width) / height);
  job.SourceRect = MakeRectangle(*roles.A, static_cast<double>(image.Width) / image.Height);
  job.Width = width;
  job.Height = height;
  job.SamplesPerSide = static_cast<int32_t>(std::lround(std::sqrt(scene.Output.Samples)));
  job.SourceImage = &image;
  job.Sampling = scene.Output.Sampling;
  job.Background = scene.Output.Background;
  job.ShadowTolerance = ShadowToleranceFor(surface, job.OutputRect.Eye, job.SourceRect.Eye);
  return job;
}

void WarnOfRectanglesBehind(const TraceJob& job, const Roles& roles, std::vector<std::string>& warnings) {
  for (const auto& [rect, name] : {std::pair<const Rectangle*, const char*>{&job.OutputRect, roles.BName},
                                   {&job.SourceRect, roles.AName}}) {
    if (SurfaceBehind(*rect, *job.Surface)) {
      Warn(std::string("the ") + name + "'s rectangle is behind the " + name +
               ": the whole surface lies behind it, no ray through it meets the surface",
           warnings);
    }
  }
}

// The statistics line (unless quiet) and the warnings about what was lit.
void ReportFates(const TraceResult& result, const Roles& roles, const std::string& output, int32_t width,
                 int32_t height, bool quiet, std::vector<std::string>& warnings) {
  const FateCounts& n = result.Samples;
  const uint64_t total = n[0] + n[1] + n[2] + n[3];
  if (!quiet) {
    std::fprintf(
        stderr,
        "%s: %d x %d pixels, lit %s, missed the surface %s, hidden from the %s %s, outside the image %s\n",
        output.c_str(), width, height, Percent(n[0], total).c_str(), Percent(n[1], total).c_str(),
        roles.AName, Percent(n[2], total).c_str(), Percent(n[3], total).c_str());
  }
  if (n[static_cast<int>(Fate::Lit)] == 0) {
    Warn(
        "nothing of the picture is lit: every sample missed the surface, was hidden or fell outside the "
        "image",
        warnings);
  } else if (2 * n[static_cast<int>(Fate::Lit)] < total) {
    Warn("less than half of the picture is lit (" + Percent(n[0], total) + ")", warnings);
  }
}

}  // namespace

int RunTrace(DesignCommand command, const DesignOptions& options) {
  const DesignScene scene = ReadSceneFile(options.SceneFile);
  const Roles roles = RolesOf(command, scene);
  std::vector<std::string> warnings;

  if (roles.A->Image.empty()) {
    throw DesignError(
        Locate(scene, ItemPlace{std::string(roles.AName) + ".image", roles.A->TableWhere.Place}) +
        ": missing key (" + roles.AImageUse + ")");
  }
  const std::string imageName = ResolveName(scene, roles.A->Image);
  const std::string meshName = ResolveName(scene, scene.SurfaceFile);
  const std::string output = OutputName(scene, options);
  const std::string coverage = CoverageName(options, output);
  RefuseOutputsThatAreInputs(scene, options, meshName, imageName, roles.A->ImageWhere, {output, coverage});
  CheckScenePicture(scene, imageName, roles.A->ImageWhere);
  const int32_t width = scene.Output.Width;
  const int32_t height = OutputHeight(scene, roles);
  RefuseOversizedOutput(scene, width, height);

  Mesh mesh = ReadSurfaceMesh(scene, meshName, warnings);
  const LinearImage image = ReadScenePicture(scene, imageName, roles.A->ImageWhere);
  const int threads = ThreadCount(options.Threads);
  const std::unique_ptr<RayScene> surface = BuildRayScene(mesh, threads);
  mesh = Mesh();

  const TraceJob job = MakeTraceJob(scene, roles, *surface, image, width, height);
  WarnOfRectanglesBehind(job, roles, warnings);

  ProgressBar bar = StartProgress(height, !options.Quiet);
  TraceOptions traceOptions;
  traceOptions.Threads = threads;
  traceOptions.KeepPixelFates = !coverage.empty();
  traceOptions.Progress = [&bar](int32_t rows) { ShowProgress(bar, rows); };
  const TraceResult result = Trace(job, traceOptions);
  EndProgress(bar);

  ReportFates(result, roles, output, width, height, options.Quiet, warnings);
  if (options.Strict && !warnings.empty()) {
    std::fprintf(stderr, "surfproj: %s: not written: --strict makes every warning an error\n",
                 output.c_str());
    return 1;
  }
  // Both files are written in full before either replaces anything.
  StagedFile picture = StagePicture(output, result.Output);
  if (!coverage.empty()) {
    StagedFile map = StagePicture(coverage, CoverageMap(result, width, height));
    CommitStaged(map);
  }
  CommitStaged(picture);
  return 0;
}

int RunDesignCommand(DesignCommand command, const DesignOptions& options) {
  try {
    switch (command) {
      case DesignCommand::Preview:
        return RunPreview(options);
      case DesignCommand::ConvertMesh:
        return RunConvertMesh(options);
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
