#include "formats/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "base/console.h"
#include "format_test_util.h"
#include "formats/text_input.h"

namespace surfproj {

namespace {

using formats_test::ExpectFormatError;
using formats_test::ReadWhole;
using formats_test::ScratchPath;
using formats_test::WriteScratch;

std::string ReadAll(InputFile& in) {
  std::string bytes;
  for (int c = ReadByte(in); c != EndOfInput; c = ReadByte(in)) bytes.push_back(static_cast<char>(c));
  return bytes;
}

TEST(InputFile, ReadsEveryByteAcrossBufferRefills) {
  std::string bytes;
  // Three full buffers and 17 bytes more force several refills and a partly filled last one. Since
  // 7 and 256 share no factor, the pattern runs through all 256 byte values; the 26 that turns up
  // first at i = 150 (1050 % 256) is swapped for 'z', because it would end the file early.
  for (std::size_t i = 0; i < 3 * InputBufferSize + 17; ++i) {
    const char c = static_cast<char>(i * 7 % 256);
    bytes.push_back(c == EndOfFileByte ? 'z' : c);
  }
  InputFile in;
  OpenInputFile(in, WriteScratch("refill.bin", bytes));
  EXPECT_EQ(ReadAll(in), bytes);
  EXPECT_EQ(ReadByte(in), EndOfInput);
  CloseInputFile(in);
}

TEST(InputFile, Byte26EndsTheFileForGood) {
  // Also where the 26 is the first byte of a refilled buffer.
  struct Case {
    std::string bytes;
    std::string expected;
  };
  const std::string longHead(InputBufferSize, 'a');
  // The literals are split after \x1a because a hex escape swallows every hex digit that follows,
  // and c and d are hex digits. The "plain" case has no byte 26 and must end in the same state.
  const Case cases[] = {
      {std::string("ab\x1a"
                   "cd",
                   5),
       "ab"},
      {std::string("\x1a"
                   "cd",
                   3),
       ""},
      {longHead + "\x1a"
                  "tail",
       longHead},
      {"plain", "plain"},
  };
  int n = 0;
  for (const Case& c : cases) {
    InputFile in;
    OpenInputFile(in, WriteScratch("eof26_" + std::to_string(n++), c.bytes));
    EXPECT_EQ(ReadAll(in), c.expected);
    EXPECT_EQ(PeekByte(in), EndOfInput);
    EXPECT_EQ(ReadByte(in), EndOfInput);
    EXPECT_TRUE(in.AtEnd);
    CloseInputFile(in);
  }
}

TEST(InputFile, PeekDoesNotConsumeAndReopenStartsAfresh) {
  const std::string path = WriteScratch("peek.txt", "xy");
  InputFile in;
  OpenInputFile(in, path);
  EXPECT_EQ(PeekByte(in), 'x');
  EXPECT_EQ(PeekByte(in), 'x');
  EXPECT_EQ(ReadByte(in), 'x');
  EXPECT_EQ(ReadByte(in), 'y');
  EXPECT_EQ(ReadByte(in), EndOfInput);
  // The same record serves a second file, as InputText does in a run.
  OpenInputFile(in, WriteScratch("peek2.txt", "q"));
  EXPECT_EQ(ReadByte(in), 'q');
  CloseInputFile(in);
  EXPECT_FALSE(in.IsOpen);
  EXPECT_EQ(ReadByte(in), EndOfInput);
}

TEST(InputFile, OpenFailuresStopWithTheirErrorNumbers) {
  const std::string plain = WriteScratch("plain.txt", "x");
  ::mkdir(ScratchPath("folder").c_str(), 0755);
  struct Case {
    std::string name;
    int exitCode;
    const char* line;
  };
  // A missing file in an existing folder gives 2; a missing folder, or a plain file used as one,
  // gives 3. A folder itself stops at its own location, 00020102, since POSIX lets a folder be
  // opened for reading. The 5000-character name is beyond the Linux path limit of 4096, and the
  // length 14 keeps the zero byte and "tail" in the last name.
  const Case cases[] = {
      {ScratchPath("missing.dxf"), 2, "Runtime error   2 at 00020101"},
      {"missing-relative-surfproj.dxf", 2, "Runtime error   2 at 00020101"},
      {ScratchPath("no-folder/a.dxf"), 3, "Runtime error   3 at 00020101"},
      {plain + "/a.dxf", 3, "Runtime error   3 at 00020101"},
      {ScratchPath("folder"), 5, "Runtime error   5 at 00020102"},
      {std::string(5000, 'n'), 3, "Runtime error   3 at 00020101"},
      {std::string("plain.txt\0tail", 14), 2, "Runtime error   2 at 00020101"},
  };
  for (const Case& c : cases) {
    // Cut to 80 characters so that the 5000-character name doesn't flood a failure message.
    SCOPED_TRACE(c.name.substr(0, 80));
    InputFile in;
    ExpectFormatError([&] { OpenInputFile(in, c.name); }, FormatFault::OpenFailure, c.exitCode, c.line);
    EXPECT_FALSE(in.IsOpen);
  }
}

TEST(InputFile, UnreadableFileIsAccessRefused) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
  const std::string path = WriteScratch("secret.txt", "x");
  ::chmod(path.c_str(), 0);
  InputFile in;
  ExpectFormatError([&] { OpenInputFile(in, path); }, FormatFault::OpenFailure, 5,
                    "Runtime error   5 at 00020101");
}

TEST(IoErrorNumber, MapsErrnoOnePlace) {
  struct Case {
    int err;
    IoAction action;
    int expected;
  };
  // The action matters as well as the errno: EIO is 100 on the reading side and 101 on the writing
  // side. Values without a number of their own, such as EBADF or 0, fall back to the same pair.
  const Case cases[] = {
      {ENOENT, IoAction::Create, 3},       {ENOTDIR, IoAction::OpenForReading, 3},
      {ENOTDIR, IoAction::Create, 3},      {ELOOP, IoAction::OpenForReading, 3},
      {ENAMETOOLONG, IoAction::Create, 3}, {EMFILE, IoAction::OpenForReading, 4},
      {ENFILE, IoAction::Create, 4},       {EACCES, IoAction::OpenForReading, 5},
      {EACCES, IoAction::Create, 5},       {EPERM, IoAction::Create, 5},
      {EROFS, IoAction::Create, 5},        {EISDIR, IoAction::Read, 5},
      {EISDIR, IoAction::Create, 5},       {ETXTBSY, IoAction::Create, 5},
      {ENOSPC, IoAction::Write, 101},      {ENOSPC, IoAction::Create, 101},
      {EDQUOT, IoAction::Write, 101},      {EFBIG, IoAction::Write, 101},
      {EIO, IoAction::Read, 100},          {EIO, IoAction::OpenForReading, 100},
      {EIO, IoAction::Write, 101},         {EIO, IoAction::Create, 101},
      {EBADF, IoAction::Write, 101},       {0, IoAction::Read, 100},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IoErrorNumber(c.err, c.action, "x"), c.expected) << "errno " << c.err;
  }
  // ENOENT when reading: 2 if the folder is there, 3 if it is not.
  EXPECT_EQ(IoErrorNumber(ENOENT, IoAction::OpenForReading, ScratchPath("nothing")), 2);
  // A bare name has no folder part and "/nothing" has an empty one before the slash. They must
  // count as the current folder and the root, which both exist, hence 2 and not 3.
  EXPECT_EQ(IoErrorNumber(ENOENT, IoAction::OpenForReading, "nothing"), 2);
  EXPECT_EQ(IoErrorNumber(ENOENT, IoAction::OpenForReading, "/nothing"), 2);
  EXPECT_EQ(IoErrorNumber(ENOENT, IoAction::OpenForReading, ScratchPath("none/nothing")), 3);
}

TEST(OutputFile, CreatesAndReplacesWithExactBytes) {
  // The old content is longer than the new, so leftover bytes would show if creating the file
  // didn't truncate it.
  const std::string path = WriteScratch("out.ppm", std::string(1000, 'o'));
  OutputFile out;
  CreateOutputFile(out, path);
  WriteText(out, "P3\r\n");
  // The explicit length carries the zero byte through; with the four bytes of "P3\r\n" the file
  // holds exactly 8, and no line ending is translated.
  WriteBytes(out, "ab\0c", 4);
  CloseOutputFile(out);
  EXPECT_FALSE(out.IsOpen);
  EXPECT_EQ(ReadWhole(path), std::string("P3\r\nab\0c", 8));
}

// The names in a folder, sorted.
std::vector<std::string> NamesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A file named as the output keeps its bytes while the new one is written,
// and the new one takes the name, with the old file's mode, only at the
// close; nothing else is left in the folder. A link stays a link, the file
// it leads to replaced; a file of two names is written in place, so that
// both keep naming it.
TEST(OutputFile, ReplacesTheOldFileOnlyAtTheClose) {
  const std::string folder = ScratchPath("staged");
  std::filesystem::create_directory(folder);
  const std::string path = folder + "/out.ppm";
  const std::string old(100000, 'o');
  struct Case {
    const char* name;
    std::string written;   // the name the output is given
    std::string replaced;  // the file whose bytes it replaces
    std::string other;     // a second link or a link to it, or empty
  };
  const Case cases[] = {
      {"a new file", folder + "/new.ppm", folder + "/new.ppm", ""},
      {"a file", path, path, ""},
      {"a link to a file", folder + "/link.ppm", path, folder + "/link.ppm"},
      {"a file of two names", path, path, folder + "/second.ppm"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(folder);
    std::filesystem::create_directory(folder);
    const bool fresh = c.written == c.replaced && c.other.empty() && c.written != path;
    if (!fresh) {
      WriteScratch("staged/out.ppm", old);
      ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    }
    const bool linked = !c.other.empty() && c.other != c.written;
    if (linked) ASSERT_EQ(::link(path.c_str(), c.other.c_str()), 0);
    if (!c.other.empty() && !linked) ASSERT_EQ(::symlink("out.ppm", c.other.c_str()), 0);
    const std::vector<std::string> before = NamesIn(folder);

    OutputFile out;
    CreateOutputFile(out, c.written);
    WriteText(out, "P3\r\n");
    WriteBytes(out, std::string(70000, 'n').data(), 70000);
    std::fflush(out.Stream);
    if (!linked) {
      EXPECT_EQ(ReadWhole(c.replaced), fresh ? "" : old);
      EXPECT_EQ(NamesIn(folder), before);
    }
    CloseOutputFile(out);
    const std::string expected = "P3\r\n" + std::string(70000, 'n');
    EXPECT_EQ(ReadWhole(c.replaced), expected);
    if (!c.other.empty()) EXPECT_EQ(ReadWhole(c.other), expected);
    std::vector<std::string> after = before;
    if (fresh) after = {"new.ppm"};
    EXPECT_EQ(NamesIn(folder), after);
    struct stat info {};
    ASSERT_EQ(::stat(c.replaced.c_str(), &info), 0);
    if (!fresh) EXPECT_EQ(info.st_mode & 0777, 0640u);
    if (!c.other.empty() && !linked) {
      ASSERT_EQ(::lstat(c.other.c_str(), &info), 0);
      EXPECT_TRUE(S_ISLNK(info.st_mode));
    }
  }
}

// A stop while the output is open (the object goes, unclosed) leaves at its
// name what was written, as a file written in place does; and the file that
// it replaced can be handed back to be closed later.
TEST(OutputFile, AStopPutsWhatWasWrittenInPlace) {
  const std::string path = WriteScratch("stopped.ppm", std::string(5000, 'o'));
  {
    OutputFile out;
    CreateOutputFile(out, path);
    WriteText(out, "P3\n2 2\n255\n");
    EXPECT_EQ(ReadWhole(path), std::string(5000, 'o'));
  }
  EXPECT_EQ(ReadWhole(path), "P3\n2 2\n255\n");

  OutputFile out;
  CreateOutputFile(out, path);
  WriteText(out, "new");
  int replaced = -1;
  CloseOutputFile(out, &replaced);
  EXPECT_EQ(ReadWhole(path), "new");
  // The old file, held open: no longer named, its bytes still there.
  ASSERT_GE(replaced, 0);
  struct stat held {};
  ASSERT_EQ(::fstat(replaced, &held), 0);
  EXPECT_EQ(held.st_nlink, 0u);
  EXPECT_EQ(held.st_size, 11);
  EXPECT_EQ(::close(replaced), 0);
}

TEST(OutputFile, CreateFailuresStop) {
  ::mkdir(ScratchPath("outfolder").c_str(), 0755);
  const std::string plain = WriteScratch("plain-out.txt", "x");
  struct Case {
    std::string name;
    int exitCode;
    const char* line;
  };
  // Unlike opening for reading, opening a folder for writing fails at once with EISDIR, so all
  // three cases share location 00020201.
  const Case cases[] = {
      {ScratchPath("no-folder/out.ppm"), 3, "Runtime error   3 at 00020201"},
      {plain + "/out.ppm", 3, "Runtime error   3 at 00020201"},
      {ScratchPath("outfolder"), 5, "Runtime error   5 at 00020201"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OutputFile out;
    ExpectFormatError([&] { CreateOutputFile(out, c.name); }, FormatFault::CreateFailure, c.exitCode, c.line);
    EXPECT_FALSE(out.IsOpen);
  }
}

TEST(OutputFile, NeverReplacesTheFileBeingRead) {
  const std::string source = WriteScratch("source.ppm", "P3\n1 1\n255\n1 2 3\n");
  const std::string link = ScratchPath("source-link.ppm");
  ::unlink(link.c_str());
  // symlink fails with EEXIST when the name is taken, so a link left by an earlier run is removed
  // first.
  ASSERT_EQ(::symlink(source.c_str(), link.c_str()), 0);
  InputFile in;
  OpenInputFile(in, source);
  // The link has a different name but leads to the same file, so comparing names would not be
  // enough to refuse it.
  for (const std::string& name : {source, link}) {
    OutputFile out;
    ExpectFormatError([&] { CreateOutputFile(out, name, &in); }, FormatFault::CreateFailure, 5,
                      "Runtime error   5 at 00020202");
  }
  // The intact content shows that the refusal comes before anything is truncated.
  EXPECT_EQ(ReadWhole(source), "P3\n1 1\n255\n1 2 3\n");
  // Another name is fine.
  OutputFile out;
  CreateOutputFile(out, ScratchPath("other.ppm"), &in);
  CloseOutputFile(out);
  CloseInputFile(in);
}

TEST(OutputFile, FullDiskStopsWith101) {
  // A small write shows the failure when it is flushed at the close, a large
  // one at once.
  {
    OutputFile out;
    // On Linux /dev/full opens normally, but writes to it fail with ENOSPC. The location tells
    // where the failure surfaced: 00020204 at the close, 00020203 during a write.
    CreateOutputFile(out, "/dev/full");
    WriteText(out, "P3\n");
    ExpectFormatError([&] { CloseOutputFile(out); }, FormatFault::WriteFailure, 101,
                      "Runtime error 101 at 00020204");
  }
  {
    OutputFile out;
    CreateOutputFile(out, "/dev/full");
    const std::string big(1 << 20, '7');
    ExpectFormatError([&] { WriteText(out, big); }, FormatFault::WriteFailure, 101,
                      "Runtime error 101 at 00020203");
  }
}

// Standard input is shared with the console: run in a child process whose
// standard input is a file.
void ReadStandardInputAsFile(const std::string& bytes) {
  const std::string path = WriteScratch("stdin.txt", bytes);
  // Exit code 3 marks a failed setup, apart from the 0 the parent expects. _Exit skips the
  // flushing of stdio buffers, which is harmless for the report because stderr is unbuffered.
  if (std::freopen(path.c_str(), "rb", stdin) == nullptr) std::_Exit(3);
  InputFile in;
  OpenInputFile(in, "");
  const std::string name = ReadStringItem(in);
  Real x, y, z;
  ReadRealItems(in, x, y, z);
  // Closing has to come before the console read and must leave stdin itself usable.
  CloseInputFile(in);
  // The console reads on where the file stopped: the byte looked at after
  // the CR of the centre line is handed back.
  std::string line;
  ReadConsoleLine(&line);
  std::fprintf(stderr, "[%s|%g %g %g|%s]", name.c_str(), static_cast<double>(x), static_cast<double>(y),
               static_cast<double>(z), line.c_str());
  std::_Exit(0);
}

TEST(InputFileDeathTest, EmptyNameReadsStandardInputSharedWithTheConsole) {
  // The three lines end in LF, CR and CRLF. The 'r' of "rest" is the byte looked at after the lone
  // CR, so losing it would print "est of input".
  EXPECT_EXIT(ReadStandardInputAsFile("the name\n1 2 3\rrest of input\r\n"), testing::ExitedWithCode(0),
              "\\[the name\\|1 2 3\\|rest of input\\]");
}

// Standard input that is a folder: the first read fails with EISDIR.
void ReadFolderAsStandardInput() {
  if (std::freopen("/", "rb", stdin) == nullptr) std::_Exit(3);
  InputFile in;
  // With an empty name the open succeeds even on a folder, so the error appears at the first
  // ReadByte, at 00020104. The exit code separates the outcomes: 0 for a read failure, 2 for
  // another fault, 1 for no error, 3 for a failed reopen.
  OpenInputFile(in, "");
  try {
    ReadByte(in);
  } catch (const FormatError& error) {
    std::fprintf(stderr, "[%d|%s]", error.ErrorNumber, StopLine(error.ErrorNumber, error.Location).c_str());
    std::_Exit(error.Fault == FormatFault::ReadFailure ? 0 : 2);
  }
  std::_Exit(1);
}

TEST(InputFileDeathTest, FolderAsStandardInputIsAccessRefused) {
  EXPECT_EXIT(ReadFolderAsStandardInput(), testing::ExitedWithCode(0),
              "\\[5\\|Runtime error   5 at 00020104\\]");
}

// Console lines and image bytes sent to standard output keep their order.
void WriteImageToStandardOutput() {
  const std::string path = ScratchPath("stdout.txt");
  if (std::freopen(path.c_str(), "wb", stdout) == nullptr) std::_Exit(3);
  WriteConsoleLine("Scrivo file immagine ");
  OutputFile out;
  CreateOutputFile(out, "");
  WriteText(out, "P3\n1 1\n255\n");
  // Written while the image output is still open, so bytes held back in a separate buffer would
  // come out in the wrong place.
  WriteConsoleText("<between>");
  WriteText(out, "1 2 3 ");
  CloseOutputFile(out);
  WriteConsoleLine("FINE ELABORAZIONE");
  // The file is read back by its path below, so whatever is still buffered in stdout must reach it
  // first.
  std::fflush(stdout);
  std::fprintf(stderr, "[%s]", ReadWhole(path).c_str());
  std::_Exit(0);
}

TEST(OutputFileDeathTest, EmptyNameWritesStandardOutputInOrderWithTheConsole) {
  // Console lines end in CRLF, while the image text keeps its bare LF.
  EXPECT_EXIT(WriteImageToStandardOutput(), testing::ExitedWithCode(0),
              "\\[Scrivo file immagine \r\nP3\n1 1\n255\n<between>1 2 3 FINE ELABORAZIONE\r\n\\]");
}

}  // namespace

}  // namespace surfproj
