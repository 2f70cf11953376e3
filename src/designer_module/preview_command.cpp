// preview: a picture of the scene's set-up, drawn even when the scene has
// mistakes, which are listed as warnings.
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "designer_module/design.h"
#include "designer_module/design_support.h"
#include "media/image.h"
#include "media/design_error.h"
#include "media/mesh.h"
#include "media/picture_file.h"
#include "preview/camera.h"
#include "preview/preview.h"
#include "scene/rectangle.h"
#include "scene/scene.h"
#include "trace/kernel.h"
#include "trace/ray_scene.h"

namespace surfproj {

namespace {

// The trial render that tells whether anything the viewer sees is lit.
constexpr int32_t TrialWidth = 64;
// The mesh's vertices that the camera is placed to hold in view.
constexpr std::size_t SurfaceSampleSize = 4096;

// The preview's name: -o as given, else STEM-preview.png beside the scene file.
std::string PreviewName(const DesignScene& scene, const DesignOptions& options) {
  if (!options.Output.empty()) return CheckedOutputOption(options.Output);
  const std::size_t slash = scene.Path.find_last_of('/');
  std::string stem = slash == std::string::npos ? scene.Path : scene.Path.substr(slash + 1);
  const std::size_t dot = stem.find_last_of('.');
  if (dot != std::string::npos && dot > 0) stem.resize(dot);
  std::string name = ResolveName(scene, stem + "-preview.png");
  CheckOutputPath(name);
  return name;
}

// The width over the height of a picture file's header, read for an
// optional picture; 0 when none is given.
double PictureAspect(const DesignScene& scene, const SceneCentre& centre) {
  if (centre.Image.empty()) return 0;
  try {
    const ImageHeader header = ReadImageHeader(ResolveName(scene, centre.Image));
    return static_cast<double>(header.Width) / header.Height;
  } catch (const DesignError& error) {
    throw PrefixedError(Locate(scene, centre.ImageWhere), error);
  }
}

std::string PointText(Point3 p) {
  char text[96];
  std::snprintf(text, sizeof text, "%.3g,%.3g,%.3g", p.x, p.y, p.z);
  return text;
}

// The up of the scene: the viewer's up when it is aimed, else the projector's, else +z.
Point3 SceneUp(const DesignScene& scene) {
  if (!scene.Viewer.Rectangle.ByCorners) return scene.Viewer.Rectangle.Up;
  if (!scene.Projector.Rectangle.ByCorners) return scene.Projector.Rectangle.Up;
  return Point3{0, 0, 1};
}

void CheckForMistakes(const PreviewScene& preview, const TraceJob& trial,
                      std::vector<std::string>& warnings) {
  for (const PreviewCentre* centre : {&preview.Projector, &preview.Viewer}) {
    const std::string name = centre->Name;
    if (SurfaceBehind(centre->Rect, *preview.Surface)) {
      std::string text = "the " + name + "'s rectangle is behind the ";
      text += name;
      text += ": the whole surface lies behind it, no ray through it meets the surface";
      Warn(text, warnings);
    }
    if (InsideClosedSurface(*preview.Surface, centre->Rect.Eye)) {
      Warn("the " + name +
               " is inside the surface: it is within the surface's bounding box and every ray "
               "from it meets the back of a face (faces that face away from it)",
           warnings);
    }
  }
  TraceOptions options;
  options.Threads = 1;
  const TraceResult result = Trace(trial, options);
  const FateCounts& n = result.Samples;
  const uint64_t total = n[0] + n[1] + n[2] + n[3];
  if (n[static_cast<int>(Fate::Lit)] == 0) {
    Warn("nothing that the viewer sees is lit: of its rays, " + Percent(n[1], total) + " miss the surface, " +
             Percent(n[2], total) + " meet it where it is hidden from the projector, " +
             Percent(n[3], total) + " where it is outside the projector's picture",
         warnings);
  }
}

}  // namespace

namespace {

// No preview may replace the scene file, its mesh or one of its pictures.
void RefusePreviewThatIsAnInput(const DesignScene& scene, const DesignOptions& options,
                                const std::string& meshName, const std::string& output) {
  std::vector<std::pair<std::string, ItemPlace>> inputs = {{options.SceneFile, {"scene file", {}}},
                                                           {meshName, scene.SurfaceWhere}};
  for (const SceneCentre* centre : {&scene.Projector, &scene.Viewer}) {
    if (!centre->Image.empty()) inputs.emplace_back(ResolveName(scene, centre->Image), centre->ImageWhere);
  }
  for (const auto& [input, where] : inputs) {
    if (SameFile(output, input)) {
      throw DesignError(output + ": the output is an input (" + Locate(scene, where) +
                       "): it is not replaced");
    }
  }
}

// The rectangles' aspects as render makes them, with stand-ins where a
// scene meant for prewarp leaves one open.
struct Aspects {
  double Projector;
  double Viewer;
};

Aspects RectangleAspects(const DesignScene& scene) {
  const double outputAspect =
      scene.Output.Height > 0 ? static_cast<double>(scene.Output.Width) / scene.Output.Height : 0;
  const double projectorPicture = PictureAspect(scene, scene.Projector);
  const double viewerPicture = PictureAspect(scene, scene.Viewer);
  return Aspects{projectorPicture > 0 ? projectorPicture : (outputAspect > 0 ? outputAspect : 4.0 / 3),
                 outputAspect > 0 ? outputAspect : (viewerPicture > 0 ? viewerPicture : 4.0 / 3)};
}

// The projector's picture, empty when the scene gives none.
LinearImage ReadProjectorPicture(const DesignScene& scene) {
  LinearImage image;
  if (scene.Projector.Image.empty()) return image;
  try {
    image = ReadImage(ResolveName(scene, scene.Projector.Image), scene.Output.Background);
  } catch (const DesignError& error) {
    throw PrefixedError(Locate(scene, scene.Projector.ImageWhere), error);
  }
  return image;
}

// The mistakes of the set-up, from a small render of what the viewer sees.
void CheckSetUp(const PreviewScene& preview, double viewerAspect, std::vector<std::string>& warnings) {
  const LinearImage plain{1, 1, 1, {32768}};
  TraceJob trial;
  trial.Surface = preview.Surface;
  trial.OutputRect = preview.Viewer.Rect;
  trial.SourceRect = preview.Projector.Rect;
  trial.Width = TrialWidth;
  trial.Height = std::max<int32_t>(1, static_cast<int32_t>(std::lround(TrialWidth / viewerAspect)));
  trial.SourceImage = &plain;
  trial.ShadowTolerance = preview.ShadowTolerance;
  CheckForMistakes(preview, trial, warnings);
}

// The camera: from --from, aimed at the middle of the scene, or placed so
// that everything is in view.
PreviewCamera ChooseCamera(const DesignScene& scene, const DesignOptions& options,
                           const PreviewScene& preview, int32_t width, int32_t height,
                           std::vector<std::string>& warnings) {
  PreviewCamera camera;
  if (!options.HasFrom) return PlacePreviewCamera(preview, SceneUp(scene), width, height);
  const Point3 from{options.From[0], options.From[1], options.From[2]};
  if (!CameraFrom(from, PointsToShow(preview), SceneUp(scene), width, height, camera)) {
    throw DesignError("--from: " + PointText(from) +
                     " is the middle of the scene, which the preview looks at: give a point away from it");
  }
  for (const PreviewCentre* centre : {&preview.Projector, &preview.Viewer}) {
    if (!(DepthOf(camera, centre->Rect.Eye) > 0)) {
      Warn(std::string("the ") + centre->Name + " is behind the preview's camera (--from): it is not drawn",
           warnings);
    }
  }
  return camera;
}

}  // namespace

int RunPreview(const DesignOptions& options) {
  const DesignScene scene = ReadSceneFile(options.SceneFile);
  const std::string meshName = ResolveName(scene, scene.SurfaceFile);
  const std::string output = PreviewName(scene, options);
  RefusePreviewThatIsAnInput(scene, options, meshName, output);
  const Aspects aspects = RectangleAspects(scene);

  std::vector<std::string> warnings;
  Mesh mesh = ReadSurfaceMesh(scene, meshName, warnings);
  const LinearImage image = ReadProjectorPicture(scene);
  const int threads = ThreadCount(options.Threads);
  const std::unique_ptr<RayScene> surface = BuildRayScene(mesh, threads);
  PreviewScene preview;
  preview.SurfaceSample = SampleVertices(mesh, SurfaceSampleSize);
  mesh = Mesh();

  preview.Surface = surface.get();
  preview.Projector = TraceCorners(*surface, "projector", MakeRectangle(scene.Projector, aspects.Projector));
  preview.Viewer = TraceCorners(*surface, "viewer", MakeRectangle(scene.Viewer, aspects.Viewer));
  preview.ProjectorImage = scene.Projector.Image.empty() ? nullptr : &image;
  preview.Sampling = scene.Output.Sampling;
  preview.ShadowTolerance =
      ShadowToleranceFor(*surface, preview.Projector.Rect.Eye, preview.Viewer.Rect.Eye);
  const std::size_t slash = scene.Path.find_last_of('/');
  preview.Title =
      "surfproj preview: " + (slash == std::string::npos ? scene.Path : scene.Path.substr(slash + 1));
  CheckSetUp(preview, aspects.Viewer, warnings);

  const int32_t width = options.PreviewWidth;
  const auto height = static_cast<int32_t>(std::lround(0.75 * width));
  const PreviewCamera camera = ChooseCamera(scene, options, preview, width, height, warnings);
  const Picture picture = DrawPreview(preview, camera, threads);
  WritePicture(output, picture);
  std::fprintf(stderr, "%s: %d x %d pixels, the scene seen from %s\n", output.c_str(), picture.Width,
               picture.Height, PointText(camera.View.Eye).c_str());
  return 0;
}

}  // namespace surfproj
