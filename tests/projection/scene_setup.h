// Loads a scene folder written by surfproj-scenegen (params.txt and the files
// it names) into a run state the way a run prepares it for the painting:
// parameters, rectangles, destination plane and frame, surface and its
// index, the measured output grid and the source size. Shared by the
// property tests and the benchmark.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "driver/run_state.h"
#include "formats/dxf.h"
#include "formats/files.h"
#include "formats/ppm.h"
#include "formats/text_input.h"
#include "geometry/drawing_frame.h"
#include "geometry/plane.h"
#include "projection/face_index.h"
#include "projection/sizing.h"

// Every field LoadScene sets comes from the scene; the rest of the state is
// left as it was. Misses of the sizing are cleared afterwards.
inline void LoadScene(RunState& state, const std::string& dir) {
  InputFile& in = state.InputText;
  OpenInputFile(in, dir + "/params.txt");
  state.SourceQuadFile = dir + "/" + ReadStringItem(in);
  state.SourceImageFile = dir + "/" + ReadStringItem(in);
  ReadRealItems(in, state.ProjectionCentre.x, state.ProjectionCentre.y, state.ProjectionCentre.z);
  state.SurfaceFile = dir + "/" + ReadStringItem(in);
  state.TargetQuadFile = dir + "/" + ReadStringItem(in);
  state.OutputImageFile = dir + "/" + ReadStringItem(in);
  ReadRealItems(in, state.CounterCentre.x, state.CounterCentre.y, state.CounterCentre.z);
  state.MajorSidePixels = std::min(ReadIntegerItem(in), 5000);
  state.Accuracy = std::clamp(ReadIntegerItem(in), 1, 50);
  CloseInputFile(in);

  state.MissFlag = false;
  state.MissCount = 0;
  state.DegToRad = DegToRad;
  ImageQuad& source = state.SourceQuad;
  ReadImageQuad(state.SourceQuadFile, source.P1, source.P2, source.P3, source.P4);
  ImageQuad& target = state.TargetQuad;
  ReadImageQuad(state.TargetQuadFile, target.P1, target.P2, target.P3, target.P4);
  PlaneThroughPoints(target.P1, target.P2, target.P3, state.TargetPlane);
  pianodisegno(state.TargetPlane, state.DrawingTransform);
  LoadSurfaceFaces(state.SurfaceFile, state.Surface);
  BuildFaceIndex(state.SurfaceIndex, state.Surface);

  Extent& extent = state.DrawingExtent;
  MeasureDrawingExtent(state, extent.MinX, extent.MinY, extent.MaxX, extent.MaxY, state.TargetPixelSize,
                       state.OutputWidth, state.OutputHeight);
  state.MissFlag = false;
  state.MissCount = 0;
  state.HalfTargetPixel = state.TargetPixelSize / 2;

  OpenInputFile(in, state.SourceImageFile);
  PpmHeader header;
  ReadImageHeader(in, header);
  CloseInputFile(in);
  state.SourceWidth = header.Width;
  state.SourceHeight = header.Height;
  state.MaxSampleValue = header.MaxValue;
  SetSourcePixelSize(state, state.SourceWidth, state.SourcePixelSize);
  state.SubStep = state.SourcePixelSize / state.Accuracy;
}

// Writes the scene `name` into dir with surfproj-scenegen; false on failure.
inline bool GenerateScene(const std::string& scenegen, const std::string& name, const std::string& dir,
                          long faces, long size, long accuracy, long major) {
  const std::string command = "mkdir -p '" + dir + "' && '" + scenegen + "' scene --name " + name +
                              " --dir '" + dir + "' --faces " + std::to_string(faces) + " --size " +
                              std::to_string(size) + " --accuracy " + std::to_string(accuracy) + " --major " +
                              std::to_string(major) + " > /dev/null";
  return std::system(command.c_str()) == 0;
}
