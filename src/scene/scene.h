// The scene file of the designer's commands, read into plain records. Every
// item keeps where it was written, so that a mistake found later (a missing
// image, a degenerate rectangle) names the file, line and column.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "media/image.h"
#include "media/mesh_placement.h"
#include "scene/point3.h"

namespace surfproj {

// A place in the scene file: line and column from 1; 0 when not known.
struct SourcePlace {
  int Line = 0;
  int Column = 0;
};

// One item as the messages name it ("viewer.fov") and where it stands.
struct ItemPlace {
  std::string Item;
  SourcePlace Place;
};

// A real lens beyond its field of view: the picture shifted off the lens
// axis and the lens's radial-tangential distortion.
struct SceneLens {
  double ThrowRatio = 0;              // > 0 when the field of view was given so
  std::array<double, 2> Shift{0, 0};  // of the picture's width to the right, of its height up
  bool Distorted = false;
  std::array<double, 5> Distortion{};  // k1, k2, p1, p2, k3
  ItemPlace ShiftWhere;
  ItemPlace DistortionWhere;
};

// A centre's rectangle: by aim (look_at, up, fov) or by its four corners.
struct SceneRectangle {
  bool ByCorners = false;
  Point3 LookAt;
  Point3 Up{0, 0, 1};
  double Fov = 0;                 // horizontal field of view, degrees
  std::array<Point3, 4> Corners;  // top left, top right, bottom right, bottom left
  ItemPlace Where;                // look_at or corners
  ItemPlace FovWhere;
  ItemPlace UpWhere;
  SceneLens Lens;  // by aim only
};

// What a centre of the scene is: a projector throws a picture onto the
// surface, the viewer sees it.
enum class CentreRole { Projector, Viewer };

// A centre of the scene as the scene file gives it.
struct SceneCentre {
  CentreRole Role = CentreRole::Projector;
  // Its table as items name it: "projector", "viewer", or "projector[2]"
  // for the second table of an array of projectors.
  std::string Name;
  // Its name: a projector's `name` key, by default "p1", "p2" ... in the
  // order of the file; "viewer" for the viewer.
  std::string Id;
  ItemPlace IdWhere;
  // What sentences call it: "projector", "viewer", or "projector p2" when
  // the scene has several projectors.
  std::string Called;
  double Brightness = 1;  // a projector's relative light output
  ItemPlace BrightnessWhere;
  // The distance at which the physical light model gives the brightness
  // itself; 0 when not given (then the distance along its axis to the surface).
  double ReferenceDistance = 0;
  int32_t Width = 0;  // a projector's own prewarp size; 0 when not given
  int32_t Height = 0;
  ItemPlace WidthWhere;
  ItemPlace HeightWhere;
  Point3 Position;
  ItemPlace PositionWhere;
  std::string Image;  // empty when not given
  ItemPlace ImageWhere;
  SceneRectangle Rectangle;
  ItemPlace TableWhere;         // the [projector] or [viewer] table
  int32_t ResolutionWidth = 0;  // its pixels; 0 when not given
  int32_t ResolutionHeight = 0;
  ItemPlace ResolutionWhere;
};

enum class Filter { Bilinear, Nearest };

struct OutputSpec {
  std::string File;  // empty when not given
  ItemPlace FileWhere;
  int32_t Width = 0;   // 0 when not given: the output centre's resolution
  int32_t Height = 0;  // 0 when not given
  ItemPlace HeightWhere;
  int32_t Samples = 4;  // a square number
  Filter Sampling = Filter::Bilinear;
  Rgb8 Background{0, 0, 0};
  int32_t Bleed = 2;  // prewarp: pixels that show nothing take the nearest shown values this far out
  int32_t Depth = 8;  // bits a channel of the pictures written: 8 or 16
  ItemPlace TableWhere;
};

// How a projector's picture value becomes light on the surface.
enum class LightModel {
  Flat,      // the value times the projector's brightness
  Physical,  // falling with distance, incidence and the angle off the axis
};

// What prewarp does with the light the projectors can give.
enum class Compensation {
  None,     // what would need more than full output is clipped
  Uniform,  // the target is dimmed by one factor so that nothing clips
};

struct LightSpec {
  LightModel Model = LightModel::Flat;
  Compensation Compensate = Compensation::None;
  double BlendWidth = 0;  // in a projector's pixels; 0: a tenth of its width
  ItemPlace ModelWhere;
  ItemPlace CompensateWhere;
  ItemPlace BlendWidthWhere;
};

// The most projectors a scene holds.
constexpr int MaxProjectors = 64;

struct DesignScene {
  std::string Path;    // the scene file as named
  std::string Folder;  // where its relative names start
  std::string SurfaceFile;
  ItemPlace SurfaceWhere;
  // Every centre: the projectors in the order of the file, then the viewer.
  std::vector<SceneCentre> Centres;
  OutputSpec Output;
  LightSpec Light;
  MeshPlacement Placement;    // the surface's up, scale and transform
  ItemPlace PlacementWhere;   // surface.scale, or the table when not given
  bool UpFromFormat = false;  // Y up because the mesh's format declares it, without surface.up
};

// The scene's viewer; its projectors, in the order of the file.
const SceneCentre& ViewerOf(const DesignScene& scene);
std::vector<const SceneCentre*> ProjectorsOf(const DesignScene& scene);

// The largest scene file that is read: 16 MiB.
constexpr int64_t MaxSceneFileBytes = int64_t{16} << 20;

// Reads and checks the scene file: a regular file (not a device, a pipe or
// a socket, which are refused before they are read) of at most
// MaxSceneFileBytes. DesignError "PATH:LINE:COLUMN: ITEM:
// cause" for a syntax error, an unknown key (with the nearest known one), a
// missing key, a wrong type or a value out of range.
DesignScene ReadSceneFile(const std::string& path);

// The same for scene text already read; `path` names it in the messages.
DesignScene ParseScene(std::string_view text, const std::string& path);

// What is wrong with a projector's name: "" for 1 to 64 letters, digits,
// '-' and '_'; and the cause when `other` (a centre's item prefix) has it.
std::string ProjectorNameFault(const std::string& name);
std::string NameTakenFault(const std::string& name, const std::string& other);

// "PATH:LINE:COLUMN: ITEM", the start of every message about the item.
std::string Locate(const DesignScene& scene, const ItemPlace& where);

// A name of the scene file made usable: relative names start at the scene
// file's folder.
std::string ResolveName(const DesignScene& scene, const std::string& name);

}  // namespace surfproj
