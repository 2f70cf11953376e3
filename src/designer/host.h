// What the caller of a pipeline gives it besides the scene: the worker pool
// that every step of the command runs on, and where the pipeline tells what
// it finds on the way. The commands print; the Python module collects the
// warnings for Python's warnings and calls its progress callback.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/workers.h"

namespace surfproj {

// What a warning says, without the "warning:" its reader puts in front.
using Warnings = std::vector<std::string>;

// The ray library starts threads of its own when its scene is released (all
// that a limit on processes allows): a host's pool must end before the rig
// it worked on is released, so that the pool's idle threads do not hold
// them. The pipelines hand the rig back in their results for that: declare
// the result before the host.
struct Host {
  // A host on the caller's pool, or on a pool of its own of `threads`
  // threads, started when first needed (after the ray library has started
  // its own).
  explicit Host(WorkerPool& pool) : Threads(pool.Threads), given_(&pool) {}
  explicit Host(int threads) : Threads(threads > 0 ? threads : 1) {}
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  // The threads the work may take, the pool's and the ray library's.
  int Threads = 1;
  WorkerPool& Pool() {
    if (given_ != nullptr) return *given_;
    if (!own_) own_.emplace(Threads);
    return *own_;
  }

  // A warning or a note, told at once, in the order found (a later step may
  // still fail).
  std::function<void(const std::string&)> Warn;
  std::function<void(const std::string&)> Note;
  // Called now and then on the calling thread with the steps done of all.
  std::function<void(int64_t done, int64_t all)> Progress;
  // Set (from Progress, or from any thread) to ask the work to stop: the
  // traces begin no further row, and the pipeline throws TraceStopped
  // (trace/kernel.h) instead of returning what it would have made.
  std::atomic<bool> Stop{false};

 private:
  WorkerPool* given_ = nullptr;
  std::optional<WorkerPool> own_;
};

inline void Warn(Host& host, const std::string& text) {
  if (host.Warn) host.Warn(text);
}

inline void Warn(Host& host, const Warnings& texts) {
  for (const std::string& text : texts) Warn(host, text);
}

inline void Note(Host& host, const std::string& text) {
  if (host.Note) host.Note(text);
}

}  // namespace surfproj
