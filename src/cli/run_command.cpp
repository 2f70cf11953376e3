#include "cli/run_command.h"

#include <unistd.h>

#include <cstdio>
#include <new>

#include "base/console.h"
#include "base/stop.h"
#include "base/stop_locations.h"
#include "run/run.h"

int RunParameterFile(const std::string& parameterFile, bool strict) {
  // The run works in the parameter file's folder, so that the names in the
  // file start there and every console line names them as written. When the
  // folder cannot be entered the run is given the whole name, and stops on
  // it as the dialogue would.
  RunOptions options;
  options.Dialogue = false;
  options.ParameterFile = parameterFile;
  const std::size_t slash = parameterFile.find_last_of('/');
  if (slash != std::string::npos) {
    const std::string folder = slash == 0 ? "/" : parameterFile.substr(0, slash);
    if (::chdir(folder.c_str()) == 0) options.ParameterFile = parameterFile.substr(slash + 1);
  }
  int reports = 0;
  try {
    try {
      reports = RunProjection(options);
    } catch (const std::bad_alloc&) {
      StopWithError(HeapOverflow, LocOutOfMemory);
    }
  } catch (const RunStop& stop) {
    if (!stop.Line.empty()) WriteConsoleLine(stop.Line);
    std::fflush(stdout);
    return stop.ExitCode;
  }
  std::fflush(stdout);
  return strict && reports > 0 ? 1 : 0;
}
