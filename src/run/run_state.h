// The one record of a run, made of the records that the stages take. It is
// created zeroed once, off the stack, and lives for the whole run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <string>

#include "formats/files.h"
#include "formats/raster.h"
#include "projection/records.h"

namespace surfproj {

// The names of the parameter file and of the five files it names (empty for
// the console). Read by the run alone, which hands each to its reader.
struct RunFiles {
  std::string ParameterFile;
  std::string SourceQuadFile;
  std::string SourceImageFile;
  std::string SurfaceFile;
  std::string TargetQuadFile;
  std::string OutputImageFile;
};

// The source image as its header gives it (BadNumber for a number that
// cannot be read). Read by the run's pixel loop and the sizing of a source
// pixel; MaxSampleValue by the sample reader.
struct SourceImage {
  int32_t SourceWidth;
  int32_t SourceHeight;
  int32_t MaxSampleValue;
};

struct RunState {
  RunFiles Files;
  RunGeometry Geometry;     // parameters (centres), rectangles, plane, frame, surface and index
  OutputGrid Grid;          // MajorSidePixels from the parameters, the rest from the sizing
  SourceSampling Sampling;  // Accuracy from the parameters, the steps from the image stage
  MissTally Misses;
  SourceImage Source;

  // Open on the parameter file, later on the source image; and on the output.
  InputFile InputText;
  OutputFile OutputText;

  surfproj::Raster Raster;

  // A run state comes from zeroed pages (calloc): the pages of the raster
  // and the tables that a run never uses are never touched.
  static void* operator new(std::size_t size);
  static void* operator new(std::size_t size, const std::nothrow_t&) noexcept;
  static void operator delete(void* memory) noexcept;
};

// Allocates the run state zeroed, off the stack (the raster alone is 75 MB);
// without the memory for it the run stops with error 203.
RunState* NewRunState();

}  // namespace surfproj
