// Helpers of the property tests that hold the fast forms to the literal ones:
// a deterministic random source, bit-for-bit comparison of Reals and a
// scratch folder for generated scenes.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/types.h"
#include "projection/face_search.h"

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

// The ten significant bytes of the 80-bit format.
inline bool SameBits(const Real& a, const Real& b) { return std::memcmp(&a, &b, 10) == 0; }

inline std::string BitsText(const Real& v) {
  unsigned char bytes[10];
  std::memcpy(bytes, &v, 10);
  char text[64];
  std::snprintf(text, sizeof text, "%.21Lg [", v);
  std::string out = text;
  for (int i = 9; i >= 0; --i) {
    std::snprintf(text, sizeof text, "%02x", bytes[i]);
    out += text;
  }
  return out + "]";
}

inline std::string HitText(const FaceHit& h) {
  return "face " + std::to_string(h.Face) + " at (" + BitsText(h.Point.x) + ", " + BitsText(h.Point.y) +
         ", " + BitsText(h.Point.z) + ")";
}

// Success when both searches give the same face and the same point, bit for
// bit; otherwise a message with both answers.
inline ::testing::AssertionResult SameHit(const FaceHit& indexed, const FaceHit& linear) {
  if (indexed.Face == linear.Face && SameBits(indexed.Point.x, linear.Point.x) &&
      SameBits(indexed.Point.y, linear.Point.y) && SameBits(indexed.Point.z, linear.Point.z)) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "indexed " << HitText(indexed) << ", linear " << HitText(linear);
}

// A folder of its own for the scenes of one test, removed with everything in
// it when the test ends.
struct ScratchFolder {
  std::string Path;
  explicit ScratchFolder(const std::string& what)
      : Path(::testing::TempDir() + "surfproj-scenes-" + std::to_string(static_cast<long>(getpid())) + "-" +
             what) {}
  ~ScratchFolder() {
    const std::string command = "rm -rf '" + Path + "'";
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "cannot remove %s\n", Path.c_str());
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
};
