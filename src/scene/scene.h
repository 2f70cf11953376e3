// The scene file of the designer's commands, read into plain records. Every
// item keeps where it was written, so that a mistake found later (a missing
// image, a degenerate rectangle) names the file, line and column.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "media/design_error.h"
#include "media/image.h"
#include "media/mesh_placement.h"
#include "optics/camera.h"
#include "optics/light.h"
#include "optics/point3.h"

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

// Where a centre's camera keys stand.
struct CameraPlaces {
  ItemPlace Where;  // look_at or corners (or dome_master)
  ItemPlace FovWhere;
  ItemPlace UpWhere;
  ItemPlace ShiftWhere;
  ItemPlace DistortionWhere;
  ItemPlace ResolutionWhere;
  ItemPlace LensWhere;
  ItemPlace FovVerticalWhere;
};

// The viewer as a dome's master frame: the fisheye from the dome's centre
// (the viewer's position) whose axis is the dome's zenith, the scene's up
// tilted by Tilt degrees towards the dome's front, with the front at the
// bottom of the frame.
struct DomeMasterSettings {
  bool Given = false;
  Point3 Front;     // a point that the dome's front faces, seen from its centre
  double Tilt = 0;  // degrees, 0 <= tilt < 90
  ItemPlace Where;  // viewer.dome_master
  ItemPlace FrontWhere;
  ItemPlace TiltWhere;
};

// What is wrong with a dome master at `position` (a front straight above
// or below it: no direction to face), empty when nothing is; and its
// fisheye's aim (look_at and up) set in `camera`.
std::string DomeMasterFault(Point3 position, const DomeMasterSettings& dome);
void AimDomeMaster(Point3 position, const DomeMasterSettings& dome, CameraSettings& camera);

// What a centre of the scene is: a projector throws a picture onto the
// surface, the viewer sees it, a camera photographs it (a centre without a
// picture, for the scan).
enum class CentreRole { Projector, Viewer, Camera };

// A centre of the scene as the scene file gives it.
struct SceneCentre {
  CentreRole Role = CentreRole::Projector;
  // Its table as items name it: "projector", "viewer", "camera", or
  // "projector[2]" for the second table of an array of projectors.
  std::string Item;
  // Its name: a projector's or a camera's `name` key, by default "p1",
  // "p2" ... ("c1", "c2" ... for cameras) in the order of the file;
  // "viewer" for the viewer.
  std::string Name;
  ItemPlace NameWhere;
  // How sentences name it: "projector", "viewer", or "projector p2" when
  // the scene has several projectors.
  std::string Phrase;
  double Brightness = 1;  // a projector's relative light output
  ItemPlace BrightnessWhere;
  // The distance at which the physical light model gives the brightness
  // itself; 0 when not given (then the distance along its axis to the surface).
  double ReferenceDistance = 0;
  // A projector's response (a table's rows are read with the rig, from its
  // File resolved from the scene's folder), its black and its colour
  // (optics/light.h).
  ProjectorResponse Response;
  ItemPlace ResponseWhere;
  double Black = 0;
  ItemPlace BlackWhere;
  std::array<double, 3> Colour{1, 1, 1};
  ItemPlace ColourWhere;
  // A projector's own prewarp size (its `width` and `height` keys); 0 x 0
  // when not given. Its lens's resolution, when given, is in Camera.
  PixelSize PrewarpSize;
  ItemPlace WidthWhere;
  ItemPlace HeightWhere;
  ItemPlace PositionWhere;
  std::string Image;  // empty when not given
  ItemPlace ImageWhere;
  // A projector's correction map (a PFM of offsets a pixel beyond its lens
  // model, as scan decode writes it); empty when not given.
  std::string Correction;
  ItemPlace CorrectionWhere;
  CameraSettings Camera;  // its position, aim or corners, lens and resolution
  CameraPlaces CameraWhere;
  DomeMasterSettings DomeMaster;  // the viewer's
  ItemPlace TableWhere;           // the [projector] or [viewer] table
};

// The item at fault in a camera's settings, for CameraFault's part.
const ItemPlace& CameraItem(const SceneCentre& centre, CameraPart part);

struct OutputSettings {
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

// What prewarp does with the light the projectors can give.
enum class Compensation {
  None,     // what would need more than full output is clipped
  Uniform,  // one factor for the show, the largest at which white needs no more than full output
  Picture,  // one factor for each picture, the largest at which it needs no more than full output
};

struct LightSettings {
  const LightModel* Model = &FlatLight();  // of the table of light models
  Compensation Compensate = Compensation::None;
  double Gain = 0;        // the factor the target is seen at, given by hand; 0 when not given
  bool Lift = false;      // the black raised to the same level everywhere
  BlendShape Curve;       // the blend's curve
  double BlendWidth = 0;  // in a projector's pixels; 0: a tenth of its width
  ItemPlace ModelWhere;
  ItemPlace CompensateWhere;
  ItemPlace GainWhere;
  ItemPlace BlackWhere;
  ItemPlace CurveWhere;
  ItemPlace BlendWidthWhere;
};

// Where the content lies: in what the viewer sees (its picture, through its
// lens), or on the surface's texture coordinates.
enum class ContentKind { View, Uv };

// A texture coordinate outside 0 .. 1: the texture repeated, or its edge
// held.
enum class TextureWrap { Repeat, Clamp };

struct ContentSettings {
  ContentKind Space = ContentKind::View;
  std::string Image;  // uv: the texture; empty when not given
  ItemPlace ImageWhere;
  TextureWrap Wrap = TextureWrap::Repeat;
  ItemPlace SpaceWhere;
  ItemPlace WrapWhere;
  ItemPlace TableWhere;  // [content], or where it would stand
};

// The most black a projector may give, relative to its white; the largest
// colour gain of a channel, and the largest factor light.gain gives.
constexpr double MaxProjectorBlack = 0.5;
constexpr double MaxColourGain = 10;
constexpr double MaxLightGain = 1000;

// The most projectors a scene holds.
constexpr int MaxProjectors = 64;

struct DesignScene {
  std::string Path;    // the scene file as named
  std::string Folder;  // where its relative names start
  std::string SurfaceFile;
  ItemPlace SurfaceWhere;
  // Every centre: the projectors in the order of the file, then the
  // viewer (which a uv content may go without), then the cameras in the
  // order of the file (after the viewer, so that a projector's or the
  // viewer's index is the same with or without cameras).
  std::vector<SceneCentre> Centres;
  ContentSettings Content;
  OutputSettings Output;
  LightSettings Light;
  MeshPlacement Placement;    // the surface's up, scale and transform
  ItemPlace PlacementWhere;   // surface.scale, or the table when not given
  ItemPlace TransformWhere;   // surface.transform, when given
  bool UpFromFormat = false;  // Y up because the mesh's format declares it, without surface.up
};

// A key of the scene file refused by its reader: the whole message, and
// the item and the cause apart, for a caller that names them in its own
// words (calibrate, of a solved centre).
struct SceneKeyError : DesignError {
  SceneKeyError(const std::string& message, ItemPlace where, std::string cause)
      : DesignError(message), Where(std::move(where)), Cause(std::move(cause)) {}
  ItemPlace Where;
  std::string Cause;
};

// The scene's viewer (DesignError when it has none), or null; its
// projectors, its cameras, in the order of the file.
const SceneCentre& ViewerOf(const DesignScene& scene);
const SceneCentre* FindViewer(const DesignScene& scene);
std::vector<const SceneCentre*> ProjectorsOf(const DesignScene& scene);
std::vector<const SceneCentre*> CamerasOf(const DesignScene& scene);

// The most cameras a scene holds.
constexpr int MaxCameras = 64;

// True when the content lies on the surface's texture coordinates.
inline bool UvContent(const DesignScene& scene) { return scene.Content.Space == ContentKind::Uv; }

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

// What is wrong with a projector named `name` beside the centre `other`
// (its item prefix) named `otherName`: "" when the names differ in more
// than case. Names that differ only in case are refused as the same name
// is: players and case-insensitive file systems cannot tell them apart
// (their maps' files would be one file).
std::string NameClashFault(const std::string& name, const std::string& otherName, const std::string& other);

// "PATH:LINE:COLUMN: ITEM", the start of every message about the item.
std::string Locate(const DesignScene& scene, const ItemPlace& where);

// A name of the scene file made usable: relative names start at the scene
// file's folder.
std::string ResolveName(const DesignScene& scene, const std::string& name);

}  // namespace surfproj
