// A progress bar on standard error, drawn only when standard error is a
// terminal.
#pragma once

#include <chrono>
#include <cstdint>

namespace surfproj {

struct ProgressBar {
  bool Shown = false;
  int64_t Total = 0;
  int LastPercent = -1;
  std::chrono::steady_clock::time_point LastDrawn;
};

// A bar for `total` steps; shown only when `enabled` and standard error is
// a terminal.
ProgressBar StartProgress(int64_t total, bool enabled);

// Redraws the bar for `done` steps (at most ten times a second).
void ShowProgress(ProgressBar& bar, int64_t done);

// Clears the bar's line.
void EndProgress(ProgressBar& bar);

}  // namespace surfproj
