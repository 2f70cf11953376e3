// The command line through the real executable: help, version and usage
// errors; render and prewarp on a small scene; and the bad-input table, in
// which every mistake gives one line naming file, item and cause, exit 1,
// and leaves the output as it was.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "formats/dxf.h"
#include "formats/face_table.h"
#include "media/design_error.h"
#include "media/dxf_mesh.h"
#include "media/mesh.h"
#include "support/child_environment.h"
#include "support/scratch_folder.h"

namespace surfproj {

namespace {

namespace fs = std::filesystem;

// Every file and folder under the scratch folder.
std::size_t FileCount(const ScratchFolder& scratch) {
  std::size_t n = 0;
  for (auto it = fs::recursive_directory_iterator(scratch.Path()); it != fs::recursive_directory_iterator();
       ++it)
    ++n;
  return n;
}

struct Outcome {
  int ExitCode = -1;
  std::string Out;
  std::string Err;
};

// Runs surfproj with the arguments in the scratch folder; `before` comes
// in front of it on the shell's line (a time limit, say).
Outcome RunSurfproj(const ScratchFolder& scratch, const std::string& arguments,
                    const std::string& before = "") {
  const std::string out = scratch / ".stdout";
  const std::string err = scratch / ".stderr";
  const std::string command = "cd '" + scratch.Path() + "' && " + DesignerChildEnvironment() + before + "'" +
                              SURFPROJ_EXE + "' " + arguments + " > '" + out + "' 2> '" + err +
                              "' < /dev/null";
  const int status = std::system(command.c_str());
  Outcome outcome;
  outcome.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  outcome.Out = scratch.Read(".stdout");
  outcome.Err = scratch.Read(".stderr");
  fs::remove(out);
  fs::remove(err);
  return outcome;
}

TEST(CommandLine, HelpVersionAndUsageErrors) {
  const ScratchFolder scratch;
  const struct {
    const char* arguments;
    int exitCode;
    const char* inOut;  // a part of standard output, or of standard error when exit is 2
  } cases[] = {
      {"--help", 0, "Usage: surfproj [OPTIONS] COMMAND"},
      {"-h", 0, "render"},
      {"--version", 0, "surfproj 0.1.0\n"},
      {"help render", 0, "Usage: surfproj render [OPTIONS] SCENE"},
      {"render --help", 0, "--threads"},
      {"help", 0, "prewarp"},
      {"help nosuch", 2, "surfproj: unknown command 'nosuch'\nUsage:"},
      {"nosuch", 2, "surfproj: unknown command 'nosuch'\nUsage:"},
      {"--nosuch", 2, "Usage:"},
      {"render", 2, "SCENE is required"},
      {"render a.toml --nosuch", 2, "Usage:"},
      {"render a.toml --threads -1", 2, "Usage:"},
      {"render a.toml --threads 4097", 2, "Usage:"},
      {"run p.txt --threads -1", 2, "Usage:"},
      {"run p.txt --threads 257", 2, "Usage:"},
      {"run", 2, "PARAMS is required"},
      {"help preview", 0, "--from"},
      {"help convert-mesh", 0, "--max-faces"},
      {"prewarp --help", 0, "--coverage"},
      {"preview a.toml --width 10", 2, "Usage:"},
      {"preview a.toml --from 1,2", 2, "Usage:"},
      {"preview a.toml --from 1,2,x", 2, "Usage:"},
      {"convert-mesh a.obj", 2, "OUT is required"},
      {"convert-mesh a.obj b.dxf --max-faces 0", 2, "Usage:"},
      // A file name given empty is a mistake, not the option left out.
      {"render a.toml -o ''", 2, "an empty file name"},
      {"prewarp a.toml --coverage ''", 2, "an empty file name"},
      {"preview a.toml -o ''", 2, "an empty file name"},
      {"render ''", 2, "an empty file name"},
      {"convert-mesh '' b.dxf", 2, "an empty file name"},
      {"convert-mesh a.obj ''", 2, "an empty file name"},
  };
  for (const auto& c : cases) {
    const Outcome outcome = RunSurfproj(scratch, c.arguments);
    EXPECT_EQ(outcome.ExitCode, c.exitCode) << c.arguments;
    const std::string& text = c.exitCode == 2 ? outcome.Err : outcome.Out;
    EXPECT_NE(text.find(c.inOut), std::string::npos) << c.arguments << "\n" << text;
    if (c.exitCode == 0) {
      EXPECT_EQ(outcome.Err, "") << c.arguments;
    }
  }
}

// A wall 6 wide and 4 high, a projector and a viewer in front of it.
const char* const WallObj = "v -3 5 0\nv 3 5 0\nv 3 5 4\nv -3 5 4\nf 1 2 3\nf 1 3 4\n";
const char* const PlainPicture =
    "P3\n4 3\n255\n"
    "255 0 0 0 255 0 0 0 255 255 255 255\n"
    "0 0 0 128 128 128 255 255 0 0 255 255\n"
    "255 0 255 10 20 30 200 100 50 255 128 0\n";
const char* const WallScene = R"([surface]
file = "wall.obj"

[projector]
position = [0.0, 0.0, 2.0]
image = "pictures/picture.ppm"
look_at = [0.0, 5.0, 2.0]
fov = 40.0

[viewer]
position = [0.0, 1.0, 2.0]
look_at = [0.0, 5.0, 2.0]
fov = 30.0
image = "pictures/picture.ppm"

[output]
file = "view.png"
width = 40
height = 30
samples = 4
)";

void WriteWallScene(const ScratchFolder& scratch, const std::string& scene = WallScene) {
  scratch.MakeFolder("scenes/pictures");
  scratch.Write("scenes/wall.obj", WallObj);
  scratch.Write("scenes/pictures/picture.ppm", PlainPicture);
  scratch.Write("scenes/wall.toml", scene);
}

TEST(CommandLine, RenderAndPrewarpWriteTheirPictures) {
  const ScratchFolder scratch;
  WriteWallScene(scratch);
  const Outcome render = RunSurfproj(scratch, "render scenes/wall.toml");
  EXPECT_EQ(render.ExitCode, 0) << render.Err;
  EXPECT_EQ(render.Out, "");
  EXPECT_EQ(render.Err,
            "scenes/view.png: 40 x 30 pixels, lit 100.0%, missed the surface 0.0%, hidden from the projector "
            "0.0%, outside the image 0.0%\n");
  EXPECT_EQ(scratch.Read("scenes/view.png").substr(1, 3), "PNG");

  const Outcome prewarp = RunSurfproj(scratch, "prewarp scenes/wall.toml -o warped.ppm --threads 3 --quiet");
  EXPECT_EQ(prewarp.ExitCode, 0) << prewarp.Err;
  // The viewer sees only the middle of what the projector can light.
  EXPECT_EQ(prewarp.Err, "surfproj: warning: less than half of the picture is lit (36.0%)\n");
  EXPECT_EQ(scratch.Read("warped.ppm").substr(0, 10), "P6\n40 30\n2");
}

TEST(CommandLine, WarningsFailOnlyWithStrict) {
  const ScratchFolder scratch;
  std::string scene = WallScene;
  scene.replace(scene.find("fov = 30.0"), 10, "fov = 120.0");
  WriteWallScene(scratch, scene);
  const Outcome lax = RunSurfproj(scratch, "render scenes/wall.toml --quiet");
  EXPECT_EQ(lax.ExitCode, 0);
  EXPECT_NE(lax.Err.find("surfproj: warning: less than half of the picture is lit ("), std::string::npos)
      << lax.Err;
  scratch.Write("scenes/view.png", "old");
  const Outcome strict = RunSurfproj(scratch, "render scenes/wall.toml --quiet --strict");
  EXPECT_EQ(strict.ExitCode, 1);
  EXPECT_NE(strict.Err.find("surfproj: scenes/view.png: not written: --strict makes every warning an error"),
            std::string::npos)
      << strict.Err;
  EXPECT_EQ(scratch.Read("scenes/view.png"), "old");
}

TEST(CommandLine, ARectangleBehindItsCentreIsAWarning) {
  const ScratchFolder scratch;
  std::string scene = WallScene;
  // The projector turned round: the wall is behind it.
  scene.replace(scene.find("look_at = [0.0, 5.0, 2.0]"), 25, "look_at = [0.0, -5.0, 2.0]");
  WriteWallScene(scratch, scene);
  const Outcome outcome = RunSurfproj(scratch, "render scenes/wall.toml");
  EXPECT_EQ(outcome.ExitCode, 0);
  EXPECT_EQ(
      outcome.Err,
      "surfproj: warning: the projector's rectangle is behind the projector: the whole surface lies behind "
      "it, no ray through it meets the surface\n"
      "scenes/view.png: 40 x 30 pixels, lit 0.0%, missed the surface 0.0%, hidden from the projector 0.0%, "
      "outside the image 100.0%\n"
      "surfproj: warning: nothing of the picture is lit: every sample missed the surface, was hidden or fell "
      "outside the image\n");
}

TEST(CommandLine, CoverageMapBesideTheOutput) {
  const ScratchFolder scratch;
  WriteWallScene(scratch);
  const Outcome render = RunSurfproj(scratch, "render scenes/wall.toml --quiet --coverage cover.ppm");
  EXPECT_EQ(render.ExitCode, 0) << render.Err;
  // Every pixel of this scene is lit: the map is green all over.
  const std::string map = scratch.Read("cover.ppm");
  ASSERT_EQ(map.substr(0, 13), "P6\n40 30\n255\n");
  ASSERT_EQ(map.size(), 13u + 40 * 30 * 3);
  for (std::size_t i = 13; i < map.size(); i += 3) {
    ASSERT_EQ(map.substr(i, 3), std::string("\x40\xc8\x60")) << i;
  }
  EXPECT_EQ(scratch.Read("scenes/view.png").substr(1, 3), "PNG");

  // Refused before any work: neither file is written or replaced.
  scratch.Write("scenes/view.png", "old");
  const struct {
    const char* arguments;
    const char* message;
  } bad[] = {
      {"--coverage cover.pgm",
       "surfproj: --coverage: cover.pgm: the coverage map is in colour: its name must end in .png or .ppm\n"},
      {"--coverage scenes/view.png",
       "surfproj: --coverage: scenes/view.png: the coverage map and the output are the same file\n"},
      {"--coverage none/cover.png",
       "surfproj: --coverage: none/cover.png: the output's folder none cannot be used: No such file or "
       "directory\n"},
      {"--coverage scenes/wall.obj",
       "surfproj: --coverage: scenes/wall.obj: the output's name must end in .png, .ppm or .pgm\n"},
  };
  for (const auto& b : bad) {
    const Outcome outcome = RunSurfproj(scratch, std::string("render scenes/wall.toml ") + b.arguments);
    EXPECT_EQ(outcome.ExitCode, 1) << b.arguments;
    EXPECT_EQ(outcome.Err, b.message) << b.arguments;
    EXPECT_EQ(scratch.Read("scenes/view.png"), "old");
  }
  // --strict with a warning: neither is written.
  fs::remove(scratch / "cover.ppm");
  std::string wide = WallScene;
  wide.replace(wide.find("fov = 30.0"), 10, "fov = 120.0");
  WriteWallScene(scratch, wide);
  const Outcome strict =
      RunSurfproj(scratch, "render scenes/wall.toml --quiet --strict --coverage cover.ppm");
  EXPECT_EQ(strict.ExitCode, 1);
  EXPECT_FALSE(scratch.Exists("cover.ppm"));
}

TEST(CommandLine, PreviewDrawsTheSceneAndListsItsMistakes) {
  const ScratchFolder scratch;
  WriteWallScene(scratch);
  const Outcome good = RunSurfproj(scratch, "preview scenes/wall.toml --width 320");
  EXPECT_EQ(good.ExitCode, 0) << good.Err;
  EXPECT_EQ(good.Err.substr(0, 52), "scenes/wall-preview.png: 320 x 269 pixels, the scene");
  EXPECT_EQ(good.Err.find("warning"), std::string::npos) << good.Err;
  EXPECT_EQ(scratch.Read("scenes/wall-preview.png").substr(1, 3), "PNG");

  const Outcome from = RunSurfproj(scratch, "preview scenes/wall.toml --width 200 -o from.png --from 0,-9,4");
  EXPECT_EQ(from.ExitCode, 0) << from.Err;
  EXPECT_EQ(from.Err, "from.png: 200 x 174 pixels, the scene seen from 0,-9,4\n");

  // The projector turned round: still drawn, with the mistakes listed.
  std::string turned = WallScene;
  turned.replace(turned.find("look_at = [0.0, 5.0, 2.0]"), 25, "look_at = [0.0, -5.0, 2.0]");
  WriteWallScene(scratch, turned);
  const Outcome mistakes = RunSurfproj(scratch, "preview scenes/wall.toml --width 200 -o turned.png");
  EXPECT_EQ(mistakes.ExitCode, 0) << mistakes.Err;
  EXPECT_NE(
      mistakes.Err.find("surfproj: warning: the projector's rectangle is behind the projector: the whole "
                        "surface lies behind it, no ray through it meets the surface\n"),
      std::string::npos)
      << mistakes.Err;
  EXPECT_NE(
      mistakes.Err.find("surfproj: warning: nothing that the viewer sees is lit: of its rays, 0.0% miss "
                        "the surface, 0.0% meet it where it is hidden from the projector, 100.0% where "
                        "it is outside the projector's picture\n"),
      std::string::npos)
      << mistakes.Err;
  EXPECT_EQ(scratch.Read("turned.png").substr(1, 3), "PNG");

  // A projector inside a closed box whose faces face outwards.
  scratch.Write("scenes/box.obj",
                "v -1 -1 -1\nv 1 -1 -1\nv 1 1 -1\nv -1 1 -1\nv -1 -1 1\nv 1 -1 1\nv 1 1 1\nv -1 1 1\n"
                "f 1 4 3\nf 1 3 2\nf 5 6 7\nf 5 7 8\nf 1 2 6\nf 1 6 5\nf 4 8 7\nf 4 7 3\n"
                "f 1 5 8\nf 1 8 4\nf 2 3 7\nf 2 7 6\n");
  std::string boxed = WallScene;
  boxed.replace(boxed.find("wall.obj"), 8, "box.obj");
  boxed.replace(boxed.find("position = [0.0, 0.0, 2.0]"), 26, "position = [0.1, 0.2, 0.3]");
  WriteWallScene(scratch, boxed);
  const Outcome inside = RunSurfproj(scratch, "preview scenes/wall.toml --width 200 -o boxed.png");
  EXPECT_EQ(inside.ExitCode, 0) << inside.Err;
  EXPECT_NE(inside.Err.find("surfproj: warning: the projector is inside the surface: it is within the "
                            "surface's bounding box and every ray from it meets the back of a face"),
            std::string::npos)
      << inside.Err;
}

TEST(CommandLine, PreviewOfSeveralProjectorsCallsEachByItsName) {
  const ScratchFolder scratch;
  // Two projectors, the second without a picture: both turned away from the wall.
  std::string two = WallScene;
  const std::string single =
      "[projector]\nposition = [0.0, 0.0, 2.0]\nimage = \"pictures/picture.ppm\"\n"
      "look_at = [0.0, 5.0, 2.0]\nfov = 40.0\n";
  ASSERT_NE(two.find(single), std::string::npos);
  two.replace(
      two.find(single), single.size(),
      "[[projector]]\nname = \"left\"\nposition = [-1.0, 0.0, 2.0]\nimage = \"pictures/picture.ppm\"\n"
      "look_at = [-1.0, -5.0, 2.0]\nfov = 40.0\n\n"
      "[[projector]]\nposition = [1.0, 0.0, 2.0]\nlook_at = [1.0, -5.0, 2.0]\nfov = 40.0\n");
  WriteWallScene(scratch, two);
  const Outcome away = RunSurfproj(scratch, "preview scenes/wall.toml --width 200 -o two.png");
  EXPECT_EQ(away.ExitCode, 0) << away.Err;
  for (const char* line : {"surfproj: warning: the projector left's rectangle is behind the projector left: ",
                           "surfproj: warning: the projector p2's rectangle is behind the projector p2: ",
                           "surfproj: warning: nothing that the viewer sees is lit: of its rays, 0.0% miss "
                           "the surface, 0.0% meet "
                           "it where it is hidden from every projector, 100.0% where it is outside every "
                           "projector's picture\n"}) {
    EXPECT_NE(away.Err.find(line), std::string::npos) << line << "\n" << away.Err;
  }
  EXPECT_EQ(scratch.Read("two.png").substr(1, 3), "PNG");
}

// The wall scene with two projectors side by side whose pictures overlap.
std::string TwoProjectorWall(const std::string& output) {
  std::string two = WallScene;
  const std::string single =
      "[projector]\nposition = [0.0, 0.0, 2.0]\nimage = \"pictures/picture.ppm\"\n"
      "look_at = [0.0, 5.0, 2.0]\nfov = 40.0\n";
  two.replace(
      two.find(single), single.size(),
      "[[projector]]\nname = \"left\"\nposition = [-0.3, 0.0, 2.0]\nimage = \"pictures/picture.ppm\"\n"
      "look_at = [-0.3, 5.0, 2.0]\nfov = 30.0\n\n"
      "[[projector]]\nname = \"right\"\nposition = [0.3, 0.0, 2.0]\nimage = \"pictures/picture.ppm\"\n"
      "look_at = [0.3, 5.0, 2.0]\nfov = 30.0\n");
  two.replace(two.find("file = \"view.png\""), 17, "file = \"" + output + "\"");
  return two;
}

// A projector turned aside, its rays all past the wall though the wall's
// box lies in front of it: preview warns of it as prewarp does, in the
// same words, and of no other.
TEST(CommandLine, PreviewWarnsOfAProjectorThatLightsNothingAsPrewarpDoes) {
  const ScratchFolder scratch;
  std::string scene = TwoProjectorWall("out-{name}.png");
  scene.replace(scene.find("look_at = [0.3, 5.0, 2.0]"), 25, "look_at = [5.3, 0.0, 2.0]");
  WriteWallScene(scratch, scene);
  const std::string unlit =
      "surfproj: warning: projector right: nothing of the picture is lit: every sample missed the surface, "
      "was hidden or fell outside the image\n";
  const Outcome prewarp = RunSurfproj(scratch, "prewarp scenes/wall.toml");
  EXPECT_EQ(prewarp.ExitCode, 0) << prewarp.Err;
  EXPECT_NE(prewarp.Err.find(unlit), std::string::npos) << prewarp.Err;
  const Outcome preview = RunSurfproj(scratch, "preview scenes/wall.toml --width 200 -o aside.png");
  EXPECT_EQ(preview.ExitCode, 0) << preview.Err;
  EXPECT_NE(preview.Err.find(unlit), std::string::npos) << preview.Err;
  EXPECT_EQ(preview.Err.find("projector left: nothing"), std::string::npos) << preview.Err;
  EXPECT_EQ(preview.Err.find("behind"), std::string::npos) << preview.Err;
}

TEST(CommandLine, PrewarpOfSeveralProjectorsWritesAPictureAndAMaskForEach) {
  const ScratchFolder scratch;
  WriteWallScene(scratch, TwoProjectorWall("out-{name}.png"));
  const Outcome prewarp = RunSurfproj(scratch, "prewarp scenes/wall.toml --masks");
  EXPECT_EQ(prewarp.ExitCode, 0) << prewarp.Err;
  EXPECT_NE(prewarp.Err.find("scenes/out-left.png: 40 x 30 pixels, lit "), std::string::npos) << prewarp.Err;
  EXPECT_NE(prewarp.Err.find("scenes/out-right.png: 40 x 30 pixels, lit "), std::string::npos) << prewarp.Err;
  for (const char* mask : {"scenes/left-blend.png", "scenes/right-blend.png"}) {
    // A 16-bit grey PNG: IHDR's bit depth and colour type.
    const std::string bytes = scratch.Read(mask);
    ASSERT_GT(bytes.size(), 26u) << mask;
    EXPECT_EQ(bytes.substr(12, 4), "IHDR");
    EXPECT_EQ(static_cast<int>(bytes[24]), 16) << mask;
    EXPECT_EQ(static_cast<int>(bytes[25]), 0) << mask;
  }
  // The render of the two prewarps adds their light and counts it.
  std::string back = TwoProjectorWall("view.png");
  for (const char* name : {"left", "right"}) {
    back.replace(back.find("image = \"pictures/picture.ppm\""), 30,
                 std::string("image = \"out-") + name + ".png\"");
  }
  scratch.Write("scenes/back.toml", back);
  const Outcome render = RunSurfproj(scratch, "render scenes/back.toml --coverage scenes/cover.png");
  EXPECT_EQ(render.ExitCode, 0) << render.Err;
  EXPECT_NE(render.Err.find("scenes/view.png: 40 x 30 pixels, lit by one projector "), std::string::npos)
      << render.Err;
  EXPECT_EQ(scratch.Read("scenes/cover.png").substr(1, 3), "PNG");
}

// A folder where a blend mask goes is refused before the work, as an
// output that is a folder is, and stays as it was.
TEST(CommandLine, AFolderAtAMasksNameIsRefusedBeforeTheWork) {
  const ScratchFolder scratch;
  WriteWallScene(scratch, TwoProjectorWall("out-{name}.png"));
  scratch.MakeFolder("scenes/left-blend.png");
  const std::size_t before = FileCount(scratch);
  const Outcome prewarp = RunSurfproj(scratch, "prewarp scenes/wall.toml --masks");
  EXPECT_EQ(prewarp.ExitCode, 1);
  EXPECT_EQ(prewarp.Err, "surfproj: --masks: scenes/left-blend.png: the output is a folder\n");
  EXPECT_TRUE(fs::is_directory(scratch / "scenes/left-blend.png"));
  EXPECT_EQ(FileCount(scratch), before);
}

TEST(CommandLine, APrewarpOfManyProjectorsWritesAndReplacesEveryFile) {
  // 24 projectors with masks and coverage maps: 72 files staged together,
  // and as many old ones kept aside when they are replaced.
  const ScratchFolder scratch;
  std::string scene = WallScene;
  const std::string single =
      "[projector]\nposition = [0.0, 0.0, 2.0]\nimage = \"pictures/picture.ppm\"\n"
      "look_at = [0.0, 5.0, 2.0]\nfov = 40.0\n";
  std::string many;
  for (int k = 0; k < 24; ++k) {
    const std::string x = std::to_string(-1.2 + 0.1 * k);
    many +=
        "[[projector]]\nposition = [" + x + ", 0.0, 2.0]\nlook_at = [" + x + ", 5.0, 2.0]\nfov = 30.0\n\n";
  }
  scene.replace(scene.find(single), single.size(), many);
  scene.replace(scene.find("file = \"view.png\""), 17, "file = \"out/{name}.png\"");
  scene.replace(scene.find("width = 40\nheight = 30"), 21, "width = 8\nheight = 6");
  WriteWallScene(scratch, scene);
  scratch.MakeFolder("scenes/out");
  for (int run = 0; run < 2; ++run) {
    const Outcome prewarp = RunSurfproj(scratch,
                                        "prewarp scenes/wall.toml --masks --quiet --coverage "
                                        "scenes/out/{name}-coverage.png");
    ASSERT_EQ(prewarp.ExitCode, 0) << prewarp.Err;
  }
  std::size_t files = 0;
  for (const auto& entry : fs::directory_iterator(scratch / "scenes/out")) {
    EXPECT_EQ(entry.path().string().find(".png."), std::string::npos)
        << "a temporary was left: " << entry.path();
    ++files;
  }
  EXPECT_EQ(files, 72u);
  EXPECT_EQ(scratch.Read("scenes/out/p24-blend.png").substr(1, 3), "PNG");
}

TEST(CommandLine, SeveralProjectorsWithoutANamePlaceholderWriteNothing) {
  const ScratchFolder scratch;
  WriteWallScene(scratch, TwoProjectorWall("out.png"));
  const std::size_t before = FileCount(scratch);
  for (const char* arguments : {"prewarp scenes/wall.toml", "prewarp scenes/wall.toml -o x.png"}) {
    const Outcome prewarp = RunSurfproj(scratch, arguments);
    EXPECT_EQ(prewarp.ExitCode, 1) << arguments;
    EXPECT_NE(prewarp.Err.find("holds no {name}: with 2 projectors each picture's name needs it"),
              std::string::npos)
        << prewarp.Err;
    EXPECT_EQ(std::count(prewarp.Err.begin(), prewarp.Err.end(), '\n'), 1) << prewarp.Err;
  }
  EXPECT_EQ(FileCount(scratch), before);
}

TEST(CommandLine, PreviewBadInputWritesNothing) {
  const ScratchFolder scratch;
  WriteWallScene(scratch);
  scratch.Write("scenes/wall-preview.png", "old");
  const struct {
    const char* arguments;
    const char* message;
  } bad[] = {
      {"preview scenes/wall.toml -o scenes/wall.obj",
       "surfproj: -o: scenes/wall.obj: the output's name must end in .png, .ppm or .pgm\n"},
      {"preview scenes/wall.toml -o scenes/pictures/picture.ppm",
       "surfproj: scenes/pictures/picture.ppm: the output is an input (scenes/wall.toml:6:9: "
       "projector.image): "
       "it is not replaced\n"},
      {"preview scenes/none.toml",
       "surfproj: scenes/none.toml: cannot open the scene file: No such file or directory\n"},
      {"preview scenes/wall.toml --from 1e20,1e20,1e20",
       "surfproj: --from: 1e+20,1e+20,1e+20 is beyond 1e18 in magnitude, the largest coordinate that the ray "
       "queries take\n"},
      {"preview scenes/wall.toml --from 1e300,0,0",
       "surfproj: --from: 1e+300,0,0 is beyond 1e18 in magnitude, the largest coordinate that the ray "
       "queries "
       "take\n"},
  };
  for (const auto& b : bad) {
    const Outcome outcome = RunSurfproj(scratch, b.arguments);
    EXPECT_EQ(outcome.ExitCode, 1) << b.arguments;
    EXPECT_EQ(outcome.Err, b.message) << b.arguments;
    EXPECT_TRUE(scratch.Read("scenes/wall-preview.png") == "old");
  }
  std::string scene = WallScene;
  scene.replace(scene.find("wall.obj"), 8, "vault.obj");
  WriteWallScene(scratch, scene);
  const Outcome missing = RunSurfproj(scratch, "preview scenes/wall.toml");
  EXPECT_EQ(missing.ExitCode, 1);
  EXPECT_EQ(missing.Err,
            "surfproj: scenes/wall.toml:2:8: surface.file: scenes/vault.obj: cannot open: No such file or "
            "directory\n");
  EXPECT_TRUE(scratch.Read("scenes/wall-preview.png") == "old");
}

TEST(CommandLine, ConvertMeshWritesTheDialoguesDxf) {
  const ScratchFolder scratch;
  // Two triangles and a degenerate one that the dialogue would drop.
  scratch.Write("in.obj", "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 2 2 0\nf 1 2 3\nf 1 3 4\nf 1 3 5\n");
  const Outcome outcome = RunSurfproj(scratch, "convert-mesh in.obj out.dxf");
  EXPECT_EQ(outcome.ExitCode, 0) << outcome.Err;
  EXPECT_EQ(
      outcome.Err,
      "surfproj: warning: in.obj: 1 triangles left out, degenerate as the dialogue reads them (no area)\n"
      "out.dxf: 2 faces from in.obj\n");
  // The file is the mesh's DXF, and the dialogue's loader finds its two faces.
  EXPECT_TRUE(scratch.Read("out.dxf") == DxfOfMesh(ReadMesh(scratch / "in.obj")).Text);
  auto table = std::make_unique<FaceTable>();
  LoadSurfaceFaces(scratch / "out.dxf", *table);
  EXPECT_EQ(table->FaceCount, 2);

  // More faces than allowed: refused with the count, unless --max-faces allows them.
  scratch.Write("out.dxf", "old");
  const Outcome over = RunSurfproj(scratch, "convert-mesh in.obj out.dxf --max-faces 2");
  EXPECT_EQ(over.ExitCode, 1);
  EXPECT_EQ(over.Err,
            "surfproj: in.obj: the mesh has 3 triangles, more than 2; --max-faces 3 writes them all\n");
  EXPECT_EQ(scratch.Read("out.dxf"), "old");

  const struct {
    const char* arguments;
    const char* message;
  } bad[] = {
      {"convert-mesh in.obj out.txt", "surfproj: out.txt: the output's name must end in .dxf\n"},
      {"convert-mesh in.obj none/out.dxf",
       "surfproj: none/out.dxf: the output's folder none cannot be used: No such file or directory\n"},
      {"convert-mesh none.obj out.dxf", "surfproj: none.obj: cannot open: No such file or directory\n"},
      {"convert-mesh out.dxf out.dxf", "surfproj: out.dxf: the output is the input: it is not replaced\n"},
  };
  for (const auto& b : bad) {
    const Outcome result = RunSurfproj(scratch, b.arguments);
    EXPECT_EQ(result.ExitCode, 1) << b.arguments;
    EXPECT_EQ(result.Err, b.message) << b.arguments;
    EXPECT_EQ(scratch.Read("out.dxf"), "old");
  }
}

struct BadInput {
  const char* name;
  const char* replace;  // a part of WallScene ...
  const char* with;     // ... and what stands there instead
  const char* arguments;
  const char* message;  // the whole line on standard error
};

const BadInput BadInputs[] = {
    {"syntax", "width = 40", "width = ", "", "surfproj: scenes/wall.toml:18:9: syntax error: "},
    {"unknown_key", "samples = 4", "sample = 4", "",
     "surfproj: scenes/wall.toml:20:1: output.sample: unknown key (did you mean output.samples?)\n"},
    {"missing_image", "image = \"pictures/picture.ppm\"\nlook_at = [0.0, 5.0, 2.0]\nfov = 40.0",
     "image = \"pictures/none.png\"\nlook_at = [0.0, 5.0, 2.0]\nfov = 40.0", "",
     "surfproj: scenes/wall.toml:6:9: projector.image: scenes/pictures/none.png: cannot open: No such file "
     "or "
     "directory\n"},
    {"unsupported_image", "image = \"pictures/picture.ppm\"\nlook_at = [0.0, 5.0, 2.0]\nfov = 40.0",
     "image = \"wall.obj\"\nlook_at = [0.0, 5.0, 2.0]\nfov = 40.0", "",
     "surfproj: scenes/wall.toml:6:9: projector.image: scenes/wall.obj: not a picture in a format that is "
     "read "
     "(PNG (8 and 16 bit), JPEG, BMP, TGA, PPM and PGM (plain and raw))\n"},
    {"no_projector_image", "image = \"pictures/picture.ppm\"\nlook_at = [0.0, 5.0, 2.0]\nfov = 40.0",
     "look_at = [0.0, 5.0, 2.0]\nfov = 40.0", "",
     "surfproj: scenes/wall.toml:4:1: projector.image: missing key (the picture the projector throws)\n"},
    {"missing_mesh", "file = \"wall.obj\"", "file = \"vault.obj\"", "",
     "surfproj: scenes/wall.toml:2:8: surface.file: scenes/vault.obj: cannot open: No such file or "
     "directory\n"},
    {"mesh_format", "file = \"wall.obj\"", "file = \"pictures/picture.ppm\"", "",
     "surfproj: scenes/wall.toml:2:8: surface.file: scenes/pictures/picture.ppm: not a mesh format that is "
     "read "
     "(OBJ, STL (text and binary), PLY, OFF, glTF/GLB, COLLADA, 3DS, DXF (3DFACE) and the other formats of "
     "the "
     "mesh importer)\n"},
    {"output_folder", "file = \"view.png\"", "file = \"out/view.png\"", "",
     "surfproj: scenes/wall.toml:17:8: output.file: scenes/out/view.png: the output's folder scenes/out "
     "cannot be "
     "used: No such file or directory\n"},
    {"output_format", "file = \"view.png\"", "file = \"view.jpg\"", "",
     "surfproj: scenes/wall.toml:17:8: output.file: scenes/view.jpg: the output's name must end in .png, "
     ".ppm, .pgm or .exr\n"},
    {"output_is_input", "", "", "-o scenes/pictures/picture.ppm",
     "surfproj: scenes/pictures/picture.ppm: the output is an input (scenes/wall.toml:6:9: projector.image): "
     "it "
     "is not replaced\n"},
    {"output_is_scene", "", "", "-o scenes/wall.toml",
     "surfproj: -o: scenes/wall.toml: the output's name must end in .png, .ppm, .pgm or .exr\n"},
    {"fov", "fov = 30.0", "fov = 180", "",
     "surfproj: scenes/wall.toml:13:7: viewer.fov: the field of view must "
     "be more than 0 and less than 180 degrees\n"},
    {"position_beyond_reach", "position = [0.0, 1.0, 2.0]", "position = [0.0, -2e18, 2.0]", "",
     "surfproj: scenes/wall.toml:11:18: viewer.position[1]: -2e+18 is beyond 1e18 in magnitude, the largest "
     "coordinate that the ray queries take\n"},
    {"fov_tiny", "fov = 30.0", "fov = 1e-15", "",
     "surfproj: scenes/wall.toml:13:7: viewer.fov: the rectangle is too small to be one: a side is less than "
     "1e-6 of its distance from the position\n"},
    {"projector_fov_tinier", "fov = 40.0", "fov = 1e-300", "",
     "surfproj: scenes/wall.toml:8:7: projector.fov: the rectangle is too small to be one: a side is less "
     "than 1e-6 of its distance from the position\n"},
    // Wide enough as a square, too thin at the output's aspect: found once
    // the aspect is known, still before anything is written.
    {"thin_at_its_aspect",
     "fov = 30.0\nimage = \"pictures/picture.ppm\"\n\n[output]\nfile = \"view.png\"\nwidth = 40\nheight = 30",
     "fov = 0.01\nimage = \"pictures/picture.ppm\"\n\n[output]\nfile = \"view.png\"\nwidth = 30000\nheight = "
     "1",
     "",
     "surfproj: scenes/wall.toml:13:7: viewer.fov: the rectangle is too small to be one: a side is less than "
     "1e-6 of its distance from the position (at the aspect 3e+04 of the picture on it)\n"},
    // A placement that leaves no surface names the key that does it.
    {"transform_beyond_reach", "file = \"wall.obj\"",
     "file = \"wall.obj\"\ntransform = [[1, 0, 0, 1e300], [0, 1, 0, 0], [0, 0, 1, 0], [0, 0, 0, 1]]", "",
     "surfproj: scenes/wall.toml:3:13: surface.transform: scenes/wall.obj: the placed mesh has no triangle "
     "left within 1e18\n"},
    {"transform_scaled_beyond_reach", "file = \"wall.obj\"",
     "file = \"wall.obj\"\ntransform = [[1e200, 0, 0, 0], [0, 1e200, 0, 0], [0, 0, 1e200, 0], [0, 0, 0, 1]]",
     "",
     "surfproj: scenes/wall.toml:3:13: surface.transform: scenes/wall.obj: the placed mesh has no triangle "
     "left within 1e18\n"},
    {"scale_beyond_reach", "file = \"wall.obj\"", "file = \"wall.obj\"\nscale = 1e300", "",
     "surfproj: scenes/wall.toml:3:9: surface.scale: scenes/wall.obj: the placed mesh has no triangle left "
     "within 1e18\n"},
    {"scale_to_a_point", "file = \"wall.obj\"", "file = \"wall.obj\"\nscale = 1e-300", "",
     "surfproj: scenes/wall.toml:3:9: surface.scale: scenes/wall.obj: every triangle of the placed mesh is "
     "degenerate (no area): there is no surface\n"},
    {"transform_to_a_point", "file = \"wall.obj\"",
     "file = \"wall.obj\"\ntransform = [[1e-200, 0, 0, 0], [0, 1e-200, 0, 0], [0, 0, 1e-200, 0], [0, 0, 0, "
     "1]]",
     "",
     "surfproj: scenes/wall.toml:3:13: surface.transform: scenes/wall.obj: every triangle of the placed mesh "
     "is degenerate (no area): there is no surface\n"},
    {"scale_to_a_point_before_the_transform", "file = \"wall.obj\"",
     "file = \"wall.obj\"\nscale = 1e-300\ntransform = [[1e200, 0, 0, 0], [0, 1e200, 0, 0], [0, 0, 1e200, "
     "0], "
     "[0, 0, 0, 1]]",
     "",
     "surfproj: scenes/wall.toml:3:9: surface.scale: scenes/wall.obj: every triangle of the placed mesh is "
     "degenerate (no area): there is no surface\n"},
    {"coverage_is_the_output", "", "", "-o x.png --coverage ./x.png",
     "surfproj: --coverage: ./x.png: the coverage map and the output are the same file\n"},
    {"height", "height = 30\n", "", "",
     "surfproj: scenes/wall.toml:16:1: output.height: missing key (needed when the viewer's rectangle is "
     "given by "
     "look_at and fov)\n"},
};

class BadInputCase : public testing::TestWithParam<BadInput> {};

TEST_P(BadInputCase, OneLineExitOneOutputUntouched) {
  const BadInput& bad = GetParam();
  const ScratchFolder scratch;
  std::string scene = WallScene;
  if (*bad.replace != '\0') {
    const std::size_t at = scene.find(bad.replace);
    ASSERT_NE(at, std::string::npos) << bad.replace;
    scene.replace(at, std::string(bad.replace).size(), bad.with);
  }
  WriteWallScene(scratch, scene);
  scratch.Write("scenes/view.png", "old picture");
  const std::size_t files = FileCount(scratch);
  const Outcome outcome = RunSurfproj(scratch, std::string("render scenes/wall.toml ") + bad.arguments);
  EXPECT_EQ(outcome.ExitCode, 1);
  if (std::string(bad.name) == "syntax") {
    EXPECT_EQ(outcome.Err.substr(0, std::string(bad.message).size()), bad.message);
    EXPECT_EQ(outcome.Err.find('\n'), outcome.Err.size() - 1);
  } else {
    EXPECT_EQ(outcome.Err, bad.message);
  }
  EXPECT_EQ(scratch.Read("scenes/view.png"), "old picture");
  EXPECT_EQ(scratch.Read("scenes/pictures/picture.ppm"), PlainPicture);
  EXPECT_EQ(FileCount(scratch), files);
}

INSTANTIATE_TEST_SUITE_P(Cases, BadInputCase, testing::ValuesIn(BadInputs),
                         [](const testing::TestParamInfo<BadInput>& info) {
                           return std::string(info.param.name);
                         });

// Inputs that are not regular files, that claim more than they hold, or
// whose names are too long: each is refused with its one line, at once
// (nothing blocks on a FIFO, nothing reads a device without end), and
// nothing is written.
struct UnreadableInput {
  const char* name;
  std::function<void(const ScratchFolder&)> setUp;  // after the wall scene is written
  std::string arguments;
  std::string message;
};

std::vector<UnreadableInput> UnreadableInputs() {
  const std::string notRegular = "cannot open: it is not a regular file (a device, a pipe or a socket)\n";
  const std::string longName(300, 'n');
  return {
      {"scene_device",
       {},
       "render /dev/zero",
       "surfproj: /dev/zero: cannot open the scene file: it is not a regular file (a device, a pipe or a "
       "socket)\n"},
      {"scene_fifo", [](const ScratchFolder& s) { ::mkfifo((s / "scenes/pipe.toml").c_str(), 0600); },
       "render scenes/pipe.toml",
       "surfproj: scenes/pipe.toml: cannot open the scene file: it is not a regular file (a device, a pipe "
       "or a "
       "socket)\n"},
      {"scene_too_large",
       [](const ScratchFolder& s) { fs::resize_file(s.Write("scenes/big.toml", ""), 17 << 20); },
       "render scenes/big.toml",
       "surfproj: scenes/big.toml: the scene file is larger than 16 MiB (a scene is a few lines)\n"},
      {"picture_device",
       [](const ScratchFolder& s) {
         fs::remove(s / "scenes/pictures/picture.ppm");
         fs::create_symlink("/dev/zero", s / "scenes/pictures/picture.ppm");
       },
       "render scenes/wall.toml",
       "surfproj: scenes/wall.toml:6:9: projector.image: scenes/pictures/picture.ppm: " + notRegular},
      {"mesh_device",
       [](const ScratchFolder& s) {
         fs::create_symlink("/dev/zero", s / "scenes/zero.dxf");
         std::string scene = WallScene;
         s.Write("scenes/wall.toml", scene.replace(scene.find("wall.obj"), 8, "zero.dxf"));
       },
       "render scenes/wall.toml",
       "surfproj: scenes/wall.toml:2:8: surface.file: scenes/zero.dxf: " + notRegular},
      {"mesh_fifo",
       [](const ScratchFolder& s) {
         ::mkfifo((s / "scenes/pipe.obj").c_str(), 0600);
         std::string scene = WallScene;
         s.Write("scenes/wall.toml", scene.replace(scene.find("wall.obj"), 8, "pipe.obj"));
       },
       "preview scenes/wall.toml -o view.png",
       "surfproj: scenes/wall.toml:2:8: surface.file: scenes/pipe.obj: " + notRegular},
      {"convert_device", {}, "convert-mesh /dev/zero out.dxf", "surfproj: /dev/zero: " + notRegular},
      // 30000 x 10000 claimed, three bytes given: refused before 600 MB are allocated for them.
      {"picture_claim",
       [](const ScratchFolder& s) { s.Write("scenes/pictures/picture.ppm", "P5\n30000 10000\n255\nabc"); },
       "render scenes/wall.toml",
       "surfproj: scenes/wall.toml:6:9: projector.image: scenes/pictures/picture.ppm: the file ends before "
       "the "
       "picture's last pixel\n"},
      {"scene_name_too_long",
       [](const ScratchFolder& s) {
         std::string scene = WallScene;
         s.Write("scenes/wall.toml",
                 scene.replace(scene.find("view.png"), 8, std::string(5000, 'v') + ".png"));
       },
       "render scenes/wall.toml",
       "surfproj: scenes/wall.toml:17:8: output.file: the name is 5004 bytes long, longer than the 4095 that "
       "a "
       "file's name may have\n"},
      {"output_name_too_long",
       {},
       "render scenes/wall.toml -o scenes/" + longName + ".png",
       "surfproj: -o: " + ShownName("scenes/" + longName + ".png") +
           ": the output cannot be created there: File name too long\n"},
  };
}

TEST(CommandLine, InputsThatCannotBeReadWholeAreRefusedAtOnce) {
  for (const UnreadableInput& c : UnreadableInputs()) {
    const ScratchFolder scratch;
    WriteWallScene(scratch);
    if (c.setUp) c.setUp(scratch);
    const std::size_t files = FileCount(scratch);
    const Outcome outcome = RunSurfproj(scratch, c.arguments, "timeout 60 ");
    EXPECT_EQ(outcome.ExitCode, 1) << c.name;
    EXPECT_EQ(outcome.Err, c.message) << c.name;
    EXPECT_EQ(FileCount(scratch), files) << c.name;
  }
}

// A folder that cannot be written is found before the work, with the item
// that names the output (root may write anywhere but in /sys).
TEST(CommandLine, AnOutputFolderThatCannotBeWrittenIsFoundBeforeTheWork) {
  const int probe = ::open("/sys/surfproj-probe", O_CREAT | O_EXCL | O_WRONLY, 0600);
  if (probe >= 0) {
    ::close(probe);
    ::unlink("/sys/surfproj-probe");
    GTEST_SKIP() << "files can be created in /sys here";
  }
  const ScratchFolder scratch;
  std::string scene = WallScene;
  WriteWallScene(scratch, scene.replace(scene.find("\"view.png\""), 10, "\"/sys/view.png\""));
  const Outcome outcome = RunSurfproj(scratch, "render scenes/wall.toml");
  EXPECT_EQ(outcome.ExitCode, 1);
  EXPECT_EQ(
      outcome.Err,
      "surfproj: scenes/wall.toml:17:8: output.file: /sys/view.png: the output cannot be created there: "
      "Permission denied\n");
}

// A mesh whose every triangle has no area: render and convert-mesh refuse
// it alike.
TEST(CommandLine, AMeshWithoutAreaIsRefusedByRenderAndConvertMesh) {
  const ScratchFolder scratch;
  std::string scene = WallScene;
  WriteWallScene(scratch, scene.replace(scene.find("wall.obj"), 8, "flat.obj"));
  scratch.Write("scenes/flat.obj", "v 0 5 0\nv 1 5 0\nv 2 5 0\nv 0 5 1\nf 1 2 3\nf 4 4 1\n");
  const std::string cause =
      "scenes/flat.obj: every triangle of the mesh is degenerate (no area): there is no surface\n";
  const Outcome render = RunSurfproj(scratch, "render scenes/wall.toml");
  EXPECT_EQ(render.ExitCode, 1);
  EXPECT_EQ(render.Err, "surfproj: scenes/wall.toml:2:8: surface.file: " + cause);
  const Outcome convert = RunSurfproj(scratch, "convert-mesh scenes/flat.obj flat.dxf");
  EXPECT_EQ(convert.ExitCode, 1);
  EXPECT_EQ(convert.Err, "surfproj: " + cause);
  EXPECT_FALSE(scratch.Exists("scenes/view.png"));
  EXPECT_FALSE(scratch.Exists("flat.dxf"));
}

// The picture is the same for any number of threads, and a thread that
// cannot be started (a process limit below the count asked for) leaves
// the work to fewer: the same picture, not an abort.
TEST(CommandLine, SamePictureForAnyThreadCountAndUnderAThreadLimit) {
  const ScratchFolder scratch;
  WriteWallScene(scratch);
  std::string reference;
  // 0 is every core, as when it is left out.
  for (const char* threads : {"1", "7", "64", "0"}) {
    const Outcome outcome =
        RunSurfproj(scratch, std::string("render scenes/wall.toml -o t.png --threads ") + threads);
    ASSERT_EQ(outcome.ExitCode, 0) << threads << outcome.Err;
    if (reference.empty()) reference = scratch.Read("t.png");
    EXPECT_TRUE(scratch.Read("t.png") == reference) << threads;
  }
  // A process limit binds only a user that is not root: the child runs as
  // nobody, with room for far fewer threads than it asks for.
  if (::geteuid() != 0 || ::access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "needs root and setpriv";
  // The build may lie in a folder that only its owner may enter.
  const std::string asNobody =
      std::string("setpriv --reuid=65534 --regid=65534 --clear-groups test -x '") + SURFPROJ_EXE + "'";
  if (std::system(asNobody.c_str()) != 0)
    GTEST_SKIP() << "the program cannot be run as nobody from its folder";
  ::chmod(scratch.Path().c_str(), 0777);
  for (const auto& entry : fs::recursive_directory_iterator(scratch.Path()))
    ::chmod(entry.path().c_str(), 0777);
  fs::remove(scratch / "t.png");
  const Outcome limited = RunSurfproj(
      scratch, "render scenes/wall.toml -o t.png --threads 64",
      "setpriv --reuid=65534 --regid=65534 --clear-groups bash -c 'ulimit -u 24 && exec \"$0\" \"$@\"' ");
  EXPECT_EQ(limited.ExitCode, 0) << limited.Err;
  EXPECT_TRUE(scratch.Read("t.png") == reference);
}

TEST(CommandLine, MissingSceneFile) {
  const ScratchFolder scratch;
  const Outcome outcome = RunSurfproj(scratch, "prewarp nosuch.toml");
  EXPECT_EQ(outcome.ExitCode, 1);
  EXPECT_EQ(outcome.Err, "surfproj: nosuch.toml: cannot open the scene file: No such file or directory\n");
}

TEST(CommandLine, OversizedPictureIsRefusedBeforeDecoding) {
  const ScratchFolder scratch;
  WriteWallScene(scratch);
  // A raw header that promises 25000 x 20000 pixels with no data behind it.
  scratch.Write("scenes/pictures/picture.ppm", "P6\n25000 20000\n255\n");
  const Outcome outcome = RunSurfproj(scratch, "render scenes/wall.toml");
  EXPECT_EQ(outcome.ExitCode, 1);
  EXPECT_EQ(
      outcome.Err,
      "surfproj: scenes/wall.toml:6:9: projector.image: scenes/pictures/picture.ppm: the picture is 25000 x "
      "20000 pixels, larger than 30000 a side or 300 Mpixel in all\n");
  EXPECT_FALSE(scratch.Exists("scenes/view.png"));
}

}  // namespace

}  // namespace surfproj
