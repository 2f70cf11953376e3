// The one program-wide record of a run. Every stage reads and writes its
// fields directly; it is created zeroed once and lives for the whole run.
#pragma once

#include <cstdint>
#include <string>

#include "driver/types.h"
#include "formats/face_table.h"
#include "formats/files.h"
#include "projection/face_index.h"

constexpr int32_t RasterSide = 5000;

struct Pixel {
  uint8_t R;
  uint8_t G;
  uint8_t B;
};

// The rectangle of the drawing plane that the output covers.
struct Extent {
  Real MinX;
  Real MinY;
  Real MaxX;
  Real MaxY;
};

struct RunState {
  std::string ParameterFile;
  std::string SourceQuadFile;
  std::string SourceImageFile;
  std::string SurfaceFile;
  std::string TargetQuadFile;
  std::string OutputImageFile;

  Vec3 ProjectionCentre;
  Vec3 CounterCentre;
  int32_t MajorSidePixels;
  int32_t Accuracy;

  ImageQuad SourceQuad;
  ImageQuad TargetQuad;
  Plane TargetPlane;
  Matrix4 DrawingTransform;
  Real DegToRad;

  FaceTable Surface;
  // Spatial index over Surface, built once after it is loaded.
  FaceIndex SurfaceIndex;

  bool MissFlag;
  int32_t MissCount;

  Extent DrawingExtent;
  Real TargetPixelSize;
  Real HalfTargetPixel;
  int32_t OutputWidth;
  int32_t OutputHeight;

  // Open on the parameter file, later on the source image; and on the output.
  InputFile InputText;
  OutputFile OutputText;

  int32_t SourceWidth;
  int32_t SourceHeight;
  int32_t MaxSampleValue;
  Real SourcePixelSize;
  Real SubStep;

  // Raster[x - 1][y - 1] is output pixel (x, y): x the column from the left,
  // y the row from the top; a column is contiguous.
  Pixel Raster[RasterSide][RasterSide];
};

// Output pixel (x, y), both from 1.
inline Pixel& RasterAt(RunState& state, int32_t x, int32_t y) { return state.Raster[x - 1][y - 1]; }

// Allocates the run state zeroed, off the stack (the raster alone is 75 MB);
// without the memory for it the run stops with error 203.
RunState* NewRunState();
