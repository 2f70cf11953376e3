#include "run/run.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <new>
#include <string>

#include "base/console.h"
#include "base/stop.h"
#include "base/stop_locations.h"
#include "base/workers.h"
#include "formats/files.h"
#include "formats/format_error.h"
#include "formats/ppm.h"
#include "projection/forms.h"
#include "run/parallel_imaging.h"
#include "run/run_state.h"
#include "run/run_workers.h"
#include "run/stages.h"

namespace surfproj {

const char* const BannerLines[4] = {
    "Programma per la proiezione di immagini bitmap su superfici generiche",
    "e contro-proiezione su superficie piana da altro centro di proiezione",
    ("surfproj versione " SURFPROJ_VERSION),
    "Software libero con licenza MIT, senza alcuna garanzia.",
};

namespace {

const char* const ParameterPrompt = "Immetti il nome del file di testo contenente i parametri: ";
const char* const PausePrompt = "Premere tasto Invio...";

// The thread count asked for: every hardware thread for 0, at least 1 and
// at most MaxRunThreads.
constexpr int MaxRunThreads = 256;
int32_t RunThreads(const RunOptions& options) {
  if (options.Threads == 0) return std::min(HardwareThreads(), MaxRunThreads);
  return std::clamp(options.Threads, 1, MaxRunThreads);
}

// The run's options, its threads and the reports written so far.
struct Drive {
  const RunOptions& Options;
  RunWorkers& Workers;
  int Reports = 0;
};

void Pause(const Drive& drive) {
  if (!drive.Options.Dialogue) return;
  WriteConsoleText(PausePrompt);
  std::string discarded;
  ReadConsoleLine(&discarded);
}

void Report(Drive& drive, std::initializer_list<std::string> lines) {
  for (const std::string& line : lines) WriteConsoleLine(line);
  ++drive.Reports;
  Pause(drive);
}

// Parameters: the prompt (or the given name) and the nine items of the
// parameter file.
void ReadParameters(RunState& state, const Drive& drive) {
  if (drive.Options.Dialogue) {
    WriteConsoleText(ParameterPrompt);
    ReadConsoleLine(&state.Files.ParameterFile);
  } else {
    state.Files.ParameterFile = drive.Options.ParameterFile;
  }
  OpenInputFile(state.InputText, state.Files.ParameterFile);
  ReadParameterItems(state, WriteConsoleLine);
  WriteConsoleLine("");
  CloseInputFile(state.InputText);
}

// Geometry: the two rectangles, the destination plane, its frame and the surface.
void BuildGeometry(RunState& state, Drive& drive) {
  switch (BuildFrame(state)) {
    case FrameOutcome::Laid:
      break;
    case FrameOutcome::NeitherSense:
      WriteConsoleLine("Errore in pianodisegno");
      break;
    case FrameOutcome::Undefined:
      StopSilently();
  }

  LoadSurface(state, &drive.Workers);
  const FaceTable& surface = state.Geometry.Surface;
  WriteConsoleLine("Ho caricato " + std::to_string(surface.FaceCount) + " facce dal file " +
                   state.Files.SurfaceFile);
  if (surface.TooManyFaces) {
    Report(drive, {"ERRORE", "Numero facce superficie maggiore del massimo (50000)",
                   "Immagine finale non corretta"});
  }
  if (surface.FaceCount < 1) {
    Report(drive, {"ERRORE", "Numero facce superficie finale minore di 1.", "Immagine finale non corretta"});
  }
}

// Sizing: the output grid and the cleared raster (only the output's pixels:
// nothing else is painted or written).
void SizeOutput(RunState& state, Drive& drive) {
  WorkerPool* const pool = drive.Workers.Pool.get();
  MeasureOutput(state, pool);
  ClearRaster(state.Raster, state.Grid.OutputWidth, state.Grid.OutputHeight, pool);
  if (state.Misses.MissFlag) {
    Report(drive, {"ERRORE: Alcune rette vermascanti non intersecano la superficie dell'immagine"});
  }
  SettleGrid(state);
}

// Imaging: the source image read pixel by pixel, painted, and the output written.
void PaintImage(RunState& state, Drive& drive) {
  const RunFiles& files = state.Files;
  const OutputGrid& grid = state.Grid;
  SourceImage& source = state.Source;
  // The source is opened before the output is created, and its header is
  // checked before the output replaces any file.
  OpenInputFile(state.InputText, files.SourceImageFile);
  // An image for standard output is written whole after "Scrivo file
  // immagine", header included, so that no console line splits it.
  const bool toStandardOutput = files.OutputImageFile.empty();
  PpmHeader heldHeader;
  if (toStandardOutput) {
    ReadImageHeader(state.InputText, heldHeader);
    source.SourceWidth = heldHeader.Width;
    source.SourceHeight = heldHeader.Height;
    source.MaxSampleValue = heldHeader.MaxValue;
  } else {
    CopyImageHeader(state.InputText, files.OutputImageFile, state.OutputText, grid.OutputWidth,
                    grid.OutputHeight, source.SourceWidth, source.SourceHeight, source.MaxSampleValue);
  }
  SetSampling(state);

  WriteConsoleLine("Elaboro il file " + files.SourceImageFile + " contenente l'immagine (" +
                   std::to_string(source.SourceWidth) + "x" + std::to_string(source.SourceHeight) +
                   " pixel)");
  // Without a pool (one thread) the run takes the serial path.
  RunWorkers& workers = drive.Workers;
  WorkerPool* const pool = workers.Pool.get();
  if (pool != nullptr) {
    PaintSourceRowsInParallel(state, *pool, workers.Imaging);
  } else {
    PaintSourceRows(state);
  }
  CloseInputFile(state.InputText);

  if (state.Misses.MissFlag) {
    Report(drive,
           {"ERRORE",
            std::to_string(state.Misses.MissCount) + " punti non intercettati dalla superficie finale.",
            "Immagine finale non corretta"});
  }

  WriteConsoleLine("Scrivo file immagine " + files.OutputImageFile);
  if (toStandardOutput) {
    CreateOutputFile(state.OutputText, files.OutputImageFile);
    WriteImageHeader(state.OutputText, heldHeader, grid.OutputWidth, grid.OutputHeight);
  }
  if (pool != nullptr) {
    WriteRasterImage(state.OutputText, state.Raster, grid.OutputWidth, grid.OutputHeight, *pool,
                     workers.Writer);
  } else {
    WriteRasterImage(state.OutputText, state.Raster, grid.OutputWidth, grid.OutputHeight);
  }
  // The file the output replaced is dropped (its pages freed) on the pool,
  // while this thread ends the run.
  int replaced = -1;
  CloseOutputFile(state.OutputText, &replaced);
  if (replaced >= 0 && pool != nullptr) {
    PostJob(*pool, 1, [replaced](int32_t) { CloseReplacedFile(replaced); });
  } else {
    CloseReplacedFile(replaced);
  }

  WriteConsoleLine("FINE ELABORAZIONE");
  Pause(drive);
}

// The stop of a file that cannot be read or written: its error number, and
// the stop line of that number and its location.
RunStop StopForFormatError(const FormatError& error) {
  return RunStop{error.ErrorNumber, StopLine(error.ErrorNumber, error.Location)};
}

}  // namespace

int RunProjection(const RunOptions& options) {
  // The one run state, off the stack; it lives until the run ends. It is
  // allocated before anything is written, so that a run without the memory
  // for it ends with one stop line. Then the threads and all the storage they
  // need, before anything is written too: with less memory, fewer threads,
  // and the same run. Declared after the state, the pool ends first.
  const std::unique_ptr<RunState> state(NewRunState());
  RunWorkers workers;
  AcquireRunWorkers(ImagingThreads(RunThreads(options)), workers);
  for (const char* line : BannerLines) WriteConsoleLine(line);
  WriteConsoleLine("");

  Drive drive{options, workers};
  // Every stage below may meet a file that it cannot read or write, always on
  // this thread, which alone reads and writes files. Its error becomes the
  // stop here, once the stage has drained the pool's jobs and given back its
  // storage, as for any other stop.
  try {
    ReadParameters(*state, drive);
    BuildGeometry(*state, drive);
    SizeOutput(*state, drive);
    PaintImage(*state, drive);
  } catch (const FormatError& error) {
    throw StopForFormatError(error);
  }
  return drive.Reports;
}

int RunToExitCode(const RunOptions& options, int* reports) {
  try {
    try {
      const int written = RunProjection(options);
      if (reports != nullptr) *reports = written;
    } catch (const std::bad_alloc&) {
      StopWithError(HeapOverflow, LocOutOfMemory);
    }
  } catch (const RunStop& stop) {
    if (!stop.Line.empty()) WriteConsoleLine(stop.Line);
    std::fflush(stdout);
    return stop.ExitCode;
  }
  std::fflush(stdout);
  return 0;
}

}  // namespace surfproj
