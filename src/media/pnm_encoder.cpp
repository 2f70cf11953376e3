#include "media/pnm_encoder.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>

#include "base/workers.h"

namespace surfproj {

namespace {

// The pixels that one task converts or copies.
constexpr std::size_t TaskPixels = 1 << 16;

// Pixels begin .. end - 1 of the 8-bit picture with `channels` channels, at `out`.
void ConvertPixels(const Picture& picture, int32_t channels, const std::vector<float>& linear,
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

void PutWide(uint8_t* at, uint16_t value) {
  at[0] = static_cast<uint8_t>(value >> 8);
  at[1] = static_cast<uint8_t>(value);
}

// The same for a 16-bit picture, each sample most significant byte first.
void ConvertWidePixels(const Picture& picture, int32_t channels, const std::vector<float>& linear,
                       std::size_t begin, std::size_t end, uint8_t* out) {
  const uint16_t* in = picture.Wide.data();
  for (std::size_t i = begin; i < end; ++i) {
    if (picture.Channels == channels) {
      const auto size = static_cast<std::size_t>(channels);
      for (std::size_t c = 0; c < size; ++c) PutWide(out + 2 * (size * i + c), in[size * i + c]);
    } else if (channels == 3) {
      for (std::size_t c = 0; c < 3; ++c) PutWide(out + 2 * (3 * i + c), in[i]);
    } else {
      const uint16_t* rgb = in + 3 * i;
      PutWide(out + 2 * i,
              LinearToSrgb16(0.2126f * linear[rgb[0]] + 0.7152f * linear[rgb[1]] + 0.0722f * linear[rgb[2]]));
    }
  }
}

// Every sRGB value of `depth` bits in linear light, for the luminance.
std::vector<float> LinearTable(int32_t depth) {
  if (depth == 8) {
    std::vector<float> table(256);
    for (int v = 0; v < 256; ++v) table[static_cast<std::size_t>(v)] = SrgbToLinear(static_cast<uint8_t>(v));
    return table;
  }
  std::vector<float> table(65536);
  for (std::size_t v = 0; v < table.size(); ++v) {
    const double x = static_cast<double>(v) / 65535.0;
    table[v] = static_cast<float>(SrgbDecoded(x));
  }
  return table;
}

}  // namespace

std::vector<uint8_t> EncodePnm(const Picture& picture, int32_t channels, WorkerPool* pool) {
  const std::size_t pixels =
      static_cast<std::size_t>(picture.Width) * static_cast<std::size_t>(picture.Height);
  const std::size_t samples = pixels * static_cast<std::size_t>(picture.Channels);
  const bool wide = picture.Depth == 16;
  if (wide ? picture.Wide.size() < samples : picture.Depth != 8 || picture.Samples.size() < samples)
    return {};
  const std::string header = std::string(channels == 3 ? "P6\n" : "P5\n") + std::to_string(picture.Width) +
                             " " + std::to_string(picture.Height) + (wide ? "\n65535\n" : "\n255\n");
  const std::size_t sampleBytes = wide ? 2 : 1;
  std::vector<uint8_t> file(header.size() + pixels * static_cast<std::size_t>(channels) * sampleBytes);
  std::memcpy(file.data(), header.data(), header.size());
  // The sRGB values in linear light, for the luminance of a colour picture made grey.
  const std::vector<float> linear =
      channels == 1 && picture.Channels == 3 ? LinearTable(picture.Depth) : std::vector<float>{};
  const auto tasks = static_cast<int32_t>((pixels + TaskPixels - 1) / TaskPixels);
  ForEachTask(pool, tasks, [&](int32_t task) {
    const std::size_t begin = static_cast<std::size_t>(task) * TaskPixels;
    const std::size_t end = std::min(pixels, begin + TaskPixels);
    if (wide) {
      ConvertWidePixels(picture, channels, linear, begin, end, file.data() + header.size());
    } else {
      ConvertPixels(picture, channels, linear, begin, end, file.data() + header.size());
    }
  });
  return file;
}

}  // namespace surfproj
