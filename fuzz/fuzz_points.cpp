// calibrate's points file on any bytes: headers, names, comments, line
// ends, numbers of every form, duplicates.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "calibration/measured_points.h"
#include "media/design_error.h"

using namespace surfproj;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    const std::vector<MeasuredPoint> points = ParseMeasuredPoints(text, "fuzz.csv");
    // A point for each line at most, every number finite.
    if (points.empty() || points.size() > size / 9 + 1) std::abort();
    for (const MeasuredPoint& p : points) {
      if (!std::isfinite(p.U) || !std::isfinite(p.V) || !std::isfinite(p.P.x) || !std::isfinite(p.P.y) ||
          !std::isfinite(p.P.z) || p.Line < 1) {
        std::abort();
      }
    }
  } catch (const DesignError& error) {
    if (std::string_view(error.what()).substr(0, 8) != "fuzz.csv") std::abort();
  }
  return 0;
}
