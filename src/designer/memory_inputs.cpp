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
#include "scene/rectangle.h"

namespace surfproj {

namespace {

std::size_t IndexOf(const DesignScene& scene, const SceneCentre& centre) {
  return static_cast<std::size_t>(&centre - scene.Centres.data());
}

bool IsGiven(const GivenPictures& given, std::size_t centre) {
  return centre < given.size() && given[centre].Width > 0;
}

// The output's height: as given, or from the aspect of the output centre's
// rectangle when that is given by its corners.
int32_t OutputHeight(const DesignScene& scene, const SceneCentre& output) {
  if (scene.Output.Height > 0) return scene.Output.Height;
  if (!output.Rectangle.ByCorners) {
    throw DesignError(Locate(scene, scene.Output.HeightWhere) + ": missing key (needed when the " +
                      output.Name + "'s rectangle is given by look_at and fov)");
  }
  const double height = std::round(scene.Output.Width / RectangleAspect(MakeRectangle(output, 1.0)));
  if (!(height >= 1 && height <= MaxImageSide)) {
    throw DesignError(Locate(scene, scene.Output.HeightWhere) + ": the height from the " + output.Name +
                      "'s corners, " + std::to_string(height) + ", is not from 1 to " +
                      std::to_string(MaxImageSide));
  }
  return static_cast<int32_t>(height);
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
  TracePlan plan;
  plan.Mode = mode;
  const std::vector<const SceneCentre*> projectors = ProjectorsOf(scene);
  if (projectors.empty()) throw DesignError(scene.Path + ": the scene has no projector");
  if (mode == TraceMode::Render) {
    plan.OutputCentre = IndexOf(scene, ViewerOf(scene));
    for (const SceneCentre* projector : projectors) plan.Sources.push_back(IndexOf(scene, *projector));
  } else {
    plan.OutputCentre = IndexOf(scene, *projectors.front());
    plan.Sources.push_back(IndexOf(scene, ViewerOf(scene)));
  }
  for (const std::size_t index : plan.Sources) {
    const SceneCentre& source = scene.Centres[index];
    if (IsGiven(given, index)) {
      plan.Pictures.push_back(PictureToRead{index, "", source.ImageWhere});
      continue;
    }
    if (source.Image.empty()) {
      const char* use = source.Role == CentreRole::Viewer ? "the picture the viewer must see"
                                                          : "the picture the projector throws";
      throw DesignError(Locate(scene, ItemPlace{source.Name + ".image", source.TableWhere.Place}) +
                        ": missing key (" + use + ")");
    }
    plan.Pictures.push_back(PictureToRead{index, ResolveName(scene, source.Image), source.ImageWhere});
  }
  plan.MeshFile = ResolveName(scene, scene.SurfaceFile);
  for (const PictureToRead& picture : plan.Pictures) {
    if (!picture.File.empty()) CheckScenePicture(scene, picture);
  }
  plan.Width = scene.Output.Width;
  plan.Height = OutputHeight(scene, scene.Centres[plan.OutputCentre]);
  if (static_cast<int64_t>(plan.Width) * plan.Height > MaxImagePixels) {
    throw DesignError(Locate(scene, scene.Output.TableWhere) + ": the output, " + std::to_string(plan.Width) +
                      " x " + std::to_string(plan.Height) + " pixels, is larger than " +
                      std::to_string(MaxImagePixels / 1000000) + " Mpixel");
  }
  return plan;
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
