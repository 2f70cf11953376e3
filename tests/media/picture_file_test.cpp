// Writing pictures: the formats by name, and a failed write that leaves the
// file that was there untouched and no temporary file behind.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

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
  const Picture big{100, 100, 3, std::vector<uint8_t>(30000, 9)};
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

}  // namespace

}  // namespace surfproj
