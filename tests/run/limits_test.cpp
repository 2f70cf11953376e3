// The program at the limits of its machine and of its number range: source
// headers far larger than memory should allow, a file-size limit, values whose
// squares overflow, and no memory for the run state. Each case checks the
// documented outcome (docs/bad-inputs.md).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "robustness_util.h"

namespace surfproj {

namespace robustness_test {
namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool Sanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool Sanitized = true;
#else
constexpr bool Sanitized = false;
#endif
#else
constexpr bool Sanitized = false;
#endif

RunResult RunLimited(const std::string& folder, const run_harness::RunLimits& limits) {
  return run_harness::RunSurfproj(folder, Answer(), 120, Stdin::Given, Stdout::Captured, limits);
}

bool EndsNormally(const RunResult& run) {
  return run.ExitCode == 0 && run.Stdout.find("FINE ELABORAZIONE\r\n") != std::string::npos;
}

// The default scene's image with `middle` between its magic line and its
// comment line, written in blocks, so that even a very long one costs the
// test little memory.
void WriteImageWithHeader(const std::string& path, const std::function<void(std::ofstream&)>& middle) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << "P3\r\n";
  middle(file);
  file << "# two by two\r\n2 2\r\n255\r\n255 0 0 0 255 0\r\n0 0 255 255 255 255\r\n";
}

void Repeat(std::ofstream& file, const std::string& unit, std::size_t times) {
  std::string block;
  for (std::size_t i = 0; i < 4096; ++i) block += unit;
  for (std::size_t done = 0; done < times; done += 4096) {
    const std::size_t n = std::min<std::size_t>(4096, times - done);
    file.write(block.data(), static_cast<std::streamsize>(n * unit.size()));
  }
}

// The reference output of the default scene after its two header lines.
std::string AfterTheHeaderLines(const std::string& image) {
  const std::size_t second = image.find('\n', image.find('\n') + 1);
  return image.substr(second + 1);
}

// ---------------------------------------------------------------------------
// Source headers that would not fit in memory: memory stays flat, and the
// output carries the header whole.

struct LongHeader {
  const char* Name;
  std::function<void(std::ofstream&)> Middle;
};

void PrintTo(const LongHeader& c, std::ostream* os) { *os << c.Name; }

constexpr std::size_t MiB = 1024 * 1024;

const LongHeader LongHeaders[] = {
    {"OneCommentLineOf256MiB",
     [](std::ofstream& f) {
       f << '#';
       Repeat(f, "c", 256 * MiB);
       f << "\r\n";
     }},
    {"TwentyMillionCommentLines", [](std::ofstream& f) { Repeat(f, "#\n", 20000000); }},
    {"WhiteSpaceOf256MiBOnTheMagicLine",
     // Written before the magic line's CR LF: the line is then white space
     // alone and is kept whole.
     [](std::ofstream& f) {
       f.seekp(2);
       Repeat(f, " ", 256 * MiB);
       f << "\r\n";
     }},
};

class LongSourceHeader : public testing::TestWithParam<LongHeader> {};

TEST_P(LongSourceHeader, KeepsMemoryFlatAndTheRunWhole) {
  ScratchFolder dir;
  Scene scene = Scene::Default();
  scene.Items[OutputItem] = "/dev/null";
  scene.WriteTo(dir);
  WriteImageWithHeader(dir / "source.ppm", GetParam().Middle);
  const RunResult run = RunLimited(dir.Path(), run_harness::RunLimits());
  EXPECT_TRUE(EndsNormally(run)) << run.Stdout.substr(0, 2000);
  EXPECT_NE(run.Stdout.find("contenente l'immagine (2x2 pixel)"), std::string::npos);
  // The run state alone is about 100 MB; a header held in memory would add
  // its own size at least.
  if (!Sanitized) {
    EXPECT_LT(run.PeakResidentKb, 150 * 1024);
  }
}

INSTANTIATE_TEST_SUITE_P(Run, LongSourceHeader, testing::ValuesIn(LongHeaders),
                         [](const testing::TestParamInfo<LongHeader>& info) {
                           return std::string(info.param.Name);
                         });

// A header beyond what is held in memory reaches the output byte for byte,
// in a file and on standard output.
TEST(LongSourceHeader, ReachesTheOutputWhole) {
  const std::string comment = "#" + std::string(300000, 'k') + "\r\n";
  const std::string expected = "P3\r\n" + comment + "# two by two\r\n" + AfterTheHeaderLines([] {
                                 ScratchFolder dir;
                                 Scene::Default().WriteTo(dir);
                                 RunSurfproj(dir.Path(), Answer());
                                 return ReadWhole(dir / "output.ppm");
                               }());
  for (const std::string output : {"output.ppm", ""}) {
    SCOPED_TRACE("output '" + output + "'");
    ScratchFolder dir;
    Scene scene = Scene::Default();
    scene.Items[OutputItem] = output;
    scene.WriteTo(dir);
    WriteImageWithHeader(dir / "source.ppm", [&comment](std::ofstream& f) { f << comment; });
    const RunResult run = RunSurfproj(dir.Path(), Answer());
    ASSERT_TRUE(EndsNormally(run)) << run.Stdout.substr(0, 2000);
    if (!output.empty()) {
      EXPECT_EQ(ReadWhole(dir / output), expected);
    } else {
      // Written whole after "Scrivo file immagine ", before the final line.
      const std::string before = "Scrivo file immagine \r\n";
      const std::size_t at = run.Stdout.find(before);
      ASSERT_NE(at, std::string::npos);
      EXPECT_EQ(run.Stdout.substr(at + before.size(), expected.size()), expected);
      EXPECT_EQ(run.Stdout.compare(at + before.size() + expected.size(), 17, "FINE ELABORAZIONE"), 0);
    }
  }
}

// ---------------------------------------------------------------------------
// A file-size limit: the write that passes it fails, and the run stops with
// error 101 and its stop line instead of being killed by the signal.

TEST(FileSizeLimit, StopsTheRunWith101) {
  struct Case {
    const char* name;
    std::size_t comment;  // the length of an extra comment line
    rlim_t limit;
  };
  // The output of 600 x 450 pixels (some 2 MB) passes the limit; a header
  // that spills to its temporary file passes it there first. The limit holds
  // for the captured console too, which stays far below it.
  const Case cases[] = {{"output", 0, 64 * 1024}, {"header spill", 1 * MiB, 512 * 1024}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder dir;
    Scene scene = Scene::Default();
    scene.Items[MajorSideItem] = "600";
    scene.WriteTo(dir);
    if (c.comment > 0) {
      WriteImageWithHeader(dir / "source.ppm", [&c](std::ofstream& f) {
        f << '#';
        Repeat(f, "c", c.comment);
        f << "\r\n";
      });
    }
    run_harness::RunLimits limits;
    limits.FileSizeBytes = c.limit;
    const RunResult run = RunLimited(dir.Path(), limits);
    EXPECT_EQ(run.Signal, 0);
    EXPECT_EQ(run.ExitCode, 101) << run.Stdout;
    EXPECT_TRUE(EndsWithStopLine(run.Stdout, 101)) << run.Stdout;
  }
}

// ---------------------------------------------------------------------------
// Values whose squares overflow the number range: such a plane or meeting
// point is never used as a point.

TEST(OutOfRangeValues, DestinationCornersMakeEveryPointAMiss) {
  // The plane of these corners has no finite normal: every counter-projected
  // point is a miss, so the projected picture has no extent.
  ScratchFolder dir;
  Scene scene = Scene::Default();
  scene.TargetQuad = DxfFile(
      FaceEntity({"1e2470", "10", "-5", "10", "1e2470", "-5", "10", "-10", "-5", "-10", "-10", "-5"}));
  scene.WriteTo(dir);
  const RunResult run = RunSurfproj(dir.Path(), Answer());
  EXPECT_EQ(run.ExitCode, 200) << run.Stdout;
  EXPECT_TRUE(EndsWithStopLine(run.Stdout, 200)) << run.Stdout;
  EXPECT_FALSE(Exists(dir / "output.ppm"));
}

TEST(OutOfRangeValues, ASurfaceFaceOutOfRangeIsNeverMet) {
  // Put first in the table, the face would win every line it meets; the
  // output is the one without it.
  ScratchFolder dir;
  Scene scene = Scene::Default();
  const std::string square =
      FaceEntity({"-10", "-10", "0", "10", "-10", "0", "10", "10", "0", "-10", "10", "0"});
  scene.Surface = DxfFile(
      FaceEntity({"1e2470", "-10", "1", "10", "1e2470", "1", "10", "10", "1", "-10", "10", "1"}) + square);
  scene.WriteTo(dir);
  const RunResult run = RunSurfproj(dir.Path(), Answer());
  EXPECT_TRUE(EndsNormally(run)) << run.Stdout;
  EXPECT_EQ(run.Stdout.find("ERRORE"), std::string::npos) << run.Stdout;

  ScratchFolder plain;
  Scene::Default().WriteTo(plain);
  ASSERT_TRUE(EndsNormally(RunSurfproj(plain.Path(), Answer())));
  EXPECT_EQ(ReadWhole(dir / "output.ppm"), ReadWhole(plain / "output.ppm"));
}

// ---------------------------------------------------------------------------
// No memory for the run state: one stop line before anything else.

TEST(MemoryExhaustion, StopsWith203BeforeTheBanner) {
  if (Sanitized) GTEST_SKIP() << "the sanitizers need more address space than the limit";
  ScratchFolder dir;
  Scene::Default().WriteTo(dir);
  run_harness::RunLimits limits;
  limits.AddressSpaceBytes = 60000 * 1024;
  const RunResult run = RunLimited(dir.Path(), limits);
  EXPECT_EQ(run.ExitCode, 203);
  EXPECT_EQ(run.Stdout, "Runtime error 203 at 00011001\r\n");
}

// Memory for the run state and the serial run, but not for 64 threads with
// their stacks and storage: the run takes fewer threads, down to one, and
// is the run on one thread, console and image.
TEST(MemoryExhaustion, ARunOnManyThreadsTakesFewerAndEndsAsOnOne) {
  if (Sanitized) GTEST_SKIP() << "the sanitizers need more address space than the limit";
  ScratchFolder dir;
  const std::string copy = "cp '" + std::string(SURFPROJ_SOURCE_DIR) + "/examples/vault/'*.dxf '" +
                           std::string(SURFPROJ_SOURCE_DIR) + "/examples/vault/params.txt' '" +
                           std::string(SURFPROJ_SOURCE_DIR) + "/examples/vault/source.ppm' '" + dir.Path() +
                           "'";
  ASSERT_EQ(std::system(copy.c_str()), 0);
  auto run = [&dir](const char* threads, rlim_t limit) {
    run_harness::RunLimits limits;
    limits.AddressSpaceBytes = limit;
    RunResult result = run_harness::RunSurfproj(dir.Path(), "", 120, Stdin::Given, Stdout::Captured, limits,
                                                {"run", "params.txt", "--threads", threads});
    return std::make_pair(result, ReadWhole(dir / "output.ppm"));
  };
  const auto one = run("1", RLIM_INFINITY);
  ASSERT_TRUE(EndsNormally(one.first)) << one.first.Stdout;
  const auto many = run("64", rlim_t{200000} * 1024);
  EXPECT_EQ(many.first.ExitCode, 0);
  EXPECT_EQ(many.first.Stdout, one.first.Stdout);
  EXPECT_TRUE(many.second == one.second) << "the images differ";
}

}  // namespace
}  // namespace robustness_test

}  // namespace surfproj
