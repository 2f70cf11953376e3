// A picture for the encoders' tests, the same on every machine.
#pragma once

#include <cstdint>

#include "media/image.h"

namespace surfproj {

// Tiles of noise, of one value and of a steep gradient that wraps around, so
// that a filter meets every kind of neighbour (0 beside 255 too) and a
// compressor both long runs and none.
inline Picture PatternedPicture(int32_t width, int32_t height, int32_t channels) {
  Picture picture{width, height, channels, {}, 8, {}};
  uint64_t state = 0x9E3779B97F4A7C15ULL ^ static_cast<uint64_t>(width * 7919 + height * 31 + channels);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      for (int32_t c = 0; c < channels; ++c) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        const int32_t tile = (x / 13 + y / 11) % 3;
        const int32_t value = tile == 0   ? static_cast<int32_t>(state >> 56)
                              : tile == 1 ? 40 * (x / 13) + 90 * c
                                          : 37 * x + 23 * y + 80 * c;
        picture.Samples.push_back(static_cast<uint8_t>(value & 255));
      }
    }
  }
  return picture;
}

// The same tiles at 16 bits, in Wide: the noise sets the two bytes of a
// sample apart, so that bytes swapped or shifted show, and the gradient
// steps so that 0 meets 65535.
inline Picture PatternedWidePicture(int32_t width, int32_t height, int32_t channels) {
  Picture picture{width, height, channels, {}, 8, {}};
  picture.Depth = 16;
  uint64_t state = 0xD1B54A32D192ED03ULL ^ static_cast<uint64_t>(width * 7919 + height * 31 + channels);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      for (int32_t c = 0; c < channels; ++c) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        const int32_t tile = (x / 13 + y / 11) % 3;
        const int64_t value = tile == 0   ? static_cast<int64_t>(state >> 48)
                              : tile == 1 ? 10007 * (x / 13) + 23131 * c
                                          : 9533 * x + 5881 * y + 20011 * c;
        picture.Wide.push_back(static_cast<uint16_t>(value & 65535));
      }
    }
  }
  return picture;
}

}  // namespace surfproj
