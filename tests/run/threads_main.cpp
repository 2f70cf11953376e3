// surfproj_threads: a test build of the program whose one argument is the
// run's thread count (RunOptions::Threads), so that the tests can run the
// dialogue at any count; the program itself takes no argument. Otherwise it
// ends like src/main.cpp: the stop line, then the error number as exit code.
#include <csignal>
#include <cstdlib>

#include "run/run.h"

int main(int argc, char** argv) {
  std::signal(SIGXFSZ, SIG_IGN);
  surfproj::RunOptions options;
  if (argc > 1) options.Threads = std::atoi(argv[1]);
  return surfproj::RunToExitCode(options);
}
