#include "trace/coverage.h"

namespace surfproj {

const std::array<Rgb8, FateKinds> FateColours = {Rgb8{64, 200, 96},    // lit and seen
                                                 Rgb8{48, 48, 48},     // missed the surface
                                                 Rgb8{224, 56, 48},    // hidden from the other centre
                                                 Rgb8{56, 112, 232}};  // outside the image

Picture CoverageMap(const TraceResult& result, int32_t width, int32_t height) {
  float linear[FateKinds][3];
  for (int f = 0; f < FateKinds; ++f) {
    for (int c = 0; c < 3; ++c) linear[f][c] = SrgbToLinear(FateColours[static_cast<std::size_t>(f)][c]);
  }
  Picture map{width, height, 3, {}};
  const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  map.Samples.resize(3 * pixels);
  for (std::size_t i = 0; i < pixels && i < result.PixelFates.size(); ++i) {
    const std::array<uint16_t, FateKinds>& counts = result.PixelFates[i];
    float total = 0;
    float mixed[3] = {0, 0, 0};
    for (int f = 0; f < FateKinds; ++f) {
      const float n = counts[static_cast<std::size_t>(f)];
      total += n;
      for (int c = 0; c < 3; ++c) mixed[c] += n * linear[f][c];
    }
    for (int c = 0; c < 3; ++c)
      map.Samples[3 * i + static_cast<std::size_t>(c)] = LinearToSrgb(mixed[c] / total);
  }
  return map;
}

}  // namespace surfproj
