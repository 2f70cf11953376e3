#include "trace/coverage.h"

namespace surfproj {

const std::array<Rgb8, FateKinds> FateColours = {Rgb8{64, 200, 96},    // lit and seen
                                                 Rgb8{48, 48, 48},     // missed the surface
                                                 Rgb8{224, 56, 48},    // hidden from the other centre
                                                 Rgb8{56, 112, 232}};  // outside the image

const std::array<Rgb8, LitByKinds> LitByColours = {Rgb8{64, 200, 96},    // lit by one
                                                   Rgb8{232, 208, 48},   // lit by two
                                                   Rgb8{240, 128, 32}};  // lit by three or more

Picture CoverageMap(const Film& result) {
  const int32_t width = result.Width;
  const int32_t height = result.Height;
  float linear[FateKinds][3];
  float litBy[LitByKinds][3];
  for (int f = 0; f < FateKinds; ++f) {
    for (int c = 0; c < 3; ++c) linear[f][c] = SrgbToLinear(FateColours[static_cast<std::size_t>(f)][c]);
  }
  for (int f = 0; f < LitByKinds; ++f) {
    for (int c = 0; c < 3; ++c) litBy[f][c] = SrgbToLinear(LitByColours[static_cast<std::size_t>(f)][c]);
  }
  Picture map;
  map.Width = width;
  map.Height = height;
  map.Channels = 3;
  const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  map.Samples.assign(3 * pixels, 0);
  for (std::size_t i = 0; i < pixels && i < result.PixelFates.size(); ++i) {
    const std::array<uint16_t, FateKinds>& counts = result.PixelFates[i];
    float total = 0;
    float mixed[3] = {0, 0, 0};
    // A pixel whose lit samples are all lit by one source mixes as it
    // always has; the others split their lit share by the sources' count.
    const bool split = i < result.PixelLitBy.size() && result.PixelLitBy[i][0] != counts[0];
    for (int f = 0; f < FateKinds; ++f) {
      const float n = counts[static_cast<std::size_t>(f)];
      total += n;
      if (f == static_cast<int>(Fate::Lit) && split) {
        for (int by = 0; by < LitByKinds; ++by) {
          const float m = result.PixelLitBy[i][static_cast<std::size_t>(by)];
          for (int c = 0; c < 3; ++c) mixed[c] += m * litBy[by][c];
        }
        continue;
      }
      for (int c = 0; c < 3; ++c) mixed[c] += n * linear[f][c];
    }
    for (int c = 0; c < 3; ++c)
      map.Samples[3 * i + static_cast<std::size_t>(c)] = LinearToSrgb(mixed[c] / total);
  }
  return map;
}

}  // namespace surfproj
