#include "warpmap/apply.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

#include "media/image.h"

namespace surfproj {

namespace {

// 8-bit sRGB into linear light, in 1/65535.
struct ToLinearTable {
  std::array<uint32_t, 256> Values{};
  ToLinearTable() {
    for (int k = 0; k < 256; ++k) {
      Values[static_cast<std::size_t>(k)] =
          static_cast<uint32_t>(std::lround(SrgbToLinear(static_cast<uint8_t>(k)) * 65535.0));
    }
  }
};

// Linear light in steps of 1/65535 back to 8-bit sRGB (a step is at most a
// twentieth of an 8-bit level).
struct ToSrgbTable {
  std::vector<uint8_t> Values;
  ToSrgbTable() : Values(65536) {
    for (int k = 0; k < 65536; ++k)
      Values[static_cast<std::size_t>(k)] = LinearToSrgb(static_cast<float>(k) / 65535.0f);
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

namespace {

// The first of the two pixels that a lookup at `f` (in pixels, between
// centres) blends, both inside 0 .. last, and the share of the second; a
// lookup past an edge gives the edge pixel everything.
void Pair(double f, int32_t last, int32_t& first, double& second) {
  if (last == 0) {
    first = 0;
    second = 0;
    return;
  }
  const double f0 = std::floor(f);
  if (f0 < 0) {
    first = 0;
    second = 0;
  } else if (f0 >= last) {
    first = last - 1;
    second = 1;
  } else {
    first = static_cast<int32_t>(f0);
    second = f - f0;
  }
}

}  // namespace

namespace {

// A map that one gain within 1 in sRGB carries: the shares hold the gain.
bool PlainMap(const ProjectorMap& map) {
  if (map.Channels != 1 || !map.Offset.empty() || !map.Levels.empty()) return false;
  return std::all_of(map.Weight.begin(), map.Weight.end(), [](float w) { return !(w > 1.0f); });
}

// The level of each linear light i / (LightSteps - 1): the map's levels
// between their steps, or the sRGB curve's.
std::vector<uint8_t> LevelTable(const std::vector<float>& levels) {
  std::vector<uint8_t> table(static_cast<std::size_t>(LightSteps));
  const double last = LightSteps - 1;
  for (int32_t i = 0; i < LightSteps; ++i) {
    const double light = i / last;
    if (levels.empty()) {
      table[static_cast<std::size_t>(i)] = LinearToSrgb(static_cast<float>(light));
      continue;
    }
    const double at = light * static_cast<double>(levels.size() - 1);
    const auto k = std::min(static_cast<std::size_t>(at), levels.size() - 2);
    const double t = at - static_cast<double>(k);
    const double level = levels[k] + t * (levels[k + 1] - levels[k]);
    table[static_cast<std::size_t>(i)] = static_cast<uint8_t>(std::lround(std::clamp(level, 0.0, 1.0) * 255));
  }
  return table;
}

}  // namespace

PreparedMap PrepareMap(const ProjectorMap& map, int32_t contentWidth, int32_t contentHeight) {
  PreparedMap prepared;
  prepared.Plain = PlainMap(map);
  if (!prepared.Plain) {
    prepared.Channels = map.Channels;
    prepared.Gain = map.Weight;
    prepared.Offset = map.Offset;
    prepared.Levels = LevelTable(map.Levels);
  }
  prepared.Width = map.Width;
  prepared.Height = map.Height;
  prepared.ContentWidth = contentWidth;
  prepared.ContentHeight = contentHeight;
  prepared.Right = contentWidth > 1 ? 3 : 0;
  prepared.Down = contentHeight > 1 ? 3 * static_cast<uint32_t>(contentWidth) : 0;
  const std::size_t pixels = static_cast<std::size_t>(map.Width) * static_cast<std::size_t>(map.Height);
  prepared.Taps.resize(pixels);
  for (std::size_t p = 0; p < pixels; ++p) {
    MapTap& tap = prepared.Taps[p];
    if (std::isnan(map.U[p]) || (prepared.Plain && !(map.Weight[p] > 0))) {
      tap.Base = NoTap;
      continue;
    }
    // As the trace samples a picture: between the centres of the four
    // nearest pixels.
    int32_t x = 0, y = 0;
    double tx = 0, ty = 0;
    Pair(map.U[p] * contentWidth - 0.5, contentWidth - 1, x, tx);
    Pair(map.V[p] * contentHeight - 0.5, contentHeight - 1, y, ty);
    tap.Base =
        3 * (static_cast<uint32_t>(y) * static_cast<uint32_t>(contentWidth) + static_cast<uint32_t>(x));
    // The shares in 1/32768, rounded so that they add up to the gain's
    // (a plain map's) or to 1.
    const double gain = prepared.Plain ? std::min(1.0, static_cast<double>(map.Weight[p])) : 1.0;
    const double whole = gain * (1 << ShareBits);
    const long total = std::lround(whole);
    const long s0 = std::lround((1.0 - tx) * (1.0 - ty) * whole);
    const long s1 = std::min(total - s0, std::lround(tx * (1.0 - ty) * whole));
    const long s2 = std::min(total - s0 - s1, std::lround((1.0 - tx) * ty * whole));
    tap.Share[0] = static_cast<uint16_t>(s0);
    tap.Share[1] = static_cast<uint16_t>(s1);
    tap.Share[2] = static_cast<uint16_t>(s2);
    tap.Share[3] = static_cast<uint16_t>(total - s0 - s1 - s2);
  }
  return prepared;
}

namespace {

// The frame's pixels from `first` to `end` through a map of light.
void ApplyLight(const PreparedMap& map, const uint8_t* in, uint8_t* out, std::size_t first, std::size_t end) {
  const uint32_t* linear = LinearOf().Values.data();
  const uint8_t* levels = map.Levels.data();
  const auto channels = static_cast<std::size_t>(map.Channels);
  const bool offsets = !map.Offset.empty();
  // The mixed light in 1/(65535 x 32768) to steps of the table.
  const float scale = static_cast<float>(LightSteps - 1) / (65535.0f * static_cast<float>(1 << ShareBits));
  const float last = static_cast<float>(LightSteps - 1);
  for (std::size_t p = first; p < end; ++p) {
    const MapTap& tap = map.Taps[p];
    uint8_t* to = out + 3 * p;
    if (tap.Base == NoTap) {
      to[0] = to[1] = to[2] = 0;
      continue;
    }
    const uint8_t* a = in + tap.Base;
    const uint8_t* b = a + map.Right;
    const uint8_t* c = a + map.Down;
    const uint8_t* d = c + map.Right;
    for (std::size_t k = 0; k < 3; ++k) {
      const uint32_t value = linear[a[k]] * tap.Share[0] + linear[b[k]] * tap.Share[1] +
                             linear[c[k]] * tap.Share[2] + linear[d[k]] * tap.Share[3];
      const std::size_t at = channels == 1 ? p : 3 * p + k;
      float light = static_cast<float>(value) * scale * map.Gain[at];
      if (offsets) light += map.Offset[at] * last;
      const float step = std::clamp(light + 0.5f, 0.0f, last);
      to[k] = levels[static_cast<std::size_t>(step)];
    }
  }
}

}  // namespace

void ApplyMap(const PreparedMap& map, const uint8_t* in, uint8_t* out, WorkerPool& pool) {
  const uint32_t* linear = LinearOf().Values.data();
  const uint8_t* srgb = SrgbOf().Values.data();
  const int32_t bands = (map.Height + BandRows - 1) / BandRows;
  if (!map.Plain) {
    ParallelFor(pool, bands, [&](int32_t band) {
      const int32_t firstRow = band * BandRows;
      const int32_t endRow = std::min(map.Height, firstRow + BandRows);
      ApplyLight(map, in, out, static_cast<std::size_t>(firstRow) * static_cast<std::size_t>(map.Width),
                 static_cast<std::size_t>(endRow) * static_cast<std::size_t>(map.Width));
    });
    return;
  }
  ParallelFor(pool, bands, [&](int32_t band) {
    const int32_t firstRow = band * BandRows;
    const int32_t endRow = std::min(map.Height, firstRow + BandRows);
    const std::size_t first = static_cast<std::size_t>(firstRow) * static_cast<std::size_t>(map.Width);
    const std::size_t end = static_cast<std::size_t>(endRow) * static_cast<std::size_t>(map.Width);
    for (std::size_t p = first; p < end; ++p) {
      const MapTap& tap = map.Taps[p];
      uint8_t* to = out + 3 * p;
      if (tap.Base == NoTap) {
        to[0] = to[1] = to[2] = 0;
        continue;
      }
      const uint8_t* a = in + tap.Base;
      const uint8_t* b = a + map.Right;
      const uint8_t* c = a + map.Down;
      const uint8_t* d = c + map.Right;
      // The shares add up to at most 32768: the sum is at most 65535 x
      // 32768, and the table's index at most 65535.
      for (int k = 0; k < 3; ++k) {
        const uint32_t value = linear[a[k]] * tap.Share[0] + linear[b[k]] * tap.Share[1] +
                               linear[c[k]] * tap.Share[2] + linear[d[k]] * tap.Share[3];
        to[k] = srgb[(value + (1u << (ShareBits - 1))) >> ShareBits];
      }
    }
  });
}

}  // namespace surfproj
