// The designer's commands: render and prewarp (a scene file in, a picture
// out), preview (a picture of the scene's set-up) and convert-mesh (a mesh
// in any format read, out as the dialogue's DXF).
#pragma once

#include <cstdint>
#include <string>

#include "designer/designer.h"

namespace surfproj {

enum class DesignCommand {
  Render,       // the picture the viewer sees of the projector's picture
  Prewarp,      // the picture the projector must show for the viewer to see the target
  Preview,      // the scene's set-up seen from a camera of its own
  ConvertMesh,  // a mesh written as DXF 3DFACE entities for the dialogue
  Calibrate,    // a centre's pose and lens solved from measured points
  Pattern,      // a picture of numbered crosshairs to throw while measuring
};

struct DesignOptions {
  std::string SceneFile;
  std::string Output;  // -o, relative to the current folder; empty: the scene's output.file
  int Threads = 0;     // 0: every core
  bool Quiet = false;
  bool Strict = false;
  std::string Coverage;  // render, prewarp: the coverage map's file; empty: none
  bool Masks = false;    // prewarp: the blend weights in masks of their own

  // preview
  int32_t PreviewWidth = 1200;
  bool HasFrom = false;
  double From[3] = {0, 0, 0};

  // convert-mesh
  std::string MeshIn;
  std::string MeshOut;
  int64_t MaxFaces = DialogueFaces;  // as many as the dialogue reads
  std::string MeshUp;                // empty: by the mesh's format
  double MeshScale = 1;

  // calibrate
  std::string PointsFile;
  std::string CentreName;
  std::string Fix;

  // pattern
  int32_t PatternWidth = 0;
  int32_t PatternHeight = 0;
  int32_t GridColumns = 8;
  int32_t GridRows = 5;
  bool List = false;
};

// Runs the command; messages go to standard error. The exit status: 0 done,
// 1 a mistake in the input, a failure to write, or (with Strict) a warning;
// no output is created or replaced unless it is 0.
int RunDesignCommand(DesignCommand command, const DesignOptions& options);

// The commands' bodies (design.cpp, preview_command.cpp,
// convert_mesh.cpp): each calls the designer library (designer/designer.h)
// and reports what it returns; they throw DesignError for a mistake in the
// input.
int RunTrace(DesignCommand command, const DesignOptions& options);
int RunPreview(const DesignOptions& options);
int RunConvertMesh(const DesignOptions& options);
int RunCalibrate(const DesignOptions& options);
int RunPattern(const DesignOptions& options);

}  // namespace surfproj
