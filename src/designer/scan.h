// scan: calibration from a camera by structured light. scan patterns makes
// the Gray code frames of each projector; scan decode reads the camera's
// photos of them, finds the projector pixel that lit each camera pixel,
// lifts the camera pixels onto the surface along the camera's rays, solves
// each projector from those thousands of points (the calibrate solver's
// CalibrateMany), and makes the picture of what was decoded and, when
// asked, each projector's correction map.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "calibration/calibration.h"
#include "calibration/measured_points.h"
#include "calibration/structured_light.h"
#include "designer/host.h"
#include "designer/inputs.h"
#include "media/image.h"
#include "rig/rig.h"
#include "scene/scene.h"
#include "warpmap/projector_map.h"

namespace surfproj {

// The projectors a scan is for: their names (none: every projector), each
// a projector of the scene with a resolution. DesignError "--projector:
// ..." for another name, a projector without a resolution.
std::vector<std::size_t> ScannedProjectors(const DesignScene& scene, const std::vector<std::string>& names);

// One projector's frames.
struct ProjectorFrames {
  std::size_t Centre = 0;  // in DesignScene::Centres
  std::string Name;
  PixelSize Size;
  std::vector<PatternFrame> Frames;
};

// The frames of the projectors named.
std::vector<ProjectorFrames> ScanFrames(const DesignScene& scene, const std::vector<std::string>& names);

// The list of a projector's frames as its frames.csv holds it:
// "frame,file,kind,bit,inverse" and a line a frame.
std::string FrameList(const ProjectorFrames& frames);

// The folder of a projector's photos (and frames): FOLDER/NAME.
std::string ProjectorFolder(const std::string& folder, const std::string& name);

// What scan decode is asked.
struct ScanRequest {
  std::string PhotoFolder;              // FOLDER, with a folder NAME of photos a projector
  std::vector<std::string> Projectors;  // none: every projector
  std::string CameraName;               // empty: the only camera
  std::string Fix;                      // as calibrate's --fix
  DecodeThresholds Thresholds;
  int32_t Step = 4;         // camera pixels between the points
  int32_t Radius = 8;       // of a point's window of decoded pixels
  bool Correction = false;  // make each projector's correction map
  // With Correction: the maps' file (each projector's through NamedFor)
  // and the solved scene's (-o); each solved table then names its map in
  // its correction key, relative to that scene's folder.
  std::string CorrectionFile;
  std::string SceneOut;
};

// One projector scanned.
struct ScannedProjector {
  std::size_t Centre = 0;
  std::string Name;
  std::vector<std::string> Photos;  // the files read, frame by frame
  DecodedMap Decoded;
  std::vector<MeasuredPoint> Points;  // projector pixel and surface point, the camera pixel as name
  std::size_t Unlifted = 0;           // decoded points whose camera ray meets no surface
  Calibration Solved;
  // The correction map: at each of its pixels the offset from where the
  // solved model sees a decoded point to the decoded pixel (u, v in
  // pixels), weight 1 where points were decoded nearby, 0 where filled in.
  ProjectorMap Correction;
  double CorrectedRms = 0;  // the residuals' RMS with the correction applied
};

struct ScanResult {
  std::size_t Camera = 0;  // in DesignScene::Centres
  std::vector<ScannedProjector> Projectors;
  Picture Coverage;       // of the camera's pixels: what each projector decoded
  std::string SceneText;  // the scene file with every solved projector's table in place
  Warnings Warned;
  std::shared_ptr<const surfproj::Rig> Rig;  // (see Host on when to release it)
};

// The pipeline: the camera and projectors named, the rig built (the
// surface's ray queries, the camera's model), every projector's photos read
// on the host's pool and decoded, lifted, solved and checked as calibrate
// checks a solved centre. DesignError for a missing or doubled photo, a
// photo of another size than the camera's resolution, too few points
// decoded, the solver's refusals.
ScanResult ScanScene(const DesignScene& scene, const ScanRequest& request, Host& host);

// The offsets of a correction map as the camera model takes them.
PixelOffsets OffsetsOf(const ProjectorMap& correction);

// The name by which a scene file written at `scene` names `file` (both as
// the command was given them): relative to the scene's folder, or
// absolute when `file` is.
std::string NameFromScene(const std::string& file, const std::string& scene);

// A name with "{name}" replaced by the projector's, or with "-NAME" put
// before its extension when several projectors share it.
std::string NamedFor(const std::string& file, const std::string& name, bool several);

}  // namespace surfproj
