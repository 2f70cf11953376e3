// Helpers of the property tests that hold the fast forms to the literal ones:
// a deterministic random source and bit-for-bit comparison of Reals and of
// face hits.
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
#include "support/test_random.h"

namespace surfproj {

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

}  // namespace surfproj
