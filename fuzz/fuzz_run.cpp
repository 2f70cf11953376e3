// A whole run, in process, on a tiny scene built from the input: the
// parameter file, the three DXF files and the source image are written to a
// scratch folder, standard input answers the prompt and the pauses, and
// RunProjection runs from the banner to the end. The scene starts from a
// plain set-up (a source rectangle above a square surface, a horizontal
// destination plane) that the input bends, tilts, empties or breaks; the
// image size, the face count and Accuracy are bounded so that a run stays
// short. Every outcome must be a normal end or a documented stop, and a
// normal end leaves a well-formed output image.
#include <fuzzer/FuzzedDataProvider.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/stop.h"
#include "fuzz_support.h"
#include "run/run.h"

using namespace surfproj;

namespace {

std::string scratch;  // the scratch folder, made once

std::string PathOf(const char* name) { return scratch + "/" + name; }

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

std::string RealText(long double v) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.21Lg", v);
  return buffer;
}

// A coordinate near its base value: mostly the base itself, else moved by
// a small step, a tiny offset or a large one, or replaced by the miss value
// or by raw text (which may well be malformed).
std::string Coordinate(FuzzedDataProvider& in, long double base) {
  const uint8_t kind = in.ConsumeIntegral<uint8_t>();
  if (kind < 120) return RealText(base);
  if (kind < 200) return RealText(base + in.ConsumeIntegralInRange<int>(-64, 64) / 8.0L);
  if (kind < 215) return RealText(base + in.ConsumeIntegralInRange<int>(-9, 9) * 1e-9L);
  if (kind < 230) return RealText(in.ConsumeIntegralInRange<int>(-30, 30) * 1e5L);
  if (kind < 238) return RealText(in.ConsumeBool() ? 1e30L : -1e30L);
  if (kind < 246) return RealText(-999.999L);
  if (kind < 250) return "0";
  // Raw text, kept to one token (byte 26, the end of the file, may stay).
  std::string raw;
  for (char c : in.ConsumeRandomLengthString(16)) {
    if (static_cast<unsigned char>(c) > ' ' || c == '\x1a') raw.push_back(c);
  }
  return raw.empty() ? "0" : raw;
}

struct Quad {
  long double c[4][3];
};

std::string FaceEntity(FuzzedDataProvider& in, const Quad& base, const std::string& eol) {
  std::string text = "  0" + eol + "3DFACE" + eol + "  8" + eol + "0" + eol;
  static const char* const codes[4][3] = {
      {"10", "20", "30"}, {"11", "21", "31"}, {"12", "22", "32"}, {"13", "23", "33"}};
  for (int k = 0; k < 4; ++k) {
    for (int a = 0; a < 3; ++a) text += codes[k][a] + eol + Coordinate(in, base.c[k][a]) + eol;
  }
  return text;
}

std::string DxfFile(const std::string& entities, const std::string& eol) {
  return "  0" + eol + "SECTION" + eol + "  2" + eol + "ENTITIES" + eol + entities + "  0" + eol + "ENDSEC" +
         eol + "  0" + eol + "EOF" + eol;
}

Quad Rectangle(long double x0, long double y0, long double x1, long double y1, long double z) {
  return Quad{{{x0, y1, z}, {x1, y1, z}, {x1, y0, z}, {x0, y0, z}}};
}

// A file name: mostly the scene's file, sometimes the console (empty), a
// missing file, a folder, or another file of the scene.
std::string Name(FuzzedDataProvider& in, const std::string& path) {
  const uint8_t kind = in.ConsumeIntegral<uint8_t>();
  if (kind < 236) return path;
  if (kind < 242) return "";
  if (kind < 246) return PathOf("missing");
  if (kind < 250) return scratch;
  if (kind < 253) return PathOf("nofolder/file");
  return PathOf("source.ppm");
}

// The output image of a run that ended normally: its header and then
// exactly width x height pixels.
void CheckOutput(const std::string& text, int32_t majorSide) {
  std::string sizeLine;
  std::string maxLine;
  const size_t pixelsStart = SplitOutputHeader(text, sizeLine, maxLine);
  const size_t blank = sizeLine.find(' ');
  FUZZ_CHECK(blank != std::string::npos);
  const long long w = std::stoll(sizeLine.substr(0, blank));
  const long long h = std::stoll(sizeLine.substr(blank + 1));
  FUZZ_CHECK(w <= 5000 && h <= 5000);
  if (majorSide > 0) FUZZ_CHECK(std::max(w, h) == std::min(majorSide, 5000));
  const long long pixels = (w > 0 && h > 0) ? w * h : 0;
  size_t blanks = 0;
  size_t lineFeeds = 0;
  for (size_t k = pixelsStart; k < text.size(); ++k) {
    const char c = text[k];
    FUZZ_CHECK((c >= '0' && c <= '9') || c == ' ' || c == '\n');
    blanks += (c == ' ');
    lineFeeds += (c == '\n');
  }
  FUZZ_CHECK(blanks == static_cast<size_t>(3 * pixels));
  FUZZ_CHECK(lineFeeds == static_cast<size_t>(pixels / 11));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* base = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  std::string pattern = std::string(base) + "/surfproj-fuzz-run-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) std::abort();
  scratch = pattern;
  // The scratch folder goes when the process ends (fork mode starts many).
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(scratch, ignored);
  });
  // The console goes nowhere; libFuzzer reports on standard error.
  if (std::freopen("/dev/null", "wb", stdout) == nullptr) std::abort();
  return 0;
}

namespace {

// The files of one scene, as the fuzzed run reads them.
struct SceneFiles {
  std::string SourceQuad;
  std::string Surface;
  std::string TargetQuad;
  std::string Image;
  int ExtraFaces = 0;
  int Width = 0;
  int Height = 0;
};

// The source rectangle at z = 5, the surface at z = 0 (one square and up to
// 11 more small faces), the destination plane at z = -5 or turned.
SceneFiles MakeScene(FuzzedDataProvider& in, const std::string& eol) {
  SceneFiles s;
  s.SourceQuad = DxfFile(FaceEntity(in, Rectangle(-4, -3, 4, 3, 5), eol), eol);
  s.ExtraFaces = in.ConsumeIntegralInRange<int>(-1, 11);
  if (s.ExtraFaces >= 0) s.Surface += FaceEntity(in, Rectangle(-10, -10, 10, 10, 0), eol);
  for (int k = 0; k < s.ExtraFaces; ++k) {
    const long double x = in.ConsumeIntegralInRange<int>(-8, 8);
    const long double y = in.ConsumeIntegralInRange<int>(-8, 8);
    s.Surface += FaceEntity(in, Rectangle(x, y, x + 2, y + 2, in.ConsumeIntegralInRange<int>(-2, 2)), eol);
  }
  s.Surface = DxfFile(s.Surface, eol);
  Quad target = Rectangle(-10, -10, 10, 10, -5);
  switch (in.ConsumeIntegralInRange<int>(0, 3)) {
    case 1:  // the vertical plane x = 2
      target = Quad{{{2, -10, 10}, {2, 10, 10}, {2, 10, -10}, {2, -10, -10}}};
      break;
    case 2:  // tilted: normal (0.6, 0, 0.8)
      target = Quad{{{-4, -10, 3}, {4, -10, -3}, {4, 10, -3}, {-4, 10, 3}}};
      break;
    default:
      break;
  }
  s.TargetQuad = DxfFile(FaceEntity(in, target, eol), eol);

  // The source image: a small declared size, a maximum value, samples.
  s.Width = in.ConsumeIntegralInRange<int>(-1, 8);
  s.Height = in.ConsumeIntegralInRange<int>(-1, 8);
  static const char* const maxValues[] = {"255", "255", "255", "1", "65535", "0", "300", "x"};
  const std::string maxValue = maxValues[in.ConsumeIntegralInRange<int>(0, 7)];
  s.Image = in.ConsumeIntegralInRange<int>(0, 30) == 0 ? "P6" : "P3";
  s.Image += "\n# fuzz\n" + std::to_string(s.Width) + " " + std::to_string(s.Height) + "\n" + maxValue + "\n";
  const int samples = std::max(s.Width, 0) * std::max(s.Height, 0) * 3;
  for (int k = 0; k < samples && in.remaining_bytes() > 0; ++k) {
    s.Image += std::to_string(in.ConsumeIntegralInRange<int>(0, 300));
    s.Image += (k % 12 == 11) ? "\n" : " ";
  }
  return s;
}

// The parameter file of the scene; majorSide is the one it states.
std::string MakeParameters(FuzzedDataProvider& in, const SceneFiles& s, const std::string& eol,
                           std::string& outputName, int32_t& majorSide) {
  majorSide = in.ConsumeIntegralInRange<int32_t>(-2, 40);
  int32_t accuracy = in.ConsumeIntegralInRange<int32_t>(-2, 60);
  const int32_t heldAccuracy = std::min(std::max(accuracy, 1), 50);
  const int32_t pixels = std::max(s.Width, 0) * std::max(s.Height, 0);
  // Bounded work: points projected times faces, and pixels tested.
  const int32_t faces = 2 * (s.ExtraFaces + 1) + 2;
  if (static_cast<int64_t>(pixels) * 4 * heldAccuracy * faces > 60000 ||
      static_cast<int64_t>(pixels) * majorSide * majorSide * heldAccuracy > 400000) {
    accuracy = 1;
    if (static_cast<int64_t>(pixels) * majorSide * majorSide > 100000) majorSide = 16;
  }
  std::string params;
  params += Name(in, PathOf("source.dxf")) + eol;
  params += Name(in, PathOf("source.ppm")) + eol;
  params += Coordinate(in, 0) + " " + Coordinate(in, 0) + " " + Coordinate(in, 10) + eol;
  params += Name(in, PathOf("surface.dxf")) + eol;
  params += Name(in, PathOf("target.dxf")) + eol;
  outputName = Name(in, PathOf("output.ppm"));
  params += outputName + eol;
  params += Coordinate(in, 0) + " " + Coordinate(in, 0) + " " + Coordinate(in, 20) + eol;
  params += std::to_string(majorSide) + eol + std::to_string(accuracy) + eol;
  return params;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const std::string eol = in.ConsumeIntegral<uint8_t>() < 230 ? "\r\n" : "\n";
  const SceneFiles scene = MakeScene(in, eol);
  std::string outputName;
  int32_t majorSide = 0;
  const std::string params = MakeParameters(in, scene, eol, outputName, majorSide);
  const std::string outputPath = PathOf("output.ppm");

  WriteFile(PathOf("source.dxf"), scene.SourceQuad);
  WriteFile(PathOf("surface.dxf"), scene.Surface);
  WriteFile(PathOf("target.dxf"), scene.TargetQuad);
  WriteFile(PathOf("source.ppm"), scene.Image);
  WriteFile(PathOf("params.txt"), params);
  ::unlink(outputPath.c_str());

  // The answer to the prompt, or an empty line that makes standard input the
  // parameter file; then an Enter for every pause.
  const bool paramsOnStdin = in.ConsumeIntegralInRange<int>(0, 40) == 0;
  std::string answer = paramsOnStdin ? "\n" + params : PathOf("params.txt") + "\n";
  answer += "\n\n\n\n\n\n";
  WriteFile(PathOf("answer"), answer);
  if (std::freopen(PathOf("answer").c_str(), "rb", stdin) == nullptr) std::abort();

  bool ended = false;
  try {
    RunProjection();
    ended = true;
  } catch (const RunStop& stop) {
    // Silent stops of the drawing frame, file failures, malformed numbers,
    // and the sizing's error 200; nothing else.
    const int code = stop.ExitCode;
    if (code == 0) {
      FUZZ_CHECK(stop.Line.empty());
    } else {
      FUZZ_CHECK(code == 2 || code == 3 || code == 5 || code == 106 || code == 200);
      FUZZ_CHECK(IsStopLineOf(stop, code));
    }
  }
  std::fflush(stdout);
  if (ended && outputName == outputPath) CheckOutput(ReadFile(outputPath), std::min(majorSide, 5000));
  return 0;
}
