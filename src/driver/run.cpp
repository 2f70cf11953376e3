#include "driver/run.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

#include "driver/console.h"
#include "driver/run_state.h"
#include "formats/dxf.h"
#include "formats/files.h"
#include "formats/ppm.h"
#include "formats/text_input.h"
#include "geometry/drawing_frame.h"
#include "geometry/plane.h"
#include "projection/rasteriser.h"
#include "projection/sizing.h"

const char* const BannerLines[4] = {
    "Programma per la proiezione di immagini bitmap su superfici generiche",
    "e contro-proiezione su superficie piana da altro centro di proiezione",
    "surfproj versione 0.1.0",
    "Software libero con licenza MIT, senza alcuna garanzia.",
};

namespace {

const char* const ParameterPrompt = "Immetti il nome del file di testo contenente i parametri: ";
const char* const PausePrompt = "Premere tasto Invio...";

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

constexpr int32_t MaxMajorSidePixels = 5000;
constexpr int32_t MinAccuracy = 1;
constexpr int32_t MaxAccuracy = 50;
constexpr int32_t ProgressSpan = 10;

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

void Pause() {
  WriteConsoleText(PausePrompt);
  std::string discarded;
  ReadConsoleLine(&discarded);
}

void Report(std::initializer_list<std::string> lines) {
  for (const std::string& line : lines) WriteConsoleLine(line);
  Pause();
}

void ReadName(RunState& state, std::string& name, const char* label) {
  name = ReadStringItem(state.InputText);
  WriteConsoleLine(std::string(label) + name);
}

void ReadPoint(RunState& state, Vec3& point, const char* labelX, const char* labelY, const char* labelZ) {
  // All three numbers are read before a malformed one stops the run.
  ReadRealItems(state.InputText, point.x, point.y, point.z);
  WriteConsoleLine(std::string(labelX) + FixedField(point.x));
  WriteConsoleLine(std::string(labelY) + FixedField(point.y));
  WriteConsoleLine(std::string(labelZ) + FixedField(point.z));
}

// Parameters: the prompt and the nine items of the parameter file.
void ReadParameters(RunState& state) {
  WriteConsoleText(ParameterPrompt);
  ReadConsoleLine(&state.ParameterFile);
  OpenInputFile(state.InputText, state.ParameterFile);

  ReadName(state, state.SourceQuadFile, LabelSourceQuad);
  ReadName(state, state.SourceImageFile, LabelSourceImage);
  ReadPoint(state, state.ProjectionCentre, LabelCentreX, LabelCentreY, LabelCentreZ);
  ReadName(state, state.SurfaceFile, LabelSurface);
  ReadName(state, state.TargetQuadFile, LabelTargetQuad);
  ReadName(state, state.OutputImageFile, LabelOutputImage);
  ReadPoint(state, state.CounterCentre, LabelCounterX, LabelCounterY, LabelCounterZ);

  // The major side is echoed as read, then held to 5000; there is no lower bound.
  state.MajorSidePixels = ReadIntegerItem(state.InputText);
  WriteConsoleLine(std::string(LabelMajorSide) + IntegerField(state.MajorSidePixels, 7));
  if (state.MajorSidePixels > MaxMajorSidePixels) state.MajorSidePixels = MaxMajorSidePixels;

  // The accuracy is held to 1..50 first, then echoed.
  state.Accuracy = ReadIntegerItem(state.InputText);
  state.Accuracy = std::clamp(state.Accuracy, MinAccuracy, MaxAccuracy);
  WriteConsoleLine(std::string(LabelAccuracy) + IntegerField(state.Accuracy, 7));

  WriteConsoleLine("");
  CloseInputFile(state.InputText);
}

// Geometry: the two rectangles, the destination plane, its frame and the surface.
void BuildGeometry(RunState& state) {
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
  WriteConsoleLine("Ho caricato " + std::to_string(state.Surface.FaceCount) + " facce dal file " +
                   state.SurfaceFile);
  if (state.Surface.TooManyFaces) {
    Report(
        {"ERRORE", "Numero facce superficie maggiore del massimo (50000)", "Immagine finale non corretta"});
  }
  if (state.Surface.FaceCount < 1) {
    Report({"ERRORE", "Numero facce superficie finale minore di 1.", "Immagine finale non corretta"});
  }
}

// Sizing: the cleared raster and the output grid.
void SizeOutput(RunState& state) {
  std::fill(&state.Raster[0][0], &state.Raster[0][0] + static_cast<std::size_t>(RasterSide) * RasterSide,
            Pixel{0, 0, 0});
  Extent& extent = state.DrawingExtent;
  MeasureDrawingExtent(state, extent.MinX, extent.MinY, extent.MaxX, extent.MaxY, state.TargetPixelSize,
                       state.OutputWidth, state.OutputHeight);
  if (state.MissFlag) {
    Report({"ERRORE: Alcune rette vermascanti non intersecano la superficie dell'immagine"});
  }
  state.MissFlag = false;
  state.MissCount = 0;
  state.HalfTargetPixel = state.TargetPixelSize / 2;
}

// Imaging: the source image read pixel by pixel, painted, and the output written.
void PaintImage(RunState& state) {
  // The source is opened before the output is created, and its header is
  // checked before the output replaces any file.
  OpenInputFile(state.InputText, state.SourceImageFile);
  // An image for standard output is written whole after "Scrivo file
  // immagine", header included, so that no console line splits it.
  const bool toStandardOutput = state.OutputImageFile.empty();
  PpmHeader heldHeader;
  if (toStandardOutput) {
    ReadImageHeader(state.InputText, heldHeader);
    state.SourceWidth = heldHeader.Width;
    state.SourceHeight = heldHeader.Height;
    state.MaxSampleValue = heldHeader.MaxValue;
  } else {
    CopyImageHeader(state.InputText, state.OutputImageFile, state.OutputText, state.OutputWidth,
                    state.OutputHeight, state.SourceWidth, state.SourceHeight, state.MaxSampleValue);
  }
  SetSourcePixelSize(state, state.SourceWidth, state.SourcePixelSize);
  state.SubStep = state.SourcePixelSize / state.Accuracy;

  WriteConsoleLine("Elaboro il file " + state.SourceImageFile + " contenente l'immagine (" +
                   std::to_string(state.SourceWidth) + "x" + std::to_string(state.SourceHeight) + " pixel)");

  // 64-bit counters, so that a width or height of 2147483647 ends its loop.
  int32_t progress = 1;
  for (int64_t row = 1; row <= state.SourceHeight; ++row) {
    if (progress == 1) {
      WriteConsoleLine("Calcolo le righe " + IntegerField(row, 5) + ".." +
                       std::to_string(row + ProgressSpan - 1));
    }
    progress = progress + 1;
    if (progress == ProgressSpan + 1) progress = 1;
    for (int64_t column = 1; column <= state.SourceWidth; ++column) {
      const uint8_t r = ReadSample(state.InputText, state.MaxSampleValue);
      const uint8_t g = ReadSample(state.InputText, state.MaxSampleValue);
      const uint8_t b = ReadSample(state.InputText, state.MaxSampleValue);
      PaintSourcePixel(state, static_cast<int32_t>(column), static_cast<int32_t>(row), r, g, b);
    }
  }
  CloseInputFile(state.InputText);

  if (state.MissFlag) {
    Report({"ERRORE", std::to_string(state.MissCount) + " punti non intercettati dalla superficie finale.",
            "Immagine finale non corretta"});
  }

  WriteConsoleLine("Scrivo file immagine " + state.OutputImageFile);
  if (toStandardOutput) {
    CreateOutputFile(state.OutputText, state.OutputImageFile);
    WriteImageHeader(state.OutputText, heldHeader, state.OutputWidth, state.OutputHeight);
  }
  WriteRasterImage(state.OutputText, state, state.OutputWidth, state.OutputHeight);
  CloseOutputFile(state.OutputText);

  WriteConsoleLine("FINE ELABORAZIONE");
  Pause();
}

}  // namespace

void RunProjection() {
  // The one run state, off the stack; it lives until the run ends. It is
  // allocated before anything is written, so that a run without the memory
  // for it ends with one stop line.
  const std::unique_ptr<RunState> state(NewRunState());
  for (const char* line : BannerLines) WriteConsoleLine(line);
  WriteConsoleLine("");

  ReadParameters(*state);
  BuildGeometry(*state);
  SizeOutput(*state);
  PaintImage(*state);
}
