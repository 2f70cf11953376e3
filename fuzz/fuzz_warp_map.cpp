// The warp maps' readers: the bytes as a PFM (both row orders), as a map
// container and as XML. Each either refuses the input with its one error or
// gives a map whose every array has its values per pixel (one channel or
// three), u and v both NaN or both numbers, a gain in 0 .. MaxMapGain (0
// where nothing shows), offsets and levels in 0 .. 1; a PFM read is written
// again and read back to the same map.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "media/design_error.h"
#include "warpmap/map_formats.h"
#include "warpmap/mpcdi.h"
#include "warpmap/xml.h"

using namespace surfproj;

namespace {

#define CHECK(condition)                                      \
  do {                                                        \
    if (!(condition)) {                                       \
      std::fprintf(stderr, "check failed: %s\n", #condition); \
      std::abort();                                           \
    }                                                         \
  } while (0)

void CheckMap(const ProjectorMap& map) {
  const std::size_t pixels = static_cast<std::size_t>(map.Width) * static_cast<std::size_t>(map.Height);
  CHECK(map.Width >= 1 && map.Height >= 1);
  CHECK(map.Channels == 1 || map.Channels == 3);
  const auto channels = static_cast<std::size_t>(map.Channels);
  CHECK(map.U.size() == pixels && map.V.size() == pixels && map.Weight.size() == pixels * channels);
  CHECK(map.Offset.empty() || map.Offset.size() == pixels * channels);
  for (std::size_t p = 0; p < pixels; ++p) {
    CHECK(std::isnan(map.U[p]) == std::isnan(map.V[p]));
    for (std::size_t c = 0; c < channels; ++c) {
      const float gain = map.Weight[p * channels + c];
      CHECK(gain >= 0 && gain <= MaxMapGain);
      if (std::isnan(map.U[p])) CHECK(gain == 0);
      if (!map.Offset.empty()) CHECK(map.Offset[p * channels + c] >= 0 && map.Offset[p * channels + c] <= 1);
    }
  }
  CHECK(map.Levels.empty() || (map.Levels.size() >= 2 && map.Levels.size() <= 65536));
  for (const float level : map.Levels) CHECK(level >= 0 && level <= 1);
}

bool SameValue(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  for (const PfmRows rows : {PfmRows::TopFirst, PfmRows::BottomFirst}) {
    try {
      const ProjectorMap map = DecodePfm("fuzz.pfm", data, size, rows);
      CheckMap(map);
      const std::vector<uint8_t> again = EncodePfm(map, rows);
      const ProjectorMap back = DecodePfm("again.pfm", again.data(), again.size(), rows);
      for (std::size_t p = 0; p < map.U.size(); ++p) {
        CHECK(SameValue(back.U[p], map.U[p]) && SameValue(back.V[p], map.V[p]) &&
              back.Weight[p] == map.Weight[p]);
      }
    } catch (const DesignError&) {
    }
  }
  try {
    CheckMap(DecodeMpcdi("fuzz.mpcdi", data, size, ""));
  } catch (const DesignError&) {
  }
  try {
    ParseXml("fuzz.xml", std::string(reinterpret_cast<const char*>(data), size));
  } catch (const DesignError&) {
  }
  return 0;
}
