// A progress bar on standard error, drawn only when standard error is a
// terminal.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace surfproj {

struct ProgressBar {
  bool Shown = false;
  int64_t Total = 0;
  int LastPercent = -1;
  std::chrono::steady_clock::time_point LastDrawn;
  std::chrono::steady_clock::time_point Started;
  std::size_t LastWidth = 0;  // of the line drawn last
};

// A bar for `total` steps; shown only when `enabled` and standard error is
// a terminal.
ProgressBar StartProgress(int64_t total, bool enabled);

// Redraws the bar for `done` steps (at most ten times a second).
void ShowProgress(ProgressBar& bar, int64_t done);

// Clears the bar's line.
void EndProgress(ProgressBar& bar);

// A bar of frames: the count, the rate and, when the total is known, the
// share done and the time left. Shown only when `enabled` and standard
// error is a terminal.
ProgressBar StartFrameProgress(bool enabled);

// Redraws it for `done` of `total` frames (0: not known), at most ten
// times a second.
void ShowFrameProgress(ProgressBar& bar, int64_t done, int64_t total);

// Its line after `seconds`: "[####....] 35% 21/60 frames, 28.4 frames/s,
// 0:01 left", or "21 frames, 28.4 frames/s" without a total.
std::string FrameProgressLine(int64_t done, int64_t total, double seconds);

}  // namespace surfproj
