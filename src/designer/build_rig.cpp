#include "designer/build_rig.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <memory>
#include <system_error>
#include <thread>
#include <utility>

#include "media/design_error.h"
#include "media/mesh_placement.h"
#include "media/regular_file.h"
#include "warpmap/map_formats.h"

namespace surfproj {

namespace {

// How many times the centres' spacing the distance along a centre's axis
// to the surface may be before the units look mixed (a mesh in
// millimetres around positions in metres gives about 1000 times the
// distance of the same room in metres).
constexpr double AxisSpacingRatio = 1000;

// The farthest a room, dome or facade lies from a centre, in metres.
constexpr double LongestThrow = 2000;

// A field of view below this many degrees reads as one in radians (pi is
// the widest a lens has in radians).
constexpr double RadiansLikeFov = 3.2;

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

// The checks of a mesh already read, which `shown` names: the dropped
// vertices told, a mesh of degenerate triangles alone refused.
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

// True when some triangle of the mesh has an area.
bool AnyArea(const Mesh& mesh) {
  const std::size_t triangles = TriangleCount(mesh);
  for (std::size_t k = 0; k < triangles; ++k) {
    if (HasArea(mesh, k)) return true;
  }
  return false;
}

// The key to blame for a placement that leaves no usable triangle of a mesh
// that had them: the transform, when there is one and the scale alone
// keeps the mesh as read (its box, found when there is a transform) within
// 1e18 and above 1e-30 in size;
// else the scale.
const ItemPlace& PlacementAtFault(const DesignScene& scene, const MeshBox& read) {
  const MeshPlacement& placement = scene.Placement;
  if (!placement.HasTransform) return scene.PlacementWhere;
  double largest = 0;
  double size = 0;
  for (int k = 0; k < 3; ++k) {
    largest = std::max({largest, std::fabs(read.Low[k]), std::fabs(read.High[k])});
    size += (read.High[k] - read.Low[k]) * (read.High[k] - read.Low[k]);
  }
  const bool scaleKeepsIt =
      largest * placement.Scale <= MeshCoordinateBound && std::sqrt(size) * placement.Scale >= 1e-30;
  return scaleKeepsIt ? scene.TransformWhere : scene.PlacementWhere;
}

// The mesh placed, of a mesh that had triangles with area (its box `read`
// before the placement): refused, naming the scale or the transform, when
// the placement takes every triangle beyond 1e18 or leaves none with an
// area (a scale of 1e-300 shrinks every one to a point). `shown` names the
// mesh, followed by ": ", or is empty.
void CheckPlaced(const DesignScene& scene, const Mesh& placed, const MeshBox& read,
                 const std::string& shown) {
  if (TriangleCount(placed) == 0) {
    throw DesignError(Locate(scene, PlacementAtFault(scene, read)) + ": " + shown +
                      "the placed mesh has no triangle left within 1e18");
  }
  if (!AnyArea(placed)) {
    throw DesignError(Locate(scene, PlacementAtFault(scene, read)) + ": " + shown +
                      "every triangle of the placed mesh is degenerate (no area): there is no surface");
  }
}

// The mesh given in memory, checked as a file's mesh is (a triangle's
// vertex number out of range refused, unusable vertices dropped with a
// warning, a mesh of degenerate triangles alone refused) and placed.
Mesh GivenMesh(const DesignScene& scene, Mesh mesh, const std::string& shown, Warnings& warned) {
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
  const bool surface = AnyArea(mesh);
  const MeshBox read = scene.Placement.HasTransform ? BoxOf(mesh) : MeshBox{};
  PlaceMesh(mesh, placement);
  if (surface) CheckPlaced(scene, mesh, read, "");
  if (mesh.Triangles.empty()) {
    std::string cause = shown + ": the mesh holds no triangle";
    if (mesh.DroppedVertices > 0) {
      cause += " with usable corners (" + std::to_string(mesh.DroppedVertices) +
               " vertices were not finite or beyond 1e18)";
    }
    throw DesignError(cause);
  }
  NoteMeshFaults(shown, mesh, warned);
  return mesh;
}

// The mesh of the scene's surface file, read and placed.
Mesh FileMesh(const DesignScene& scene, const std::string& meshFile, Warnings& warned, Warnings& notes,
              WorkerPool* pool) {
  Mesh mesh;
  try {
    mesh = ReadMeshNotingDrops(meshFile, warned, pool);
  } catch (const DesignError& error) {
    throw PrefixedError(Locate(scene, scene.SurfaceWhere), error);
  }
  if (scene.UpFromFormat) notes.push_back(YUpNote(meshFile, "surface.up = \"z\""));
  // The reader refused a mesh without a triangle with area.
  const MeshBox read = scene.Placement.HasTransform ? BoxOf(mesh, pool) : MeshBox{};
  PlaceMesh(mesh, scene.Placement, pool);
  CheckPlaced(scene, mesh, read, ShownName(meshFile) + ": ");
  return mesh;
}

// The largest response table that is read.
constexpr int64_t MaxResponseFileBytes = int64_t{16} << 20;

// The rows of a projector's response table, from its file: a mistake names
// the projector's item, then the file, its line and column.
std::shared_ptr<const ResponseTable> ReadResponseFile(const DesignScene& scene,
                                                      const SceneCentre& projector) {
  const std::string path = ResolveName(scene, projector.Response.File);
  ResponseTable rows;
  try {
    RegularFile file;
    OpenRegularFile(path, "cannot open the response table", file);
    const std::string text = ReadWholeFile(file, path, "cannot read the response table", MaxResponseFileBytes,
                                           ShownName(path) + ": the response table is larger than " +
                                               std::to_string(MaxResponseFileBytes >> 20) +
                                               " MiB (a table is a few hundred rows)");
    int line = 0;
    int column = 0;
    const std::string cause = ReadResponseTable(text, rows, line, column);
    if (!cause.empty()) {
      throw DesignError(ShownName(path) + ":" + std::to_string(line) + ":" + std::to_string(column) + ": " +
                        cause);
    }
  } catch (const DesignError& error) {
    throw PrefixedError(Locate(scene, projector.ResponseWhere), error);
  }
  return std::make_shared<const ResponseTable>(std::move(rows));
}

// How a projector's values become light: its model and brightness and, in
// a model that falls with distance, its reference distance (given, else
// along its axis to the surface, else to the middle of the surface's box);
// its response, black and colour.
ProjectorLight LightOf(const DesignScene& scene, const SceneCentre& projector, const Camera& camera,
                       const RayScene& surface) {
  ProjectorLight light;
  light.Model = scene.Light.Model;
  light.Brightness = projector.Brightness;
  light.Axis = CameraAxis(camera);
  light.Fisheye = camera.Kind == LensKind::Fisheye;
  if (camera.Wide.Distorted) std::copy(camera.Wide.K, camera.Wide.K + 4, light.FisheyeK);
  light.Response = projector.Response;
  if (light.Response.Kind == ResponseKind::Table) light.Response.Rows = ReadResponseFile(scene, projector);
  light.Black = projector.Black;
  light.Colour = projector.Colour;
  if (!light.Model->Geometric) return light;
  double reference = projector.ReferenceDistance;
  double t = 0;
  if (reference <= 0 && NearestHit(surface, camera.Eye, light.Axis, t)) reference = t;
  if (reference <= 0) reference = Length(0.5 * (surface.BoxMin + surface.BoxMax) - camera.Eye);
  light.Reference = reference > 0 ? reference : 1;
  return light;
}

// A content on the texture needs the mesh's texture coordinates: a mesh
// without them is refused, naming content.space; the triangles without
// them (which show no content) are told.
void CheckTextureCoordinates(const DesignScene& scene, const Mesh& mesh, const std::string& shown,
                             Warnings& warned) {
  if (!UvContent(scene)) return;
  if (!HasTextureCoordinates(mesh)) {
    throw DesignError(Locate(scene, scene.Content.SpaceWhere) + ": " + shown +
                      ": the mesh has no texture coordinates, which a content on the texture needs (OBJ vt, "
                      "glTF TEXCOORD_0, PLY s and t or u and v)");
  }
  std::size_t without = 0;
  const std::size_t triangles = TriangleCount(mesh);
  for (std::size_t t = 0; t < triangles; ++t) {
    for (int k = 0; k < 6; ++k) {
      if (!std::isfinite(mesh.CornerUv[6 * t + static_cast<std::size_t>(k)])) {
        ++without;
        break;
      }
    }
  }
  if (without > 0) {
    warned.push_back(shown + ": " + std::to_string(without) + " of the " + std::to_string(triangles) +
                     " triangles have no texture coordinates: they show no content");
  }
}

// The content: the viewer's picture through its lens, or the texture on
// the surface's coordinates.
void SetContent(const DesignScene& scene, const RigPlan& plan, std::shared_ptr<const LinearImage> texture,
                Rig& rig) {
  if (!UvContent(scene)) {
    rig.Content.Phrase = rig.Viewer.Phrase;
    rig.Content.Space = PictureSpace(rig.Viewer.View);
    rig.Content.Picture = rig.Viewer.Picture;
    return;
  }
  rig.Content.Phrase = "content";
  const PixelSize pixels = texture ? PixelSize{texture->Width, texture->Height} : plan.ContentPixels;
  rig.Content.Space.Texture =
      BuildTextureSpace(rig.Surface.Placed, std::max(pixels.Width, 1), std::max(pixels.Height, 1),
                        scene.Content.Wrap == TextureWrap::Repeat);
  rig.Content.Picture = std::move(texture);
}

std::shared_ptr<const LinearImage> ReadScenePicture(const DesignScene& scene, const PictureToRead& picture) {
  try {
    return std::make_shared<const LinearImage>(ReadImage(picture.File, scene.Output.Background));
  } catch (const DesignError& error) {
    throw PrefixedError(Locate(scene, picture.Where), error);
  }
}

// A projector's correction map: a PFM of its resolution (rows top first),
// the offsets in its pixels.
std::shared_ptr<const PixelOffsets> ReadCorrection(const DesignScene& scene, const SceneCentre& centre) {
  const PixelSize pixels = centre.Camera.Resolution;
  if (pixels.Width == 0) {
    throw DesignError(Locate(scene, centre.CorrectionWhere) +
                      ": a correction map needs the projector's resolution (its pixels are the map's)");
  }
  ProjectorMap map;
  try {
    map = ReadPfmFile(ResolveName(scene, centre.Correction), PfmRows::TopFirst);
  } catch (const DesignError& error) {
    throw PrefixedError(Locate(scene, centre.CorrectionWhere), error);
  }
  if (map.Width != pixels.Width || map.Height != pixels.Height) {
    throw DesignError(Locate(scene, centre.CorrectionWhere) + ": the map is " + std::to_string(map.Width) +
                      " x " + std::to_string(map.Height) + ", not the projector's resolution " +
                      std::to_string(pixels.Width) + " x " + std::to_string(pixels.Height));
  }
  auto offsets = std::make_shared<PixelOffsets>();
  offsets->Width = map.Width;
  offsets->Height = map.Height;
  offsets->Du.resize(map.U.size());
  offsets->Dv.resize(map.V.size());
  for (std::size_t k = 0; k < map.U.size(); ++k) {
    // A pixel that shows nothing moves nothing.
    offsets->Du[k] = std::isnan(map.U[k]) ? 0.0f : static_cast<float>(map.U[k]);
    offsets->Dv[k] = std::isnan(map.V[k]) ? 0.0f : static_cast<float>(map.V[k]);
  }
  return offsets;
}

}  // namespace

Mesh ReadMeshNotingDrops(const std::string& name, Warnings& warned, WorkerPool* pool) {
  RefuseIrregularFile(name);
  Mesh mesh;
  try {
    mesh = ReadMesh(name, pool);
  } catch (const DesignError& error) {
    throw DesignError(WithShownName(error.what(), name));
  }
  NoteMeshFaults(ShownName(name), mesh, warned);
  return mesh;
}

std::string YUpNote(const std::string& meshFile, const char* keep) {
  return ShownName(meshFile) + ": glTF meshes are Y up: turned to Z up ((x, y, z) to (x, -z, y)); " + keep +
         " keeps the file's axes";
}

Mesh PlacedMesh(const DesignScene& scene, const std::string& meshFile, const Inputs& inputs, Warnings& warned,
                Warnings& notes, WorkerPool* pool) {
  if (inputs.HasSurface) return GivenMesh(scene, inputs.Surface, Locate(scene, scene.SurfaceWhere), warned);
  return FileMesh(scene, meshFile, warned, notes, pool);
}

Camera CheckedCamera(const DesignScene& scene, const SceneCentre& centre, double aspect) {
  Camera camera = MakeCamera(centre.Camera, aspect);
  char shape[64];
  std::snprintf(shape, sizeof shape, " (at the aspect %.4g of the picture on it)", aspect);
  const CameraPlaces& places = centre.CameraWhere;
  const std::string fault = CameraSizeFault(camera);
  if (!fault.empty()) {
    throw DesignError(Locate(scene, centre.Camera.ByCorners ? places.Where : places.FovWhere) + ": " + fault +
                      shape);
  }
  // A lens's fold, checked with the scene when its resolution gives the
  // aspect, is checked here at the aspect of the picture on it.
  if (centre.Camera.Resolution.Width == 0) {
    const std::string fold = DistortionFault(centre.Camera, aspect);
    if (!fold.empty()) throw DesignError(Locate(scene, places.DistortionWhere) + ": " + fold + shape);
  }
  return camera;
}

namespace {

// The plan's pictures, read and decoded on a thread of their own while the
// surface is read and its ray scene built (or after it, where no thread can
// be started): the first failure, in the plan's order, is kept for after
// the surface's.
struct PictureReading {
  PictureReading(const DesignScene& scene, const RigPlan& plan, const Inputs& inputs)
      : Scene(scene), Plan(plan), Given(inputs), Pictures(scene.Centres.size()) {
    try {
      Reader = std::thread([this] { Read(); });
    } catch (const std::system_error&) {
      // Read on the calling thread in Finish.
    }
  }
  PictureReading(const PictureReading&) = delete;
  PictureReading& operator=(const PictureReading&) = delete;
  // A surface that fails waits for the pictures here, which are then let go.
  ~PictureReading() {
    if (Reader.joinable()) Reader.join();
  }

  void Read() noexcept {
    try {
      for (const PictureToRead& picture : Plan.Pictures) {
        if (picture.Centre == ContentPictureIndex) {
          Texture = Given.Content != nullptr ? Given.Content : ReadScenePicture(Scene, picture);
          continue;
        }
        Pictures[picture.Centre] = GivenPicture(Given, picture.Centre) != nullptr
                                       ? Given.Pictures[picture.Centre]
                                       : ReadScenePicture(Scene, picture);
      }
    } catch (...) {
      Failure = std::current_exception();
    }
  }

  // The pictures, one a centre (null where none is read).
  std::vector<std::shared_ptr<const LinearImage>>& Finish() {
    if (Reader.joinable()) {
      Reader.join();
    } else {
      Read();
    }
    if (Failure) std::rethrow_exception(Failure);
    return Pictures;
  }

  const DesignScene& Scene;
  const RigPlan& Plan;
  const Inputs& Given;
  std::vector<std::shared_ptr<const LinearImage>> Pictures;
  std::shared_ptr<const LinearImage> Texture;  // the content on the surface's texture space, if any
  std::exception_ptr Failure;
  std::thread Reader;
};

}  // namespace

Rig BuildRig(const DesignScene& scene, const RigPlan& plan, const Inputs& inputs, Host& host) {
  Rig rig;
  PictureReading reading(scene, plan, inputs);
  // The surface, its notes and warnings told before a picture's failure.
  {
    Warnings warned;
    Warnings notes;
    Mesh mesh = PlacedMesh(scene, plan.MeshFile, inputs, warned, notes, &host.Pool());
    CheckTextureCoordinates(scene, mesh,
                            inputs.HasSurface ? Locate(scene, scene.SurfaceWhere) : ShownName(plan.MeshFile),
                            warned);
    try {
      rig.Surface.Rays = BuildRaySceneOn(mesh, host.Threads);
    } catch (const DesignError& error) {
      const std::string shown =
          inputs.HasSurface ? Locate(scene, scene.SurfaceWhere) : ShownName(plan.MeshFile);
      throw PrefixedError(Locate(scene, scene.SurfaceWhere) + ": " + shown, error);
    }
    const Warnings scale = ScaleWarnings(scene, BoxOf(mesh, &host.Pool()), *rig.Surface.Rays);
    warned.insert(warned.end(), scale.begin(), scale.end());
    rig.Surface.Sample = SampleVertices(mesh, SurfaceSampleSize);
    rig.Surface.Placed = std::move(mesh);
    for (const std::string& note : notes) Note(host, note);
    Warn(host, warned);
  }
  const std::size_t centres = scene.Centres.size();
  const std::vector<std::shared_ptr<const LinearImage>>& pictures = reading.Finish();
  std::shared_ptr<const LinearImage> texture = std::move(reading.Texture);
  rig.Sampling.Filter = scene.Output.Sampling;
  rig.Sampling.SamplesPerSide = static_cast<int32_t>(std::lround(std::sqrt(scene.Output.Samples)));
  rig.Sampling.Background = scene.Output.Background;
  for (std::size_t k = 0; k < centres; ++k) {
    const SceneCentre& centre = scene.Centres[k];
    const CentreFrame& frame = plan.Frames.at(k);
    const LinearImage* picture = pictures[k].get();
    double aspect = frame.Aspect;
    if (!(aspect > 0) && picture != nullptr) aspect = static_cast<double>(picture->Width) / picture->Height;
    Camera camera = CheckedCamera(scene, centre, aspect);
    if (centre.Role == CentreRole::Camera) {
      rig.Cameras.push_back(CameraCentre{centre.Name, centre.Phrase, camera, centre.Camera.Resolution});
      continue;
    }
    if (!centre.Correction.empty()) camera.Correction = ReadCorrection(scene, centre);
    if (centre.Role == CentreRole::Viewer) {
      rig.Viewer.Phrase = centre.Phrase;
      rig.Viewer.View = camera;
      rig.Viewer.Picture = pictures[k];
      rig.Viewer.Pixels = frame.Pixels;
      continue;
    }
    Projector projector;
    projector.Name = centre.Name;
    projector.Phrase = centre.Phrase;
    projector.View = camera;
    projector.Light = LightOf(scene, centre, camera, *rig.Surface.Rays);
    projector.Picture = pictures[k];
    if (picture != nullptr && !IsSrgb(projector.Light.Response)) {
      projector.Picture =
          std::make_shared<const LinearImage>(ResponseOfPicture(*picture, projector.Light.Response));
    }
    projector.Pixels = frame.Pixels;
    projector.BlendWidth = scene.Light.BlendWidth > 0 ? scene.Light.BlendWidth : 0.1 * frame.Pixels.Width;
    projector.Curve = scene.Light.Curve;
    rig.Projectors.push_back(std::move(projector));
  }
  rig.HasViewer = FindViewer(scene) != nullptr;
  SetContent(scene, plan, std::move(texture), rig);
  Warn(host, FovWarnings(scene));
  return rig;
}

Warnings StretchWarnings(const DesignScene& scene, const Rig& rig, const std::vector<std::size_t>& centres) {
  Warnings warned;
  for (const std::size_t k : centres) {
    const SceneCentre& centre = scene.Centres[k];
    const LinearImage* picture =
        k < rig.Projectors.size() ? rig.Projectors[k].Picture.get() : rig.Viewer.Picture.get();
    const PixelSize lens = centre.Camera.Resolution;
    if (picture == nullptr || lens.Width == 0 || picture->Width == 0 || picture->Height == 0) continue;
    const double given = static_cast<double>(picture->Width) / picture->Height;
    const double shape = static_cast<double>(lens.Width) / lens.Height;
    if (std::fabs(given / shape - 1) > 0.01) {
      warned.push_back(Locate(scene, centre.ImageWhere) + ": the picture is " +
                       std::to_string(picture->Width) + " x " + std::to_string(picture->Height) +
                       ", of another shape than the " + centre.Phrase + "'s resolution " +
                       std::to_string(lens.Width) + " x " + std::to_string(lens.Height) +
                       ": it is stretched onto its rectangle");
    }
  }
  return warned;
}

Warnings ScaleWarnings(const DesignScene& scene, const MeshBox& box, const RayScene& surface) {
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
    const Point3 at = centre.Camera.Position;
    const double p[3] = {at.x, at.y, at.z};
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
  if (!warned.empty()) return warned;
  // Centres inside the surface's box (a room or a dome around them): the
  // distance along each one's axis to the surface, against the centres'
  // spacing and against the size that a room, dome or facade has.
  double farthest = 0;
  const SceneCentre* throwing = nullptr;
  for (const SceneCentre& centre : scene.Centres) {
    const Camera camera = MakeCamera(centre.Camera, 1.0);
    double t = 0;
    if (NearestHit(surface, camera.Eye, CameraAxis(camera), t) && t > farthest) {
      farthest = t;
      throwing = &centre;
    }
  }
  if (throwing == nullptr) return warned;
  if (a != nullptr && farthest > AxisSpacingRatio * apart) {
    std::snprintf(text, sizeof text,
                  "%s: the %s's axis meets the surface %.3g away, more than %g times the distance between "
                  "the %s and the %s (%.3g): are the mesh and the positions in the same units? "
                  "(surface.scale multiplies the mesh's coordinates)",
                  item.c_str(), throwing->Phrase.c_str(), farthest, AxisSpacingRatio, a->Phrase.c_str(),
                  b->Phrase.c_str(), apart);
    warned.emplace_back(text);
  } else if (farthest > LongestThrow) {
    std::snprintf(text, sizeof text,
                  "%s: the %s's axis meets the surface %.3g away, farther than a room, dome or facade "
                  "reaches (%g in the scene's metres): are the mesh and the positions in metres? "
                  "(surface.scale multiplies the mesh's coordinates: 0.001 for a mesh in millimetres)",
                  item.c_str(), throwing->Phrase.c_str(), farthest, LongestThrow);
    warned.emplace_back(text);
  }
  return warned;
}

Warnings FovWarnings(const DesignScene& scene) {
  Warnings warned;
  for (const SceneCentre& centre : scene.Centres) {
    const CameraSettings& camera = centre.Camera;
    // Given by fov (a throw ratio of 20 is a long lens's 2.9 degrees).
    if (camera.ByCorners || camera.Lens.ThrowRatio > 0 || !(camera.Fov < RadiansLikeFov)) continue;
    char text[160];
    std::snprintf(text, sizeof text, ": %g looks like radians: degrees are meant; %g rad is %.1f degrees",
                  camera.Fov, camera.Fov, camera.Fov * 180 / DoublePi);
    warned.push_back(Locate(scene, centre.CameraWhere.FovWhere) + text);
  }
  return warned;
}

}  // namespace surfproj
