// Fault injection on the whole program: files that are folders, missing,
// unreadable or on a full device; standard input and output in every role;
// byte 26 and missing final line ends in every kind of file; number items at
// the 32-bit limits. Each case checks the documented outcome (docs/bad-inputs.md):
// the run goes on to its normal end, or it stops with the stop line and the
// error number as exit code, and the user's input files stay untouched.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "run/robustness_util.h"

namespace surfproj {

namespace robustness_test {
namespace {

const char* const FinalLine = "FINE ELABORAZIONE";

// The output image that the default scene gives, made once by a plain run.
const std::string& ReferenceOutput(bool wide = false) {
  static std::string outputs[2];
  std::string& out = outputs[wide ? 1 : 0];
  if (out.empty()) {
    ScratchFolder dir;
    Scene::Default(wide).WriteTo(dir);
    const RunResult run = RunSurfproj(dir.Path(), Answer());
    EXPECT_EQ(run.ExitCode, 0) << run.Stdout;
    out = ReadWhole(dir / "output.ppm");
    EXPECT_EQ(out.compare(0, 15, "P3\r\n# two by tw"), 0);
  }
  return out;
}

bool EndsNormally(const RunResult& run) {
  return run.ExitCode == 0 && run.Stdout.find(std::string(FinalLine) + "\r\n") != std::string::npos;
}

// ---------------------------------------------------------------------------
// Files that cannot be opened, read or written.

struct FileFault {
  const char* Name;
  // Changes the scene and the folder; returns the answer typed at the prompt.
  std::function<std::string(Scene&, const ScratchFolder&)> Prepare;
  int ErrorNumber;
  bool NeedsPermissions;  // skipped as root, where permissions do not apply
  bool OutputCreated;     // whether output.ppm may exist after the stop
};

void PrintTo(const FileFault& c, std::ostream* os) { *os << c.Name; }

std::string UseFolder(Scene& s, const ScratchFolder& dir, Item item) {
  ::mkdir((dir / "folder").c_str(), 0700);
  s.Items[item] = "folder";
  return Answer();
}

std::string Missing(Scene& s, Item item, const std::string& name) {
  s.Items[item] = name;
  return Answer();
}

// Written after the scene, so the chmod applies to the file the run opens.
std::string Unreadable(Scene& s, const ScratchFolder& dir, Item item) {
  s.Items[item] = "locked";
  s.WriteTo(dir);
  WriteWhole(dir / "locked", "P3\r\n");
  ::chmod((dir / "locked").c_str(), 0);
  return Answer();
}

const FileFault FileFaultCases[] = {
    {"ParameterFileIsAFolder",
     [](Scene&, const ScratchFolder& dir) {
       ::mkdir((dir / "folder").c_str(), 0700);
       return Answer("folder");
     },
     5, false, false},
    {"SourceQuadIsAFolder", [](Scene& s, const ScratchFolder& d) { return UseFolder(s, d, SourceQuadItem); },
     5, false, false},
    {"SurfaceIsAFolder", [](Scene& s, const ScratchFolder& d) { return UseFolder(s, d, SurfaceItem); }, 5,
     false, false},
    {"TargetQuadIsAFolder", [](Scene& s, const ScratchFolder& d) { return UseFolder(s, d, TargetQuadItem); },
     5, false, false},
    {"SourceImageIsAFolder",
     [](Scene& s, const ScratchFolder& d) { return UseFolder(s, d, SourceImageItem); }, 5, false, false},
    {"OutputIsAFolder", [](Scene& s, const ScratchFolder& d) { return UseFolder(s, d, OutputItem); }, 5,
     false, false},
    {"ParameterFileMissing", [](Scene&, const ScratchFolder&) { return Answer("nothing.txt"); }, 2, false,
     false},
    {"ParameterFileFolderMissing", [](Scene&, const ScratchFolder&) { return Answer("no/params.txt"); }, 3,
     false, false},
    {"SourceQuadMissing",
     [](Scene& s, const ScratchFolder&) { return Missing(s, SourceQuadItem, "none.dxf"); }, 2, false, false},
    {"SurfaceFolderMissing",
     [](Scene& s, const ScratchFolder&) { return Missing(s, SurfaceItem, "no/surface.dxf"); }, 3, false,
     false},
    {"TargetQuadMissing",
     [](Scene& s, const ScratchFolder&) { return Missing(s, TargetQuadItem, "none.dxf"); }, 2, false, false},
    {"SourceImageMissing",
     [](Scene& s, const ScratchFolder&) { return Missing(s, SourceImageItem, "none.ppm"); }, 2, false, false},
    {"SourceImageFolderMissing",
     [](Scene& s, const ScratchFolder&) { return Missing(s, SourceImageItem, "no/x.ppm"); }, 3, false, false},
    {"OutputFolderMissing",
     [](Scene& s, const ScratchFolder&) { return Missing(s, OutputItem, "no/output.ppm"); }, 3, false, false},
    {"PathThroughAFile",
     [](Scene& s, const ScratchFolder&) { return Missing(s, SurfaceItem, "source.ppm/x.dxf"); }, 3, false,
     false},
    // A name is used as written: trailing blanks are part of it.
    {"NameWithTrailingBlanks",
     [](Scene& s, const ScratchFolder&) { return Missing(s, SurfaceItem, "surface.dxf  "); }, 2, false,
     false},
    {"OutputOnAFullDevice",
     [](Scene& s, const ScratchFolder&) { return Missing(s, OutputItem, "/dev/full"); }, 101, false, false},
    {"OutputIsTheSourceImage",
     [](Scene& s, const ScratchFolder&) { return Missing(s, OutputItem, "./source.ppm"); }, 5, false, false},
    {"ParameterFileUnreadable",
     [](Scene& s, const ScratchFolder& dir) {
       s.WriteTo(dir);
       ::chmod((dir / "params.txt").c_str(), 0);
       return Answer();
     },
     5, true, false},
    {"SurfaceUnreadable", [](Scene& s, const ScratchFolder& d) { return Unreadable(s, d, SurfaceItem); }, 5,
     true, false},
    {"SourceImageUnreadable",
     [](Scene& s, const ScratchFolder& d) { return Unreadable(s, d, SourceImageItem); }, 5, true, false},
    {"NameComponentTooLong",
     [](Scene& s, const ScratchFolder&) { return Missing(s, SurfaceItem, std::string(300, 'n') + ".dxf"); },
     3, false, false},
    {"NameWithANulByte",
     [](Scene& s, const ScratchFolder&) {
       return Missing(s, TargetQuadItem, std::string("target.dxf\0x", 12));
     },
     2, false, false},
    // Content faults that stop the run as well.
    {"DxfValueNotANumber",
     [](Scene& s, const ScratchFolder&) {
       s.Surface =
           DxfFile(FaceEntity({"-10", "-10", "0", "10", "-10,5", "0", "10", "10", "0", "-10", "10", "0"}));
       return Answer();
     },
     106, false, false},
    {"DxfValueOver64Characters",
     [](Scene& s, const ScratchFolder&) {
       s.TargetQuad = DxfFile(FaceEntity({"-10." + std::string(62, '0'), "10", "-5", "10", "10", "-5", "10",
                                          "-10", "-5", "-10", "-10", "-5"}));
       return Answer();
     },
     106, false, false},
    {"SourceImageNotPlainPpm",
     [](Scene& s, const ScratchFolder&) {
       s.Image = "P6\n2 2\n255\n" + std::string(12, '\x7f');
       return Answer();
     },
     106, false, false},
    {"SourceImageWidthZero",
     [](Scene& s, const ScratchFolder&) {
       s.Image = "P3\n# none\n0 2\n255\n";
       return Answer();
     },
     200, false, true},
    // An image rectangle file without a 3DFACE leaves its corners at 0: for
    // the source every sample is one point; for the destination the plane is
    // all zeros and every counter-projection misses.
    {"SourceQuadWithoutFaces",
     [](Scene& s, const ScratchFolder&) {
       s.SourceQuad = DxfFile("");
       return Answer();
     },
     200, false, false},
    {"TargetQuadWithoutFaces",
     [](Scene& s, const ScratchFolder&) {
       s.TargetQuad = DxfFile("");
       return Answer();
     },
     200, false, false},
    {"MajorSideZero", [](Scene& s, const ScratchFolder&) { return Missing(s, MajorSideItem, "0"); }, 200,
     false, false},
    {"EveryRayMisses", [](Scene& s, const ScratchFolder&) { return Missing(s, CentreItem, "1e6 0 0"); }, 200,
     false, false},
    {"OutputNotWritable",
     [](Scene& s, const ScratchFolder& dir) {
       ::mkdir((dir / "ro").c_str(), 0500);
       s.Items[OutputItem] = "ro/output.ppm";
       return Answer();
     },
     5, true, false},
};

class FileFaults : public testing::TestWithParam<FileFault> {};

TEST_P(FileFaults, StopWithTheirErrorNumberAndLeaveTheInputsAlone) {
  const FileFault& c = GetParam();
  if (c.NeedsPermissions && IsRoot()) GTEST_SKIP() << "permissions do not apply to root";
  ScratchFolder dir;
  Scene scene = Scene::Default();
  // Prepare may write the scene itself (to lock a file after writing it).
  Scene written = scene;
  const std::string answer = c.Prepare(written, dir);
  if (!Exists(dir / "params.txt")) written.WriteTo(dir);
  const std::string image = ReadWhole(dir / "source.ppm");

  const RunResult run = RunSurfproj(dir.Path(), answer);
  EXPECT_EQ(run.ExitCode, c.ErrorNumber) << run.Stdout;
  EXPECT_TRUE(EndsWithStopLine(run.Stdout, c.ErrorNumber)) << run.Stdout;
  EXPECT_EQ(run.Stdout.find(FinalLine), std::string::npos);
  EXPECT_EQ(ReadWhole(dir / "source.ppm"), image);
  if (!c.OutputCreated) {
    EXPECT_FALSE(Exists(dir / "output.ppm"));
  }
}

INSTANTIATE_TEST_SUITE_P(Run, FileFaults, testing::ValuesIn(FileFaultCases),
                         [](const testing::TestParamInfo<FileFault>& info) {
                           return std::string(info.param.Name);
                         });

// An output named like an input other than the source image replaces that
// file once it has been read: the run names it, so the run does it.
TEST(OutputImage, NamedLikeAnInputAlreadyReadReplacesIt) {
  ScratchFolder dir;
  Scene scene = Scene::Default();
  scene.Items[OutputItem] = "surface.dxf";
  scene.WriteTo(dir);
  const RunResult run = RunSurfproj(dir.Path(), Answer());
  EXPECT_TRUE(EndsNormally(run)) << run.Stdout;
  EXPECT_EQ(ReadWhole(dir / "surface.dxf"), ReferenceOutput());
}

// A stop after the output exists keeps what was written: the header.
TEST(FullDevice, StopLineComesAfterTheOutputHeaderWasAccepted) {
  ScratchFolder dir;
  Scene scene = Scene::Default();
  scene.Items[OutputItem] = "/dev/full";
  scene.WriteTo(dir);
  const RunResult run = RunSurfproj(dir.Path(), Answer());
  ASSERT_EQ(run.ExitCode, 101) << run.Stdout;
  // The failure shows when the buffered bytes reach the device: at the
  // latest when the pixels are written and the file is closed.
  EXPECT_NE(run.Stdout.find("Elaboro il file source.ppm"), std::string::npos);
  EXPECT_NE(run.Stdout.find("Scrivo file immagine /dev/full\r\n"), std::string::npos);
}

// ---------------------------------------------------------------------------
// Standard input and standard output in every role.

TEST(StandardStreams, InputEndingAfterTheAnswerEndsEveryPauseAtOnce) {
  ScratchFolder dir;
  Scene scene = Scene::Default();
  scene.WriteTo(dir);
  const RunResult run = RunSurfproj(dir.Path(), "params.txt");  // no line end, no Enter
  EXPECT_TRUE(EndsNormally(run)) << run.Stdout;
  EXPECT_EQ(ReadWhole(dir / "output.ppm"), ReferenceOutput());
  EXPECT_EQ(run.Stdout.substr(run.Stdout.size() - 22), "Premere tasto Invio...");
}

TEST(StandardStreams, ReportPausesWithTheInputAtItsEndDoNotWait) {
  // An empty surface: report B pauses, every sizing ray misses and the run
  // stops with 200, all without a single Enter.
  ScratchFolder dir;
  Scene scene = Scene::Default();
  scene.Surface = DxfFile("");
  scene.WriteTo(dir);
  const RunResult run = RunSurfproj(dir.Path(), "params.txt\n");
  EXPECT_EQ(run.ExitCode, 200) << run.Stdout;
  EXPECT_NE(run.Stdout.find("Numero facce superficie finale minore di 1.\r\nImmagine finale non corretta\r\n"
                            "Premere tasto Invio..."),
            std::string::npos);
  EXPECT_TRUE(EndsWithStopLine(run.Stdout, 200)) << run.Stdout;
}

TEST(StandardStreams, ClosedStandardInputReadsAsAnEmptyOne) {
  // No descriptor 0 at all: the prompt gets an empty answer, so the
  // parameter file is standard input, which is empty: every item is empty
  // or 0, the DXF files are standard input too, and the run stops at the
  // sizing (MajorSidePixels 0).
  ScratchFolder dir;
  Scene::Default().WriteTo(dir);
  const RunResult run = RunSurfproj(dir.Path(), "", Stdin::Closed);
  EXPECT_EQ(run.ExitCode, 200) << run.Stdout;
  EXPECT_NE(run.Stdout.find("Ho caricato 0 facce dal file \r\n"), std::string::npos) << run.Stdout;
  EXPECT_TRUE(EndsWithStopLine(run.Stdout, 200)) << run.Stdout;
}

TEST(StandardStreams, ClosedStandardOutputNeverLetsConsoleTextIntoTheImage) {
  // With descriptor 1 closed, the output file could take its number while
  // the source image is read from standard input; the pause of report D
  // (a surface that covers half the image) would then flush the console
  // lines into the image. The console goes nowhere instead.
  ScratchFolder dir;
  Scene scene = Scene::Default();
  scene.Surface =
      DxfFile(FaceEntity({"-10", "-10", "0", "10", "-10", "0", "10", "10", "0", "-10", "-10", "0"}));
  scene.WriteTo(dir);
  const RunResult fromFile = RunSurfproj(dir.Path(), Answer());
  ASSERT_TRUE(EndsNormally(fromFile)) << fromFile.Stdout;
  ASSERT_NE(fromFile.Stdout.find(" punti non intercettati dalla superficie finale."), std::string::npos);
  const std::string expected = ReadWhole(dir / "output.ppm");
  ::unlink((dir / "output.ppm").c_str());

  scene.Items[SourceImageItem] = "";
  scene.WriteTo(dir);
  // The answer, Enter for report C, the image, Enter for report D and the end.
  const RunResult run =
      RunSurfproj(dir.Path(), "params.txt\n\n" + scene.Image + "\n\n", Stdin::Given, Stdout::Closed);
  EXPECT_EQ(run.ExitCode, 0);
  EXPECT_EQ(ReadWhole(dir / "output.ppm"), expected);
}

TEST(StandardStreams, AnswersEndedByCarriageReturnsAlone) {
  ScratchFolder dir;
  Scene::Default().WriteTo(dir);
  const RunResult run = RunSurfproj(dir.Path(), "params.txt\r\r\r");
  EXPECT_TRUE(EndsNormally(run)) << run.Stdout;
  EXPECT_EQ(ReadWhole(dir / "output.ppm"), ReferenceOutput());
}

TEST(StandardStreams, OutputIntoAPipeWhoseReaderHasGoneEndsTheProgram) {
  // As for any console program: the first write into the broken pipe ends
  // it by SIGPIPE. An output file is left as far as it was written.
  ScratchFolder dir;
  Scene::Default().WriteTo(dir);
  const RunResult run = RunSurfproj(dir.Path(), Answer(), Stdin::Given, Stdout::BrokenPipe);
  EXPECT_EQ(run.Signal, SIGPIPE);
  EXPECT_EQ(ReadWhole(dir / "params.txt"), Scene::Default().ParameterText());
}

TEST(StandardStreams, ParameterFileFromStandardInput) {
  ScratchFolder dir;
  Scene scene = Scene::Default();
  scene.WriteTo(dir);
  const RunResult run = RunSurfproj(dir.Path(), "\n" + scene.ParameterText() + "\n\n");
  EXPECT_TRUE(EndsNormally(run)) << run.Stdout;
  EXPECT_EQ(ReadWhole(dir / "output.ppm"), ReferenceOutput());
}

TEST(StandardStreams, SourceImageFromStandardInput) {
  ScratchFolder dir;
  Scene scene = Scene::Default();
  scene.Items[SourceImageItem] = "";
  scene.WriteTo(dir);
  // The answer, then the image where the run reads it, then the final Enter.
  const RunResult run = RunSurfproj(dir.Path(), "params.txt\n" + scene.Image + "\n");
  EXPECT_TRUE(EndsNormally(run)) << run.Stdout;
  EXPECT_NE(run.Stdout.find("Elaboro il file  contenente l'immagine (2x2 pixel)"), std::string::npos);
  EXPECT_EQ(ReadWhole(dir / "output.ppm"), ReferenceOutput());
}

TEST(StandardStreams, OutputToStandardOutputBetweenTheConsoleLines) {
  ScratchFolder dir;
  Scene scene = Scene::Default();
  scene.Items[OutputItem] = "";
  scene.WriteTo(dir);
  const RunResult run = RunSurfproj(dir.Path(), Answer());
  EXPECT_TRUE(EndsNormally(run)) << run.Stdout;
  // The whole image, header included, between its announcing line and the
  // final line.
  EXPECT_NE(run.Stdout.find("Scrivo file immagine \r\n" + ReferenceOutput() + FinalLine + "\r\n"),
            std::string::npos)
      << run.Stdout;
  EXPECT_FALSE(Exists(dir / "output.ppm"));
}

// ---------------------------------------------------------------------------
// Byte 26 and missing final line ends in every kind of file. Bytes behind a
// byte 26 are never read, so garbage there changes nothing.

struct FileEdit {
  const char* Name;
  std::function<void(Scene&)> Edit;
};

void PrintTo(const FileEdit& c, std::ostream* os) { *os << c.Name; }

std::string WithoutFinalLineEnd(std::string text) {
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.pop_back();
  return text;
}

const std::string Garbage = "\r\n3DFACE\r\n 10\r\nnot a number\r\n# 1,5 x\r\n";

const FileEdit SameOutputEdits[] = {
    {"ByteTwentySixEndsTheParameterFile", [](Scene& s) { s.Items[AccuracyItem] = "1\x1a" + Garbage; }},
    {"ByteTwentySixEndsTheSourceQuad", [](Scene& s) { s.SourceQuad += "\x1a" + Garbage; }},
    {"ByteTwentySixEndsTheSurface", [](Scene& s) { s.Surface += "\x1a" + Garbage; }},
    {"ByteTwentySixEndsTheTargetQuad", [](Scene& s) { s.TargetQuad += "\x1a" + Garbage; }},
    {"ByteTwentySixEndsTheSourceImage", [](Scene& s) { s.Image += "\x1a" + Garbage; }},
    {"ParameterFileWithoutFinalLineEnd", [](Scene& s) { s.FinalEol = false; }},
    {"SourceQuadWithoutFinalLineEnd",
     [](Scene& s) {
       s.SourceQuad =
           WithoutFinalLineEnd(FaceEntity({"0", "3", "5", "4", "3", "5", "4", "0", "5", "0", "0", "5"}));
     }},
    {"SurfaceWithoutFinalLineEnd", [](Scene& s) { s.Surface = WithoutFinalLineEnd(s.Surface); }},
    {"TargetQuadWithoutFinalLineEnd",
     [](Scene& s) {
       s.TargetQuad = WithoutFinalLineEnd(
           FaceEntity({"-10", "10", "-5", "10", "10", "-5", "10", "-10", "-5", "-10", "-10", "-5"}));
     }},
    {"SourceImageWithoutFinalLineEnd", [](Scene& s) { s.Image = WithoutFinalLineEnd(s.Image); }},
    {"ParameterFileWithLineFeedsOnly", [](Scene& s) { s.Eol = "\n"; }},
    {"ParameterFileWithCarriageReturnsOnly", [](Scene& s) { s.Eol = "\r"; }},
    {"DxfFilesWithLineFeedsOnly",
     [](Scene& s) {
       s.SourceQuad =
           DxfFile(FaceEntity({"0", "3", "5", "4", "3", "5", "4", "0", "5", "0", "0", "5"}, "\n"), "\n");
       s.Surface = DxfFile(
           FaceEntity({"-10", "-10", "0", "10", "-10", "0", "10", "10", "0", "-10", "10", "0"}, "\n"), "\n");
     }},
    {"SourceImageWithLineFeedsAndDoubleBlanks",
     [](Scene& s) { s.Image = "P3\n# two by two\n2  2\n\n255\n255 0  0 0 255 0 \n0 0 255 255 255 255\n"; }},
};

class SameOutput : public testing::TestWithParam<FileEdit> {};

TEST_P(SameOutput, RunEndsNormallyWithTheReferenceImage) {
  const FileEdit& c = GetParam();
  ScratchFolder dir;
  Scene scene = Scene::Default();
  c.Edit(scene);
  scene.WriteTo(dir);
  const RunResult run = RunSurfproj(dir.Path(), Answer());
  EXPECT_TRUE(EndsNormally(run)) << run.Stdout;
  std::string expected = ReferenceOutput();
  if (std::string(c.Name) == "SourceImageWithLineFeedsAndDoubleBlanks") {
    // Its two header lines are copied as they stand, without CR.
    expected = "P3\n# two by two\n" + expected.substr(expected.find("two\r\n") + 5);
  }
  EXPECT_EQ(ReadWhole(dir / "output.ppm"), expected);
  EXPECT_NE(run.Stdout.find("Ho caricato 2 facce dal file surface.dxf\r\n"), std::string::npos) << run.Stdout;
}

INSTANTIATE_TEST_SUITE_P(Run, SameOutput, testing::ValuesIn(SameOutputEdits),
                         [](const testing::TestParamInfo<FileEdit>& info) {
                           return std::string(info.param.Name);
                         });

TEST(ByteTwentySix, InTheMiddleOfTheSamplesLeavesTheRestBlack) {
  ScratchFolder dir;
  Scene scene = Scene::Default();
  scene.Image = "P3\r\n# two by two\r\n2 2\r\n255\r\n255 0 0 \x1a 0 255 0\r\n0 0 255 255 255 255\r\n";
  scene.WriteTo(dir);
  const RunResult run = RunSurfproj(dir.Path(), Answer());
  EXPECT_TRUE(EndsNormally(run)) << run.Stdout;
  // Red stays; green, blue and white are gone: black where they were.
  std::set<std::vector<int>> colours;
  for (const std::vector<int>& p : PixelsOf(ReadWhole(dir / "output.ppm"))) colours.insert(p);
  EXPECT_EQ(colours, (std::set<std::vector<int>>{{0, 0, 0}, {255, 0, 0}}));
  std::set<std::vector<int>> reference;
  for (const std::vector<int>& p : PixelsOf(ReferenceOutput())) reference.insert(p);
  EXPECT_TRUE(reference.count({0, 255, 0}) == 1 || reference.count({0, 0, 255}) == 1);
}

TEST(SourceImage, UnreadableWidthPaintsNothing) {
  // "-2" is a bad token and then the digits: width -999, height 2, and the
  // maximum value 2: no column is painted and the output stays black.
  ScratchFolder dir;
  Scene scene = Scene::Default();
  scene.Image = "P3\r\n# two by two\r\n-2 2\r\n255\r\n255 0 0 0 255 0\r\n0 0 255 255 255 255\r\n";
  scene.WriteTo(dir);
  const RunResult run = RunSurfproj(dir.Path(), Answer());
  EXPECT_TRUE(EndsNormally(run)) << run.Stdout;
  EXPECT_NE(run.Stdout.find("contenente l'immagine (-999x2 pixel)"), std::string::npos) << run.Stdout;
  const std::string out = ReadWhole(dir / "output.ppm");
  const std::string header = "P3\r\n# two by two\r\n8 6\n2\n";
  EXPECT_EQ(out.substr(0, header.size()), header);
  const std::vector<std::vector<int>> pixels = PixelsOf(out);
  EXPECT_EQ(pixels.size(), 48u);
  for (const std::vector<int>& p : pixels) EXPECT_EQ(p, (std::vector<int>{0, 0, 0}));
}

TEST(ByteTwentySix, InsideTheSurfaceEntityCutsItsValuesToZero) {
  // The file ends after value 9: the fourth corner is (0, 0, 0), so the
  // second triangle (10, 10), (0, 0), (-10, -10) is degenerate and only the
  // first one is kept: half the image misses the surface (reports C and D).
  ScratchFolder dir;
  Scene scene = Scene::Default();
  std::string entity = FaceEntity({"-10", "-10", "0", "10", "-10", "0", "10", "10", "0", "-10", "10", "0"});
  entity.resize(entity.find(" 13\r\n"));
  scene.Surface = entity + "\x1a" + Garbage;
  scene.WriteTo(dir);
  const RunResult run = RunSurfproj(dir.Path(), Answer());
  EXPECT_TRUE(EndsNormally(run)) << run.Stdout;
  EXPECT_NE(run.Stdout.find("Ho caricato 1 facce dal file surface.dxf\r\n"), std::string::npos) << run.Stdout;
  EXPECT_NE(run.Stdout.find("ERRORE: Alcune rette vermascanti"), std::string::npos);
  EXPECT_NE(run.Stdout.find(" punti non intercettati dalla superficie finale."), std::string::npos);
}

TEST(ByteTwentySix, InTheParameterFileMakesTheLaterItemsEmpty) {
  // The file ends inside line 4: the surface name is "surf", the rest empty
  // or 0, so the DXF files named empty are read from standard input.
  ScratchFolder dir;
  Scene scene = Scene::Default();
  scene.Items[SurfaceItem] =
      "surf\x1a"
      "ace.dxf";
  scene.WriteTo(dir);
  const RunResult run = RunSurfproj(dir.Path(), Answer());
  EXPECT_EQ(run.ExitCode, 2) << run.Stdout;
  EXPECT_NE(run.Stdout.find("Nome file superficie sulla quale l'immagine si vermasca (DXF) : surf\r\n"),
            std::string::npos);
  EXPECT_NE(run.Stdout.find("Numero pixel lato maggiore immagine di arrivo                 :       0\r\n"),
            std::string::npos);
}

// ---------------------------------------------------------------------------
// Number items at the 32-bit limits and one beyond.

struct NumberCase {
  const char* Name;
  Item Line;
  const char* Text;
  int ExitCode;
  const char* Echo;  // a console line that must appear, or nullptr
};

void PrintTo(const NumberCase& c, std::ostream* os) { *os << c.Name; }

const NumberCase NumberCases[] = {
    {"MajorSideLargest", MajorSideItem, "2147483647", 0,
     "Numero pixel lato maggiore immagine di arrivo                 : 2147483647"},
    {"MajorSideLargestInHex", MajorSideItem, "$7FFFFFFF", 0,
     "Numero pixel lato maggiore immagine di arrivo                 : 2147483647"},
    {"MajorSideSmallest", MajorSideItem, "-2147483648", 0,
     "Numero pixel lato maggiore immagine di arrivo                 : -2147483648"},
    {"MajorSideOneAbove", MajorSideItem, "2147483648", 106, nullptr},
    {"MajorSideOneAboveInHex", MajorSideItem, "0x80000000", 106, nullptr},
    {"MajorSideOneBelow", MajorSideItem, "-2147483649", 106, nullptr},
    {"AccuracyLargest", AccuracyItem, "2147483647", 0,
     "Accuratezza di calcolo  (1..50)                               :      50"},
    {"AccuracySmallest", AccuracyItem, "-2147483648", 0,
     "Accuratezza di calcolo  (1..50)                               :       1"},
    {"AccuracyOneAbove", AccuracyItem, "2147483648", 106, nullptr},
    {"AccuracyOneBelow", AccuracyItem, "-2147483649", 106, nullptr},
    {"AccuracyFarBeyond", AccuracyItem, "99999999999999999999999999999999", 106, nullptr},
    {"AccuracyTokenOver32Characters", AccuracyItem, "000000000000000000000000000000001", 106, nullptr},
    {"CentreAtTheLimitIsAnOrdinaryReal", CentreItem, "0 0 2147483648", 0,
     "Coordinata Z Centro di Proiezione                             : 2147483648.0000"},
    {"CentreTooLargeForAReal", CentreItem, "0 0 1e4933", 106, nullptr},
    {"CentreTooSmallForARealIsZero", CounterItem, "0 1e-5000 20", 0,
     "Coordinata Y Centro di controproiezione                       :       0.0000"},
};

class NumberLimits : public testing::TestWithParam<NumberCase> {};

TEST_P(NumberLimits, AreReadOrStopWith106) {
  const NumberCase& c = GetParam();
  ScratchFolder dir;
  // The wide scene, written to /dev/null: 5000 pixels on the long side stay cheap.
  Scene scene = Scene::Default(/*wide=*/true);
  scene.Items[OutputItem] = "/dev/null";
  scene.Items[c.Line] = c.Text;
  scene.WriteTo(dir);
  const RunResult run = RunSurfproj(dir.Path(), Answer());
  EXPECT_EQ(run.ExitCode, c.ExitCode) << run.Stdout;
  if (c.ExitCode != 0) {
    EXPECT_TRUE(EndsWithStopLine(run.Stdout, c.ExitCode)) << run.Stdout;
  } else {
    EXPECT_TRUE(EndsNormally(run)) << run.Stdout;
  }
  if (c.Echo != nullptr) {
    EXPECT_NE(run.Stdout.find(std::string(c.Echo) + "\r\n"), std::string::npos) << run.Stdout;
  }
  if (c.ExitCode == 106) {
    // A bad number stops before its echo line.
    const char* label = c.Line == AccuracyItem    ? "Accuratezza"
                        : c.Line == MajorSideItem ? "Numero pixel"
                                                  : "Coordinata X Centro di Proiezione";
    EXPECT_EQ(run.Stdout.find(label), std::string::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(Run, NumberLimits, testing::ValuesIn(NumberCases),
                         [](const testing::TestParamInfo<NumberCase>& info) {
                           return std::string(info.param.Name);
                         });

TEST(NumberLimits, LargestMajorSideIsHeldTo5000Pixels) {
  ScratchFolder dir;
  Scene scene = Scene::Default(/*wide=*/true);
  scene.Items[MajorSideItem] = "2147483647";
  scene.WriteTo(dir);
  const RunResult run = RunSurfproj(dir.Path(), Answer());
  ASSERT_TRUE(EndsNormally(run)) << run.Stdout;
  const std::string out = ReadWhole(dir / "output.ppm");
  EXPECT_EQ(out.compare(0, 30, "P3\r\n# two by two\r\n5000 50\n255\n"), 0) << out.substr(0, 40);
}

TEST(NumberLimits, SmallestMajorSideGivesAnImageWithoutPixels) {
  ScratchFolder dir;
  Scene scene = Scene::Default(/*wide=*/true);
  scene.Items[MajorSideItem] = "-2147483648";
  scene.WriteTo(dir);
  const RunResult run = RunSurfproj(dir.Path(), Answer());
  ASSERT_TRUE(EndsNormally(run)) << run.Stdout;
  EXPECT_EQ(ReadWhole(dir / "output.ppm"), "P3\r\n# two by two\r\n-2147483648 -21474836\n255\n");
}

}  // namespace
}  // namespace robustness_test

}  // namespace surfproj
