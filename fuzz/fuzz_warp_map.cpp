// The warp maps' readers: the bytes as a PFM (both row orders), as a map
// container and as XML. Each either refuses the input with its one error or
// gives a map whose every array has a value per pixel, u and v both NaN or
// both numbers and a weight in 0 .. 1 (0 where nothing shows); a PFM read
// is written again and read back to the same map.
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
  CHECK(map.U.size() == pixels && map.V.size() == pixels && map.Weight.size() == pixels);
  for (std::size_t p = 0; p < pixels; ++p) {
    CHECK(std::isnan(map.U[p]) == std::isnan(map.V[p]));
    CHECK(map.Weight[p] >= 0 && map.Weight[p] <= 1);
    if (std::isnan(map.U[p])) CHECK(map.Weight[p] == 0);
  }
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
