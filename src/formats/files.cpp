#include "formats/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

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

void CloseOutputFile(OutputFile& file) {
  if (!file.IsOpen) return;
  std::FILE* stream = file.Stream;
  const bool isStdout = file.IsStdout;
  file.IsOpen = false;
  file.IsStdout = false;
  file.Stream = nullptr;
  errno = 0;
  const int result = isStdout ? std::fflush(stream) : std::fclose(stream);
  if (result != 0) ThrowForErrno(errno, IoAction::Write, std::string(), LocCloseOutput);
}

}  // namespace surfproj
