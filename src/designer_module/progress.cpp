#include "designer_module/progress.h"

#include <unistd.h>

#include <cstdio>
#include <string>

namespace surfproj {

namespace {

constexpr int BarWidth = 40;

}  // namespace

ProgressBar StartProgress(int64_t total, bool enabled) {
  ProgressBar bar;
  bar.Shown = enabled && ::isatty(STDERR_FILENO) == 1 && total > 0;
  bar.Total = total;
  return bar;
}

void ShowProgress(ProgressBar& bar, int64_t done) {
  if (!bar.Shown) return;
  const int percent = static_cast<int>(done * 100 / bar.Total);
  const auto now = std::chrono::steady_clock::now();
  if (percent == bar.LastPercent || (now - bar.LastDrawn < std::chrono::milliseconds(100) && percent < 100)) {
    return;
  }
  bar.LastPercent = percent;
  bar.LastDrawn = now;
  const int filled = percent * BarWidth / 100;
  const std::string line = "\r[" + std::string(static_cast<std::size_t>(filled), '#') +
                           std::string(static_cast<std::size_t>(BarWidth - filled), '.') + "] " +
                           std::to_string(percent) + "%";
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
}

void EndProgress(ProgressBar& bar) {
  if (!bar.Shown) return;
  std::fputs(("\r" + std::string(BarWidth + 8, ' ') + "\r").c_str(), stderr);
  std::fflush(stderr);
  bar.Shown = false;
}

}  // namespace surfproj
