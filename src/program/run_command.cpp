#include "program/run_command.h"

#include <unistd.h>

#include "run/run.h"

namespace surfproj {

int RunParameterFile(const std::string& parameterFile, bool strict, int threads) {
  // The run works in the parameter file's folder, so that the names in the
  // file start there and every console line names them as written. When the
  // folder cannot be entered the run is given the whole name, and stops on
  // it as the dialogue would.
  RunOptions options;
  options.Dialogue = false;
  options.ParameterFile = parameterFile;
  options.Threads = threads;
  const std::size_t slash = parameterFile.find_last_of('/');
  if (slash != std::string::npos) {
    const std::string folder = slash == 0 ? "/" : parameterFile.substr(0, slash);
    if (::chdir(folder.c_str()) == 0) options.ParameterFile = parameterFile.substr(slash + 1);
  }
  int reports = 0;
  const int code = RunToExitCode(options, &reports);
  if (code != 0) return code;
  return strict && reports > 0 ? 1 : 0;
}

}  // namespace surfproj
