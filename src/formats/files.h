// Sequential files: an input file read one byte at a time (buffered
// underneath) and an output file written in blocks. An empty name stands for
// the console: standard input for reading, standard output for writing.
//
// Every open, read, write and close is checked; a failure throws a
// FormatError (formats/format_error.h) with its error number, which the run
// turns into its stop line:
//   2   the file to be read does not exist
//   3   a folder of the path does not exist, or a path component is not a
//       folder (also a path that cannot be followed: too long, symlink loop)
//   4   too many open files
//   5   access refused, read-only file system, a folder opened as a file,
//       or an output that would replace the input it is made from
//   100 any other failure to open or read a file that is read
//   101 any other failure to create or write the output, disk full included
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace surfproj {

// What ReadByte and PeekByte give at the end of the input.
constexpr int EndOfInput = -1;

// Byte 26 counts as the end of every input file: nothing behind it is read.
constexpr int EndOfFileByte = 26;

constexpr std::size_t InputBufferSize = 65536;

struct InputFile {
  bool IsOpen = false;
  bool IsStdin = false;
  bool AtEnd = false;   // end of file or byte 26 seen: reads give EndOfInput
  int Fd = -1;          // the open file, -1 for standard input or when closed
  int Lookahead = -2;   // standard input: one byte taken by PeekByte, -2 none
  std::size_t Pos = 0;  // next unread byte of Buffer
  std::size_t Len = 0;  // bytes held in Buffer
  // An input over bytes in memory (OpenInputMemory): the bytes not yet taken
  // into Buffer. Once they are all taken, a file descriptor, if any, goes on.
  bool FromMemory = false;
  const unsigned char* Memory = nullptr;
  std::size_t MemoryLeft = 0;
  std::size_t Taken = 0;  // bytes taken into Buffer since the input was opened
  unsigned char Buffer[InputBufferSize];

  InputFile() = default;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  // A file still open when a stop unwinds is closed without a check.
  ~InputFile();
};

// An output that is a regular file (or none yet) is staged: written into a
// new file in its folder, which takes the name at the close, so that the
// file at the name stays whole until then and is never truncated while the
// run goes on. The staged file has no name while it is written where the
// file system allows (else a unique one, the name and a suffix), and the
// mode of the file it replaces. An output that cannot be staged (a pipe or
// a device, a folder that may not be written, a file of another owner or
// with other links) is written in place, as before.
struct OutputFile {
  bool IsOpen = false;
  bool IsStdout = false;
  std::FILE* Stream = nullptr;  // stdout for standard output
  bool Staged = false;
  std::string Target;     // a staged output's place: the file it replaces or becomes
  std::string Temporary;  // its own name while it has one; empty for an unnamed file
  int Replaced = -1;      // the file it replaces, held open until it is in place

  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  // A file still open when a stop unwinds is flushed and closed without a
  // check (a staged one put in place), so that the name holds what was
  // written before the stop.
  ~OutputFile();
};

// The kinds of file operation whose failures are told apart.
enum class IoAction { OpenForReading, Create, Read, Write };

// The error number of a failed operation on the file `name`, from the
// platform's errno value. The one place where errno becomes an error number.
int IoErrorNumber(int err, IoAction action, const std::string& name);

// The folder of a file name: "." for a bare name, "/" for one at the root.
std::string FolderOf(const std::string& path);

// Opens `name` for reading; an empty name is standard input. A file already
// open in `file` is closed first.
void OpenInputFile(InputFile& file, const std::string& name);

// Opens an input over the `size` bytes at `data`, which must stay in place
// while it is read: it reads as a file of those bytes would (byte 26
// included). A file already open in `file` is closed first.
void OpenInputMemory(InputFile& file, const unsigned char* data, std::size_t size);

// For `file`, open on a file: the `size` bytes at `data` come first, then the
// file goes on where it stands. Nothing may be held in its buffer.
void PrependInputBytes(InputFile& file, const unsigned char* data, std::size_t size);

// The bytes of an input that ReadByte has given so far (standard input
// excepted), and the ones PeekByte has seen: its position.
inline std::size_t InputOffset(const InputFile& file) { return file.Taken - file.Len + file.Pos; }

// Reads the next bytes of a file opened by OpenInputFile (not standard
// input, nothing held in its buffer) into `into`, as one refill of ReadByte's
// buffer does: one read of at most InputBufferSize bytes. Gives how many; 0
// at the end. Byte 26 ends the file there: it and the bytes after it are not
// given, and the file reads as ended. A failure throws as ReadByte's does.
std::size_t ReadInputBlock(InputFile& file, unsigned char* into);

// Closes the file. For standard input nothing is closed: a byte that PeekByte
// took is handed back, so that the console reads on where the file stopped.
void CloseInputFile(InputFile& file);

// Refills the buffer; used by ReadByte and PeekByte.
int ReadByteSlow(InputFile& file);
int PeekByteSlow(InputFile& file);

// The next byte (0..255), or EndOfInput from the end of the file on. Byte 26
// is taken as the end.
inline int ReadByte(InputFile& file) {
  if (file.Pos < file.Len) {
    const int c = file.Buffer[file.Pos];
    if (c != EndOfFileByte) {
      ++file.Pos;
      return c;
    }
  }
  return ReadByteSlow(file);
}

// The byte that ReadByte would give next, without consuming it.
inline int PeekByte(InputFile& file) {
  if (file.Pos < file.Len) {
    const int c = file.Buffer[file.Pos];
    if (c != EndOfFileByte) return c;
  }
  return PeekByteSlow(file);
}

// Creates (or replaces) `name` for writing, staged where it can be (see
// OutputFile): the file at the name is replaced only at the close. An empty
// name is standard output, written through the same stream as the console
// so that both keep their order. When `source` is an open file (standard
// input included) and `name` is that very file, error 5 is thrown before
// anything is replaced. Every failure is the one that creating the file in
// place gives.
void CreateOutputFile(OutputFile& file, const std::string& name, const InputFile* source = nullptr);

// Writes the bytes; a failure throws (101 for a full disk).
void WriteBytes(OutputFile& file, const char* data, std::size_t size);
inline void WriteText(OutputFile& file, std::string_view text) { WriteBytes(file, text.data(), text.size()); }

// Writes what is buffered and closes the file, a staged one put in place
// first (its name then holds it); for standard output it is only flushed.
// Failures that show only now (a full disk) throw too. With `replaced`, the
// file that a staged output replaced is handed back open (else -1): closing
// it drops its pages, which the caller may leave to another thread; without
// it, that file is closed here.
void CloseOutputFile(OutputFile& file, int* replaced = nullptr);

// Closes a file that CloseOutputFile handed back (nothing for -1), without
// a check: it is no longer named, and nothing is written to it.
void CloseReplacedFile(int replaced) noexcept;

}  // namespace surfproj
