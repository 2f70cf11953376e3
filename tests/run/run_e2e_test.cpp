// End to end: whole runs of the surfproj executable in a scratch folder, fed
// a standard input, compared byte for byte: the console transcript (CR LF
// everywhere, prompts without a line end), the exit code and the output image.
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cmath>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "run/run.h"
#include "run/run_harness.h"

namespace surfproj {

namespace {

using run_harness::CrLfLines;
using run_harness::DxfFaces;
using run_harness::InteractiveRun;
using run_harness::PlainPpm;
using run_harness::Quad;
using run_harness::Rgb;
using run_harness::RunResult;
using run_harness::RunSurfproj;

// ---- The console texts of a run ----

const std::string Prompt = "Immetti il nome del file di testo contenente i parametri: ";
const std::string Pause = "Premere tasto Invio...";

const std::string LabelSourceQuad = "Nome file superficie immagine di partenza (DXF)               : ";
const std::string LabelSourceImage = "Nome file immagine bitmap di partenza (PPM ascii)             : ";
const std::string LabelCentreX = "Coordinata X Centro di Proiezione                             : ";
const std::string LabelCentreY = "Coordinata Y Centro di Proiezione                             : ";
const std::string LabelCentreZ = "Coordinata Z Centro di Proiezione                             : ";
const std::string LabelSurface = "Nome file superficie sulla quale l'immagine si vermasca (DXF) : ";
const std::string LabelTargetQuad = "Nome file superficie immagine di arrivo (DXF)                 : ";
const std::string LabelOutputImage = "Nome file uscita immagine bitmap (PPM)                        : ";
const std::string LabelCounterX = "Coordinata X Centro di controproiezione                       : ";
const std::string LabelCounterY = "Coordinata Y Centro di controproiezione                       : ";
const std::string LabelCounterZ = "Coordinata Z Centro di controproiezione                       : ";
const std::string LabelMajorSide = "Numero pixel lato maggiore immagine di arrivo                 : ";
const std::string LabelAccuracy = "Accuratezza di calcolo  (1..50)                               : ";

std::string Line(const std::string& text) { return text + "\r\n"; }

std::string Banner() {
  return Line("Programma per la proiezione di immagini bitmap su superfici generiche") +
         Line("e contro-proiezione su superficie piana da altro centro di proiezione") +
         Line(BannerLines[2]) + Line(BannerLines[3]) + Line("");
}

// What the nine echo lines show.
struct Echo {
  std::string sourceQuad = "source.dxf";
  std::string sourceImage = "source.ppm";
  std::array<std::string, 3> centre{{"      0.0000", "      0.0000", "     10.0000"}};
  std::string surface = "surface.dxf";
  std::string targetQuad = "target.dxf";
  std::string output = "output.ppm";
  std::array<std::string, 3> counter{{"      0.0000", "      0.0000", "     10.0000"}};
  std::string major = "     12";
  std::string accuracy = "      1";
};

std::string NameEchoes(const Echo& e) {
  return Line(LabelSourceQuad + e.sourceQuad) + Line(LabelSourceImage + e.sourceImage);
}
std::string CentreEchoes(const Echo& e) {
  return Line(LabelCentreX + e.centre[0]) + Line(LabelCentreY + e.centre[1]) +
         Line(LabelCentreZ + e.centre[2]);
}
std::string MoreNameEchoes(const Echo& e) {
  return Line(LabelSurface + e.surface) + Line(LabelTargetQuad + e.targetQuad) +
         Line(LabelOutputImage + e.output);
}
std::string CounterEchoes(const Echo& e) {
  return Line(LabelCounterX + e.counter[0]) + Line(LabelCounterY + e.counter[1]) +
         Line(LabelCounterZ + e.counter[2]);
}
// Every echo line and the empty line after them.
std::string EchoLines(const Echo& e) {
  return NameEchoes(e) + CentreEchoes(e) + MoreNameEchoes(e) + CounterEchoes(e) +
         Line(LabelMajorSide + e.major) + Line(LabelAccuracy + e.accuracy) + Line("");
}

// ---- The scaling scene ----
//
// The source rectangle lies in the plane z = 5 with its bottom-left corner at
// the origin. The projection centre (0, 0, 10) projects it onto the flat
// surface z = 0, doubled; the counter centre (0, 0, 10) projects that onto the
// horizontal destination plane z = -10, doubled again. So the drawing is the
// source rectangle scaled by 4 about the origin, and every output pixel can be
// worked out by hand.

constexpr double DrawingScale = 4;

Quad FlatQuad(double minX, double maxX, double minY, double maxY, double z) {
  return Quad{{Point3{minX, maxY, z}, Point3{maxX, maxY, z}, Point3{maxX, minY, z}, Point3{minX, minY, z}}};
}

struct Scene {
  int columns = 3;  // source image size in pixels
  int rows = 2;
  double pixel = 2;  // side of a source pixel, DXF units
  int quadRows = 0;  // height of the source rectangle in source pixels; 0: the image's rows
  Quad floor = FlatQuad(-1000, 1000, -1000, 1000, 0);
  std::vector<Quad> extraFaces;  // further surface faces, after the floor

  std::string sourceQuadName = "source.dxf";
  std::string sourceImageName = "source.ppm";
  std::string surfaceName = "surface.dxf";
  std::string targetQuadName = "target.dxf";
  std::string outputName = "output.ppm";
  std::string centreLine = "0 0 10";
  std::string counterLine = "0 0 10";
  std::string major = "12";
  std::string accuracy = "1";
};

std::vector<std::string> ParameterLines(const Scene& s) {
  return {s.sourceQuadName, s.sourceImageName, s.centreLine, s.surfaceName, s.targetQuadName,
          s.outputName,     s.counterLine,     s.major,      s.accuracy};
}

Rgb ColourOf(int column, int row) {
  return Rgb{(50 * column + 20 * row) % 256, (30 * row + 7 * column + 100) % 256,
             (11 * column * row + 60) % 256};
}

std::string SourceImage(const Scene& s) {
  std::vector<std::vector<Rgb>> pixels(static_cast<std::size_t>(s.rows));
  for (int r = 1; r <= s.rows; ++r) {
    for (int c = 1; c <= s.columns; ++c) pixels[static_cast<std::size_t>(r - 1)].push_back(ColourOf(c, r));
  }
  return PlainPpm(pixels);
}

std::string SourceQuadDxf(const Scene& s) {
  const double height = (s.quadRows > 0 ? s.quadRows : s.rows) * s.pixel;
  return DxfFaces({FlatQuad(0, s.columns * s.pixel, 0, height, 5)});
}

std::string SurfaceDxf(const Scene& s) {
  std::vector<Quad> faces{s.floor};
  faces.insert(faces.end(), s.extraFaces.begin(), s.extraFaces.end());
  return DxfFaces(faces);
}

void WriteScene(const ScratchFolder& dir, const Scene& s, const std::string& parameterFile = "params.txt") {
  dir.Write(s.sourceQuadName, SourceQuadDxf(s));
  dir.Write(s.surfaceName, SurfaceDxf(s));
  dir.Write(s.targetQuadName, DxfFaces({FlatQuad(-1, 1, -1, 1, -10)}));
  dir.Write(s.sourceImageName, SourceImage(s));
  dir.Write(parameterFile, CrLfLines(ParameterLines(s)));
}

// The prompt answered and every pause confirmed.
const std::string StandardInput = "params.txt\n\n\n\n\n\n";

Echo EchoOf(const Scene& s) {
  Echo e;
  e.sourceQuad = s.sourceQuadName;
  e.sourceImage = s.sourceImageName;
  e.surface = s.surfaceName;
  e.targetQuad = s.targetQuadName;
  e.output = s.outputName;
  return e;
}

std::string ImageLine(const Scene& s) {
  return Line("Elaboro il file " + s.sourceImageName + " contenente l'immagine (" +
              std::to_string(s.columns) + "x" + std::to_string(s.rows) + " pixel)");
}

const std::string OneSpan = Line("Calcolo le righe     1..10");

// What follows the echo in a run without reports; imageBytes are the output
// image when it goes to standard output.
std::string PlainTail(const Scene& s, const std::string& progress, const std::string& imageBytes = "") {
  return Line("Ho caricato 2 facce dal file " + s.surfaceName) + ImageLine(s) + progress +
         Line("Scrivo file immagine " + s.outputName) + imageBytes + Line("FINE ELABORAZIONE") + Pause;
}

// ---- The expected output image of the scaling scene, worked out by hand ----

// Nearest integer, halves to even; the scenes keep clear of halves.
int RoundHalfEven(double q) {
  EXPECT_GT(std::fabs(q - std::floor(q) - 0.5), 1e-6) << "the rounded quotient is too close to a half";
  return static_cast<int>(std::nearbyint(q));
}

// A pixel centre must keep clear of every footprint edge, so that rounding
// cannot decide whether it is painted.
void ExpectClearOfEdges(double v, int count) {
  if (v > -0.5 && v < count + 0.5) {
    EXPECT_GT(std::fabs(v - std::round(v)), 1e-4) << "an output pixel centre lies on a footprint edge";
  }
}

std::string ScalingImage(const Scene& s, int major) {
  // The drawing of the source rectangle, a tenth of its width and height
  // added on each side.
  const double width = DrawingScale * s.columns * s.pixel;
  const double height = DrawingScale * s.rows * s.pixel;
  const double minX = -width / 10;
  const double maxY = height + height / 10;
  const double fullWidth = width * 1.2;
  const double fullHeight = height * 1.2;
  double size;
  int outWidth;
  int outHeight;
  if (fullHeight >= fullWidth) {
    size = fullHeight / major;
    outHeight = major;
    outWidth = RoundHalfEven(fullWidth / size);
  } else {
    size = fullWidth / major;
    outWidth = major;
    outHeight = RoundHalfEven(fullHeight / size);
  }
  std::string bytes = "P3\r\n# surfproj test image\r\n" + std::to_string(outWidth) + " " +
                      std::to_string(outHeight) + "\n255\n";
  int written = 0;
  for (int y = 1; y <= outHeight; ++y) {
    for (int x = 1; x <= outWidth; ++x) {
      // The pixel centre in source pixels, columns from the left, rows from the top.
      const double cx = minX + (x - 0.5) * size;
      const double cy = maxY - (y - 0.5) * size;
      const double column = cx / DrawingScale / s.pixel;
      const double row = s.rows - cy / DrawingScale / s.pixel;
      ExpectClearOfEdges(column, s.columns);
      ExpectClearOfEdges(row, s.rows);
      Rgb colour{0, 0, 0};
      if (column > 0 && column < s.columns && row > 0 && row < s.rows) {
        colour = ColourOf(static_cast<int>(column) + 1, static_cast<int>(row) + 1);
      }
      bytes +=
          std::to_string(colour.r) + " " + std::to_string(colour.g) + " " + std::to_string(colour.b) + " ";
      if (++written % 11 == 0) bytes += "\n";
    }
  }
  return bytes;
}

// ---- Whole runs whose output is known exactly ----

struct ExactCase {
  const char* name;
  Scene scene;
  int outputMajor;  // the longer output side after the clamp
  std::string majorEcho;
  std::string accuracyEcho;
  std::string progress;
};

// Test names in listings show the case name, not the bytes of the case.
void PrintTo(const ExactCase& c, std::ostream* os) { *os << c.name; }

template <typename Change>
Scene SceneWith(Change change) {
  Scene s;
  change(s);
  return s;
}

std::vector<ExactCase> ExactCases() {
  return {
      {"Plain", Scene{}, 12, "     12", "      1", OneSpan},
      // Accuracy is echoed after its clamp to 1..50; on a plain scaling every
      // accuracy paints the same rectangles.
      {"AccuracyZeroBecomesOne", SceneWith([](Scene& s) { s.accuracy = "0"; }), 12, "     12", "      1",
       OneSpan},
      {"AccuracyNinetyNineBecomesFifty", SceneWith([](Scene& s) { s.accuracy = "99"; }), 12, "     12",
       "     50", OneSpan},
      {"AccuracyMinusThreeBecomesOne", SceneWith([](Scene& s) { s.accuracy = "-3"; }), 12, "     12",
       "      1", OneSpan},
      // The major side is echoed as read and only then held to 5000.
      {"MajorSide7000IsEchoedThenCutTo5000", SceneWith([](Scene& s) {
         s.columns = 50;
         s.rows = 1;
         s.pixel = 1;
         s.major = "7000";
       }),
       5000, "   7000", "      1", OneSpan},
      {"MajorSideInHexadecimal", SceneWith([](Scene& s) { s.major = "0xC"; }), 12, "     12", "      1",
       OneSpan},
      // A negative major side passes unchanged: the output has no pixels.
      {"NegativeMajorSideGivesAnEmptyImage", SceneWith([](Scene& s) { s.major = "-5"; }), -5, "     -5",
       "      1", OneSpan},
      {"TallImageAccuracyThree", SceneWith([](Scene& s) {
         s.columns = 2;
         s.rows = 3;
         s.pixel = 1.5;
         s.major = "10";
         s.accuracy = "3";
       }),
       10, "     10", "      3", OneSpan},
      // Rows 1, 11 and 21 get a progress line; the last names 21..30.
      {"TwentyFiveRowsThreeProgressLines", SceneWith([](Scene& s) {
         s.columns = 2;
         s.rows = 25;
         s.pixel = 0.4;
         s.major = "31";
       }),
       31, "     31", "      1",
       Line("Calcolo le righe     1..10") + Line("Calcolo le righe    11..20") +
           Line("Calcolo le righe    21..30")},
      // Text after the three numbers of a centre line is skipped.
      {"CentreLineFollowedByWords",
       SceneWith([](Scene& s) { s.centreLine = "0 0 10 metres above the floor"; }), 12, "     12", "      1",
       OneSpan},
      // Two numbers on the line: the third comes from the next line, and the
      // next item begins on the line after that.
      {"TwoNumberCentreLine", SceneWith([](Scene& s) { s.centreLine = "0 0\r\n10 and the rest"; }), 12,
       "     12", "      1", OneSpan},
      // Names are used as written, blanks kept.
      {"NamesKeepTheirBlanks", SceneWith([](Scene& s) {
         s.sourceQuadName = " source quad.dxf";
         s.surfaceName = "the surface.dxf ";
         s.outputName = "  out put.ppm";
       }),
       12, "     12", "      1", OneSpan},
      // A name is not cut at 80 characters.
      {"LongNamesAreWhole", SceneWith([](Scene& s) {
         s.sourceImageName = std::string(120, 'i') + ".ppm";
         s.targetQuadName = std::string(200, 't') + ".dxf";
       }),
       12, "     12", "      1", OneSpan},
  };
}

class ExactRun : public ::testing::TestWithParam<ExactCase> {};

TEST_P(ExactRun, TranscriptAndImageByteForByte) {
  const ExactCase& c = GetParam();
  ScratchFolder dir;
  WriteScene(dir, c.scene);
  const RunResult run = RunSurfproj(dir.Path(), StandardInput);

  Echo echo = EchoOf(c.scene);
  echo.major = c.majorEcho;
  echo.accuracy = c.accuracyEcho;
  EXPECT_EQ(run.Stdout, Banner() + Prompt + EchoLines(echo) + PlainTail(c.scene, c.progress));
  EXPECT_EQ(run.ExitCode, 0);
  EXPECT_EQ(dir.Read(c.scene.outputName), ScalingImage(c.scene, c.outputMajor));
}

INSTANTIATE_TEST_SUITE_P(Run, ExactRun, ::testing::ValuesIn(ExactCases()),
                         [](const ::testing::TestParamInfo<ExactCase>& info) { return info.param.name; });

// An empty line 6 sends the image to standard output, between the line that
// announces it and the final message.
TEST(RunOutput, EmptyOutputNameWritesTheImageToStandardOutput) {
  ScratchFolder dir;
  Scene scene = SceneWith([](Scene& s) {
    s.columns = 2;
    s.rows = 3;
    s.pixel = 1.5;
    s.major = "10";
    s.outputName = "";
  });
  WriteScene(dir, scene);
  const RunResult run = RunSurfproj(dir.Path(), StandardInput);

  Echo echo = EchoOf(scene);
  echo.major = "     10";
  EXPECT_EQ(run.Stdout,
            Banner() + Prompt + EchoLines(echo) + PlainTail(scene, OneSpan, ScalingImage(scene, 10)));
  EXPECT_EQ(run.ExitCode, 0);
}

// An empty line 2 reads the source image from standard input, after the
// prompt's answer; the pause then reads on after the image.
TEST(RunOutput, EmptySourceNameReadsTheImageFromStandardInput) {
  ScratchFolder dir;
  Scene scene;
  WriteScene(dir, scene);
  scene.sourceImageName = "";
  dir.Write("params.txt", CrLfLines(ParameterLines(scene)));
  const RunResult run = RunSurfproj(dir.Path(), "params.txt\n" + SourceImage(Scene{}) + "\n");

  EXPECT_EQ(run.Stdout, Banner() + Prompt + EchoLines(EchoOf(scene)) + PlainTail(scene, OneSpan));
  EXPECT_EQ(run.ExitCode, 0);
  EXPECT_EQ(dir.Read("output.ppm"), ScalingImage(scene, 12));
}

// ---- Standard input: the prompt's answer and the pauses ----

struct ConsoleCase {
  const char* name;
  std::string parameterFile;  // where the parameter file is written; empty: not at all
  std::string input;          // all of standard input
};

void PrintTo(const ConsoleCase& c, std::ostream* os) { *os << c.name; }

std::vector<ConsoleCase> ConsoleCases() {
  const std::string params = CrLfLines(ParameterLines(Scene{}));
  return {
      // A line typed at the prompt or a pause ends at LF, CR or CR LF.
      {"AnswerEndsAtLf", "params.txt", "params.txt\n\n"},
      {"AnswerEndsAtCr", "params.txt", "params.txt\r\r"},
      {"AnswerEndsAtCrLf", "params.txt", "params.txt\r\n\r\n"},
      // Standard input at its end ends every wait at once.
      {"AnswerWithoutLineEndAndNoMoreInput", "params.txt", "params.txt"},
      // The whole line is the name: blanks kept, not cut at 80 characters.
      {"AnswerKeepsItsBlanks", "  my params.txt ", "  my params.txt \n\n"},
      {"LongAnswerIsWhole", std::string(150, 'p') + ".txt", std::string(150, 'p') + ".txt\n\n"},
      // An empty answer makes standard input the parameter file; the answer's
      // line end is consumed whole, so line 1 is the first item.
      {"EmptyAnswerLfReadsParametersFromStandardInput", "", "\n" + params + "\n"},
      {"EmptyAnswerCrReadsParametersFromStandardInput", "", "\r" + params + "\r"},
      {"EmptyAnswerCrLfReadsParametersFromStandardInput", "", "\r\n" + params + "\r\n"},
  };
}

class ConsoleInput : public ::testing::TestWithParam<ConsoleCase> {};

TEST_P(ConsoleInput, RunsThePlainScene) {
  const ConsoleCase& c = GetParam();
  ScratchFolder dir;
  const Scene scene;
  WriteScene(dir, scene, c.parameterFile.empty() ? "unused.txt" : c.parameterFile);
  const RunResult run = RunSurfproj(dir.Path(), c.input);

  EXPECT_EQ(run.Stdout, Banner() + Prompt + EchoLines(EchoOf(scene)) + PlainTail(scene, OneSpan));
  EXPECT_EQ(run.ExitCode, 0);
  EXPECT_EQ(dir.Read("output.ppm"), ScalingImage(scene, 12));
}

INSTANTIATE_TEST_SUITE_P(Run, ConsoleInput, ::testing::ValuesIn(ConsoleCases()),
                         [](const ::testing::TestParamInfo<ConsoleCase>& info) { return info.param.name; });

// Every prompt is on the screen before the program waits: the answers are
// sent only once their prompt has arrived through the pipe.
TEST(ConsoleDialogue, EveryPromptIsFlushedBeforeTheWait) {
  ScratchFolder dir;
  Scene scene = SceneWith([](Scene& s) { s.floor = FlatQuad(-1000, 7, -1000, 1000, 0); });
  WriteScene(dir, scene);
  InteractiveRun run(dir.Path());

  ASSERT_TRUE(run.WaitFor(Prompt)) << run.Seen();
  run.Send("params.txt\n");
  ASSERT_TRUE(run.WaitFor("superficie dell'immagine\r\n" + Pause)) << run.Seen();
  run.Send("\n");
  ASSERT_TRUE(run.WaitFor("Immagine finale non corretta\r\n" + Pause)) << run.Seen();
  run.Send("\n");
  ASSERT_TRUE(run.WaitFor("FINE ELABORAZIONE\r\n" + Pause)) << run.Seen();
  run.Send("\n");
  const RunResult result = run.Finish();
  EXPECT_EQ(result.ExitCode, 0);
  EXPECT_EQ(result.Stdout.substr(0, Banner().size() + Prompt.size()), Banner() + Prompt);
}

// ---- The echo of the parameter file ----
//
// No input file exists, so each run stops at the first DXF file, right after
// the echo: the echo alone is compared.

struct EchoCase {
  const char* name;
  std::vector<std::string> parameterLines;
  Echo echo;
};

void PrintTo(const EchoCase& c, std::ostream* os) { *os << c.name; }

template <typename Change>
Echo EchoWith(Change change) {
  Echo e;
  change(e);
  return e;
}

std::vector<EchoCase> EchoCases() {
  const std::vector<std::string> plain = ParameterLines(Scene{});
  auto with = [&plain](std::size_t line, const std::string& text) {
    std::vector<std::string> lines = plain;
    lines[line - 1] = text;
    return lines;
  };
  return {
      {"Plain", plain, Echo{}},
      // Fixed point with four decimals in a field of 12, wider when needed.
      {"FixedPointFieldOf12", with(3, "-2.5 +7 1e3"), EchoWith([](Echo& e) {
         e.centre = {"     -2.5000", "      7.0000", "   1000.0000"};
       })},
      {"FixedPointWiderWhenNeeded", with(7, "12345678.5 -1234567.25 0.00001"), EchoWith([](Echo& e) {
         e.counter = {"12345678.5000", "-1234567.2500", "      0.0000"};
       })},
      {"FourDecimalsRounded", with(3, "2.71828 -0.33333 123.45678"), EchoWith([](Echo& e) {
         e.centre = {"      2.7183", "     -0.3333", "    123.4568"};
       })},
      // Any bytes of code 32 or below separate the numbers.
      {"TabsSeparateNumbers", with(3, "10\t20\t\t30"), EchoWith([](Echo& e) {
         e.centre = {"     10.0000", "     20.0000", "     30.0000"};
       })},
      {"CentreLineFollowedByWords", with(3, "10 20 30 metres from the wall"), EchoWith([](Echo& e) {
         e.centre = {"     10.0000", "     20.0000", "     30.0000"};
       })},
      {"TwoNumberCentreLine",
       {"source.dxf", "source.ppm", "10 20", "30 the rest is skipped", "surface.dxf", "target.dxf",
        "output.ppm", "0 0 10", "12", "1"},
       EchoWith([](Echo& e) {
         e.centre = {"     10.0000", "     20.0000", "     30.0000"};
       })},
      // Integers in a field of 7: the major side before its clamp, the
      // accuracy after it.
      {"MajorSide7000AccuracyZero", with(8, "7000"), EchoWith([](Echo& e) { e.major = "   7000"; })},
      {"MajorSideZeroAccuracy99",
       [&] {
         std::vector<std::string> lines = with(8, "0");
         lines[8] = "99";
         return lines;
       }(),
       EchoWith([](Echo& e) {
         e.major = "      0";
         e.accuracy = "     50";
       })},
      {"NegativeMajorSideAccuracyMinusThree",
       [&] {
         std::vector<std::string> lines = with(8, "-5");
         lines[8] = "-3";
         return lines;
       }(),
       EchoWith([](Echo& e) {
         e.major = "     -5";
         e.accuracy = "      1";
       })},
      {"IntegerWiderThanItsField", with(8, "2147483647"), EchoWith([](Echo& e) { e.major = "2147483647"; })},
      {"HexadecimalIntegers",
       [&] {
         std::vector<std::string> lines = with(8, "$1F");
         lines[8] = "X2a";
         return lines;
       }(),
       EchoWith([](Echo& e) {
         e.major = "     31";
         e.accuracy = "     42";
       })},
      // A file that ends after line 6: the counter centre is 0, the major
      // side 0 and the accuracy 1.
      {"FileEndsAfterLine6", {plain.begin(), plain.begin() + 6}, EchoWith([](Echo& e) {
         e.counter = {"      0.0000", "      0.0000", "      0.0000"};
         e.major = "      0";
         e.accuracy = "      1";
       })},
      {"NamesAsWritten",
       [&] {
         std::vector<std::string> lines = with(1, "  blanks around  ");
         lines[1] = std::string(100, 'n') + ".ppm";
         return lines;
       }(),
       EchoWith([](Echo& e) {
         e.sourceQuad = "  blanks around  ";
         e.sourceImage = std::string(100, 'n') + ".ppm";
       })},
  };
}

class ParameterEcho : public ::testing::TestWithParam<EchoCase> {};

TEST_P(ParameterEcho, EchoesEveryItem) {
  const EchoCase& c = GetParam();
  ScratchFolder dir;
  dir.Write("params.txt", CrLfLines(c.parameterLines));
  const RunResult run = RunSurfproj(dir.Path(), StandardInput);

  EXPECT_EQ(run.Stdout, Banner() + Prompt + EchoLines(c.echo) + Line("Runtime error   2 at 00020101"));
  EXPECT_EQ(run.ExitCode, 2);
}

INSTANTIATE_TEST_SUITE_P(Run, ParameterEcho, ::testing::ValuesIn(EchoCases()),
                         [](const ::testing::TestParamInfo<EchoCase>& info) { return info.param.name; });

// ---- Stops ----

struct StopCase {
  const char* name;
  std::function<void(Scene&)> change;                    // before the scene is written
  std::function<void(const ScratchFolder&)> afterwards;  // after it is written
  std::string input;
  std::function<std::string(const Scene&)> transcript;  // everything after the banner
  int exitCode;
  bool noOutputFile;             // the output file must not exist after the stop
  bool sourceImageIntact;        // the source image must keep its bytes
  std::string outputBytes = "";  // what the output file holds after the stop; empty: not checked
};

void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

void NoChange(Scene&) {}
void NothingAfter(const ScratchFolder&) {}

std::string AfterEcho(const Scene& s, const std::string& rest) {
  return Prompt + EchoLines(EchoOf(s)) + rest;
}

std::string AfterLoad(const Scene& s, const std::string& stopLine) {
  return AfterEcho(s, Line("Ho caricato 2 facce dal file " + s.surfaceName) + Line(stopLine));
}

void Remove(const ScratchFolder& dir, const std::string& name) { ::unlink(dir.PathOf(name).c_str()); }

std::vector<StopCase> StopCases() {
  const std::string notFound = "Runtime error   2 at 00020101";
  const std::string outputIsSource = "Runtime error   5 at 00020202";
  return {
      {"ParameterFileMissing", NoChange, [](const ScratchFolder& d) { Remove(d, "params.txt"); },
       StandardInput, [=](const Scene&) { return Prompt + Line(notFound); }, 2, true, true},
      {"ParameterFileFolderMissing", NoChange, NothingAfter, "nowhere/params.txt\n",
       [](const Scene&) { return Prompt + Line("Runtime error   3 at 00020101"); }, 3, true, true},
      {"ParameterFileIsAFolder", NoChange, [](const ScratchFolder& d) { d.MakeFolder("folder"); }, "folder\n",
       [](const Scene&) { return Prompt + Line("Runtime error   5 at 00020102"); }, 5, true, true},
      // A bad number on a centre line stops once the line's three numbers are
      // read, before any of its echo lines.
      {"CentreLineStartsWithAWord", [](Scene& s) { s.centreLine = "centre 0 10"; }, NothingAfter,
       StandardInput,
       [](const Scene& s) { return Prompt + NameEchoes(EchoOf(s)) + Line("Runtime error 106 at 00021002"); },
       106, true, true},
      {"CounterCentreWithADecimalComma", [](Scene& s) { s.counterLine = "0 0 10,5"; }, NothingAfter,
       StandardInput,
       [](const Scene& s) {
         const Echo e = EchoOf(s);
         return Prompt + NameEchoes(e) + CentreEchoes(e) + MoreNameEchoes(e) +
                Line("Runtime error 106 at 00021002");
       },
       106, true, true},
      {"MajorSideWrittenAsReal", [](Scene& s) { s.major = "800.0"; }, NothingAfter, StandardInput,
       [](const Scene& s) {
         const Echo e = EchoOf(s);
         return Prompt + NameEchoes(e) + CentreEchoes(e) + MoreNameEchoes(e) + CounterEchoes(e) +
                Line("Runtime error 106 at 00021003");
       },
       106, true, true},
      {"AccuracyNotANumber", [](Scene& s) { s.accuracy = "fine"; }, NothingAfter, StandardInput,
       [](const Scene& s) {
         const Echo e = EchoOf(s);
         return Prompt + NameEchoes(e) + CentreEchoes(e) + MoreNameEchoes(e) + CounterEchoes(e) +
                Line(LabelMajorSide + e.major) + Line("Runtime error 106 at 00021003");
       },
       106, true, true},
      // The DXF files: missing, in a missing folder, with a malformed value.
      {"SourceQuadFileMissing", NoChange, [](const ScratchFolder& d) { Remove(d, "source.dxf"); },
       StandardInput, [=](const Scene& s) { return AfterEcho(s, Line(notFound)); }, 2, true, true},
      {"TargetQuadFileMissing", NoChange, [](const ScratchFolder& d) { Remove(d, "target.dxf"); },
       StandardInput, [=](const Scene& s) { return AfterEcho(s, Line(notFound)); }, 2, true, true},
      {"SurfaceFileMissing", NoChange, [](const ScratchFolder& d) { Remove(d, "surface.dxf"); },
       StandardInput, [=](const Scene& s) { return AfterEcho(s, Line(notFound)); }, 2, true, true},
      {"SurfaceFolderMissing", [](Scene& s) { s.surfaceName = "dxf/surface.dxf"; }, NothingAfter,
       StandardInput, [](const Scene& s) { return AfterEcho(s, Line("Runtime error   3 at 00020101")); }, 3,
       true, true},
      {"MalformedDxfValue", NoChange,
       [](const ScratchFolder& d) {
         d.Write("target.dxf", CrLfLines({"0", "3DFACE", "10", "1,5", "20", "0", "30", "0"}));
       },
       StandardInput, [](const Scene& s) { return AfterEcho(s, Line("Runtime error 106 at 00021001")); }, 106,
       true, true},
      // The source image is opened before the output file is created.
      {"SourceImageMissing", NoChange, [](const ScratchFolder& d) { Remove(d, "source.ppm"); }, StandardInput,
       [=](const Scene& s) { return AfterLoad(s, notFound); }, 2, true, false},
      {"SourceImageNotPlainPpm", NoChange,
       [](const ScratchFolder& d) {
         d.Write("source.ppm", std::string("P6\n3 2\n255\n") + std::string(18, '\x7f'));
       },
       StandardInput, [](const Scene& s) { return AfterLoad(s, "Runtime error 106 at 00023001"); }, 106, true,
       false},
      {"OutputFolderMissing", [](Scene& s) { s.outputName = "out/output.ppm"; }, NothingAfter, StandardInput,
       [](const Scene& s) { return AfterLoad(s, "Runtime error   3 at 00020201"); }, 3, true, true},
      {"OutputIsAFolder", NoChange, [](const ScratchFolder& d) { d.MakeFolder("output.ppm"); }, StandardInput,
       [](const Scene& s) { return AfterLoad(s, "Runtime error   5 at 00020201"); }, 5, false, true},
      // An output that is the source image itself stops before it replaces it,
      // whatever path leads there.
      {"OutputIsTheSourceImage", [](Scene& s) { s.outputName = "source.ppm"; }, NothingAfter, StandardInput,
       [=](const Scene& s) { return AfterLoad(s, outputIsSource); }, 5, false, true},
      {"OutputIsTheSourceByAnotherPath", [](Scene& s) { s.outputName = "./x/../source.ppm"; },
       [](const ScratchFolder& d) { d.MakeFolder("x"); }, StandardInput,
       [=](const Scene& s) { return AfterLoad(s, outputIsSource); }, 5, false, true},
      {"OutputIsASymlinkToTheSource", [](Scene& s) { s.outputName = "link.ppm"; },
       [](const ScratchFolder& d) { ASSERT_EQ(::symlink("source.ppm", d.PathOf("link.ppm").c_str()), 0); },
       StandardInput, [=](const Scene& s) { return AfterLoad(s, outputIsSource); }, 5, false, true},
      {"OutputIsAHardLinkToTheSource", [](Scene& s) { s.outputName = "hard.ppm"; },
       [](const ScratchFolder& d) {
         ASSERT_EQ(::link(d.PathOf("source.ppm").c_str(), d.PathOf("hard.ppm").c_str()), 0);
       },
       StandardInput, [=](const Scene& s) { return AfterLoad(s, outputIsSource); }, 5, false, true},
      // The sizing stops where it has no usable size (error 200).
      {"MajorSideZero", [](Scene& s) { s.major = "0"; }, NothingAfter, StandardInput,
       [](const Scene& s) {
         Echo e = EchoOf(s);
         e.major = "      0";
         return Prompt + EchoLines(e) + Line("Ho caricato 2 facce dal file surface.dxf") +
                Line("Runtime error 200 at 00430001");
       },
       200, true, true},
      {"SourceWidthZero", NoChange,
       [](const ScratchFolder& d) {
         d.Write("source.ppm", CrLfLines({"P3", "# empty", "0 2", "255"}));
       },
       StandardInput, [](const Scene& s) { return AfterLoad(s, "Runtime error 200 at 00430004"); }, 200,
       false, false, "P3\r\n# empty\r\n12 8\n255\n"},
  };
}

class RunStops : public ::testing::TestWithParam<StopCase> {};

TEST_P(RunStops, StopLineAndExitCode) {
  const StopCase& c = GetParam();
  ScratchFolder dir;
  Scene scene;
  c.change(scene);
  WriteScene(dir, scene);
  c.afterwards(dir);
  const std::string sourceBefore = dir.Read("source.ppm");
  const RunResult run = RunSurfproj(dir.Path(), c.input);

  EXPECT_EQ(run.Stdout, Banner() + c.transcript(scene));
  EXPECT_EQ(run.ExitCode, c.exitCode);
  if (c.noOutputFile) {
    EXPECT_FALSE(dir.Exists(scene.outputName));
  }
  if (c.sourceImageIntact) {
    EXPECT_EQ(dir.Read("source.ppm"), sourceBefore);
  }
  if (!c.outputBytes.empty()) {
    EXPECT_EQ(dir.Read(scene.outputName), c.outputBytes);
  }
}

INSTANTIATE_TEST_SUITE_P(Run, RunStops, ::testing::ValuesIn(StopCases()),
                         [](const ::testing::TestParamInfo<StopCase>& info) { return info.param.name; });

// The source image read from standard input, and the output named as the
// very file that standard input comes from: replacing it would destroy the
// image being read, so the run stops with 5 and the file keeps its bytes.
TEST(RunStopsWithStandardInput, OutputThatIsTheFileStandardInputComesFrom) {
  ScratchFolder dir;
  Scene scene;
  WriteScene(dir, scene);
  scene.sourceImageName = "";
  scene.outputName = "feed.txt";
  const std::string feed = "\n" + CrLfLines(ParameterLines(scene)) + SourceImage(scene) + "\n";
  dir.Write("feed.txt", feed);
  const RunResult run = run_harness::RunSurfprojFromFile(dir.Path(), dir.PathOf("feed.txt"));

  EXPECT_EQ(run.Stdout, Banner() + AfterLoad(scene, "Runtime error   5 at 00020202"));
  EXPECT_EQ(run.ExitCode, 5);
  EXPECT_EQ(dir.Read("feed.txt"), feed);
}

// ---- The error reports A-D ----

const std::string ReportA = Line("ERRORE") + Line("Numero facce superficie maggiore del massimo (50000)") +
                            Line("Immagine finale non corretta") + Pause;
const std::string ReportB = Line("ERRORE") + Line("Numero facce superficie finale minore di 1.") +
                            Line("Immagine finale non corretta") + Pause;
const std::string ReportC =
    Line("ERRORE: Alcune rette vermascanti non intersecano la superficie dell'immagine") + Pause;
std::string ReportD(const std::string& count) {
  return Line("ERRORE") + Line(count + " punti non intercettati dalla superficie finale.") +
         Line("Immagine finale non corretta") + Pause;
}

std::string ImagingTail(const Scene& s, const std::string& reportD) {
  return ImageLine(s) + OneSpan + reportD + Line("Scrivo file immagine " + s.outputName) +
         Line("FINE ELABORAZIONE") + Pause;
}

struct ReportCase {
  const char* name;
  std::function<void(Scene&)> change;
  std::function<std::string(const Scene&)> afterEcho;
  int exitCode;
  bool exactImage;  // the image is still the plain scaling
};

void PrintTo(const ReportCase& c, std::ostream* os) { *os << c.name; }

std::vector<ReportCase> ReportCases() {
  return {
      // 25001 rectangles give 50002 triangles: the table keeps 50000. The
      // floor comes first, so every ray still lands on it.
      {"TooManyFacesA",
       [](Scene& s) {
         for (int i = 0; i < 25000; ++i)
           s.extraFaces.push_back(FlatQuad(5000 + 2 * i, 5001 + 2 * i, 0, 1, -100));
       },
       [](const Scene& s) {
         return Line("Ho caricato 50000 facce dal file surface.dxf") + ReportA + ImagingTail(s, "");
       },
       0, true},
      // A face whose four corners coincide adds no triangle: the surface is
      // empty, every sample ray misses and the sizing has no pixel size.
      {"EmptySurfaceBThenSizingStop", [](Scene& s) { s.floor = FlatQuad(1, 1, 1, 1, 0); },
       [](const Scene&) {
         return Line("Ho caricato 0 facce dal file surface.dxf") + ReportB +
                Line("Runtime error 200 at 00430002");
       },
       200, false},
      // The image fills only the top half of its rectangle, and only that
      // half has surface under it: the sizing misses, the painting does not.
      {"SizingMissesOnlyC",
       [](Scene& s) {
         s.rows = 1;
         s.quadRows = 2;
         s.floor = FlatQuad(-1000, 1000, 3, 1000, 0);
       },
       [](const Scene& s) {
         return Line("Ho caricato 2 facce dal file surface.dxf") + ReportC + ImagingTail(s, "");
       },
       0, false},
      // The surface ends at x = 7 (drawing x = 14): the sizing misses 1071
      // sample rays, the painting 12 of its 24 outline points (column 2's right
      // corners, all of column 3's). D counts only those 12.
      {"SizingAndPaintingMissCThenD", [](Scene& s) { s.floor = FlatQuad(-1000, 7, -1000, 1000, 0); },
       [](const Scene& s) {
         return Line("Ho caricato 2 facce dal file surface.dxf") + ReportC + ImagingTail(s, ReportD("12"));
       },
       0, false},
  };
}

class RunReports : public ::testing::TestWithParam<ReportCase> {};

TEST_P(RunReports, ReportLinesPausesAndOrder) {
  const ReportCase& c = GetParam();
  ScratchFolder dir;
  Scene scene;
  c.change(scene);
  WriteScene(dir, scene);
  const RunResult run = RunSurfproj(dir.Path(), StandardInput);

  EXPECT_EQ(run.Stdout, Banner() + Prompt + EchoLines(EchoOf(scene)) + c.afterEcho(scene));
  EXPECT_EQ(run.ExitCode, c.exitCode);
  if (c.exactImage) {
    EXPECT_EQ(dir.Read("output.ppm"), ScalingImage(scene, 12));
  }
}

INSTANTIATE_TEST_SUITE_P(Run, RunReports, ::testing::ValuesIn(ReportCases()),
                         [](const ::testing::TestParamInfo<ReportCase>& info) { return info.param.name; });

// A destination plane that neither sense of the frame lays flat (the plane
// x = -999.999, whose test points all come out as misses): the frame's
// message comes right after the echo, before the surface is loaded, and
// the run goes on.
TEST(RunReports, FrameErrorComesBeforeTheSurfaceIsLoaded) {
  ScratchFolder dir;
  Scene scene;
  WriteScene(dir, scene);
  const double x = -999.999;
  dir.Write(scene.targetQuadName, DxfFaces({Quad{{{x, -10, 10}, {x, 10, 10}, {x, 10, -10}, {x, -10, -10}}}}));
  const RunResult run = RunSurfproj(dir.Path(), StandardInput);

  const std::string head = Banner() + Prompt + EchoLines(EchoOf(scene)) + Line("Errore in pianodisegno") +
                           Line("Ho caricato 2 facce dal file surface.dxf");
  EXPECT_EQ(run.Stdout.substr(0, head.size()), head);
  EXPECT_NE(run.Stdout.find("FINE ELABORAZIONE"), std::string::npos);
  EXPECT_EQ(run.ExitCode, 0);
}

}  // namespace

}  // namespace surfproj
