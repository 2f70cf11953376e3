// The light of a show through the maps, with the real executable and
// ffmpeg: for every light a scene can give its projectors (a brightness, the
// physical model with uniform compensation, a response of its own, a black
// lift, colour gains) each projector's map applied by apply gives its
// prewarp within a level, from the folder and from the container alike;
// the manual's ffmpeg recipe gives apply within two levels; a gain above 1
// is told and kept by the PFM; the light's files that a scene no longer
// needs go.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/child_environment.h"
#include "support/scratch_folder.h"
#include "warpmap/map_formats.h"

namespace surfproj {

namespace {

constexpr int32_t ContentWidth = 200;
constexpr int32_t ContentHeight = 150;
constexpr int32_t MapWidth = 160;
constexpr int32_t MapHeight = 120;

int Shell(const ScratchFolder& scratch, const std::string& command) {
  const std::string line = "cd '" + scratch.Path() + "' && " + command;
  const int status = std::system(line.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Surfproj() { return DesignerChildEnvironment() + "'" + SURFPROJ_EXE + "'"; }

// A content of smooth colours (so that the nearest pixel that ffmpeg's
// remap takes is within a level of the bilinear mix), or one whose every
// pixel has its own colour (so that a pixel taken from the wrong place
// shows).
std::string Content(bool smooth) {
  std::string ppm = "P6\n" + std::to_string(ContentWidth) + " " + std::to_string(ContentHeight) + "\n255\n";
  for (int32_t y = 0; y < ContentHeight; ++y) {
    for (int32_t x = 0; x < ContentWidth; ++x) {
      const double u = (x + 0.5) / ContentWidth;
      const double v = (y + 0.5) / ContentHeight;
      const double rgb[3] = {0.5 + 0.4 * std::sin(2.5 * u + 1), 0.5 + 0.4 * std::cos(2 * v),
                             0.5 + 0.35 * (u - v)};
      const int coded[3] = {x, y, (7 * x + 3 * y) & 255};
      for (int c = 0; c < 3; ++c) {
        ppm.push_back(static_cast<char>(smooth ? std::lround(255 * rgb[c]) : coded[c]));
      }
    }
  }
  return ppm;
}

// The gallery's dome lit by three projectors, each with keys of its own,
// and a [light] table.
std::string Scene(const std::string left, const std::string& centre, const std::string& right,
                  const std::string& light) {
  return std::string("[surface]\nfile = \"") + SURFPROJ_SOURCE_DIR +
         "/examples/designer/dome/dome.stl\"\n"
         "[[projector]]\nname = \"left\"\nposition = [-1.5, -1.0, 0.8]\nlook_at = [-2.5, 2.0, 4.0]\n"
         "fov = 70.0\n" +
         left +
         "[[projector]]\nname = \"centre\"\nposition = [0.0, -1.2, 0.8]\nlook_at = [0.0, 2.0, 4.5]\n"
         "fov = 60.0\n" +
         centre +
         "[[projector]]\nname = \"right\"\nposition = [1.5, -1.0, 0.8]\nlook_at = [2.5, 2.0, 4.0]\n"
         "fov = 70.0\n" +
         right +
         "[viewer]\nposition = [0.0, -2.5, 1.7]\nlook_at = [0.0, 1.5, 4.0]\nfov = 70.0\nimage = "
         "\"content.ppm\"\n"
         "[output]\nfile = \"prewarp-{name}.png\"\nwidth = " +
         std::to_string(MapWidth) + "\nheight = " + std::to_string(MapHeight) + "\nsamples = 1\n" + light;
}

// The picture as ffmpeg decodes it, rgb24.
std::string Decoded(const ScratchFolder& scratch, const std::string& input) {
  EXPECT_EQ(Shell(scratch, "ffmpeg -v error -y -i '" + input + "' -f rawvideo -pix_fmt rgb24 decoded.rgb"), 0)
      << "ffmpeg (tools/install-deps.sh tests) could not decode " << input;
  return scratch.Read("decoded.rgb");
}

// The pixels of a projector's map that show something.
std::vector<bool> Shown(const ScratchFolder& scratch, const std::string& projector) {
  const ProjectorMap map = ReadPfmFile(scratch.PathOf("maps/" + projector + ".pfm"), PfmRows::BottomFirst);
  std::vector<bool> shown;
  for (const double u : map.U) shown.push_back(!std::isnan(u));
  return shown;
}

// The largest difference of two rgb24 pictures over the pixels shown, and
// how many those are.
struct Difference {
  int Largest = 0;
  std::size_t Shown = 0;
};

Difference Compare(const std::string& a, const std::string& b, const std::vector<bool>& shown) {
  Difference difference;
  EXPECT_EQ(a.size(), b.size());
  EXPECT_EQ(a.size(), 3 * shown.size());
  if (a.size() != b.size() || a.size() != 3 * shown.size()) return Difference{255, 0};
  for (std::size_t p = 0; p < shown.size(); ++p) {
    if (!shown[p]) continue;
    ++difference.Shown;
    for (std::size_t c = 0; c < 3; ++c) {
      difference.Largest = std::max(difference.Largest, std::abs(static_cast<uint8_t>(a[3 * p + c]) -
                                                                 static_cast<uint8_t>(b[3 * p + c])));
    }
  }
  return difference;
}

// A response measured at 9 levels of 255, its light in candela: a curve
// between gamma 2 and 2.4 with a toe.
const char* MeasuredResponse =
    "level,light\n# measured with a spot meter\n0,0.4\n32,1.3\n64,4.9\n96,12.6\n128,25.1\n160,43.0\n"
    "192,67.4\n224,98.5\n255,137.0\n";

struct LightCase {
  const char* Name;
  std::string Left, Centre, Right;  // each projector's keys
  std::string Light;                // the [light] table
};

void PrintTo(const LightCase& c, std::ostream* os) { *os << c.Name; }

const std::string Lifted = "black = 0.01\n";

const LightCase LightCases[] = {
    {"Brightness", "", "brightness = 2.0\n", "", ""},
    {"PhysicalUniform", "", "", "", "[light]\nmodel = \"physical\"\ncompensate = \"uniform\"\n"},
    {"Gamma", "response = \"gamma 2.2\"\n", "", "", ""},
    {"MeasuredResponse", "", "response = \"measured.csv\"\n", "", "[light]\ncompensate = \"uniform\"\n"},
    {"BlackLift", Lifted, Lifted, Lifted, "[light]\nblack = \"lift\"\ncompensate = \"uniform\"\n"},
    {"ColourGains", "colour_gain = [1.0, 0.9, 0.8]\n", "", "colour_gain = [0.85, 1.0, 0.95]\n",
     "[light]\ncompensate = \"uniform\"\n"},
    {"Everything", "response = \"gamma 2.4\"\n" + Lifted + "colour_gain = [1.0, 0.95, 0.9]\n",
     "brightness = 1.5\n" + Lifted, Lifted,
     "[light]\nmodel = \"physical\"\nblack = \"lift\"\ncompensate = \"uniform\"\nblend_curve = \"cosine\"\n"},
};

class LightThroughTheMaps : public ::testing::TestWithParam<LightCase> {};

TEST_P(LightThroughTheMaps, ApplyGivesEachProjectorsPrewarpWithinOneLevel) {
  const LightCase& c = GetParam();
  ScratchFolder scratch;
  scratch.Write("content.ppm", Content(false));
  scratch.Write("measured.csv", MeasuredResponse);
  scratch.Write("scene.toml", Scene(c.Left, c.Centre, c.Right, c.Light));
  // The container's alpha and beta maps in 16 bits, which hold the light
  // within a level (8 bits, its default, hold it within a few).
  ASSERT_EQ(Shell(scratch, Surfproj() + " warpmap scene.toml -o maps --format pfm,mpcdi --alpha-depth 16 "
                                        "2>warpmap.txt"),
            0)
      << scratch.Read("warpmap.txt");
  ASSERT_EQ(Shell(scratch, Surfproj() + " prewarp scene.toml --quiet"), 0);
  for (const std::string projector : {"left", "centre", "right"}) {
    SCOPED_TRACE(projector);
    const std::vector<bool> shown = Shown(scratch, projector);
    const std::string prewarp = Decoded(scratch, "prewarp-" + projector + ".png");
    for (const std::string map : {"maps", "maps/maps.mpcdi"}) {
      SCOPED_TRACE(map);
      ASSERT_EQ(Shell(scratch, Surfproj() + " apply " + map + " --projector " + projector +
                                   " content.ppm applied.png"),
                0);
      const Difference difference = Compare(Decoded(scratch, "applied.png"), prewarp, shown);
      EXPECT_GT(difference.Shown, shown.size() / 2);
      EXPECT_LE(difference.Largest, 1);
    }
  }
}

// The manual's recipe for ffmpeg, which multiplies the gain in linear light
// (its filters to floats and back), with the black lift's offset added and
// a projector's levels of another response when the folder holds them.
std::string FfmpegRecipe(const std::string& name, bool black, bool levels) {
  const std::string maps = "maps/" + name;
  std::string inputs = " -i " + maps + "-xmap.pgm -i " + maps + "-ymap.pgm -i " + maps + "-gain.png";
  std::string graph =
      "[0:v]format=rgb24[c];[c][1:v][2:v]remap,zscale=tin=iec61966-2-1:t=linear,format=gbrpf32le[w];"
      "[3:v]format=rgb48le,format=gbrpf32le[g];";
  if (black) {
    inputs += " -i " + maps + "-black.png";
    graph +=
        "[4:v]format=rgb48le,format=gbrpf32le[b];[w][g]blend=all_mode=multiply[m];"
        "[m][b]blend=all_mode=addition,";
  } else {
    graph += "[w][g]blend=all_mode=multiply,";
  }
  graph += levels ? "lut1d=file=" + maps + "-response.cube" : std::string("zscale=tin=linear:t=iec61966-2-1");
  return "ffmpeg -v error -y -i content.ppm" + inputs + " -filter_complex \"" + graph +
         ",format=rgb24\" -frames:v 1 recipe.png";
}

TEST_P(LightThroughTheMaps, TheFfmpegRecipeGivesApplyWithinTwoLevels) {
  const LightCase& c = GetParam();
  ScratchFolder scratch;
  scratch.Write("content.ppm", Content(true));
  scratch.Write("measured.csv", MeasuredResponse);
  scratch.Write("scene.toml", Scene(c.Left, c.Centre, c.Right, c.Light));
  ASSERT_EQ(Shell(scratch, Surfproj() + " warpmap scene.toml -o maps --format ffmpeg,pfm --quiet"), 0);
  for (const std::string projector : {"left", "centre", "right"}) {
    SCOPED_TRACE(projector);
    ASSERT_EQ(
        Shell(scratch, Surfproj() + " apply maps --projector " + projector + " content.ppm applied.png"), 0);
    const bool black = scratch.Exists("maps/" + projector + "-black.png");
    const bool levels = scratch.Exists("maps/" + projector + "-response.cube");
    EXPECT_EQ(black, c.Light.find("lift") != std::string::npos);
    ASSERT_EQ(Shell(scratch, FfmpegRecipe(projector, black, levels)), 0)
        << FfmpegRecipe(projector, black, levels);
    const std::vector<bool> shown = Shown(scratch, projector);
    const Difference difference =
        Compare(Decoded(scratch, "recipe.png"), Decoded(scratch, "applied.png"), shown);
    EXPECT_GT(difference.Shown, shown.size() / 2);
    EXPECT_LE(difference.Largest, 2);
  }
}

INSTANTIATE_TEST_SUITE_P(Scenes, LightThroughTheMaps, ::testing::ValuesIn(LightCases),
                         [](const ::testing::TestParamInfo<LightCase>& info) {
                           return std::string(info.param.Name);
                         });

// The manual gives the recipe that the test runs.
TEST(LightThroughTheMaps, TheManualGivesTheRecipe) {
  std::ifstream in(std::string(SURFPROJ_SOURCE_DIR) + "/man/surfproj.1", std::ios::binary);
  std::string manual((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The manual's text as a terminal shows it: roff's escapes undone, its
  // lines joined where a line ends in a backslash.
  for (const auto& [escape, plain] :
       {std::pair<std::string, std::string>{"\\-", "-"}, {"\\(dq", "\""}, {"\\(rs", "\\"}, {"\\\n", ""}}) {
    for (std::size_t at = manual.find(escape); at != std::string::npos; at = manual.find(escape, at)) {
      manual.replace(at, escape.size(), plain);
      at += plain.size();
    }
  }
  for (const bool black : {false, true}) {
    std::string recipe = FfmpegRecipe("NAME", black, black);
    // The test's own names: the content, the folder, one frame, the output.
    for (const auto& [test, shown] :
         {std::pair<std::string, std::string>{"ffmpeg -v error -y -i content.ppm", "ffmpeg -i IN"},
          {"maps/NAME", "NAME"},
          {" -frames:v 1 recipe.png", " OUT"}}) {
      for (std::size_t at = recipe.find(test); at != std::string::npos; at = recipe.find(test, at)) {
        recipe.replace(at, test.size(), shown);
        at += shown.size();
      }
    }
    EXPECT_NE(manual.find(recipe), std::string::npos) << recipe;
  }
}

// A brightness below 1 asks more than the projector has where the blend
// gives it all of a point: warpmap tells how many pixels and how far; the
// PFM keeps the gains as they are, the ST map and the gain picture hold
// them clipped.
TEST(LightThroughTheMaps, GainsAboveOneAreToldAndKeptByThePfm) {
  ScratchFolder scratch;
  scratch.Write("content.ppm", Content(false));
  scratch.Write("scene.toml", Scene("brightness = 0.5\n", "", "", ""));
  ASSERT_EQ(Shell(scratch, Surfproj() + " warpmap scene.toml -o maps --format pfm,stmap 2>said.txt"), 0);
  const std::string said = scratch.Read("said.txt");
  EXPECT_NE(said.find("warning: left: "), std::string::npos) << said;
  EXPECT_NE(said.find("ask more than the projector has, gains up to 2: the formats of 0 .. 1"),
            std::string::npos)
      << said;
  EXPECT_EQ(said.find("warning: centre"), std::string::npos) << said;
  const ProjectorMap left = ReadPfmFile(scratch.PathOf("maps/left.pfm"), PfmRows::BottomFirst);
  EXPECT_EQ(*std::max_element(left.Weight.begin(), left.Weight.end()), 2.0f);
  ASSERT_EQ(Shell(scratch, Surfproj() + " warpmap scene.toml -o maps --strict --quiet 2>said.txt"), 1);
}

// The statistics tell the show's light; a compensation from the picture,
// which maps for any content cannot take, is warned of and left out.
TEST(LightThroughTheMaps, TheShowsLightIsToldAndThePicturesFactorWarnedOf) {
  ScratchFolder scratch;
  scratch.Write("content.ppm", Content(false));
  scratch.Write("uniform.toml", Scene("", "", "", "[light]\ncompensate = \"uniform\"\n"));
  scratch.Write("given.toml", Scene("", "", "", "[light]\ngain = 0.75\n"));
  scratch.Write("picture.toml", Scene("", "", "", "[light]\ncompensate = \"picture\"\n"));
  ASSERT_EQ(Shell(scratch, Surfproj() + " warpmap uniform.toml -o u --format pfm 2>said.txt"), 0);
  EXPECT_NE(scratch.Read("said.txt").find("u: the viewer sees the content x 1.0000, uniform from white\n"),
            std::string::npos)
      << scratch.Read("said.txt");
  ASSERT_EQ(Shell(scratch, Surfproj() + " warpmap given.toml -o g --format pfm 2>said.txt"), 0);
  EXPECT_NE(scratch.Read("said.txt").find("g: the viewer sees the content x 0.7500, by hand (light.gain)\n"),
            std::string::npos)
      << scratch.Read("said.txt");
  ASSERT_EQ(Shell(scratch, Surfproj() + " warpmap picture.toml -o p --format pfm 2>said.txt"), 0);
  const std::string said = scratch.Read("said.txt");
  EXPECT_NE(said.find("surfproj: warning: picture.toml:29:14: light.compensate: \"picture\" takes each "
                      "picture's own factor"),
            std::string::npos)
      << said;
  EXPECT_EQ(said.find("the viewer sees the content"), std::string::npos) << said;
  const ProjectorMap plain = ReadPfmFile(scratch.PathOf("p/centre.pfm"), PfmRows::BottomFirst);
  const ProjectorMap given = ReadPfmFile(scratch.PathOf("g/centre.pfm"), PfmRows::BottomFirst);
  EXPECT_EQ(*std::max_element(plain.Weight.begin(), plain.Weight.end()), 1.0f);
  EXPECT_EQ(*std::max_element(given.Weight.begin(), given.Weight.end()), 0.75f);
}

// The black and the levels a scene gave once go when it gives them no more
// (apply would take them); the gain picture is always written.
TEST(LightThroughTheMaps, LightFilesThatTheSceneNoLongerNeedsGo) {
  ScratchFolder scratch;
  scratch.Write("content.ppm", Content(false));
  scratch.Write("lifted.toml", Scene("response = \"gamma 2.2\"\n" + Lifted, Lifted, Lifted,
                                     "[light]\nblack = \"lift\"\ncompensate = \"uniform\"\n"));
  scratch.Write("plain.toml", Scene("", "", "", ""));
  ASSERT_EQ(Shell(scratch, Surfproj() + " warpmap lifted.toml -o maps --format pfm --quiet"), 0);
  EXPECT_TRUE(scratch.Exists("maps/left-black.png"));
  EXPECT_TRUE(scratch.Exists("maps/left-response.cube"));
  EXPECT_FALSE(scratch.Exists("maps/centre-response.cube"));
  scratch.Write("maps/notes-black.png", "a file of the user's");
  ASSERT_EQ(Shell(scratch, Surfproj() + " warpmap plain.toml -o maps --format pfm --quiet"), 0);
  for (const std::string projector : {"left", "centre", "right"}) {
    EXPECT_FALSE(scratch.Exists("maps/" + projector + "-black.png")) << projector;
    EXPECT_FALSE(scratch.Exists("maps/" + projector + "-response.cube")) << projector;
    EXPECT_TRUE(scratch.Exists("maps/" + projector + "-gain.png")) << projector;
  }
  EXPECT_TRUE(scratch.Exists("maps/notes-black.png"));
  // Applied, the plain maps give the plain prewarp again.
  ASSERT_EQ(Shell(scratch, Surfproj() + " prewarp plain.toml --quiet"), 0);
  ASSERT_EQ(Shell(scratch, Surfproj() + " apply maps/left.pfm content.ppm applied.png"), 0);
  EXPECT_LE(
      Compare(Decoded(scratch, "applied.png"), Decoded(scratch, "prewarp-left.png"), Shown(scratch, "left"))
          .Largest,
      1);
}

}  // namespace

}  // namespace surfproj
