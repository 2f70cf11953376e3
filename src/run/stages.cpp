#include "run/stages.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "base/console.h"
#include "formats/dxf.h"
#include "formats/ppm.h"
#include "formats/text_input.h"
#include "geometry/plane.h"
#include "projection/forms.h"
#include "projection/rasteriser.h"
#include "projection/sizing.h"

namespace surfproj {

namespace {

// The echo labels of the nine parameter-file items, 64 characters each.
const char* const LabelSourceQuad = "Nome file superficie immagine di partenza (DXF)               : ";
const char* const LabelSourceImage = "Nome file immagine bitmap di partenza (PPM ascii)             : ";
const char* const LabelCentreX = "Coordinata X Centro di Proiezione                             : ";
const char* const LabelCentreY = "Coordinata Y Centro di Proiezione                             : ";
const char* const LabelCentreZ = "Coordinata Z Centro di Proiezione                             : ";
const char* const LabelSurface = "Nome file superficie sulla quale l'immagine si vermasca (DXF) : ";
const char* const LabelTargetQuad = "Nome file superficie immagine di arrivo (DXF)                 : ";
const char* const LabelOutputImage = "Nome file uscita immagine bitmap (PPM)                        : ";
const char* const LabelCounterX = "Coordinata X Centro di controproiezione                       : ";
const char* const LabelCounterY = "Coordinata Y Centro di controproiezione                       : ";
const char* const LabelCounterZ = "Coordinata Z Centro di controproiezione                       : ";
const char* const LabelMajorSide = "Numero pixel lato maggiore immagine di arrivo                 : ";
const char* const LabelAccuracy = "Accuratezza di calcolo  (1..50)                               : ";

// A real in fixed point with four decimals, right-aligned in 12 characters
// (wider when it needs more).
std::string FixedField(Real value) {
  const int size = std::snprintf(nullptr, 0, "%12.4Lf", value);
  std::string text(static_cast<std::string::size_type>(size), ' ');
  std::snprintf(&text[0], text.size() + 1, "%12.4Lf", value);
  return text;
}

// An integer right-aligned in a field of the given width.
std::string IntegerField(long long value, int width) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%*lld", width, value);
  return buffer;
}

void ReadName(RunState& state, EchoLine echo, std::string& name, const char* label) {
  name = ReadStringItem(state.InputText);
  echo(std::string(label) + name);
}

void ReadPoint(RunState& state, EchoLine echo, Vec3& point, const char* labelX, const char* labelY,
               const char* labelZ) {
  // All three numbers are read before a malformed one stops the run.
  ReadRealItems(state.InputText, point.x, point.y, point.z);
  echo(std::string(labelX) + FixedField(point.x));
  echo(std::string(labelY) + FixedField(point.y));
  echo(std::string(labelZ) + FixedField(point.z));
}

void ClearMisses(MissTally& misses) {
  misses.MissFlag = false;
  misses.MissCount = 0;
}

}  // namespace

void ReadParameterItems(RunState& state, EchoLine echo) {
  RunFiles& files = state.Files;
  ReadName(state, echo, files.SourceQuadFile, LabelSourceQuad);
  ReadName(state, echo, files.SourceImageFile, LabelSourceImage);
  ReadPoint(state, echo, state.Geometry.ProjectionCentre, LabelCentreX, LabelCentreY, LabelCentreZ);
  ReadName(state, echo, files.SurfaceFile, LabelSurface);
  ReadName(state, echo, files.TargetQuadFile, LabelTargetQuad);
  ReadName(state, echo, files.OutputImageFile, LabelOutputImage);
  ReadPoint(state, echo, state.Geometry.CounterCentre, LabelCounterX, LabelCounterY, LabelCounterZ);

  // The major side is echoed as read, then held to 5000; there is no lower bound.
  int32_t& major = state.Grid.MajorSidePixels;
  major = ReadIntegerItem(state.InputText);
  echo(std::string(LabelMajorSide) + IntegerField(major, 7));
  if (major > MaxMajorSidePixels) major = MaxMajorSidePixels;

  // The accuracy is held to 1..50 first, then echoed.
  int32_t& accuracy = state.Sampling.Accuracy;
  accuracy = ReadIntegerItem(state.InputText);
  accuracy = std::clamp(accuracy, MinAccuracy, MaxAccuracy);
  echo(std::string(LabelAccuracy) + IntegerField(accuracy, 7));
}

FrameOutcome BuildFrame(RunState& state) {
  ClearMisses(state.Misses);
  RunGeometry& scene = state.Geometry;
  ImageQuad& source = scene.SourceQuad;
  ReadImageQuad(state.Files.SourceQuadFile, source.P1, source.P2, source.P3, source.P4);
  ImageQuad& target = scene.TargetQuad;
  ReadImageQuad(state.Files.TargetQuadFile, target.P1, target.P2, target.P3, target.P4);
  PlaneThroughPoints(target.P1, target.P2, target.P3, scene.TargetPlane);
  return pianodisegno(scene.TargetPlane, scene.DrawingTransform);
}

void LoadSurface(RunState& state, RunWorkers* workers) {
  RunGeometry& scene = state.Geometry;
  WorkerPool* const pool = workers == nullptr ? nullptr : workers->Pool.get();
  if (pool != nullptr) {
    LoadSurfaceFaces(state.Files.SurfaceFile, scene.Surface, *pool, workers->Surface);
  } else {
    LoadSurfaceFaces(state.Files.SurfaceFile, scene.Surface);
  }
  PrepareFaceSearch(scene.Surface, scene.SurfaceIndex, pool);
}

void MeasureOutput(RunState& state, WorkerPool* pool) {
  MeasureDrawingExtent(state.Geometry, state.Misses, state.Grid, pool);
}

void SettleGrid(RunState& state) {
  ClearMisses(state.Misses);
  state.Grid.HalfTargetPixel = state.Grid.TargetPixelSize / 2;
}

void SetSampling(RunState& state) {
  SourceSampling& sampling = state.Sampling;
  SetSourcePixelSize(state.Geometry.SourceQuad, state.Source.SourceWidth, sampling.SourcePixelSize);
  sampling.SubStep = sampling.SourcePixelSize / sampling.Accuracy;
}

std::string RowsLine(int64_t row) {
  return "Calcolo le righe " + IntegerField(row, 5) + ".." + std::to_string(row + ProgressSpan - 1);
}

void PaintSourceRows(RunState& state) {
  const SourceImage& source = state.Source;
  // 64-bit counters, so that a width or height of 2147483647 ends its loop.
  int32_t progress = 1;
  for (int64_t row = 1; row <= source.SourceHeight; ++row) {
    if (progress == 1) WriteConsoleLine(RowsLine(row));
    progress = progress + 1;
    if (progress == ProgressSpan + 1) progress = 1;
    for (int64_t column = 1; column <= source.SourceWidth; ++column) {
      const uint8_t r = ReadSample(state.InputText, source.MaxSampleValue);
      const uint8_t g = ReadSample(state.InputText, source.MaxSampleValue);
      const uint8_t b = ReadSample(state.InputText, source.MaxSampleValue);
      PaintSourcePixel(state.Geometry, state.Sampling, state.Grid, state.Misses, state.Raster,
                       static_cast<int32_t>(column), static_cast<int32_t>(row), r, g, b);
    }
  }
}

}  // namespace surfproj
