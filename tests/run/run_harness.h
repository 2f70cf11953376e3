// End-to-end harness: runs the real surfproj executable in a scratch folder
// with a given standard input, and hands back every byte it wrote to
// standard output and its exit code. Also builds the small CR LF files that
// a run reads (DXF 3DFACE files, plain PPM images, parameter files).
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/select.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "formats/dxf_writer.h"
#include "optics/point3.h"
#include "support/scratch_folder.h"

namespace surfproj {

namespace run_harness {

struct RunResult {
  std::string Stdout;       // every byte written to standard output
  int ExitCode = -1;        // the exit code; -1 when the process did not exit normally
  int Signal = 0;           // the signal that ended it, if one did
  long PeakResidentKb = 0;  // the largest resident memory of the run, in KiB
};

// Resource limits of the run, as `ulimit -f` and `ulimit -v` set them.
struct RunLimits {
  rlim_t FileSizeBytes = RLIM_INFINITY;
  rlim_t AddressSpaceBytes = RLIM_INFINITY;
};

namespace detail {

// An unlinked scratch file, open for reading and writing.
inline int AnonymousFile() {
  std::string pattern = (std::filesystem::temp_directory_path() / "surfproj-io-XXXXXX").string();
  const int fd = ::mkstemp(pattern.data());
  if (fd < 0) std::abort();
  ::unlink(pattern.c_str());
  return fd;
}

inline void WriteAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) std::abort();
    done += static_cast<std::size_t>(n);
  }
}

inline std::string ReadAllFromStart(int fd) {
  std::string bytes;
  ::lseek(fd, 0, SEEK_SET);
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  return bytes;
}

// What the run's standard input and output are, besides the usual files.
enum class Stdin {
  Given,   // the given bytes, then the end of the input
  Closed,  // no standard input at all: descriptor 0 is closed
};

enum class Stdout {
  Captured,    // captured into RunResult::Stdout
  Closed,      // no standard output at all: descriptor 1 is closed
  BrokenPipe,  // a pipe whose reader has gone
};

// Runs the executable in `folder` with standard input read from inputFd and
// standard output written to outputFd, or closed or into a broken pipe as the
// modes say, and with the given arguments (none: the dialogue). A run that
// hangs is killed after `timeoutSeconds` (the alarm survives the exec).
inline RunResult RunWithDescriptors(const std::string& folder, int inputFd, int outputFd,
                                    unsigned timeoutSeconds, Stdin inMode = Stdin::Given,
                                    Stdout outMode = Stdout::Captured, const RunLimits& limits = RunLimits(),
                                    const std::vector<std::string>& arguments = {}) {
  RunResult result;
  // Made before the fork: the child only calls what is safe after it.
  std::string program = "surfproj";
  std::vector<char*> argv{program.data()};
  std::vector<std::string> copies(arguments);
  for (std::string& argument : copies) argv.push_back(argument.data());
  argv.push_back(nullptr);
  const pid_t child = ::fork();
  if (child < 0) std::abort();
  if (child == 0) {
    if (::dup2(inputFd, STDIN_FILENO) < 0 || ::dup2(outputFd, STDOUT_FILENO) < 0) ::_exit(126);
    if (::chdir(folder.c_str()) != 0) ::_exit(126);
    if (inMode == Stdin::Closed) ::close(STDIN_FILENO);
    if (outMode == Stdout::Closed) ::close(STDOUT_FILENO);
    if (outMode == Stdout::BrokenPipe) {
      int ends[2];
      if (::pipe(ends) != 0) ::_exit(126);
      ::dup2(ends[1], STDOUT_FILENO);
      ::close(ends[0]);
      ::close(ends[1]);
      ::signal(SIGPIPE, SIG_DFL);
    }
    for (const auto& [resource, bytes] : {std::pair<int, rlim_t>{RLIMIT_FSIZE, limits.FileSizeBytes},
                                          std::pair<int, rlim_t>{RLIMIT_AS, limits.AddressSpaceBytes}}) {
      const rlimit limit{bytes, bytes};
      if (bytes != RLIM_INFINITY && ::setrlimit(resource, &limit) != 0) ::_exit(126);
    }
    ::alarm(timeoutSeconds);
    ::execv(SURFPROJ_EXE, argv.data());
    ::_exit(127);
  }
  int status = 0;
  rusage usage{};
  while (::wait4(child, &status, 0, &usage) < 0) {
    if (errno != EINTR) std::abort();
  }
  result.PeakResidentKb = usage.ru_maxrss;
  if (WIFEXITED(status)) result.ExitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.Signal = WTERMSIG(status);
  result.Stdout = ReadAllFromStart(outputFd);
  return result;
}

}  // namespace detail

using detail::Stdin;
using detail::Stdout;

// Runs surfproj with `folder` as its working directory and `input` as the
// whole of its standard input (a file: a wait at its end ends at once).
inline RunResult RunSurfproj(const std::string& folder, const std::string& input,
                             unsigned timeoutSeconds = 60, Stdin inMode = Stdin::Given,
                             Stdout outMode = Stdout::Captured, const RunLimits& limits = RunLimits(),
                             const std::vector<std::string>& arguments = {}) {
  const int in = detail::AnonymousFile();
  detail::WriteAll(in, input);
  ::lseek(in, 0, SEEK_SET);
  const int out = detail::AnonymousFile();
  RunResult result =
      detail::RunWithDescriptors(folder, in, out, timeoutSeconds, inMode, outMode, limits, arguments);
  ::close(in);
  ::close(out);
  return result;
}

// The same with standard input redirected from the file at inputPath.
inline RunResult RunSurfprojFromFile(const std::string& folder, const std::string& inputPath,
                                     unsigned timeoutSeconds = 60) {
  const int in = ::open(inputPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) std::abort();
  const int out = detail::AnonymousFile();
  RunResult result = detail::RunWithDescriptors(folder, in, out, timeoutSeconds);
  ::close(in);
  ::close(out);
  return result;
}

// A run driven through pipes, as a user at a terminal drives it: the test
// waits for a prompt to appear before it answers. A prompt that is not
// flushed never appears, and the wait fails after its timeout.
class InteractiveRun {
 public:
  explicit InteractiveRun(const std::string& folder, unsigned timeoutSeconds = 60) {
    int toChild[2];
    int fromChild[2];
    if (::pipe(toChild) != 0 || ::pipe(fromChild) != 0) std::abort();
    child_ = ::fork();
    if (child_ < 0) std::abort();
    if (child_ == 0) {
      if (::dup2(toChild[0], STDIN_FILENO) < 0 || ::dup2(fromChild[1], STDOUT_FILENO) < 0) ::_exit(126);
      ::close(toChild[0]);
      ::close(toChild[1]);
      ::close(fromChild[0]);
      ::close(fromChild[1]);
      if (::chdir(folder.c_str()) != 0) ::_exit(126);
      ::alarm(timeoutSeconds);
      ::execl(SURFPROJ_EXE, "surfproj", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(toChild[0]);
    ::close(fromChild[1]);
    input_ = toChild[1];
    output_ = fromChild[0];
    // A write to a child that has already ended must fail, not kill the test.
    std::signal(SIGPIPE, SIG_IGN);
  }
  ~InteractiveRun() {
    if (input_ >= 0) ::close(input_);
    if (output_ >= 0) ::close(output_);
    if (child_ > 0) {
      ::kill(child_, SIGKILL);
      int status;
      ::waitpid(child_, &status, 0);
    }
  }
  InteractiveRun(const InteractiveRun&) = delete;
  InteractiveRun& operator=(const InteractiveRun&) = delete;

  // Reads standard output until all that it has written so far ends with
  // `text`, for at most timeoutMs milliseconds without new bytes. False when
  // the text does not come (the output ends, or nothing more arrives).
  bool WaitFor(const std::string& text, int timeoutMs = 10000) {
    for (;;) {
      if (seen_.size() >= text.size() && seen_.compare(seen_.size() - text.size(), text.size(), text) == 0) {
        return true;
      }
      fd_set ready;
      FD_ZERO(&ready);
      FD_SET(output_, &ready);
      timeval wait{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
      const int n = ::select(output_ + 1, &ready, nullptr, nullptr, &wait);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      char buffer[4096];
      const ssize_t got = ::read(output_, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return false;
      seen_.append(buffer, static_cast<std::size_t>(got));
    }
  }

  // Sends bytes to standard input.
  void Send(const std::string& bytes) { detail::WriteAll(input_, bytes); }

  // Closes standard input, reads the rest of the output and waits for the end.
  RunResult Finish() {
    ::close(input_);
    input_ = -1;
    char buffer[65536];
    for (;;) {
      const ssize_t got = ::read(output_, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      seen_.append(buffer, static_cast<std::size_t>(got));
    }
    RunResult result;
    int status = 0;
    while (::waitpid(child_, &status, 0) < 0) {
      if (errno != EINTR) std::abort();
    }
    child_ = -1;
    if (WIFEXITED(status)) result.ExitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.Signal = WTERMSIG(status);
    result.Stdout = seen_;
    return result;
  }

  const std::string& Seen() const { return seen_; }

 private:
  pid_t child_ = -1;
  int input_ = -1;
  int output_ = -1;
  std::string seen_;
};

// ---- Files a run reads ----

// The lines, each followed by CR LF.
inline std::string CrLfLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// The shortest decimal form that reads back as the same double.
inline std::string Decimal(double value) {
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

// The corners of a face, as the tests compute them: in double precision.
using Quad = std::array<Point3, 4>;

// A DXF file as the program writes one (formats/dxf_writer.h), holding one
// 3DFACE per quad, corners in the order given.
inline std::string DxfFaces(const std::vector<Quad>& faces) {
  std::string text;
  AppendDxfHead(text);
  for (const Quad& face : faces) {
    std::array<std::string, 12> numbers;
    DxfFaceTexts texts;
    for (std::size_t k = 0; k < 4; ++k) {
      const double coordinates[3] = {face[k].x, face[k].y, face[k].z};
      for (std::size_t axis = 0; axis < 3; ++axis) {
        numbers[3 * k + axis] = Decimal(coordinates[axis]);
        texts[3 * k + axis] = numbers[3 * k + axis];
      }
    }
    AppendDxfFace(text, texts);
  }
  AppendDxfTail(text);
  return text;
}

struct Rgb {
  int r;
  int g;
  int b;
};

// A plain PPM (P3) with CR LF line ends: the magic, one comment line, the
// size, the maximum 255, then one line per image row. pixels[row][column].
inline std::string PlainPpm(const std::vector<std::vector<Rgb>>& pixels) {
  const std::size_t height = pixels.size();
  const std::size_t width = height == 0 ? 0 : pixels[0].size();
  std::string text =
      CrLfLines({"P3", "# surfproj test image", std::to_string(width) + " " + std::to_string(height), "255"});
  for (const auto& row : pixels) {
    std::string line;
    for (std::size_t c = 0; c < row.size(); ++c) {
      if (c > 0) line += " ";
      line += std::to_string(row[c].r) + " " + std::to_string(row[c].g) + " " + std::to_string(row[c].b);
    }
    text += line + "\r\n";
  }
  return text;
}

}  // namespace run_harness

}  // namespace surfproj
