#include "media/pnm_encoder.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "base/workers.h"

namespace surfproj {

namespace {

// The pixels that one task converts or copies.
constexpr std::size_t TaskPixels = 1 << 16;

// Pixels begin .. end - 1 of the picture with `channels` channels, at `out`.
void ConvertPixels(const Picture& picture, int32_t channels, const std::array<float, 256>& linear,
                   std::size_t begin, std::size_t end, uint8_t* out) {
  const uint8_t* in = picture.Samples.data();
  if (picture.Channels == channels) {
    const auto size = static_cast<std::size_t>(channels);
    std::memcpy(out + begin * size, in + begin * size, (end - begin) * size);
    return;
  }
  for (std::size_t i = begin; i < end; ++i) {
    if (channels == 3) {
      std::fill_n(out + 3 * i, 3, in[i]);
      continue;
    }
    const uint8_t* rgb = in + 3 * i;
    out[i] = LinearToSrgb(0.2126f * linear[rgb[0]] + 0.7152f * linear[rgb[1]] + 0.0722f * linear[rgb[2]]);
  }
}

}  // namespace

std::vector<uint8_t> EncodePnm(const Picture& picture, int32_t channels, int threads) {
  const std::size_t pixels =
      static_cast<std::size_t>(picture.Width) * static_cast<std::size_t>(picture.Height);
  if (picture.Samples.size() < pixels * static_cast<std::size_t>(picture.Channels)) return {};
  const std::string header = std::string(channels == 3 ? "P6\n" : "P5\n") + std::to_string(picture.Width) +
                             " " + std::to_string(picture.Height) + "\n255\n";
  std::vector<uint8_t> file(header.size() + pixels * static_cast<std::size_t>(channels));
  std::memcpy(file.data(), header.data(), header.size());
  // The sRGB values in linear light, as SrgbToLinear gives them, for the luminance.
  std::array<float, 256> linear{};
  if (channels == 1 && picture.Channels == 3) {
    for (int v = 0; v < 256; ++v) linear[static_cast<std::size_t>(v)] = SrgbToLinear(static_cast<uint8_t>(v));
  }
  const auto tasks = static_cast<int32_t>((pixels + TaskPixels - 1) / TaskPixels);
  WorkerPool pool(std::clamp(threads, 1, std::max(tasks, 1)));
  ParallelFor(pool, tasks, [&](int32_t task) {
    const std::size_t begin = static_cast<std::size_t>(task) * TaskPixels;
    ConvertPixels(picture, channels, linear, begin, std::min(pixels, begin + TaskPixels),
                  file.data() + header.size());
  });
  return file;
}

}  // namespace surfproj
