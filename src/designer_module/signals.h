// A command interrupted while it writes (SIGINT, SIGTERM, SIGHUP) leaves
// no temporary file behind: the handler removes every one that exists,
// then the signal ends the process as it would have. A signal that was
// ignored when the command began stays ignored.
#pragma once

#include <signal.h>

#include "media/picture_file.h"

namespace surfproj {

inline void RemoveTemporariesAndEnd(int signal);

// Installs the handler for the signal, once (SA_RESETHAND: the signal takes
// its default course if it comes again while the handler runs).
inline bool CatchSignal(int signal) {
  struct sigaction action = {};
  action.sa_handler = RemoveTemporariesAndEnd;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESETHAND;
  return ::sigaction(signal, &action, nullptr) == 0;
}

// Removes the temporaries, then lets the signal take its default course
// (SA_RESETHAND restored it; it is blocked until the handler returns).
// While outputs are being put in place together, the signal is held
// instead, and the handler caught again: the commit raises the signal
// once its last file is in place.
inline void RemoveTemporariesAndEnd(int signal) {
  if (HoldSignalForCommit(signal)) {
    CatchSignal(signal);
    return;
  }
  RemoveStagedTemporaries();
  ::raise(signal);
}

// Installs the handler for as long as it lives, then puts back what was.
struct SignalCleanup {
  static constexpr int Count = 3;
  static constexpr int Signals[Count] = {SIGINT, SIGTERM, SIGHUP};
  struct sigaction Old[Count] = {};
  bool Installed[Count] = {};

  SignalCleanup() {
    for (int k = 0; k < Count; ++k) {
      if (::sigaction(Signals[k], nullptr, &Old[k]) != 0 || Old[k].sa_handler == SIG_IGN) continue;
      Installed[k] = CatchSignal(Signals[k]);
    }
  }
  ~SignalCleanup() {
    for (int k = 0; k < Count; ++k) {
      if (Installed[k]) ::sigaction(Signals[k], &Old[k], nullptr);
    }
  }
  SignalCleanup(const SignalCleanup&) = delete;
  SignalCleanup& operator=(const SignalCleanup&) = delete;
};

}  // namespace surfproj
