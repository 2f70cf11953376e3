#include "designer_module/progress.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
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
  const std::size_t width = std::max<std::size_t>(BarWidth + 8, bar.LastWidth);
  std::fputs(("\r" + std::string(width, ' ') + "\r").c_str(), stderr);
  std::fflush(stderr);
  bar.Shown = false;
}

ProgressBar StartFrameProgress(bool enabled) {
  ProgressBar bar;
  bar.Shown = enabled && ::isatty(STDERR_FILENO) == 1;
  bar.Started = std::chrono::steady_clock::now();
  return bar;
}

std::string FrameProgressLine(int64_t done, int64_t total, double seconds) {
  const double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0;
  char rateText[32];
  std::snprintf(rateText, sizeof rateText, "%.1f", rate);
  std::string line;
  if (total > 0) {
    const int64_t shown = std::min(done, total);
    const int percent = static_cast<int>(shown * 100 / total);
    const int filled = percent * BarWidth / 100;
    line = "[" + std::string(static_cast<std::size_t>(filled), '#') +
           std::string(static_cast<std::size_t>(BarWidth - filled), '.') + "] " + std::to_string(percent) +
           "% " + std::to_string(done) + "/" + std::to_string(total) + " frames, " + rateText + " frames/s";
    if (rate > 0) {
      const auto left = static_cast<int64_t>(std::ceil(static_cast<double>(total - shown) / rate));
      char leftText[64];
      const auto hours = static_cast<long long>(left / 3600);
      const auto minutes = static_cast<long long>(left / 60 % 60);
      const auto secs = static_cast<long long>(left % 60);
      if (hours > 0) {
        std::snprintf(leftText, sizeof leftText, ", %lld:%02lld:%02lld left", hours, minutes, secs);
      } else {
        std::snprintf(leftText, sizeof leftText, ", %lld:%02lld left", minutes, secs);
      }
      line += leftText;
    }
  } else {
    line = std::to_string(done) + " frames, " + rateText + " frames/s";
  }
  return line;
}

void ShowFrameProgress(ProgressBar& bar, int64_t done, int64_t total) {
  if (!bar.Shown) return;
  const auto now = std::chrono::steady_clock::now();
  if (now - bar.LastDrawn < std::chrono::milliseconds(100) && (total <= 0 || done < total)) return;
  bar.LastDrawn = now;
  const std::string line =
      FrameProgressLine(done, total, std::chrono::duration<double>(now - bar.Started).count());
  // Padded over a longer line drawn before.
  const std::size_t width = std::max(line.size(), bar.LastWidth);
  bar.LastWidth = width;
  std::fputs(("\r" + line + std::string(width - line.size(), ' ')).c_str(), stderr);
  std::fflush(stderr);
}

}  // namespace surfproj
