// Inputs that must be regular files. A device (/dev/zero), a FIFO or a
// socket may never end, or may block the program before a byte comes: such
// an input is refused before it is read. The open never waits (O_NONBLOCK,
// so that a FIFO without a writer does not block it), and the kind of file
// is told from the open descriptor.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include "media/design_error.h"

namespace surfproj {

// What is wrong with a file of this kind as an input: "" for a regular file.
inline std::string FileKindFault(mode_t mode) {
  if (S_ISREG(mode)) return "";
  if (S_ISDIR(mode)) return "it is a folder";
  return "it is not a regular file (a device, a pipe or a socket)";
}

// An open input, closed when it goes.
struct RegularFile {
  int Descriptor = -1;
  int64_t Size = 0;

  RegularFile() = default;
  RegularFile(const RegularFile&) = delete;
  RegularFile& operator=(const RegularFile&) = delete;
  ~RegularFile() {
    if (Descriptor >= 0) ::close(Descriptor);
  }
  // The descriptor, now owned by the caller (by a FILE of fdopen, say).
  int Release() {
    const int descriptor = Descriptor;
    Descriptor = -1;
    return descriptor;
  }
};

// Opens `path` for reading; DesignError "PATH: ACTION: cause" when it
// cannot be opened or is not a regular file (`action` is "cannot open",
// say).
inline void OpenRegularFile(const std::string& path, const std::string& action, RegularFile& file) {
  file.Descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (file.Descriptor < 0) {
    throw DesignError(ShownName(path) + ": " + action + ": " + std::strerror(errno));
  }
  struct stat info;
  if (::fstat(file.Descriptor, &info) != 0) {
    throw DesignError(ShownName(path) + ": " + action + ": " + std::strerror(errno));
  }
  const std::string fault = FileKindFault(info.st_mode);
  if (!fault.empty()) throw DesignError(ShownName(path) + ": " + action + ": " + fault);
  file.Size = static_cast<int64_t>(info.st_size);
}

// The open file's bytes, whole, at most `largest` of them (a file that
// grows while it is read is held to the same bound): DesignError
// `tooLarge` past it, "PATH: READING: cause" when a read fails (`reading`
// is "cannot read", say).
inline std::string ReadWholeFile(const RegularFile& file, const std::string& path, const std::string& reading,
                                 int64_t largest, const std::string& tooLarge) {
  if (file.Size > largest) throw DesignError(tooLarge);
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(file.Size));
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(file.Descriptor, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw DesignError(ShownName(path) + ": " + reading + ": " + std::strerror(errno));
    if (n == 0) break;
    if (bytes.size() + static_cast<std::size_t>(n) > static_cast<std::size_t>(largest)) {
      throw DesignError(tooLarge);
    }
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  return bytes;
}

// Refuses a file that exists and is not a regular file or a folder, before
// a reader of its own opens it (a missing file and a folder are the
// reader's to tell).
inline void RefuseIrregularFile(const std::string& path) {
  struct stat info;
  if (::stat(path.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) return;
  const std::string fault = FileKindFault(info.st_mode);
  if (!fault.empty()) throw DesignError(ShownName(path) + ": cannot open: " + fault);
}

}  // namespace surfproj
