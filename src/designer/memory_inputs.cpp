// The plans and the loading of a scene whose surface or pictures the caller
// holds in memory: the same roles, sizes and checks as the plans of files,
// with nothing named for writing and the given inputs never read.
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "designer/designer.h"
#include "designer/scene_files.h"
#include "media/design_error.h"
#include "media/mesh_placement.h"
#include "optics/camera.h"

namespace surfproj {

namespace {

bool IsGiven(const GivenPictures& given, std::size_t centre) {
  return centre < given.size() && given[centre].Width > 0;
}

// The aspect of centre k's picture: the given one's, the file's, or 0.
double PictureAspect(const DesignScene& scene, std::size_t k, const GivenPictures& given) {
  if (IsGiven(given, k)) return static_cast<double>(given[k].Width) / given[k].Height;
  const SceneCentre& centre = scene.Centres[k];
  if (centre.Image.empty()) return 0;
  const ImageHeader header =
      CheckScenePicture(scene, PictureToRead{k, ResolveName(scene, centre.Image), centre.ImageWhere});
  return static_cast<double>(header.Width) / header.Height;
}

}  // namespace

TracePlan PlanTraceInMemory(const DesignScene& scene, TraceMode mode, const GivenPictures& given) {
  TraceRequest request;
  request.Mode = mode;
  request.Files = false;
  request.Given = &given;
  return PlanTrace(scene, request);
}

PreviewPlan PlanPreviewInMemory(const DesignScene& scene, int32_t width, const GivenPictures& given) {
  PreviewPlan plan;
  plan.MeshFile = ResolveName(scene, scene.SurfaceFile);
  const double outputAspect =
      scene.Output.Height > 0 ? static_cast<double>(scene.Output.Width) / scene.Output.Height : 0;
  for (std::size_t k = 0; k < scene.Centres.size(); ++k) {
    const SceneCentre& centre = scene.Centres[k];
    const double picture = PictureAspect(scene, k, given);
    // The stand-ins of a scene meant for the other trace, as the preview
    // of a scene file takes them.
    if (centre.Role == CentreRole::Projector) {
      plan.Aspects.push_back(picture > 0 ? picture : (outputAspect > 0 ? outputAspect : 4.0 / 3));
      if (IsGiven(given, k)) {
        plan.Pictures.push_back(PictureToRead{k, "", centre.ImageWhere});
      } else if (!centre.Image.empty()) {
        plan.Pictures.push_back(PictureToRead{k, ResolveName(scene, centre.Image), centre.ImageWhere});
      }
    } else {
      plan.Aspects.push_back(outputAspect > 0 ? outputAspect : (picture > 0 ? picture : 4.0 / 3));
    }
  }
  plan.Width = width;
  plan.Height = static_cast<int32_t>(std::lround(0.75 * width));
  return plan;
}

SceneAssets SurfaceFromMesh(const DesignScene& scene, Mesh mesh, const std::string& shown, int threads) {
  const std::size_t vertices = mesh.Vertices.size() / 3;
  for (std::size_t k = 0; k < mesh.Triangles.size(); ++k) {
    if (mesh.Triangles[k] >= vertices) {
      throw DesignError(shown + ": triangle " + std::to_string(k / 3) + " names vertex " +
                        std::to_string(mesh.Triangles[k]) + ", beyond the " + std::to_string(vertices) +
                        " vertices");
    }
  }
  DropUnusableVertices(mesh);
  // The surface's up, scale and transform, as for a mesh file (an array has
  // no format that declares its up).
  MeshPlacement placement = scene.Placement;
  if (scene.UpFromFormat) placement.Up = MeshUp::Z;
  PlaceMesh(mesh, placement);
  if (mesh.Triangles.empty()) {
    std::string cause = shown + ": the mesh holds no triangle";
    if (mesh.DroppedVertices > 0) {
      cause += " with usable corners (" + std::to_string(mesh.DroppedVertices) +
               " vertices were not finite or beyond 1e18)";
    }
    throw DesignError(cause);
  }
  SceneAssets assets;
  NoteMeshFaults(shown, mesh, assets.Warned);
  const Warnings scale = ScaleWarnings(scene, BoxOf(mesh));
  assets.Warned.insert(assets.Warned.end(), scale.begin(), scale.end());
  try {
    assets.Surface = BuildRayScene(mesh, threads);
  } catch (const DesignError& error) {
    throw PrefixedError(Locate(scene, scene.SurfaceWhere) + ": " + shown, error);
  }
  assets.SurfaceSample = SampleVertices(mesh, SurfaceSampleSize);
  return assets;
}

void LoadPicturesWith(const DesignScene& scene, const std::vector<PictureToRead>& pictures,
                      const std::vector<const LinearImage*>& given, SceneAssets& assets) {
  for (const PictureToRead& picture : pictures) {
    const LinearImage* held = picture.Centre < given.size() ? given[picture.Centre] : nullptr;
    if (held != nullptr) {
      assets.Pictures.push_back(*held);
    } else {
      LoadPictures(scene, {picture}, assets);
    }
  }
}

}  // namespace surfproj
