// Writing pictures: the formats by name, and a failed write that leaves the
// file that was there untouched and no temporary file behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "designer_module/signals.h"
#include "media/design_error.h"
#include "media/image.h"
#include "media/picture_file.h"
#include "support/scratch_folder.h"

namespace surfproj {

namespace {

namespace fs = std::filesystem;

// The test's scratch folder, as a path.
struct Folder {
  const ScratchFolder Scratch;
  const fs::path Path{Scratch.Path()};
};

// The folder of a death test, shared with its child: the child (of the
// "threadsafe" style) runs the test again from its start in a process of
// its own, where it is told the test's folder through the environment
// instead of making one; only the test removes it.
struct DeathTestFolder {
  static constexpr const char* Variable = "SURFPROJ_DEATH_TEST_FOLDER";
  fs::path Path;
  bool Owner = false;
  DeathTestFolder() {
    if (const char* given = std::getenv(Variable)) {
      Path = given;
      return;
    }
    std::string pattern = (fs::temp_directory_path() / "surfproj-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    Path = pattern;
    Owner = true;
    ::setenv(Variable, pattern.c_str(), 1);
  }
  ~DeathTestFolder() {
    if (!Owner) return;
    ::unsetenv(Variable);
    std::error_code ignored;
    fs::remove_all(Path, ignored);
  }
  DeathTestFolder(const DeathTestFolder&) = delete;
  DeathTestFolder& operator=(const DeathTestFolder&) = delete;
};

std::string Read(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

const Picture Colour{2, 1, 3, {255, 0, 0, 0, 0, 255}};

TEST(PictureFile, FormatsByName) {
  const Folder folder;
  WritePicture((folder.Path / "a.PPM").string(), Colour);
  EXPECT_EQ(Read(folder.Path / "a.PPM"), std::string("P6\n2 1\n255\n\xff\0\0\0\0\xff", 17));
  // Grey from colour: the luminance in linear light.
  WritePicture((folder.Path / "a.pgm").string(), Colour);
  EXPECT_EQ(Read(folder.Path / "a.pgm"), std::string("P5\n2 1\n255\n\x7f\x4c", 13));
  WritePicture((folder.Path / "g.ppm").string(), Picture{1, 1, 1, {7}});
  EXPECT_EQ(Read(folder.Path / "g.ppm"), std::string("P6\n1 1\n255\n\x07\x07\x07", 14));
  WritePicture((folder.Path / "a.png").string(), Colour);
  const LinearImage back = ReadImage((folder.Path / "a.png").string(), Rgb8{0, 0, 0});
  ASSERT_EQ(back.Channels, 3);
  EXPECT_EQ(back.Samples, (std::vector<uint16_t>{65535, 0, 0, 0, 0, 65535}));
  EXPECT_THROW(PictureFormatOf("x.jpg"), DesignError);
  EXPECT_THROW(PictureFormatOf("png"), DesignError);
}

TEST(PictureFile, OutputPathChecks) {
  const Folder folder;
  EXPECT_NO_THROW(CheckOutputPath((folder.Path / "new.png").string()));
  const std::string missing = (folder.Path / "missing" / "x.png").string();
  try {
    CheckOutputPath(missing);
    FAIL();
  } catch (const DesignError& error) {
    EXPECT_EQ(std::string(error.what()), missing + ": the output's folder " +
                                             (folder.Path / "missing").string() +
                                             " cannot be used: No such file or directory");
  }
  fs::create_directory(folder.Path / "d.png");
  EXPECT_THROW(CheckOutputPath((folder.Path / "d.png").string()), DesignError);
}

TEST(PictureFile, FailedWriteKeepsTheOldFile) {
  if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
  const Folder folder;
  const fs::path output = folder.Path / "keep.ppm";
  std::ofstream(output) << "old bytes";
  ::chmod(folder.Path.c_str(), 0500);
  EXPECT_THROW(WritePicture(output.string(), Colour), DesignError);
  ::chmod(folder.Path.c_str(), 0700);
  EXPECT_EQ(Read(output), "old bytes");
  EXPECT_EQ(std::distance(fs::directory_iterator(folder.Path), fs::directory_iterator()), 1);
}

TEST(PictureFile, FullDiskKeepsTheOldFile) {
  // A file-size limit makes the write fail part-way, as a full disk does.
  const Folder folder;
  const fs::path output = folder.Path / "big.ppm";
  std::ofstream(output) << "old";
  const Picture big{100, 100, 3, PictureBytes(30000, 9)};
  struct rlimit saved;
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  small.rlim_cur = 1000;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  std::string message;
  try {
    WritePicture(output.string(), big);
  } catch (const DesignError& error) {
    message = error.what();
  }
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_EQ(message, output.string() + ": cannot write the output: File too large");
  EXPECT_EQ(Read(output), "old");
  EXPECT_EQ(std::distance(fs::directory_iterator(folder.Path), fs::directory_iterator()), 1);
}

// Two outputs in one place are told apart from two places, whether or not
// a file is there yet.
TEST(PictureFile, SameOutputByFolderAndName) {
  const Folder folder;
  fs::create_directory(folder.Path / "sub");
  fs::create_directory_symlink(folder.Path / "sub", folder.Path / "link");
  const std::string base = folder.Path.string();
  const struct {
    std::string a;
    std::string b;
    bool same;
  } cases[] = {
      {base + "/x.png", base + "/./x.png", true},
      {base + "/sub/x.png", base + "/link/x.png", true},
      {base + "/sub/x.png", base + "/sub/../sub/x.png", true},
      {base + "/x.png", base + "/sub/x.png", false},
      {base + "/x.png", base + "/y.png", false},
  };
  for (const auto& c : cases) EXPECT_EQ(SameOutput(c.a, c.b), c.same) << c.a << " " << c.b;
}

// The output's folder is tried before any work: one where no file can be
// made, or a name too long for its temporary, is refused, and the trial
// leaves nothing behind.
TEST(PictureFile, OutputThatCannotBeCreatedIsRefusedAtOnce) {
  const Folder folder;
  const std::string tooLong = (folder.Path / (std::string(250, 'n') + ".png")).string();
  try {
    CheckOutputPath(tooLong);
    FAIL();
  } catch (const DesignError& error) {
    EXPECT_EQ(std::string(error.what()),
              ShownName(tooLong) + ": the output cannot be created there: File name too long");
  }
  EXPECT_LE(ShownName(tooLong).size(), LongestShownText);
  // Where no file can be made (even by root: /sys), the cause is told.
  const int probe = ::open("/sys/surfproj-probe", O_CREAT | O_EXCL | O_WRONLY, 0600);
  if (probe < 0) {
    EXPECT_THROW(CheckOutputPath("/sys/view.png"), DesignError);
  } else {
    ::close(probe);
    ::unlink("/sys/surfproj-probe");
  }
  EXPECT_NO_THROW(CheckOutputPath((folder.Path / "fine.png").string()));
  EXPECT_EQ(std::distance(fs::directory_iterator(folder.Path), fs::directory_iterator()), 0);
}

// Outputs committed together: when the second cannot be put in place, the
// first is put back as it was (its old file, or none), and no temporary is
// left.
TEST(PictureFile, OutputsCommittedTogetherOrNotAtAll) {
  for (const bool oldFirst : {true, false}) {
    const Folder folder;
    const fs::path first = folder.Path / "view.ppm";
    const fs::path second = folder.Path / "map.ppm";
    if (oldFirst) std::ofstream(first) << "old view";
    StagedFile a = StagePicture(first.string(), Colour);
    StagedFile b = StagePicture(second.string(), Colour);
    // The second's place becomes a folder that is not empty: its rename fails.
    fs::create_directories(second / "inside");
    EXPECT_THROW(CommitTogether({&a, &b}), DesignError);
    if (oldFirst) {
      EXPECT_EQ(Read(first), "old view");
    } else {
      EXPECT_FALSE(fs::exists(first));
    }
    a = StagedFile();
    b = StagedFile();
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.Path), fs::directory_iterator()), oldFirst ? 2 : 1);
  }
  const Folder folder;
  const fs::path first = folder.Path / "view.ppm";
  std::ofstream(first) << "old view";
  StagedFile a = StagePicture(first.string(), Colour);
  StagedFile b = StagePicture((folder.Path / "map.png").string(), Colour);
  CommitTogether({&a, &b});
  EXPECT_EQ(Read(first).substr(0, 2), "P6");
  EXPECT_EQ(std::distance(fs::directory_iterator(folder.Path), fs::directory_iterator()), 2);
}

// Something other than a file at an output's place among several (a
// folder where a mask goes): refused, nothing replaced, and the folder
// stays under its own name.
TEST(PictureFile, AFolderAmongOutputsCommittedTogetherIsNeverRenamedAway) {
  const Folder folder;
  const fs::path view = folder.Path / "view.ppm";
  const fs::path mask = folder.Path / "left-blend.ppm";
  const fs::path cover = folder.Path / "cover.ppm";
  std::ofstream(view) << "old view";
  fs::create_directory(mask);
  EXPECT_THROW(StagePicture(mask.string(), Colour), DesignError);
  fs::remove(mask);
  StagedFile a = StagePicture(view.string(), Colour);
  StagedFile b = StagePicture(mask.string(), Colour);
  StagedFile c = StagePicture(cover.string(), Colour);
  // The folder made after the check: found when its file is put in place.
  fs::create_directory(mask);
  EXPECT_THROW(CommitTogether({&a, &b, &c}), DesignError);
  a = StagedFile();
  b = StagedFile();
  c = StagedFile();
  EXPECT_EQ(Read(view), "old view");
  EXPECT_TRUE(fs::is_directory(mask));
  EXPECT_FALSE(fs::exists(cover));
  EXPECT_EQ(std::distance(fs::directory_iterator(folder.Path), fs::directory_iterator()), 2);
}

// A signal that comes while many outputs are put in place together (sent
// once the first is in place, from another thread): the commit is
// finished before the command ends of it, so that the outputs are all
// new, never some new and some old, and no temporary is left.
TEST(PictureFileDeathTest, ASignalDuringACommitOfManyOutputsLetsItFinish) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  constexpr int Outputs = 400;
  const DeathTestFolder folder;
  const auto name = [&folder](int k) {
    return (folder.Path / ("out-" + std::to_string(k) + ".ppm")).string();
  };
  for (int k = 0; k < Outputs; ++k) std::ofstream(name(k)) << "old";
  EXPECT_EXIT(
      {
        const SignalCleanup cleanup;
        std::vector<StagedFile> staged;
        for (int k = 0; k < Outputs; ++k) staged.push_back(StagePicture(name(k), Colour));
        std::vector<StagedFile*> all;
        for (StagedFile& file : staged) all.push_back(&file);
        std::thread sender([&name] {
          while (Read(name(0)) == "old") {
          }
          ::kill(::getpid(), SIGTERM);
        });
        CommitTogether(all);
        sender.join();
        for (;;) ::pause();
      },
      testing::KilledBySignal(SIGTERM), "");
  int fresh = 0;
  for (int k = 0; k < Outputs; ++k) fresh += Read(name(k)) != "old";
  EXPECT_EQ(fresh, Outputs);
  EXPECT_EQ(std::distance(fs::directory_iterator(folder.Path), fs::directory_iterator()), Outputs);
}

// A command that ends on a signal while its outputs are staged leaves no
// temporary behind, and ends of that signal.
TEST(PictureFileDeathTest, ASignalRemovesTheStagedTemporaries) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const int signal : {SIGTERM, SIGINT}) {
    const DeathTestFolder folder;
    const std::string output = (folder.Path / "out.ppm").string();
    EXPECT_EXIT(
        {
          const SignalCleanup cleanup;
          StagedFile staged = StagePicture(output, Colour);
          StagedFile second = StagePicture(output + ".second.ppm", Colour);
          ::raise(signal);
        },
        testing::KilledBySignal(signal), "");
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.Path), fs::directory_iterator()), 0) << signal;
  }
}

}  // namespace

}  // namespace surfproj
