// The plan and the scene of the preview: drawn even when the scene has
// mistakes, which come back as warnings.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "designer/designer.h"
#include "designer/scene_files.h"
#include "media/design_error.h"
#include "media/file_name.h"
#include "media/picture_file.h"
#include "optics/camera.h"

namespace surfproj {

namespace {

// The trial render that tells whether anything the viewer sees is lit.
constexpr int32_t TrialWidth = 64;

// The preview's name: as asked, else STEM-preview.png beside the scene file.
std::string PreviewName(const DesignScene& scene, const PreviewRequest& request) {
  if (!request.Output.empty()) return CheckedOutputName("-o", request.Output);
  std::string stem = BaseName(scene.Path);
  const std::size_t dot = stem.find_last_of('.');
  if (dot != std::string::npos && dot > 0) stem.resize(dot);
  std::string name = ResolveName(scene, stem + "-preview.png");
  CheckOutputPath(name);
  return name;
}

// Every picture the scene names, for the refusal of an output that is one.
std::vector<PictureToRead> NamedPictures(const DesignScene& scene) {
  std::vector<PictureToRead> pictures;
  for (std::size_t k = 0; k < scene.Centres.size(); ++k) {
    const SceneCentre& centre = scene.Centres[k];
    if (!centre.Image.empty()) pictures.push_back({k, ResolveName(scene, centre.Image), centre.ImageWhere});
  }
  return pictures;
}

// The width over the height of a centre's picture from its file's header;
// 0 when it has none.
double PictureAspect(const DesignScene& scene, std::size_t index) {
  const SceneCentre& centre = scene.Centres[index];
  if (centre.Image.empty()) return 0;
  const ImageHeader header =
      CheckScenePicture(scene, PictureToRead{index, ResolveName(scene, centre.Image), centre.ImageWhere});
  return static_cast<double>(header.Width) / header.Height;
}

// The rectangles' aspects as render makes them, with stand-ins where a
// scene meant for prewarp leaves one open.
std::vector<double> RectangleAspects(const DesignScene& scene) {
  const double outputAspect =
      scene.Output.Height > 0 ? static_cast<double>(scene.Output.Width) / scene.Output.Height : 0;
  std::vector<double> aspects;
  for (std::size_t k = 0; k < scene.Centres.size(); ++k) {
    const double picture = PictureAspect(scene, k);
    if (scene.Centres[k].Role == CentreRole::Projector) {
      aspects.push_back(picture > 0 ? picture : (outputAspect > 0 ? outputAspect : 4.0 / 3));
    } else {
      aspects.push_back(outputAspect > 0 ? outputAspect : (picture > 0 ? picture : 4.0 / 3));
    }
  }
  return aspects;
}

// The up of the scene: the viewer's up when it is aimed, else the first
// aimed projector's, else +z.
Point3 SceneUp(const DesignScene& scene) {
  const SceneCentre& viewer = ViewerOf(scene);
  if (!viewer.Camera.ByCorners) return viewer.Camera.Up;
  for (const SceneCentre* projector : ProjectorsOf(scene)) {
    if (!projector->Camera.ByCorners) return projector->Camera.Up;
  }
  return Point3{0, 0, 1};
}

void WarnOfPlacement(const PreviewScene& preview, Warnings& warned) {
  for (const PreviewCentre& centre : preview.Centres) {
    const std::string& name = centre.Phrase;
    if (SurfaceBehind(centre.Rect, *preview.Surface)) {
      std::string text = "the " + name + "'s rectangle is behind the ";
      text += name;
      text += ": the whole surface lies behind it, no ray through it meets the surface";
      warned.push_back(text);
    }
    if (InsideClosedSurface(*preview.Surface, centre.Rect.Eye)) {
      warned.push_back("the " + name +
                       " is inside the surface: it is within the surface's bounding box and every ray "
                       "from it meets the back of a face (faces that face away from it)");
    }
  }
}

// The mistakes of the set-up, from a small render of what the viewer sees.
void CheckSetUp(const PreviewScene& preview, double viewerAspect, Warnings& warned) {
  WarnOfPlacement(preview, warned);
  const LinearImage plain{1, 1, 1, {32768}};
  TraceJob trial;
  trial.Surface = preview.Surface;
  trial.OutputRect = ViewerOf(preview).Rect;
  for (const PreviewCentre& centre : preview.Centres) {
    if (centre.Role == CentreRole::Projector) trial.Sources.push_back(TraceSource{centre.Rect, &plain, {}});
  }
  trial.Width = TrialWidth;
  trial.Height = std::max<int32_t>(1, static_cast<int32_t>(std::lround(TrialWidth / viewerAspect)));
  TraceOptions options;
  options.Threads = 1;
  const TraceResult result = Trace(trial, options);
  const FateCounts& n = result.Samples;
  const uint64_t total = n[0] + n[1] + n[2] + n[3];
  if (n[static_cast<int>(Fate::Lit)] == 0) {
    const bool several = trial.Sources.size() > 1;
    warned.push_back("nothing that the viewer sees is lit: of its rays, " + Percent(n[1], total) +
                     " miss the surface, " + Percent(n[2], total) + " meet it where it is hidden from " +
                     (several ? "every projector, " : "the projector, ") + Percent(n[3], total) +
                     " where it is outside " +
                     (several ? "every projector's picture" : "the projector's picture"));
  }
}

}  // namespace

PreviewCamera ChoosePreviewCamera(const DesignScene& scene, const PreviewRequest& request,
                                  const PreviewPlan& plan, const PreviewScene& preview, Warnings& warned) {
  PreviewCamera camera;
  if (!request.HasFrom) return PlacePreviewCamera(preview, SceneUp(scene), plan.Width, plan.Height);
  if (!CameraFrom(request.From, PointsToShow(preview), SceneUp(scene), plan.Width, plan.Height, camera)) {
    throw DesignError(request.FromItem + ": " + PointText(request.From) +
                      " is the middle of the scene, which the preview looks at: give a point away from it");
  }
  for (const PreviewCentre& centre : preview.Centres) {
    if (!(DepthOf(camera, centre.Rect.Eye) > 0)) {
      warned.push_back("the " + centre.Phrase + " is behind the preview's camera (" + request.FromItem +
                       "): it is not drawn");
    }
  }
  return camera;
}

std::string PointText(Point3 p) {
  char text[96];
  std::snprintf(text, sizeof text, "%.3g,%.3g,%.3g", p.x, p.y, p.z);
  return text;
}

PreviewPlan PlanPreview(const DesignScene& scene, const PreviewRequest& request) {
  const Point3 from = request.From;
  const bool finite = std::isfinite(from.x) && std::isfinite(from.y) && std::isfinite(from.z);
  if (request.HasFrom && !(finite && MaxAbs(from) <= MaxSceneCoordinate)) {
    throw DesignError(request.FromItem + ": " + PointText(request.From) +
                      " is beyond 1e18 in magnitude, the largest coordinate that the ray queries take");
  }
  PreviewPlan plan;
  plan.MeshFile = ResolveName(scene, scene.SurfaceFile);
  plan.Output = PreviewName(scene, request);
  RefuseOutputsThatAreInputs(scene, SceneInputs(scene, plan.MeshFile, NamedPictures(scene)), {plan.Output});
  plan.Aspects = RectangleAspects(scene);
  for (const PictureToRead& picture : NamedPictures(scene)) {
    if (scene.Centres[picture.Centre].Role == CentreRole::Projector) plan.Pictures.push_back(picture);
  }
  plan.Width = request.Width;
  plan.Height = static_cast<int32_t>(std::lround(0.75 * request.Width));
  return plan;
}

PreviewScene BuildPreview(const DesignScene& scene, const PreviewPlan& plan, const SceneAssets& assets,
                          Warnings& warned) {
  PreviewScene preview;
  preview.Surface = assets.Surface.get();
  preview.SurfaceSample = assets.SurfaceSample;
  // Several projectors are told apart by their names; one is "projector".
  const bool several = ProjectorsOf(scene).size() > 1;
  for (std::size_t k = 0; k < scene.Centres.size(); ++k) {
    PreviewCentre centre = TraceCorners(*preview.Surface, scene.Centres[k],
                                        CheckedRectangle(scene, scene.Centres[k], plan.Aspects[k]));
    if (several && centre.Role == CentreRole::Projector) centre.Name = scene.Centres[k].Name;
    for (std::size_t p = 0; p < plan.Pictures.size(); ++p) {
      if (plan.Pictures[p].Centre == k) centre.Picture = &assets.Pictures[p];
    }
    preview.Centres.push_back(centre);
  }
  preview.Sampling = scene.Output.Sampling;
  preview.Title = "surfproj preview: " + BaseName(scene.Path);
  const std::size_t viewer = static_cast<std::size_t>(&ViewerOf(scene) - scene.Centres.data());
  CheckSetUp(preview, plan.Aspects[viewer], warned);
  return preview;
}

}  // namespace surfproj
