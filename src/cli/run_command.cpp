#include "cli/run_command.h"

#include <cstdio>

int RunParameterFile(const std::string& parameterFile, bool strict) {
  (void)strict;
  std::fprintf(stderr, "surfproj: %s: run is not available yet\n", parameterFile.c_str());
  return 1;
}
