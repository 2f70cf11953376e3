// Whole runs of surfproj against surfproj_literal, the same program with the
// literal face scan and per-pixel painter: the same output image and the
// same console, byte for byte.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "scene_support/scene_command.h"
#include "support/scratch_folder.h"

namespace surfproj {

namespace {

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs exe in dir on params.txt, Enter at every pause; returns the exit code.
int RunIn(const std::string& exe, const std::string& dir) {
  const std::string command =
      "cd '" + dir + "' && printf 'params.txt\\n\\n\\n\\n\\n\\n\\n\\n' | '" + exe + "' > console.txt 2>&1";
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Copies the scene in `from` into two folders and runs each program there.
void ExpectSameRuns(const std::string& from, const std::string& work, const std::string& what) {
  const std::string fast = work + "/fast";
  const std::string literal = work + "/literal";
  for (const std::string& dir : {fast, literal}) {
    const std::string copy = "rm -rf '" + dir + "' && mkdir -p '" + dir + "' && cp '" + from + "'/*.dxf '" +
                             from + "'/source.ppm '" + from + "'/params.txt '" + dir + "'/";
    ASSERT_EQ(std::system(copy.c_str()), 0) << what;
  }
  EXPECT_EQ(RunIn(SURFPROJ_EXE, fast), 0) << what;
  EXPECT_EQ(RunIn(SURFPROJ_LITERAL_EXE, literal), 0) << what;
  const std::string image = ReadBytes(fast + "/output.ppm");
  EXPECT_GT(image.size(), 1000u) << what;
  EXPECT_TRUE(image == ReadBytes(literal + "/output.ppm")) << what << ": output images differ";
  const std::string console = ReadBytes(fast + "/console.txt");
  EXPECT_NE(console.find("FINE ELABORAZIONE"), std::string::npos) << what;
  EXPECT_EQ(console, ReadBytes(literal + "/console.txt")) << what;
}

TEST(LiteralRuns, TheExampleGivesTheSameBytes) {
  const ScratchFolder folder;
  ExpectSameRuns(std::string(SURFPROJ_SOURCE_DIR) + "/examples/vault", folder.Path(), "examples/vault");
}

TEST(LiteralRuns, GeneratedScenesGiveTheSameBytes) {
  // A closed sphere around the projection centre (every line meets it twice,
  // the table order decides), and a plane that part of the image misses
  // (huge pixel boxes, and misses reported).
  const struct {
    const char* name;
    long faces, size, accuracy, major;
  } scenes[] = {{"sphere", 1500, 16, 3, 220}, {"misses", 300, 14, 2, 160}};
  for (const auto& s : scenes) {
    const ScratchFolder folder;
    const std::string& work = folder.Path();
    const std::string scene = work + "/scene";
    ASSERT_TRUE(GenerateScene(SURFPROJ_SCENEGEN, s.name, scene, s.faces, s.size, s.accuracy, s.major))
        << s.name;
    ExpectSameRuns(scene, work, s.name);
  }
}

}  // namespace

}  // namespace surfproj
