#include "warpmap/apply.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

#include "media/image.h"

namespace surfproj {

namespace {

// 8-bit sRGB into linear light.
struct ToLinearTable {
  std::array<float, 256> Values{};
  ToLinearTable() {
    for (int k = 0; k < 256; ++k) Values[static_cast<std::size_t>(k)] = SrgbToLinear(static_cast<uint8_t>(k));
  }
};

// Linear light in steps of 1/65535 back to 8-bit sRGB (a step is at most a
// twentieth of an 8-bit level).
struct ToSrgbTable {
  std::vector<uint8_t> Values;
  ToSrgbTable() : Values(65536) {
    for (int k = 0; k < 65536; ++k) Values[static_cast<std::size_t>(k)] = LinearToSrgb(static_cast<float>(k) / 65535.0f);
  }
};

const ToLinearTable& LinearOf() {
  static const ToLinearTable table;
  return table;
}

const ToSrgbTable& SrgbOf() {
  static const ToSrgbTable table;
  return table;
}

// Rows per task: enough to keep a task's overhead small.
constexpr int32_t BandRows = 8;

}  // namespace

PreparedMap PrepareMap(const ProjectorMap& map, int32_t contentWidth, int32_t contentHeight) {
  PreparedMap prepared;
  prepared.Width = map.Width;
  prepared.Height = map.Height;
  prepared.ContentWidth = contentWidth;
  prepared.ContentHeight = contentHeight;
  const std::size_t pixels = static_cast<std::size_t>(map.Width) * static_cast<std::size_t>(map.Height);
  prepared.Taps.resize(pixels);
  const int32_t lastX = contentWidth - 1;
  const int32_t lastY = contentHeight - 1;
  for (std::size_t p = 0; p < pixels; ++p) {
    MapTap& tap = prepared.Taps[p];
    if (std::isnan(map.U[p]) || !(map.Weight[p] > 0)) continue;
    // As the trace samples a picture: between the centres of the four
    // nearest pixels.
    const double fx = map.U[p] * contentWidth - 0.5;
    const double fy = map.V[p] * contentHeight - 0.5;
    const double x0 = std::floor(fx);
    const double y0 = std::floor(fy);
    tap.Tx = static_cast<float>(fx - x0);
    tap.Ty = static_cast<float>(fy - y0);
    const int32_t ix0 = static_cast<int32_t>(std::clamp(x0, -1.0, static_cast<double>(contentWidth)));
    const int32_t iy0 = static_cast<int32_t>(std::clamp(y0, -1.0, static_cast<double>(contentHeight)));
    const int32_t left = std::clamp(ix0, 0, lastX);
    const int32_t right = std::clamp(ix0 + 1, 0, lastX);
    const int32_t top = std::clamp(iy0, 0, lastY);
    const int32_t bottom = std::clamp(iy0 + 1, 0, lastY);
    tap.Base = 3 * (top * contentWidth + left);
    tap.Right = 3 * (right - left);
    tap.Down = 3 * (bottom - top) * contentWidth;
    tap.Weight = map.Weight[p];
  }
  return prepared;
}

void ApplyMap(const PreparedMap& map, const uint8_t* in, uint8_t* out, WorkerPool& pool) {
  const float* linear = LinearOf().Values.data();
  const uint8_t* srgb = SrgbOf().Values.data();
  const int32_t bands = (map.Height + BandRows - 1) / BandRows;
  ParallelFor(pool, bands, [&](int32_t band) {
    const int32_t firstRow = band * BandRows;
    const int32_t endRow = std::min(map.Height, firstRow + BandRows);
    const std::size_t first = static_cast<std::size_t>(firstRow) * static_cast<std::size_t>(map.Width);
    const std::size_t end = static_cast<std::size_t>(endRow) * static_cast<std::size_t>(map.Width);
    for (std::size_t p = first; p < end; ++p) {
      const MapTap& tap = map.Taps[p];
      uint8_t* to = out + 3 * p;
      if (tap.Weight == 0) {
        to[0] = to[1] = to[2] = 0;
        continue;
      }
      const uint8_t* a = in + tap.Base;
      const uint8_t* b = a + tap.Right;
      const uint8_t* c = a + tap.Down;
      const uint8_t* d = c + tap.Right;
      for (int k = 0; k < 3; ++k) {
        const float upper = linear[a[k]] * (1 - tap.Tx) + linear[b[k]] * tap.Tx;
        const float lower = linear[c[k]] * (1 - tap.Tx) + linear[d[k]] * tap.Tx;
        const float value = (upper * (1 - tap.Ty) + lower * tap.Ty) * tap.Weight;
        const auto step = static_cast<int32_t>(value * 65535.0f + 0.5f);
        to[k] = srgb[std::clamp(step, 0, 65535)];
      }
    }
  });
}

}  // namespace surfproj
