#include "formats/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "base/console.h"
#include "base/stop_locations.h"
#include "formats/format_error.h"

namespace surfproj {

namespace {

constexpr int NoLookahead = -2;

FormatFault FaultOf(IoAction action) {
  switch (action) {
    case IoAction::OpenForReading:
      return FormatFault::OpenFailure;
    case IoAction::Create:
      return FormatFault::CreateFailure;
    case IoAction::Read:
      return FormatFault::ReadFailure;
    case IoAction::Write:
      return FormatFault::WriteFailure;
  }
  return FormatFault::WriteFailure;
}

[[noreturn]] void ThrowForErrno(int err, IoAction action, const std::string& name, uint32_t location) {
  ThrowFormatError(FaultOf(action), IoErrorNumber(err, action, name), location);
}

// True when the folder that would hold `name` exists.
bool ParentFolderExists(const std::string& name) {
  const std::string folder = FolderOf(name);
  struct stat info;
  return ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Linux paths cannot hold a NUL byte; such a name names no file.
bool HasNulByte(const std::string& name) { return name.find('\0') != std::string::npos; }

void ResetInput(InputFile& file) {
  file.IsOpen = false;
  file.IsStdin = false;
  file.AtEnd = false;
  file.Fd = -1;
  file.Lookahead = NoLookahead;
  file.Pos = 0;
  file.Len = 0;
  file.FromMemory = false;
  file.Memory = nullptr;
  file.MemoryLeft = 0;
  file.Taken = 0;
}

// Marks the end: byte 26 or the real end of the file. Nothing behind it is
// ever read.
int MarkEnd(InputFile& file) {
  file.AtEnd = true;
  file.Pos = 0;
  file.Len = 0;
  return EndOfInput;
}

// One read of at most InputBufferSize bytes of the file into `into`: how
// many, 0 at its end. A failure throws.
std::size_t ReadFromFile(const InputFile& file, unsigned char* into) {
  for (;;) {
    const ssize_t got = ::read(file.Fd, into, InputBufferSize);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno == EINTR) continue;
    ThrowForErrno(errno, IoAction::Read, std::string(), LocReadInput);
  }
}

// Fills the buffer from the bytes in memory, then from the file. Returns
// false at the end.
bool Refill(InputFile& file) {
  std::size_t got = 0;
  if (file.FromMemory && file.MemoryLeft > 0) {
    got = std::min(file.MemoryLeft, InputBufferSize);
    std::memcpy(file.Buffer, file.Memory, got);
    file.Memory += got;
    file.MemoryLeft -= got;
  } else if (file.Fd >= 0) {
    got = ReadFromFile(file, file.Buffer);
  }
  if (got == 0) return false;
  file.Pos = 0;
  file.Len = got;
  file.Taken += got;
  return true;
}

// The next byte of standard input, or EndOfInput; a failed read stops.
int NextStdinByte() {
  const int c = ReadStdinByte();
  if (c < 0 && std::ferror(stdin)) {
    ThrowForErrno(errno, IoAction::Read, std::string(), LocReadStdin);
  }
  return c;
}

// A name beside `target` that no file has yet: the target's name with a
// suffix of the process, a count and the clock.
std::string SiblingName(const std::string& target) {
  static std::atomic<unsigned> count{0};
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  const unsigned long mixed = static_cast<unsigned long>(now.tv_nsec) ^
                              (static_cast<unsigned long>(::getpid()) << 20) ^
                              (static_cast<unsigned long>(count.fetch_add(1)) * 0x9E3779B9UL);
  static const char digits[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string name = target + ".";
  for (unsigned long v = mixed, k = 0; k < 8; ++k, v /= 36) name.push_back(digits[v % 36]);
  return name;
}

// How many sibling names are tried before a staged output gives up.
constexpr int SiblingTries = 64;

// A new file of a name of its own beside `target` (the umask applies to its
// mode, as to any created file): its descriptor and name, or -1.
int CreateSibling(const std::string& target, std::string& name) {
  for (int k = 0; k < SiblingTries; ++k) {
    name = SiblingName(target);
    int fd;
    do {
      fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd >= 0) return fd;
    if (errno != EEXIST) break;
  }
  name.clear();
  return -1;
}

// An unnamed file in the folder (the umask applies), which PlaceStaged links
// in through /proc/self/fd; -1 where the file system or the system lacks them.
int CreateUnnamed(const std::string& folder) {
  static const bool linkable = ::access("/proc/self/fd", X_OK) == 0;
  if (!linkable) return -1;
  int fd;
  do {
    fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Stages the output `name` (see OutputFile); false, with nothing made or
// changed, when it is not a regular file or none, or cannot be staged: it
// is then written in place, which fails, if it does, as before.
bool CreateStaged(OutputFile& file, const std::string& name) {
  std::string target = name;
  struct stat old {};
  bool exists = false;
  if (::lstat(name.c_str(), &old) == 0) {
    if (S_ISLNK(old.st_mode)) {
      // A link stays: the file it leads to is replaced.
      char real[PATH_MAX];
      if (::realpath(name.c_str(), real) == nullptr || ::stat(real, &old) != 0) return false;
      target = real;
    }
    // Another link to the file, or another owner, would not carry over to a
    // new file: such a file is written in place.
    if (!S_ISREG(old.st_mode) || old.st_nlink != 1 || old.st_uid != ::geteuid()) return false;
    exists = true;
  } else if (errno != ENOENT) {
    return false;
  }
  // An existing file must be open to writing, as writing it in place needs.
  int replaced = -1;
  if (exists) {
    do {
      replaced = ::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    } while (replaced < 0 && errno == EINTR);
    if (replaced < 0) return false;
  }
  std::string temporary;
  int fd = CreateUnnamed(FolderOf(target));
  if (fd < 0) fd = CreateSibling(target, temporary);
  bool kept = fd >= 0;
  if (kept && exists) {
    // The mode and group of the file replaced.
    struct stat made {};
    kept = ::fchmod(fd, old.st_mode & 07777) == 0 && ::fstat(fd, &made) == 0 &&
           (made.st_gid == old.st_gid || ::fchown(fd, static_cast<uid_t>(-1), old.st_gid) == 0);
  }
  std::FILE* stream = kept ? ::fdopen(fd, "wb") : nullptr;
  if (stream == nullptr) {
    if (fd >= 0) ::close(fd);
    if (!temporary.empty()) ::unlink(temporary.c_str());
    if (replaced >= 0) ::close(replaced);
    return false;
  }
  file.Stream = stream;
  file.IsStdout = false;
  file.IsOpen = true;
  file.Staged = true;
  file.Target = target;
  file.Temporary = temporary;
  file.Replaced = replaced;
  return true;
}

// Gives the staged output its place: an unnamed one is linked in at its
// target when none is there, else beside it, and renamed over the target.
// False with errno set when that fails (a temporary name is then removed).
bool PlaceStaged(OutputFile& file) {
  if (file.Temporary.empty()) {
    char self[64];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", ::fileno(file.Stream));
    if (::linkat(AT_FDCWD, self, AT_FDCWD, file.Target.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
    if (errno != EEXIST) return false;
    for (int k = 0; k < SiblingTries && file.Temporary.empty(); ++k) {
      const std::string name = SiblingName(file.Target);
      if (::linkat(AT_FDCWD, self, AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        file.Temporary = name;
      } else if (errno != EEXIST) {
        return false;
      }
    }
    if (file.Temporary.empty()) return false;
  }
  if (::rename(file.Temporary.c_str(), file.Target.c_str()) != 0) {
    const int err = errno;
    ::unlink(file.Temporary.c_str());
    file.Temporary.clear();
    errno = err;
    return false;
  }
  file.Temporary.clear();
  return true;
}

void ForgetOutput(OutputFile& file) {
  file.IsOpen = false;
  file.IsStdout = false;
  file.Stream = nullptr;
  file.Staged = false;
  file.Target.clear();
  file.Temporary.clear();
  file.Replaced = -1;
}

}  // namespace

int IoErrorNumber(int err, IoAction action, const std::string& name) {
  switch (err) {
    case ENOENT:
      // Creating a file fails with ENOENT only when a folder is missing.
      if (action == IoAction::OpenForReading) return ParentFolderExists(name) ? 2 : 3;
      if (action == IoAction::Create) return 3;
      break;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return 3;
    case EMFILE:
    case ENFILE:
      return 4;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
      return 5;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return 101;
    default:
      break;
  }
  return (action == IoAction::OpenForReading || action == IoAction::Read) ? 100 : 101;
}

InputFile::~InputFile() {
  if (IsOpen && !IsStdin && Fd >= 0) ::close(Fd);
}

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

void OpenInputFile(InputFile& file, const std::string& name) {
  if (file.IsOpen) CloseInputFile(file);
  ResetInput(file);
  if (name.empty()) {
    file.IsOpen = true;
    file.IsStdin = true;
    return;
  }
  if (HasNulByte(name)) ThrowFormatError(FormatFault::OpenFailure, 2, LocOpenInput);
  int fd;
  do {
    fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) ThrowForErrno(errno, IoAction::OpenForReading, name, LocOpenInput);
  // A folder opens for reading on Linux; it is refused at once rather than
  // at its first read.
  struct stat info;
  if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
    ::close(fd);
    ThrowForErrno(EISDIR, IoAction::OpenForReading, name, LocInputIsFolder);
  }
  file.Fd = fd;
  file.IsOpen = true;
}

void OpenInputMemory(InputFile& file, const unsigned char* data, std::size_t size) {
  if (file.IsOpen) CloseInputFile(file);
  ResetInput(file);
  file.IsOpen = true;
  file.FromMemory = true;
  file.Memory = data;
  file.MemoryLeft = size;
}

void PrependInputBytes(InputFile& file, const unsigned char* data, std::size_t size) {
  file.FromMemory = true;
  file.Memory = data;
  file.MemoryLeft = size;
}

std::size_t ReadInputBlock(InputFile& file, unsigned char* into) {
  if (!file.IsOpen || file.AtEnd || file.Fd < 0) return 0;
  std::size_t got = ReadFromFile(file, into);
  if (got == 0) {
    MarkEnd(file);
    return 0;
  }
  const void* end = std::memchr(into, EndOfFileByte, got);
  if (end != nullptr) {
    got = static_cast<std::size_t>(static_cast<const unsigned char*>(end) - into);
    file.Taken += got;
    MarkEnd(file);
    return got;
  }
  file.Taken += got;
  return got;
}

void CloseInputFile(InputFile& file) {
  if (!file.IsOpen) return;
  if (file.IsStdin) {
    if (file.Lookahead >= 0) std::ungetc(file.Lookahead, stdin);
    ResetInput(file);
    return;
  }
  const int fd = file.Fd;
  ResetInput(file);
  if (fd < 0) return;  // an input over memory
  // close() is not retried on EINTR: on Linux the descriptor is gone anyway.
  if (::close(fd) != 0 && errno != EINTR) {
    ThrowForErrno(errno, IoAction::Read, std::string(), LocCloseInput);
  }
}

int ReadByteSlow(InputFile& file) {
  const int c = PeekByteSlow(file);
  if (c == EndOfInput) return c;
  if (file.IsStdin) {
    file.Lookahead = NoLookahead;
  } else {
    ++file.Pos;
  }
  return c;
}

int PeekByteSlow(InputFile& file) {
  if (!file.IsOpen || file.AtEnd) return EndOfInput;
  int c;
  if (file.IsStdin) {
    if (file.Lookahead == NoLookahead) {
      file.Lookahead = NextStdinByte();
    }
    c = file.Lookahead;
    if (c == EndOfInput) {
      file.Lookahead = NoLookahead;
      return MarkEnd(file);
    }
  } else {
    if (file.Pos >= file.Len && !Refill(file)) return MarkEnd(file);
    c = file.Buffer[file.Pos];
  }
  if (c == EndOfFileByte) {
    // Byte 26 is consumed with the end it stands for.
    file.Lookahead = NoLookahead;
    return MarkEnd(file);
  }
  return c;
}

OutputFile::~OutputFile() {
  if (!IsOpen) return;
  if (IsStdout) {
    std::fflush(Stream);
  } else if (Staged) {
    std::fflush(Stream);
    PlaceStaged(*this);
    std::fclose(Stream);
    if (Replaced >= 0) ::close(Replaced);
  } else {
    std::fclose(Stream);
  }
}

void CreateOutputFile(OutputFile& file, const std::string& name, const InputFile* source) {
  if (file.IsOpen) CloseOutputFile(file);
  if (name.empty()) {
    file.Stream = stdout;
    file.IsStdout = true;
    file.IsOpen = true;
    return;
  }
  if (HasNulByte(name)) ThrowFormatError(FormatFault::CreateFailure, 2, LocCreateOutput);
  // Standard input may be redirected from the very file named; a terminal
  // or a pipe is not replaced by writing to it.
  const bool fromStdin = source != nullptr && source->IsOpen && source->IsStdin;
  const int sourceFd = source == nullptr || !source->IsOpen ? -1 : fromStdin ? STDIN_FILENO : source->Fd;
  if (sourceFd >= 0) {
    struct stat in;
    struct stat out;
    if (::fstat(sourceFd, &in) == 0 && (!fromStdin || S_ISREG(in.st_mode)) &&
        ::stat(name.c_str(), &out) == 0 && in.st_dev == out.st_dev && in.st_ino == out.st_ino) {
      // Replacing it would destroy the image that is still being read.
      ThrowFormatError(FormatFault::CreateFailure, 5, LocOutputIsSource);
    }
  }
  if (CreateStaged(file, name)) return;
  errno = 0;
  std::FILE* stream = std::fopen(name.c_str(), "wb");
  if (stream == nullptr) {
    ThrowForErrno(errno, IoAction::Create, name, LocCreateOutput);
  }
  file.Stream = stream;
  file.IsStdout = false;
  file.IsOpen = true;
}

void WriteBytes(OutputFile& file, const char* data, std::size_t size) {
  if (size == 0) return;
  if (!file.IsOpen) ThrowForErrno(EBADF, IoAction::Write, std::string(), LocWriteOutput);
  errno = 0;
  if (std::fwrite(data, 1, size, file.Stream) != size) {
    ThrowForErrno(errno, IoAction::Write, std::string(), LocWriteOutput);
  }
}

void CloseOutputFile(OutputFile& file, int* replaced) {
  if (replaced != nullptr) *replaced = -1;
  if (!file.IsOpen) return;
  std::FILE* stream = file.Stream;
  const bool isStdout = file.IsStdout;
  if (!file.Staged) {
    ForgetOutput(file);
    errno = 0;
    const int result = isStdout ? std::fflush(stream) : std::fclose(stream);
    if (result != 0) ThrowForErrno(errno, IoAction::Write, std::string(), LocCloseOutput);
    return;
  }
  // What was written goes in place even when its flush fails, as a file
  // written in place keeps it: the first failure is the one told.
  errno = 0;
  int err = std::fflush(stream) == 0 ? 0 : (errno != 0 ? errno : EIO);
  errno = 0;
  if (!PlaceStaged(file) && err == 0) err = errno != 0 ? errno : EIO;
  errno = 0;
  if (std::fclose(stream) != 0 && err == 0) err = errno != 0 ? errno : EIO;
  const int held = file.Replaced;
  ForgetOutput(file);
  if (replaced != nullptr && err == 0) {
    *replaced = held;
  } else if (held >= 0) {
    ::close(held);
  }
  if (err != 0) ThrowForErrno(err, IoAction::Write, std::string(), LocCloseOutput);
}

void CloseReplacedFile(int replaced) noexcept {
  if (replaced >= 0) ::close(replaced);
}

}  // namespace surfproj
