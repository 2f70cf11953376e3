// The scenes of the examples gallery: each runs from its committed files
// without any error report, gives the very picture that its committed
// previews show, and keeps its CR LF line ends.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iterator>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "run/run_harness.h"

namespace surfproj {

namespace {

namespace fs = std::filesystem;

using run_harness::RunResult;
using run_harness::RunSurfproj;

const fs::path Examples = fs::path(SURFPROJ_SOURCE_DIR) / "examples";

// The enlargement of source.png over source.ppm.
constexpr int SourcePreviewScale = 4;

struct GalleryScene {
  const char* name;
  int faces;  // the triangles that the run reports
  int outputWidth;
  int outputHeight;
  uint64_t outputDigest;  // FNV-1a of output.ppm: pins every pixel
};

// When a scene or the drawing changes on purpose, examples/make-previews.sh
// rewrites the previews and a failing case prints the new digest.
const GalleryScene Scenes[] = {
    {"vault", 400, 600, 544, 0x9bfd457b351c924bull},
    {"corner", 420, 528, 600, 0xa0cdc49c511f78d5ull},
    {"wavy", 400, 600, 261, 0x0f3e1c8a155c044aull},
    {"dome", 675, 600, 303, 0x9638ea5acd8ca854ull},
};

void PrintTo(const GalleryScene& scene, std::ostream* out) { *out << scene.name; }

std::string ReadBytes(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

uint64_t Fnv1a(const std::string& bytes) {
  uint64_t h = 14695981039346656037ull;
  for (const unsigned char c : bytes) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

std::string Hex(uint64_t value) {
  std::ostringstream text;
  text << "0x" << std::hex << std::setw(16) << std::setfill('0') << value << "ull";
  return text.str();
}

struct Size {
  int width = -1;
  int height = -1;
};

// Width and height of a PNG file, from its IHDR chunk; -1 when it is none.
Size PngSize(const std::string& bytes) {
  static const std::string Signature = "\x89PNG\r\n\x1a\n";
  Size size;
  if (bytes.size() < 24 || bytes.compare(0, 8, Signature) != 0 || bytes.compare(12, 4, "IHDR") != 0)
    return size;
  auto be32 = [&bytes](std::size_t at) {
    uint32_t v = 0;
    for (std::size_t k = 0; k < 4; ++k) v = v << 8 | static_cast<unsigned char>(bytes[at + k]);
    return static_cast<int>(v);
  };
  size.width = be32(16);
  size.height = be32(20);
  return size;
}

// Width and height of a plain PPM file: the first two numbers after the
// magic, comment lines skipped.
Size PpmSize(const std::string& bytes) {
  std::istringstream in(bytes);
  std::string line;
  std::getline(in, line);
  Size size;
  while (in >> std::ws && in.peek() == '#') std::getline(in, line);
  in >> size.width >> size.height;
  return size;
}

// True when every LF of the text follows a CR and it has at least one line.
bool HasCrLfLineEnds(const std::string& bytes) {
  if (bytes.find("\r\n") == std::string::npos) return false;
  for (std::size_t at = bytes.find('\n'); at != std::string::npos; at = bytes.find('\n', at + 1)) {
    if (at == 0 || bytes[at - 1] != '\r') return false;
  }
  return true;
}

// The scene's input files: everything but the previews.
std::vector<fs::path> InputFiles(const fs::path& scene) {
  std::vector<fs::path> files;
  for (const fs::directory_entry& entry : fs::directory_iterator(scene)) {
    if (entry.is_regular_file() && entry.path().extension() != ".png") files.push_back(entry.path());
  }
  return files;
}

class Gallery : public ::testing::TestWithParam<GalleryScene> {};

TEST_P(Gallery, RunsCleanlyAndDrawsThePictureOfItsPreview) {
  const GalleryScene& scene = GetParam();
  const fs::path folder = Examples / scene.name;
  ScratchFolder work;
  for (const fs::path& file : InputFiles(folder))
    fs::copy_file(file, fs::path(work.Path()) / file.filename());

  // The answer to the prompt and the final Enter.
  const RunResult run = RunSurfproj(work.Path(), "params.txt\n\n");
  EXPECT_EQ(run.ExitCode, 0) << run.Stdout;
  EXPECT_EQ(run.Stdout.find("ERRORE"), std::string::npos) << run.Stdout;
  EXPECT_NE(
      run.Stdout.find("\r\nHo caricato " + std::to_string(scene.faces) + " facce dal file surface.dxf\r\n"),
      std::string::npos)
      << run.Stdout;
  const std::string end = "\r\nFINE ELABORAZIONE\r\nPremere tasto Invio...";
  EXPECT_TRUE(run.Stdout.size() >= end.size() &&
              run.Stdout.compare(run.Stdout.size() - end.size(), end.size(), end) == 0)
      << run.Stdout;

  const std::string output = work.Read("output.ppm");
  const Size outputSize = PpmSize(output);
  EXPECT_EQ(outputSize.width, scene.outputWidth);
  EXPECT_EQ(outputSize.height, scene.outputHeight);
  EXPECT_EQ(Fnv1a(output), scene.outputDigest) << "output digest " << Hex(Fnv1a(output));

  const Size outputPreview = PngSize(ReadBytes(folder / "output.png"));
  EXPECT_EQ(outputPreview.width, outputSize.width) << "output.png is not the preview of this output";
  EXPECT_EQ(outputPreview.height, outputSize.height) << "output.png is not the preview of this output";

  const Size source = PpmSize(ReadBytes(folder / "source.ppm"));
  const Size sourcePreview = PngSize(ReadBytes(folder / "source.png"));
  EXPECT_EQ(sourcePreview.width, SourcePreviewScale * source.width)
      << "source.png is not the preview of source.ppm";
  EXPECT_EQ(sourcePreview.height, SourcePreviewScale * source.height)
      << "source.png is not the preview of source.ppm";
}

TEST_P(Gallery, InputFilesKeepCrLfLineEnds) {
  const fs::path folder = Examples / GetParam().name;
  const std::vector<fs::path> files = InputFiles(folder);
  EXPECT_FALSE(files.empty());
  for (const fs::path& file : files) EXPECT_TRUE(HasCrLfLineEnds(ReadBytes(file))) << file;
}

INSTANTIATE_TEST_SUITE_P(Examples, Gallery, ::testing::ValuesIn(Scenes),
                         [](const ::testing::TestParamInfo<GalleryScene>& info) {
                           return std::string(info.param.name);
                         });

// A scene added to examples/ is run here too, and a scene named here exists.
TEST(GalleryScenes, EveryFolderWithAParameterFileIsInTheTable) {
  std::set<std::string> folders;
  for (const fs::directory_entry& entry : fs::directory_iterator(Examples)) {
    if (entry.is_directory() && fs::exists(entry.path() / "params.txt"))
      folders.insert(entry.path().filename().string());
  }
  std::set<std::string> named;
  for (const GalleryScene& scene : Scenes) named.insert(scene.name);
  EXPECT_EQ(folders, named);
}

}  // namespace

}  // namespace surfproj
