#include "designer/scene_files.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "designer/designer.h"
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

Camera CheckedRectangle(const DesignScene& scene, const SceneCentre& centre, double aspect) {
  Camera rect = MakeCamera(centre.Camera, aspect);
  const std::string fault = CameraSizeFault(rect);
  if (!fault.empty()) {
    char shape[64];
    std::snprintf(shape, sizeof shape, " (at the aspect %.4g of the picture on it)", aspect);
    throw DesignError(
        Locate(scene, centre.Camera.ByCorners ? centre.CameraWhere.Where : centre.CameraWhere.FovWhere) +
        ": " + fault + shape);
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

std::string YUpNote(const std::string& meshFile, const char* keep) {
  return ShownName(meshFile) + ": glTF meshes are Y up: turned to Z up ((x, y, z) to (x, -z, y)); " + keep +
         " keeps the file's axes";
}

SceneAssets LoadSurface(const DesignScene& scene, const std::string& meshFile, int threads) {
  SceneAssets assets;
  Mesh mesh = ReadSurfaceMesh(scene, meshFile, assets.Warned);
  if (scene.UpFromFormat) assets.Notes.push_back(YUpNote(meshFile, "surface.up = \"z\""));
  PlaceMesh(mesh, scene.Placement);
  if (TriangleCount(mesh) == 0) {
    throw DesignError(Locate(scene, scene.PlacementWhere) + ": " + ShownName(meshFile) +
                      ": the placed mesh has no triangle left within 1e18");
  }
  const Warnings scale = ScaleWarnings(scene, BoxOf(mesh));
  assets.Warned.insert(assets.Warned.end(), scale.begin(), scale.end());
  try {
    assets.Surface = BuildRayScene(mesh, threads);
  } catch (const DesignError& error) {
    throw PrefixedError(Locate(scene, scene.SurfaceWhere) + ": " + ShownName(meshFile), error);
  }
  assets.SurfaceSample = SampleVertices(mesh, SurfaceSampleSize);
  return assets;
}

Warnings ScaleWarnings(const DesignScene& scene, const MeshBox& box) {
  double size = 0;
  for (int k = 0; k < 3; ++k) size += (box.High[k] - box.Low[k]) * (box.High[k] - box.Low[k]);
  size = std::sqrt(size);
  const std::string item = Locate(scene, scene.PlacementWhere);
  char text[512];
  double apart = 0;
  const SceneCentre* a = nullptr;
  const SceneCentre* b = nullptr;
  for (const SceneCentre& one : scene.Centres) {
    for (const SceneCentre& other : scene.Centres) {
      const double d = Length(one.Camera.Position - other.Camera.Position);
      if (d > apart) {
        apart = d;
        a = &one;
        b = &other;
      }
    }
  }
  if (a != nullptr && size < apart / 1000) {
    std::snprintf(text, sizeof text,
                  "%s: the surface's box (size %.3g) is smaller than 1/1000 of the distance between the %s "
                  "and the %s (%.3g): are the mesh and the positions in the same units? (surface.scale "
                  "multiplies the mesh's coordinates)",
                  item.c_str(), size, a->Phrase.c_str(), b->Phrase.c_str(), apart);
    return {text};
  }
  Warnings warned;
  for (const SceneCentre& centre : scene.Centres) {
    double outside = 0;
    const double p[3] = {centre.Camera.Position.x, centre.Camera.Position.y, centre.Camera.Position.z};
    for (int k = 0; k < 3; ++k) {
      const double d = std::max({box.Low[k] - p[k], 0.0, p[k] - box.High[k]});
      outside += d * d;
    }
    outside = std::sqrt(outside);
    if (outside > 100 * size) {
      std::snprintf(text, sizeof text,
                    "%s: the %s stands %.3g from the surface's box, more than 100 times the box's size "
                    "(%.3g): are the mesh and the positions in the same units? (surface.scale multiplies "
                    "the mesh's coordinates)",
                    item.c_str(), centre.Phrase.c_str(), outside, size);
      warned.emplace_back(text);
    }
  }
  return warned;
}

void LoadPictures(const DesignScene& scene, const std::vector<PictureToRead>& pictures, SceneAssets& assets) {
  for (const PictureToRead& picture : pictures) assets.Pictures.push_back(ReadScenePicture(scene, picture));
}

}  // namespace surfproj
