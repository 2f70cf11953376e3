// The entry points of the designer's module (surfproj-designer.so): the
// program loads it only for the designer's commands, so that the dialogue
// never maps the designer's libraries. The plain request of the boundary
// (module_boundary.h) becomes the commands' DesignOptions here.
#include <algorithm>
#include <cstdio>
#include <exception>
#include <string>

#include "calibration/lens_board.h"
#include "designer_module/design.h"
#include "designer_module/map_commands.h"
#include "designer_module/module_boundary.h"

namespace surfproj {

namespace {

std::string Text(const char* text) { return text == nullptr ? std::string() : std::string(text); }

bool CommandOf(int32_t number, DesignCommand* command) {
  switch (number) {
    case SurfprojCommandRender:
      *command = DesignCommand::Render;
      return true;
    case SurfprojCommandPrewarp:
      *command = DesignCommand::Prewarp;
      return true;
    case SurfprojCommandPreview:
      *command = DesignCommand::Preview;
      return true;
    case SurfprojCommandConvertMesh:
      *command = DesignCommand::ConvertMesh;
      return true;
    case SurfprojCommandCalibrate:
      *command = DesignCommand::Calibrate;
      return true;
    case SurfprojCommandPattern:
      *command = DesignCommand::Pattern;
      return true;
    case SurfprojCommandView:
      *command = DesignCommand::View;
      return true;
    case SurfprojCommandExport:
      *command = DesignCommand::Export;
      return true;
    case SurfprojCommandScanPatterns:
      *command = DesignCommand::ScanPatterns;
      return true;
    case SurfprojCommandScanDecode:
      *command = DesignCommand::ScanDecode;
      return true;
    case SurfprojCommandCalibrateLens:
      *command = DesignCommand::CalibrateLens;
      return true;
    default:
      return false;
  }
}

// A number left 0 keeps DesignOptions' default. The request's output goes
// to the options of the command it is for.
DesignOptions OptionsOf(DesignCommand command, const SurfprojDesignRequest& request) {
  DesignOptions options;
  options.SceneFile = Text(request.SceneFile);
  options.Threads = request.Threads;
  options.Quiet = request.Quiet != 0;
  options.Strict = request.Strict != 0;
  if (command == DesignCommand::Render || command == DesignCommand::Prewarp) {
    options.Trace.Output = Text(request.Output);
    options.Trace.Coverage = Text(request.Coverage);
    options.Trace.Masks = request.Masks != 0;
  } else if (command == DesignCommand::Preview) {
    options.Preview.Output = Text(request.Output);
    if (request.PreviewWidth != 0) options.Preview.Width = request.PreviewWidth;
    options.Preview.HasFrom = request.HasFrom != 0;
    options.Preview.From = Point3{request.From[0], request.From[1], request.From[2]};
  } else if (command == DesignCommand::View || command == DesignCommand::Export) {
    options.View.Output = Text(request.Output);
    if (request.ViewWidth != 0) options.View.Width = request.ViewWidth;
    options.View.Light = request.NoLight == 0;
  } else {
    options.Output = Text(request.Output);
  }
  options.MeshIn = Text(request.MeshIn);
  options.MeshOut = Text(request.MeshOut);
  if (request.MaxFaces != 0) options.MaxFaces = request.MaxFaces;
  options.Placement.Up = Text(request.MeshUp);
  if (request.MeshScale != 0) options.Placement.Scale = request.MeshScale;
  options.Calibration.PointsFile = Text(request.PointsFile);
  options.Calibration.CentreName = Text(request.CentreName);
  options.Calibration.Fix = Text(request.Fix);
  options.Calibration.KeepOutliers = request.NoOutliers != 0;
  options.PatternWidth = request.PatternWidth;
  options.PatternHeight = request.PatternHeight;
  if (request.GridColumns != 0) options.GridColumns = request.GridColumns;
  if (request.GridRows != 0) options.GridRows = request.GridRows;
  options.List = request.List != 0;
  options.Board = Text(request.Board);
  options.GridGiven = request.GridColumns != 0;
  if (!options.GridGiven && (!options.Board.empty() || !options.Photos.empty() ||
                             request.Command == SurfprojCommandCalibrateLens)) {
    options.GridColumns = BoardLayout{}.Columns;
    options.GridRows = BoardLayout{}.Rows;
  }
  options.Scan.PhotoFolder = Text(request.PhotoFolder);
  options.Scan.CameraName = Text(request.CameraName);
  options.Scan.Fix = Text(request.Fix);
  const std::string projectors = Text(request.Projectors);
  for (std::size_t at = 0; !projectors.empty() && at <= projectors.size();) {
    const std::size_t comma = std::min(projectors.find(',', at), projectors.size());
    options.Scan.Projectors.push_back(projectors.substr(at, comma - at));
    at = comma + 1;
  }
  options.Coverage = Text(request.Coverage);
  options.PointsOut = Text(request.PointsOut);
  options.CorrectionOut = Text(request.CorrectionOut);
  options.Scan.Correction = !options.CorrectionOut.empty();
  options.Scan.CorrectionFile = options.CorrectionOut;
  options.Scan.SceneOut = options.Output;
  for (int32_t k = 0; request.Photos != nullptr && k < request.PhotoCount; ++k)
    options.Photos.push_back(Text(request.Photos[k]));
  return options;
}

MapOptions MapOptionsOf(const SurfprojDesignRequest& request) {
  MapOptions options;
  options.SceneFile = Text(request.SceneFile);
  options.Folder = Text(request.Output);
  options.Formats = Text(request.Formats);
  options.BottomFirst = Text(request.PfmRows) != "top-first";
  options.Container.VFromBottom = Text(request.MpcdiV) == "from-bottom";
  options.Container.AlphaDepth = request.AlphaDepth == 16 ? 16 : 8;
  options.Weights = Text(request.Weights) == "encoded" ? MapWeights::Encoded : MapWeights::Linear;
  options.GridX = request.GridX;
  options.GridY = request.GridY;
  options.ContentWidth = request.ContentWidth;
  options.ContentHeight = request.ContentHeight;
  options.Threads = request.Threads;
  options.Quiet = request.Quiet != 0;
  options.Strict = request.Strict != 0;
  options.Map = Text(request.MapIn);
  options.In = Text(request.ApplyIn);
  options.Out = Text(request.ApplyOut);
  options.Projector = Text(request.Projector);
  options.RawWidth = request.RawWidth;
  options.RawHeight = request.RawHeight;
  options.Codec = Text(request.Codec);
  if (request.HasQuality != 0) options.Quality = request.Quality;
  options.FramesGiven = request.HasFrames != 0;
  options.FirstFrame = request.FirstFrame;
  if (request.EndFrame > 0) options.EndFrame = request.EndFrame;
  return options;
}

}  // namespace

}  // namespace surfproj

extern "C" int32_t SurfprojModuleVersion() { return SurfprojModuleBoundaryVersion; }

// No exception leaves the module: RunDesignCommand catches its own, and the
// request's copy can fail only for memory.
extern "C" int32_t SurfprojModuleRun(const SurfprojDesignRequest* request) {
  // warpmap and apply have options and a body of their own (map_commands.h).
  try {
    if (request != nullptr && request->Command == SurfprojCommandWarpmap) {
      return surfproj::RunMapCommand(surfproj::MapCommand::Warpmap, surfproj::MapOptionsOf(*request));
    }
    if (request != nullptr && request->Command == SurfprojCommandApply) {
      return surfproj::RunMapCommand(surfproj::MapCommand::Apply, surfproj::MapOptionsOf(*request));
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "surfproj: %s\n", error.what());
    return 1;
  }
  surfproj::DesignCommand command = surfproj::DesignCommand::Render;
  if (request == nullptr || !surfproj::CommandOf(request->Command, &command)) {
    std::fprintf(stderr, "surfproj: the designer's module has no command %d\n",
                 request == nullptr ? -1 : static_cast<int>(request->Command));
    return 1;
  }
  try {
    return surfproj::RunDesignCommand(command, surfproj::OptionsOf(command, *request));
  } catch (const std::exception& error) {
    std::fprintf(stderr, "surfproj: %s\n", error.what());
  } catch (...) {
    std::fprintf(stderr, "surfproj: the designer's command failed\n");
  }
  return 1;
}
