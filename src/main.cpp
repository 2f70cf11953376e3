// surfproj: projects a PPM image onto a triangulated surface and views the
// result from a second centre onto a plane.
#include <cstdio>

#include "driver/console.h"
#include "driver/stop.h"
#include "driver/run.h"

int main() {
  try {
    RunProjection();
  } catch (const RunStop& stop) {
    if (!stop.Line.empty()) WriteConsoleLine(stop.Line);
    std::fflush(stdout);
    return stop.ExitCode;
  }
  std::fflush(stdout);
  return 0;
}
