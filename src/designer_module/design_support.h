// Small helpers shared by the designer's command bodies.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "base/workers.h"
#include "designer/host.h"
#include "designer_module/progress.h"

namespace surfproj {

// Prints each as "surfproj: warning: TEXT" on standard error and keeps it.
inline void Warn(const Warnings& texts, Warnings& warned) {
  for (const std::string& text : texts) {
    std::fprintf(stderr, "surfproj: warning: %s\n", text.c_str());
    warned.push_back(text);
  }
}

// The threads asked for, or one for every core.
inline int ThreadCount(int asked) { return asked > 0 ? asked : HardwareThreads(); }

// A command's host: its pool; warnings printed as they come and kept, notes
// printed; the progress bar drawn from the first step on (when `shown`).
struct CommandHost {
  CommandHost(int threads, bool shown) : Tells(ThreadCount(threads)), Shown(shown) {
    Tells.Warn = [this](const std::string& text) { Warn({text}, Warned); };
    Tells.Note = [](const std::string& text) { std::fprintf(stderr, "surfproj: note: %s\n", text.c_str()); };
    Tells.Progress = [this](int64_t done, int64_t all) {
      if (!Started) {
        Bar = StartProgress(all, Shown);
        Started = true;
      }
      ShowProgress(Bar, done);
    };
  }
  CommandHost(const CommandHost&) = delete;
  CommandHost& operator=(const CommandHost&) = delete;

  // Clears the bar's line, once the work it counts is done.
  void EndBar() {
    if (Started) EndProgress(Bar);
    Started = false;
  }

  Host Tells;  // its pool, started when first needed
  Warnings Warned;
  bool Shown = true;
  bool Started = false;
  ProgressBar Bar;
};

}  // namespace surfproj
