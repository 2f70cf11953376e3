// surfproj: projects a PPM image onto a triangulated surface and views the
// result from a second centre onto a plane.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "program/command_line.h"
#include "run/run.h"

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
  // Past a file-size limit a write fails with EFBIG, which stops the run
  // with its error line, instead of the signal killing the process.
  std::signal(SIGXFSZ, SIG_IGN);
  // Any argument selects the command line; none, the dialogue.
  if (argc > 1) return surfproj::RunCommandLine(argc, argv);
  return surfproj::RunToExitCode(surfproj::RunOptions());
}
