// A deterministic random source for the tests that sweep many cases.
#pragma once

#include <cstdint>

#include "base/types.h"

namespace surfproj {

// A 64-bit linear congruential generator: the same numbers on every machine.
struct TestRandom {
  uint64_t State;
  explicit TestRandom(uint64_t seed) : State(seed * 2654435761ULL + 0x9E3779B97F4A7C15ULL) {}
  // In [0, 1), with 53 random bits.
  Real Unit() {
    State = State * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<Real>(State >> 11) / 9007199254740992.0L;
  }
  Real In(Real lo, Real hi) { return lo + (hi - lo) * Unit(); }
  int32_t Below(int32_t n) { return static_cast<int32_t>(Unit() * n); }
};

}  // namespace surfproj
