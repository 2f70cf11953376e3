// The one way a run ends early. Stages never call exit(): they throw a
// RunStop, which the program's entry point catches, prints and turns into
// the exit code. Tests catch it to check the outcome. The readers and
// writers of files throw their own error instead (formats/format_error.h),
// which the run turns into a RunStop.
#pragma once

#include <cstdint>
#include <string>

#include "base/stop_locations.h"

namespace surfproj {

// The error number of a run that cannot get the memory it needs.
constexpr int HeapOverflow = 203;

struct RunStop {
  int ExitCode;      // the process exit code
  std::string Line;  // the stop line, without its line end; empty for a silent stop
};

// "Runtime error     at 00000000" with the error number's last digit in
// column 17 and the code location as eight upper-case hexadecimal digits.
std::string StopLine(int errorNumber, uint32_t location);

// Ends the run with the stop line and the error number as exit code.
[[noreturn]] void StopWithError(int errorNumber, uint32_t location);

// Ends the run at once, with no message and exit code 0.
[[noreturn]] void StopSilently();

}  // namespace surfproj
