// `surfproj run PARAMS.txt`: the dialogue's run on a parameter file.
#pragma once

#include <string>

namespace surfproj {

// Runs the dialogue's computation on the parameter file, without the
// prompt and the pauses, on `threads` threads (0: every hardware thread).
// The exit status is the dialogue's; with `strict`, 1 when the run wrote an
// error report.
int RunParameterFile(const std::string& parameterFile, bool strict, int threads);

}  // namespace surfproj
