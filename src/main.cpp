// surfproj: projects a PPM image onto a triangulated surface and views the
// result from a second centre onto a plane.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "cli/command_line.h"
#include "driver/console.h"
#include "driver/run.h"
#include "driver/stop.h"

namespace {

// A standard descriptor that is closed when the program starts would be
// taken by the first file the run opens: console lines would then be
// written into the output image, or a pause would read an input file. Each
// closed one is opened on /dev/null instead.
void OpenClosedStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != fd) {
      ::dup2(opened, fd);
      ::close(opened);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  OpenClosedStandardDescriptors();
  // Any argument selects the command line; none, the dialogue.
  if (argc > 1) return RunCommandLine(argc, argv);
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
