// The stages of a run in their fixed order, without the dialogue around them
// (the prompt, the reports and the pauses are the run's, run.cpp). Each
// takes the run state and hands the narrow records to the routines it calls.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/workers.h"
#include "geometry/drawing_frame.h"
#include "run/run_state.h"
#include "run/run_workers.h"

namespace surfproj {

// Where ReadParameterItems writes each item's echo line (without line end).
using EchoLine = void (*)(std::string_view line);

// The longer side of the output is held to the raster's side.
constexpr int32_t MaxMajorSidePixels = RasterSide;

// The nine items of the parameter file open in state.InputText, each echoed
// as soon as it is read: the five names into Files, the two centres into
// Geometry, MajorSidePixels into Grid (echoed as read, then held to 5000) and
// Accuracy into Sampling (held to 1..50, then echoed). A malformed number
// stops the run after the echoes of the items before it.
void ReadParameterItems(RunState& state, EchoLine echo);

// The misses cleared, the two rectangles read, the destination plane through
// P1, P2, P3 of TargetQuad and the frame that lays it flat.
FrameOutcome BuildFrame(RunState& state);

// The projection surface loaded into the face table and its face search
// prepared; with workers that have a pool, the file is scanned and the index
// built on its threads (the same table and index).
void LoadSurface(RunState& state, RunWorkers* workers = nullptr);

// The output grid measured (MeasureDrawingExtent, on the pool when there is
// one); misses are counted.
void MeasureOutput(RunState& state, WorkerPool* pool = nullptr);

// After the sizing's report: the misses cleared and HalfTargetPixel set.
void SettleGrid(RunState& state);

// SourcePixelSize from the source width, and SubStep.
void SetSampling(RunState& state);

// A progress line comes before every ProgressSpan-th row, from row 1.
constexpr int32_t ProgressSpan = 10;

// The progress line before row `row`: "Calcolo le righe  row..row+9".
std::string RowsLine(int64_t row);

// Every source pixel read from state.InputText and painted, rows outer and
// columns inner, with a progress line on the console every ten rows.
void PaintSourceRows(RunState& state);

}  // namespace surfproj
