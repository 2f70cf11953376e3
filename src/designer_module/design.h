// The designer's commands: render and prewarp (a scene file in, pictures
// out), preview (a picture of the scene's set-up), convert-mesh (a mesh in
// any format read, out as the dialogue's DXF), calibrate (a centre solved
// from measured points) and pattern (crosshairs to measure with); warpmap
// and apply have a body of their own (map_commands.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "designer/calibrate.h"
#include "designer/convert_mesh.h"
#include "designer/render.h"
#include "designer/scan.h"
#include "designer/scene_preview.h"
#include "designer/scene_view.h"

namespace surfproj {

enum class DesignCommand {
  Render,         // the picture the viewer sees of the projector's picture
  Prewarp,        // the picture the projector must show for the viewer to see the target
  Preview,        // the scene's set-up seen from a camera of its own
  ConvertMesh,    // a mesh written as DXF 3DFACE entities for the dialogue
  Calibrate,      // a centre's pose and lens solved from measured points
  Pattern,        // a picture of numbered crosshairs (or a ChArUco board) to throw while measuring
  View,           // the set-up in 3D as a page that a browser opens from disk
  Export,         // the rig as a glTF binary file
  ScanPatterns,   // each projector's Gray code frames
  ScanDecode,     // the camera's photos decoded, the projectors solved from them
  CalibrateLens,  // a camera's lens from photos of a ChArUco board
};

// A command's options: the library's own options of each pipeline, filled
// once from the module's request, and what only the commands do with them.
struct DesignOptions {
  std::string SceneFile;
  int Threads = 0;  // 0: every core
  bool Quiet = false;
  bool Strict = false;

  TraceRequest Trace;      // render, prewarp
  PreviewRequest Preview;  // preview
  ViewRequest View;        // view and export

  // convert-mesh
  std::string MeshIn;
  std::string MeshOut;
  int64_t MaxFaces = DialogueFaces;  // as many as the dialogue reads
  ConversionPlacement Placement;

  // calibrate and pattern: -o, relative to the current folder (calibrate:
  // empty prints the table)
  std::string Output;
  CalibrationRequest Calibration;

  // pattern
  int32_t PatternWidth = 0;
  int32_t PatternHeight = 0;
  int32_t GridColumns = 8;
  int32_t GridRows = 5;
  bool List = false;
  bool GridGiven = false;  // --grid given: else a board has 7 x 5 squares
  std::string Board;       // "charuco", or empty: crosshairs

  // scan patterns, scan decode (Output: patterns' folder, decode's scene)
  ScanRequest Scan;
  std::string Coverage;       // decode --coverage
  std::string PointsOut;      // decode --points
  std::string CorrectionOut;  // decode --correction

  // calibrate-lens (Output: the lens's keys; GridColumns x GridRows: the board's squares)
  std::vector<std::string> Photos;
};

// Runs the command; messages go to standard error. The exit status: 0 done,
// 1 a mistake in the input, a failure to write, or (with Strict) a warning;
// no output is created or replaced unless it is 0.
int RunDesignCommand(DesignCommand command, const DesignOptions& options);

// The commands' bodies (design.cpp, preview_command.cpp,
// convert_mesh.cpp, calibrate_command.cpp, pattern_command.cpp,
// view_command.cpp): each calls
// the designer library and reports what it returns; they throw DesignError
// for a mistake in the input.
int RunTrace(DesignCommand command, const DesignOptions& options);
int RunPreview(const DesignOptions& options);
int RunConvertMesh(const DesignOptions& options);
int RunCalibrate(const DesignOptions& options);
int RunPattern(const DesignOptions& options);
int RunView(DesignCommand command, const DesignOptions& options);
int RunScanPatterns(const DesignOptions& options);
int RunScanDecode(const DesignOptions& options);
int RunCalibrateLens(const DesignOptions& options);

}  // namespace surfproj
