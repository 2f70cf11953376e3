// Shared pieces of the fuzz targets: an in-memory file that the program's own
// readers open by name, and a check that aborts (a crash libFuzzer records).
#pragma once

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/stop.h"
#include "formats/format_error.h"

namespace surfproj {

// An anonymous in-memory file reached through /proc/self/fd: OpenInputFile
// and CreateOutputFile open it like any file, with no disk involved.
class MemFile {
 public:
  explicit MemFile(const char* name) {
    fd_ = ::memfd_create(name, 0);
    if (fd_ < 0) {
      std::perror("memfd_create");
      std::abort();
    }
    path_ = "/proc/self/fd/" + std::to_string(fd_);
  }
  MemFile(const MemFile&) = delete;
  MemFile& operator=(const MemFile&) = delete;

  // Replaces the whole content.
  void Set(const uint8_t* data, size_t size) {
    if (::ftruncate(fd_, 0) != 0) std::abort();
    size_t done = 0;
    while (done < size) {
      const ssize_t n = ::pwrite(fd_, data + done, size - done, static_cast<off_t>(done));
      if (n <= 0) std::abort();
      done += static_cast<size_t>(n);
    }
  }
  void Set(const std::string& text) { Set(reinterpret_cast<const uint8_t*>(text.data()), text.size()); }

  std::string Content() const {
    std::string text;
    char buffer[65536];
    off_t at = 0;
    for (;;) {
      const ssize_t n = ::pread(fd_, buffer, sizeof buffer, at);
      if (n < 0) std::abort();
      if (n == 0) return text;
      text.append(buffer, static_cast<size_t>(n));
      at += n;
    }
  }

  const std::string& Path() const { return path_; }

 private:
  int fd_ = -1;
  std::string path_;
};

// A property of the program that must hold for every input.
#define FUZZ_CHECK(condition)                                                            \
  do {                                                                                   \
    if (!(condition)) {                                                                  \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                      \
    }                                                                                    \
  } while (0)

// The stop line of an error number: "Runtime error" with the number's last
// digit in column 17, " at " and eight upper-case hexadecimal digits.
inline bool IsStopLineOf(const std::string& line, int errorNumber) {
  if (line.size() != 29 || line.compare(0, 13, "Runtime error") != 0 || line.compare(17, 4, " at ") != 0)
    return false;
  const std::string number = std::to_string(errorNumber);
  if (line.compare(17 - number.size(), number.size(), number) != 0) return false;
  for (size_t i = 21; i < 29; ++i) {
    const char c = line[i];
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

inline bool IsStopLineOf(const RunStop& stop, int errorNumber) {
  return stop.ExitCode == errorNumber && IsStopLineOf(stop.Line, errorNumber);
}

// A file's error of that fault and number, whose stop line the run writes.
inline bool IsFormatErrorOf(const FormatError& error, FormatFault fault, int errorNumber) {
  return error.Fault == fault && error.ErrorNumber == errorNumber &&
         IsStopLineOf(StopLine(error.ErrorNumber, error.Location), errorNumber);
}

// The header lines of an output image: line 1 must start with "P3"; the
// comment lines after it are passed over. Gives the size line and the
// maximum value line, and the position of the first byte after them.
inline size_t SplitOutputHeader(const std::string& text, std::string& sizeLine, std::string& maxLine) {
  size_t lf = text.find('\n');
  FUZZ_CHECK(lf != std::string::npos && text.compare(0, 2, "P3") == 0);
  size_t at = lf + 1;
  while (at < text.size() && text[at] == '#') {
    lf = text.find('\n', at);
    FUZZ_CHECK(lf != std::string::npos);
    at = lf + 1;
  }
  lf = text.find('\n', at);
  FUZZ_CHECK(lf != std::string::npos);
  sizeLine = text.substr(at, lf - at);
  at = lf + 1;
  lf = text.find('\n', at);
  FUZZ_CHECK(lf != std::string::npos);
  maxLine = text.substr(at, lf - at);
  return lf + 1;
}

}  // namespace surfproj
