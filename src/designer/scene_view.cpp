// The plan and the pipeline of view and export.
#include "designer/scene_view.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "designer/scene_files.h"
#include "designer/scene_preview.h"
#include "media/design_error.h"
#include "media/file_name.h"
#include "media/picture_file.h"
#include "preview/preview.h"
#include "trace/blend.h"
#include "view/gltf_rig.h"
#include "view/page.h"

namespace surfproj {

namespace {

const char* ExtensionOf(ViewKind kind) { return kind == ViewKind::Page ? ".html" : ".glb"; }

// The output's name: as asked, else (a page) STEM.html beside the scene
// file; its extension must be its kind's and its folder writable.
std::string ViewName(const DesignScene& scene, const ViewRequest& request) {
  std::string name = request.Output;
  if (name.empty()) {
    if (request.Kind == ViewKind::Gltf)
      throw DesignError(request.OutputItem + ": missing (the .glb file to write)");
    std::string stem = BaseName(scene.Path);
    const std::size_t dot = stem.find_last_of('.');
    if (dot != std::string::npos && dot > 0) stem.resize(dot);
    name = ResolveName(scene, stem + ".html");
  }
  const std::string extension = LowerExtension(name);
  const bool page = extension == ".html" || extension == ".htm";
  if (request.Kind == ViewKind::Page ? !page : extension != ".glb") {
    throw DesignError(request.OutputItem + ": " + ShownName(name) + ": the name must end in " +
                      ExtensionOf(request.Kind) +
                      (request.Kind == ViewKind::Page ? " (the page)" : " (a glTF binary file)"));
  }
  try {
    CheckOutputFolder(name);
  } catch (const DesignError& error) {
    throw PrefixedError(request.OutputItem, error);
  }
  return name;
}

// A projector's pixels as its prewarp has them: its lens's resolution, its
// own width and height, its picture's, the scene's output size; else 1024
// across at its aspect. The blend's shares are measured in them.
PixelSize ProjectorPixels(const DesignScene& scene, std::size_t k, const Inputs& inputs, double aspect) {
  const SceneCentre& centre = scene.Centres[k];
  if (centre.Camera.Resolution.Width > 0) return centre.Camera.Resolution;
  if (centre.PrewarpSize.Width > 0 && centre.PrewarpSize.Height > 0) return centre.PrewarpSize;
  if (const LinearImage* given = GivenPicture(inputs, k)) return PixelSize{given->Width, given->Height};
  if (!centre.Image.empty()) {
    const ImageHeader header =
        CheckScenePicture(scene, PictureToRead{k, ResolveName(scene, centre.Image), centre.ImageWhere});
    return PixelSize{header.Width, header.Height};
  }
  if (scene.Output.Width > 0 && scene.Output.Height > 0)
    return PixelSize{scene.Output.Width, scene.Output.Height};
  const double shape = aspect > 0 ? aspect : 4.0 / 3;
  return PixelSize{1024, std::max<int32_t>(1, static_cast<int32_t>(std::lround(1024 / shape)))};
}

// The pictures that throw each projector's plain light where it has none.
std::vector<LinearImage> PlainPictures(const Rig& rig) {
  std::vector<LinearImage> plain;
  for (std::size_t k = 0; k < rig.Projectors.size(); ++k) {
    const std::array<float, 3> light = ProjectorPlainLight(static_cast<int32_t>(k));
    LinearImage picture{1, 1, 3, {}};
    for (const float c : light) {
      picture.Samples.push_back(static_cast<uint16_t>(std::lround(std::clamp(c, 0.0f, 1.0f) * 65535.0f)));
    }
    plain.push_back(std::move(picture));
  }
  return plain;
}

// The vertical field of view, in degrees, of the preview's camera (a
// pinhole: every pixel has a ray).
double VerticalFov(const PreviewCamera& camera) {
  const Point3 eye = camera.View.Eye;
  Point3 topPoint, bottomPoint;
  CameraPoint(camera.View, 0.5, 0, topPoint);
  CameraPoint(camera.View, 0.5, 1, bottomPoint);
  const Point3 top = Unit(topPoint - eye);
  const Point3 bottom = Unit(bottomPoint - eye);
  return std::acos(std::clamp(Dot(top, bottom), -1.0, 1.0)) * 180 / DoublePi;
}

}  // namespace

ViewPlan PlanView(const DesignScene& scene, const ViewRequest& request, const Inputs& inputs) {
  if (request.Kind == ViewKind::Page && (request.Width < MinViewWidth || request.Width > MaxViewWidth)) {
    throw DesignError("--width: " + std::to_string(request.Width) + " is not from " +
                      std::to_string(MinViewWidth) + " to " + std::to_string(MaxViewWidth));
  }
  PreviewRequest preview;
  preview.Files = false;
  ViewPlan plan;
  plan.Rig = PlanPreview(scene, preview, inputs).Rig;
  for (std::size_t k = 0; k < scene.Centres.size(); ++k) {
    CentreFrame& frame = plan.Rig.Frames[k];
    if (scene.Centres[k].Role == CentreRole::Projector) {
      frame.Pixels = ProjectorPixels(scene, k, inputs, frame.Aspect);
    } else if (scene.Centres[k].Camera.Resolution.Width > 0) {
      frame.Pixels = scene.Centres[k].Camera.Resolution;
    } else if (scene.Output.Width > 0 && scene.Output.Height > 0) {
      frame.Pixels = PixelSize{scene.Output.Width, scene.Output.Height};
    }
  }
  if (request.Files) {
    plan.Output = ViewName(scene, request);
    RefuseOutputsThatAreInputs(scene, SceneInputs(scene, plan.Rig.MeshFile, plan.Rig.Pictures),
                               {plan.Output});
  }
  return plan;
}

ViewResult MakeView(const DesignScene& scene, const Inputs& inputs, const ViewRequest& request, Host& host) {
  ViewResult result;
  result.Plan = PlanView(scene, request, inputs);
  const ViewPlan& plan = result.Plan;
  const auto rig = std::make_shared<const Rig>(BuildRig(scene, plan.Rig, inputs, host));
  CheckSetUp(*rig, SetUpAspect(scene, plan.Rig, *rig), host);
  SceneView& view = result.View;
  view.Rig = rig;
  const PreviewScene preview = PreviewOf(scene, *rig);
  for (std::size_t k = 0; k < scene.Centres.size(); ++k) {
    const bool projector = k < rig->Projectors.size();
    ViewCentre centre;
    centre.Name = scene.Centres[k].Name;
    centre.Label = preview.Marks[k].Label;
    centre.Projector = projector;
    centre.IsCamera = !projector && !IsViewer(*rig, k);
    centre.Colour = projector ? ProjectorColourOf(static_cast<int32_t>(k)) : ViewerColourOf();
    centre.Pixels = projector         ? ThrownPixels(rig->Projectors[k])
                    : centre.IsCamera ? rig->Cameras.at(CameraIndex(*rig, k)).Pixels
                                      : rig->Viewer.Pixels;
    centre.Marks = preview.Marks[k];
    view.Centres.push_back(std::move(centre));
  }
  view.Title = "surfproj view: " + BaseName(scene.Path);
  view.Width = request.Width;
  view.Height = std::clamp<int32_t>(
      static_cast<int32_t>(
          std::lround(request.Width / (rig->HasViewer ? CameraAspect(rig->Viewer.View) : 4.0 / 3))),
      1, MaxViewWidth);
  view.Up = Unit(SceneUp(scene));
  view.Start = PlacePreviewCamera(preview, view.Up, view.Width, view.Height);
  const std::vector<Point3> shown = PointsToShow(preview);
  const Point3 middle = BoxCentre(shown);
  const Point3 eye = view.Start.View.Eye;
  view.Target = eye + Dot(middle - eye, view.Start.Forward) * view.Start.Forward;
  view.StartFov = VerticalFov(view.Start);
  view.Size = std::max(BoxDiagonal(shown), 1e-9);
  view.Origin = 0.5 * (rig->Surface.Rays->BoxMin + rig->Surface.Rays->BoxMax);
  // The page draws a large surface's stand-in while its view moves.
  if (request.Kind == ViewKind::Page && WantsStandIn(rig->Surface.Placed, request.StandIn)) {
    view.StandIn.Surface = StandInMesh(rig->Surface.Placed, request.StandIn.Triangles);
    view.HasStandIn = true;
  }
  if (request.Light) {
    WorkerPool& pool = host.Pool();
    SurfaceAtlas atlas = LayOutAtlas(*rig, request.Atlas, pool);
    const std::vector<LinearImage> plain = PlainPictures(*rig);
    const std::vector<TraceSource> sources = ProjectorSources(*rig, plain);
    const bool several = rig->Projectors.size() > 1;
    const BlendContext blend = several ? BlendOf(*rig, pool) : BlendContext{};
    view.Light = BakeLight(*rig, std::move(atlas), sources, several ? &blend : nullptr, pool);
    view.Baked = true;
    if (view.HasStandIn) {
      const Mesh& standIn = view.StandIn.Surface;
      view.StandIn.Light =
          BakeLightOnto(*rig, standIn, LayOutAtlas(*rig, standIn, request.StandInAtlas, pool), sources,
                        several ? &blend : nullptr, pool);
    }
  }
  return result;
}

std::vector<uint8_t> ViewBytes(const ViewResult& result, ViewKind kind, WorkerPool& pool) {
  return kind == ViewKind::Page ? ViewPage(result.View, pool) : RigGlb(result.View, pool);
}

}  // namespace surfproj
