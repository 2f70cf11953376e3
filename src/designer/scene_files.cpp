#include "designer/scene_files.h"

#include <cstdio>

#include "media/design_error.h"
#include "media/picture_file.h"
#include "media/regular_file.h"

namespace surfproj {

namespace {

// The scene's surface, read from `name`; a failure names the scene's item.
Mesh ReadSurfaceMesh(const DesignScene& scene, const std::string& name, Warnings& warned) {
  try {
    return ReadMeshNotingDrops(name, warned);
  } catch (const DesignError& error) {
    throw PrefixedError(Locate(scene, scene.SurfaceWhere), error);
  }
}

// The message with every whole `name` in it shown as messages show names.
std::string WithShownName(std::string message, const std::string& name) {
  const std::string shown = ShownName(name);
  if (shown == name) return message;
  for (std::size_t at = message.find(name); at != std::string::npos;
       at = message.find(name, at + shown.size())) {
    message.replace(at, name.size(), shown);
  }
  return message;
}

// True when the triangle's corners (in single precision, as read) span an
// area: their edges' cross product, in double, is not zero.
bool HasArea(const Mesh& mesh, std::size_t triangle) {
  Point3 corner[3];
  for (std::size_t k = 0; k < 3; ++k) {
    const std::size_t v = 3 * static_cast<std::size_t>(mesh.Triangles[3 * triangle + k]);
    corner[k] = Point3{mesh.Vertices[v], mesh.Vertices[v + 1], mesh.Vertices[v + 2]};
  }
  const Point3 normal = Cross(corner[1] - corner[0], corner[2] - corner[0]);
  return normal.x != 0 || normal.y != 0 || normal.z != 0;
}

LinearImage ReadScenePicture(const DesignScene& scene, const PictureToRead& picture) {
  try {
    return ReadImage(picture.File, scene.Output.Background);
  } catch (const DesignError& error) {
    throw PrefixedError(Locate(scene, picture.Where), error);
  }
}

}  // namespace

std::string CheckedOutputName(const std::string& item, const std::string& output) {
  try {
    CheckOutputPath(output);
  } catch (const DesignError& error) {
    throw PrefixedError(item, error);
  }
  return output;
}

std::vector<std::pair<std::string, ItemPlace>> SceneInputs(const DesignScene& scene,
                                                           const std::string& meshFile,
                                                           const std::vector<PictureToRead>& pictures) {
  std::vector<std::pair<std::string, ItemPlace>> inputs = {{scene.Path, {"scene file", {}}},
                                                           {meshFile, scene.SurfaceWhere}};
  for (const PictureToRead& picture : pictures) inputs.emplace_back(picture.File, picture.Where);
  return inputs;
}

void RefuseOutputsThatAreInputs(const DesignScene& scene,
                                const std::vector<std::pair<std::string, ItemPlace>>& inputs,
                                const std::vector<std::string>& outputs) {
  for (const auto& [input, where] : inputs) {
    for (const std::string& written : outputs) {
      if (!written.empty() && SameFile(written, input)) {
        throw DesignError(ShownName(written) + ": the output is an input (" + Locate(scene, where) +
                          "): it is not replaced");
      }
    }
  }
}

ImageHeader CheckScenePicture(const DesignScene& scene, const PictureToRead& picture) {
  try {
    return ReadImageHeader(picture.File);
  } catch (const DesignError& error) {
    throw PrefixedError(Locate(scene, picture.Where), error);
  }
}

Rectangle CheckedRectangle(const DesignScene& scene, const SceneCentre& centre, double aspect) {
  Rectangle rect = MakeRectangle(centre, aspect);
  const std::string fault = RectangleSizeFault(rect);
  if (!fault.empty()) {
    const SceneRectangle& given = centre.Rectangle;
    char shape[64];
    std::snprintf(shape, sizeof shape, " (at the aspect %.4g of the picture on it)", aspect);
    throw DesignError(Locate(scene, given.ByCorners ? given.Where : given.FovWhere) + ": " + fault + shape);
  }
  return rect;
}

Mesh ReadMeshNotingDrops(const std::string& name, Warnings& warned) {
  RefuseIrregularFile(name);
  Mesh mesh;
  try {
    mesh = ReadMesh(name);
  } catch (const DesignError& error) {
    throw DesignError(WithShownName(error.what(), name));
  }
  NoteMeshFaults(ShownName(name), mesh, warned);
  return mesh;
}

void NoteMeshFaults(const std::string& shown, const Mesh& mesh, Warnings& warned) {
  if (mesh.DroppedVertices > 0) {
    warned.push_back(shown + ": " + std::to_string(mesh.DroppedVertices) +
                     " vertices that are not finite or beyond 1e18 were dropped with their triangles");
  }
  const std::size_t triangles = TriangleCount(mesh);
  std::size_t flat = 0;
  while (flat < triangles && !HasArea(mesh, flat)) ++flat;
  if (triangles > 0 && flat == triangles) {
    throw DesignError(shown + ": every triangle of the mesh is degenerate (no area): there is no surface");
  }
}

SceneAssets LoadSurface(const DesignScene& scene, const std::string& meshFile, int threads) {
  SceneAssets assets;
  const Mesh mesh = ReadSurfaceMesh(scene, meshFile, assets.Warned);
  try {
    assets.Surface = BuildRayScene(mesh, threads);
  } catch (const DesignError& error) {
    throw PrefixedError(Locate(scene, scene.SurfaceWhere) + ": " + ShownName(meshFile), error);
  }
  assets.SurfaceSample = SampleVertices(mesh, SurfaceSampleSize);
  return assets;
}

void LoadPictures(const DesignScene& scene, const std::vector<PictureToRead>& pictures, SceneAssets& assets) {
  for (const PictureToRead& picture : pictures) assets.Pictures.push_back(ReadScenePicture(scene, picture));
}

}  // namespace surfproj
