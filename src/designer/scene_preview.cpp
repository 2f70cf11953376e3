// The plan and the pipeline of the preview: drawn even when the scene has
// mistakes, which come back as warnings.
#include "designer/scene_preview.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "designer/render.h"
#include "designer/scene_files.h"
#include "media/design_error.h"
#include "media/file_name.h"
#include "media/picture_file.h"
#include "preview/preview.h"
#include "trace/kernel.h"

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

// The width over the height of centre k's picture: the given one's, its
// file's header's, or 0 when it has none.
double PictureAspect(const DesignScene& scene, std::size_t k, const Inputs& inputs) {
  if (const LinearImage* given = GivenPicture(inputs, k))
    return static_cast<double>(given->Width) / given->Height;
  const SceneCentre& centre = scene.Centres[k];
  if (centre.Image.empty()) return 0;
  const ImageHeader header =
      CheckScenePicture(scene, PictureToRead{k, ResolveName(scene, centre.Image), centre.ImageWhere});
  return static_cast<double>(header.Width) / header.Height;
}

// The cameras' aspects as render makes them, with stand-ins where a scene
// meant for prewarp leaves one open: a projector's picture's, else the
// output's, else 4:3; the viewer's output's, else its picture's, else 4:3.
double CameraAspect(const DesignScene& scene, std::size_t k, const Inputs& inputs) {
  const double output =
      scene.Output.Height > 0 ? static_cast<double>(scene.Output.Width) / scene.Output.Height : 0;
  const double picture = PictureAspect(scene, k, inputs);
  const double first = scene.Centres[k].Role == CentreRole::Projector ? picture : output;
  const double second = scene.Centres[k].Role == CentreRole::Projector ? output : picture;
  return first > 0 ? first : (second > 0 ? second : 4.0 / 3);
}

void WarnOfPlacement(const Rig& rig, Host& host) {
  for (std::size_t k = 0; k < CentreCount(rig); ++k) {
    const std::string& name = PhraseOf(rig, k);
    if (SurfaceBehind(ViewOf(rig, k), *rig.Surface.Rays)) {
      std::string text = "the " + name + "'s rectangle is behind the ";
      text += name;
      text += ": the whole surface lies behind it, no ray through it meets the surface";
      Warn(host, text);
    }
    if (InsideClosedSurface(*rig.Surface.Rays, ViewOf(rig, k).Eye)) {
      Warn(host, "the " + name +
                     " is inside the surface: it is within the surface's bounding box and every ray "
                     "from it meets the back of a face (faces that face away from it)");
    }
  }
}

// Of several projectors, each one whose prewarp would light nothing (one
// that faces away from the surface, say), from a small prewarp of its
// picture: the prewarp's own test and warning.
void WarnOfUnlitProjectors(const Rig& rig, const LinearImage& plain, Host& host) {
  if (rig.Projectors.size() < 2) return;  // the viewer's trial tells it
  for (const Projector& projector : rig.Projectors) {
    TraceJob trial;
    trial.Surface = rig.Surface.Rays.get();
    trial.Output = projector.View;
    trial.Sources.push_back(TraceSource{rig.Content.Space, &plain, {}});
    const double aspect = CameraAspect(projector.View);
    trial.Width = TrialWidth;
    trial.Height = std::max<int32_t>(1, static_cast<int32_t>(std::lround(TrialWidth / aspect)));
    const std::string unlit = UnlitWarning(Trace(trial, FilmLayers{}, host.Pool()).Samples);
    if (!unlit.empty()) Warn(host, projector.Phrase + ": " + unlit);
  }
}

// The preview's camera: at the asked point, aimed at the scene's middle
// (with a warning for each centre behind it), or placed to see it all.
PreviewCamera ChooseCamera(const DesignScene& scene, const PreviewRequest& request, const PreviewPlan& plan,
                           const PreviewScene& preview, Host& host) {
  PreviewCamera camera;
  if (!request.HasFrom) return PlacePreviewCamera(preview, SceneUp(scene), plan.Width, plan.Height);
  if (!CameraFrom(request.From, PointsToShow(preview), SceneUp(scene), plan.Width, plan.Height, camera)) {
    throw DesignError(request.FromItem + ": " + PointText(request.From) +
                      " is the middle of the scene, which the preview looks at: give a point away from it");
  }
  const Rig& rig = *preview.Rig;
  for (std::size_t k = 0; k < CentreCount(rig); ++k) {
    if (!(DepthOf(camera, ViewOf(rig, k).Eye) > 0)) {
      Warn(host, "the " + PhraseOf(rig, k) + " is behind the preview's camera (" + request.FromItem +
                     "): it is not drawn");
    }
  }
  return camera;
}

}  // namespace

Point3 SceneUp(const DesignScene& scene) {
  const SceneCentre* viewer = FindViewer(scene);
  if (viewer != nullptr && !viewer->Camera.ByCorners && viewer->Camera.Lens.Kind == LensKind::Perspective)
    return viewer->Camera.Up;
  for (const SceneCentre* projector : ProjectorsOf(scene)) {
    if (!projector->Camera.ByCorners) return projector->Camera.Up;
  }
  return Point3{0, 0, 1};
}

// The mistakes of the set-up, from a small render of what the viewer sees
// (without a viewer, of the content's texture) and a small prewarp of each
// of several projectors.
void CheckSetUp(const Rig& rig, double viewerAspect, Host& host) {
  WarnOfPlacement(rig, host);
  const LinearImage plain{1, 1, 1, {32768}};
  TraceJob trial;
  trial.Surface = rig.Surface.Rays.get();
  trial.Output = RenderSpace(rig);
  for (const Projector& projector : rig.Projectors)
    trial.Sources.push_back(TraceSource{projector.View, &plain, {}});
  trial.Width = TrialWidth;
  trial.Height = std::max<int32_t>(1, static_cast<int32_t>(std::lround(TrialWidth / viewerAspect)));
  const FateCounts& n = Trace(trial, FilmLayers{}, host.Pool()).Samples;
  const uint64_t total = n[0] + n[1] + n[2] + n[3];
  if (n[static_cast<int>(Fate::Lit)] == 0) {
    const bool several = trial.Sources.size() > 1;
    const std::string seen = rig.HasViewer ? "nothing that the viewer sees is lit: of its rays, "
                                           : "nothing of the content's texture is lit: of its points, ";
    Warn(host, seen + Percent(n[1], total) +
                   (rig.HasViewer ? " miss the surface, " : " are on no triangle, ") + Percent(n[2], total) +
                   " meet it where it is hidden from " + (several ? "every projector, " : "the projector, ") +
                   Percent(n[3], total) + " where it is outside " +
                   (several ? "every projector's picture" : "the projector's picture"));
  }
  WarnOfUnlitProjectors(rig, plain, host);
}

double SetUpAspect(const DesignScene& scene, const RigPlan& plan, const Rig& rig) {
  const SceneCentre* viewer = FindViewer(scene);
  const LinearImage* texture = rig.Content.Picture.get();
  return viewer != nullptr    ? plan.Frames[static_cast<std::size_t>(viewer - scene.Centres.data())].Aspect
         : texture != nullptr ? static_cast<double>(texture->Width) / texture->Height
                              : 1.0;
}

PreviewScene PreviewOf(const DesignScene& scene, const Rig& rig) {
  PreviewScene preview;
  preview.Rig = &rig;
  // Several projectors are told apart by their names; one is "projector".
  const bool several = rig.Projectors.size() > 1;
  for (std::size_t k = 0; k < scene.Centres.size(); ++k) {
    const SceneCentre& centre = scene.Centres[k];
    const bool named = several && centre.Role == CentreRole::Projector;
    preview.Marks.push_back(TraceCorners(*rig.Surface.Rays, ViewOf(rig, k),
                                         centre.Role == CentreRole::Camera ? centre.Phrase
                                         : named                           ? centre.Name
                                                                           : centre.Item));
  }
  preview.Title = "surfproj preview: " + BaseName(scene.Path);
  return preview;
}

PreviewPlan PlanPreview(const DesignScene& scene, const PreviewRequest& request, const Inputs& inputs) {
  const Point3 from = request.From;
  const bool finite = std::isfinite(from.x) && std::isfinite(from.y) && std::isfinite(from.z);
  if (request.HasFrom && !(finite && MaxAbs(from) <= MaxSceneCoordinate)) {
    throw DesignError(request.FromItem + ": " + PointText(request.From) +
                      " is beyond 1e18 in magnitude, the largest coordinate that the ray queries take");
  }
  PreviewPlan plan;
  plan.Rig.MeshFile = ResolveName(scene, scene.SurfaceFile);
  if (request.Files) {
    plan.Output = PreviewName(scene, request);
    RefuseOutputsThatAreInputs(scene, SceneInputs(scene, plan.Rig.MeshFile, NamedPictures(scene)),
                               {plan.Output});
  }
  for (std::size_t k = 0; k < scene.Centres.size(); ++k) {
    plan.Rig.Frames.push_back(CentreFrame{CameraAspect(scene, k, inputs), {}});
    const SceneCentre& centre = scene.Centres[k];
    if (centre.Role != CentreRole::Projector) continue;
    if (GivenPicture(inputs, k) != nullptr) {
      plan.Rig.Pictures.push_back(PictureToRead{k, "", centre.ImageWhere});
    } else if (!centre.Image.empty()) {
      plan.Rig.Pictures.push_back(PictureToRead{k, ResolveName(scene, centre.Image), centre.ImageWhere});
    }
  }
  // A content on the texture is drawn on the surface, when it has a picture.
  if (UvContent(scene)) {
    const ContentSettings& content = scene.Content;
    if (inputs.Content != nullptr) {
      plan.Rig.Pictures.push_back(PictureToRead{ContentPictureIndex, "", content.ImageWhere});
    } else if (!content.Image.empty()) {
      const PictureToRead texture{ContentPictureIndex, ResolveName(scene, content.Image), content.ImageWhere};
      CheckScenePicture(scene, texture);
      plan.Rig.Pictures.push_back(texture);
    }
    plan.Rig.ContentPixels = PixelSize{TrialWidth, TrialWidth};
  }
  plan.Width = request.Width;
  plan.Height = static_cast<int32_t>(std::lround(0.75 * request.Width));
  return plan;
}

PreviewResult MakePreview(const DesignScene& scene, const Inputs& inputs, const PreviewRequest& request,
                          Host& host) {
  PreviewResult result;
  result.Plan = PlanPreview(scene, request, inputs);
  const PreviewPlan& plan = result.Plan;
  result.Rig = std::make_shared<const Rig>(BuildRig(scene, plan.Rig, inputs, host));
  const Rig& rig = *result.Rig;
  const PreviewScene preview = PreviewOf(scene, rig);
  CheckSetUp(rig, SetUpAspect(scene, plan.Rig, rig), host);
  const PreviewCamera camera = ChooseCamera(scene, request, plan, preview, host);
  result.Drawn = DrawPreview(preview, camera, host.Pool());
  result.From = camera.View.Eye;
  return result;
}

}  // namespace surfproj
