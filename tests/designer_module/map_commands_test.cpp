// warpmap and apply through the real executable, against ffmpeg: its remap
// filter with the ffmpeg maps gives what prewarp writes with the nearest
// filter; apply gives what prewarp writes with the bilinear one; a video
// through the raw pipe gives, frame by frame, what apply gives on the
// frames. Then the bad inputs: one line each, exit 1, nothing half-written.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/child_environment.h"
#include "support/scratch_folder.h"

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

// A target whose every pixel has its own colour: a pixel taken from the
// wrong place shows.
std::string CodedTarget() {
  std::string ppm = "P6\n" + std::to_string(ContentWidth) + " " + std::to_string(ContentHeight) + "\n255\n";
  for (int32_t y = 0; y < ContentHeight; ++y) {
    for (int32_t x = 0; x < ContentWidth; ++x) {
      ppm.push_back(static_cast<char>(x));
      ppm.push_back(static_cast<char>(y));
      ppm.push_back(static_cast<char>((7 * x + 3 * y) & 255));
    }
  }
  return ppm;
}

// The dome of the gallery, seen by a viewer, lit by one projector.
std::string DomeScene(const std::string& filter) {
  return std::string("[surface]\nfile = \"") + SURFPROJ_SOURCE_DIR +
         "/examples/designer/dome/dome.stl\"\n"
         "[projector]\nposition = [0.8, -1.0, 0.8]\nimage = \"unused.png\"\nlook_at = [-0.4, 1.8, 4.5]\n"
         "fov = 85.0\n"
         "[viewer]\nposition = [0.0, -2.5, 1.7]\nlook_at = [0.0, 1.5, 4.0]\nfov = 70.0\nimage = "
         "\"target.ppm\"\n"
         "[output]\nfile = \"prewarp.png\"\nwidth = " +
         std::to_string(MapWidth) + "\nheight = " + std::to_string(MapHeight) + "\nsamples = 1\nfilter = \"" +
         filter + "\"\n";
}

// The picture as ffmpeg decodes it, rgb24.
std::string Decoded(const ScratchFolder& scratch, const std::string& input) {
  EXPECT_EQ(Shell(scratch, "ffmpeg -v error -y -i '" + input + "' -f rawvideo -pix_fmt rgb24 decoded.rgb"), 0)
      << "ffmpeg (tools/install-deps.sh tests) could not decode " << input;
  return scratch.Read("decoded.rgb");
}

// The pixels that show something: the ffmpeg x map below the content's width.
std::vector<bool> Shown(const ScratchFolder& scratch) {
  const std::string xmap = scratch.Read("maps/p1-xmap.pgm");
  std::vector<bool> shown;
  const std::size_t start = xmap.size() - 2 * MapWidth * MapHeight;
  for (std::size_t p = 0; p < MapWidth * MapHeight; ++p) {
    const int value =
        static_cast<uint8_t>(xmap[start + 2 * p]) * 256 + static_cast<uint8_t>(xmap[start + 2 * p + 1]);
    shown.push_back(value < ContentWidth);
  }
  return shown;
}

struct Dome : ::testing::Test {
  ScratchFolder Scratch;
  void SetUp() override {
    Scratch.Write("target.ppm", CodedTarget());
    Scratch.Write("nearest.toml", DomeScene("nearest"));
    Scratch.Write("bilinear.toml", DomeScene("bilinear"));
    ASSERT_EQ(Shell(Scratch, Surfproj() + " warpmap nearest.toml -o maps --quiet"), 0);
  }
};

TEST_F(Dome, FfmpegRemapWithTheMapsGivesThePrewarpExactly) {
  ASSERT_EQ(Shell(Scratch, Surfproj() + " prewarp nearest.toml -o prewarp.png --quiet"), 0);
  ASSERT_EQ(Shell(Scratch,
                  "ffmpeg -v error -y -i target.ppm -i maps/p1-xmap.pgm -i maps/p1-ymap.pgm "
                  "-lavfi remap -frames:v 1 remapped.png"),
            0);
  const std::string prewarp = Decoded(Scratch, "prewarp.png");
  const std::string remapped = Decoded(Scratch, "remapped.png");
  const std::vector<bool> shown = Shown(Scratch);
  ASSERT_EQ(prewarp.size(), 3u * MapWidth * MapHeight);
  ASSERT_EQ(remapped.size(), prewarp.size());
  std::size_t count = 0, differ = 0;
  for (std::size_t p = 0; p < shown.size(); ++p) {
    if (!shown[p]) continue;
    ++count;
    differ += prewarp.compare(3 * p, 3, remapped, 3 * p, 3) != 0;
  }
  EXPECT_GT(count, shown.size() / 2);
  EXPECT_EQ(differ, 0u) << "of " << count << " pixels that show the target";
}

TEST_F(Dome, ApplyGivesTheBilinearPrewarpWithinOneLevel) {
  ASSERT_EQ(Shell(Scratch, Surfproj() + " prewarp bilinear.toml -o prewarp.png --quiet"), 0);
  ASSERT_EQ(Shell(Scratch, Surfproj() + " apply maps target.ppm applied.png"), 0);
  const std::string prewarp = Decoded(Scratch, "prewarp.png");
  const std::string applied = Decoded(Scratch, "applied.png");
  const std::vector<bool> shown = Shown(Scratch);
  ASSERT_EQ(applied.size(), prewarp.size());
  int worst = 0;
  for (std::size_t p = 0; p < shown.size(); ++p) {
    for (int c = 0; c < 3; ++c) {
      const int a = static_cast<uint8_t>(applied[3 * p + c]);
      if (!shown[p]) {
        EXPECT_EQ(a, 0) << "pixel " << p << " shows nothing and must be black";
        continue;
      }
      worst = std::max(worst, std::abs(a - static_cast<uint8_t>(prewarp[3 * p + c])));
    }
  }
  EXPECT_LE(worst, 1);
}

// The dome's scene with three projectors whose pictures overlap.
std::string ThreeProjectors() {
  std::string scene = DomeScene("bilinear");
  const std::string single =
      "[projector]\nposition = [0.8, -1.0, 0.8]\nimage = \"unused.png\"\nlook_at = [-0.4, 1.8, 4.5]\n"
      "fov = 85.0\n";
  EXPECT_NE(scene.find(single), std::string::npos);
  scene.replace(scene.find(single), single.size(),
                "[[projector]]\nname = \"left\"\nposition = [-1.5, -1.0, 0.8]\nlook_at = [-2.5, 2.0, 4.0]\n"
                "fov = 70.0\n"
                "[[projector]]\nname = \"centre\"\nposition = [0.0, -1.2, 0.8]\nlook_at = [0.0, 2.0, 4.5]\n"
                "fov = 60.0\n"
                "[[projector]]\nname = \"right\"\nposition = [1.5, -1.0, 0.8]\nlook_at = [2.5, 2.0, 4.0]\n"
                "fov = 70.0\n");
  scene.replace(scene.find("file = \"prewarp.png\""), 20, "file = \"prewarp-{name}.png\"");
  return scene;
}

// Three projectors on the dome whose pictures overlap: each one's map
// carries its blend weight, so that apply gives each projector's prewarp.
TEST(SeveralProjectorMaps, ApplyGivesEachProjectorsBlendedPrewarp) {
  ScratchFolder scratch;
  scratch.Write("target.ppm", CodedTarget());
  scratch.Write("three.toml", ThreeProjectors());
  ASSERT_EQ(
      Shell(scratch, Surfproj() + " warpmap three.toml -o maps --format pfm,mpcdi --alpha-depth 16 --quiet"),
      0);
  ASSERT_EQ(Shell(scratch, Surfproj() + " prewarp three.toml --quiet"), 0);
  // Without --projector, {name} in the output applies every map in one call.
  ASSERT_EQ(Shell(scratch, Surfproj() + " apply maps target.ppm 'all-{name}.png'"), 0);
  ASSERT_EQ(Shell(scratch, Surfproj() + " apply maps/maps.mpcdi target.ppm 'regions-{name}.png'"), 0);
  for (const char* name : {"left", "centre", "right"}) {
    SCOPED_TRACE(name);
    const std::string projector = name;
    ASSERT_EQ(Shell(scratch, Surfproj() + " apply maps --projector " + projector + " target.ppm applied-" +
                                 projector + ".png"),
              0);
    ASSERT_EQ(Shell(scratch, Surfproj() + " apply maps/maps.mpcdi --projector " + projector +
                                 " target.ppm region-" + projector + ".png"),
              0);
    const std::string prewarp = Decoded(scratch, "prewarp-" + projector + ".png");
    const std::string applied = Decoded(scratch, "applied-" + projector + ".png");
    const std::string region = Decoded(scratch, "region-" + projector + ".png");
    ASSERT_EQ(applied.size(), prewarp.size());
    ASSERT_EQ(region.size(), applied.size());
    int regionWorst = 0;
    for (std::size_t k = 0; k < region.size(); ++k) {
      regionWorst =
          std::max(regionWorst, std::abs(static_cast<uint8_t>(region[k]) - static_cast<uint8_t>(applied[k])));
    }
    EXPECT_EQ(Decoded(scratch, "all-" + projector + ".png"), applied);
    EXPECT_EQ(Decoded(scratch, "regions-" + projector + ".png"), region);
    // The container's alpha map holds the weight in 16 bits.
    EXPECT_LE(regionWorst, 1) << "the container's region is the folder's map";
    // Where the prewarp shows something (not black), apply gives it within
    // a level; the blend shows as pixels dimmed below the target's value.
    int worst = 0;
    std::size_t shown = 0;
    for (std::size_t p = 0; p < prewarp.size(); p += 3) {
      if (applied.compare(p, 3, std::string(3, '\0')) == 0) continue;
      ++shown;
      for (int c = 0; c < 3; ++c) {
        worst = std::max(
            worst, std::abs(static_cast<uint8_t>(applied[p + c]) - static_cast<uint8_t>(prewarp[p + c])));
      }
    }
    EXPECT_GT(shown, prewarp.size() / 3 / 4);
    EXPECT_LE(worst, 1);
  }
  // One output that is the input: refused before any picture is written.
  const std::string before = scratch.Read("all-centre.png");
  EXPECT_EQ(Shell(scratch, Surfproj() + " apply maps all-left.png 'all-{name}.png' 2> refused.txt"), 1);
  EXPECT_EQ(scratch.Read("refused.txt"), "surfproj: all-left.png: the output is one of the inputs\n");
  EXPECT_EQ(scratch.Read("all-centre.png"), before);
}

// Every option that warpmap writes by, read back by apply told the same:
// each projector's picture is the one of the default files, within a level
// (within a few for the container's 8-bit alpha maps, as the manual says).
TEST(SeveralProjectorMaps, EachOptionReadsBackAsTheDefault) {
  ScratchFolder scratch;
  scratch.Write("target.ppm", CodedTarget());
  scratch.Write("three.toml", ThreeProjectors());
  ASSERT_EQ(Shell(scratch, Surfproj() + " warpmap three.toml -o maps --format pfm --quiet"), 0);
  const struct {
    const char* Written;
    const char* Read;
    const char* Map;  // in the folder written
    int Worst;
  } cases[] = {
      {"--format pfm --pfm-rows top-first", "--pfm-rows top-first", "", 0},
      {"--format pfm --weights encoded", "--weights encoded", "", 1},
      {"--format mpcdi --alpha-depth 16", "", "/maps.mpcdi", 1},
      {"--format mpcdi --alpha-depth 16 --mpcdi-v from-bottom", "--mpcdi-v from-bottom", "/maps.mpcdi", 1},
      // 8-bit alpha: a step of 1/255 of a small gain on bright content.
      {"--format mpcdi", "", "/maps.mpcdi", 6},
      {"--format mpcdi --weights encoded --mpcdi-v from-bottom", "--weights encoded --mpcdi-v from-bottom",
       "/maps.mpcdi", 3},
  };
  int folder = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Written);
    const std::string out = "o" + std::to_string(++folder);
    ASSERT_EQ(Shell(scratch, Surfproj() + " warpmap three.toml -o " + out + " " + c.Written + " --quiet"), 0);
    for (const std::string projector : {"left", "centre", "right"}) {
      SCOPED_TRACE(projector);
      ASSERT_EQ(Shell(scratch, Surfproj() + " apply maps --projector " + projector +
                                   " target.ppm plain.png && " + Surfproj() + " apply " + out + c.Map +
                                   " --projector " + projector + " " + c.Read + " target.ppm read.png"),
                0);
      const std::string plain = Decoded(scratch, "plain.png");
      const std::string read = Decoded(scratch, "read.png");
      ASSERT_EQ(read.size(), plain.size());
      int worst = 0;
      for (std::size_t k = 0; k < plain.size(); ++k)
        worst = std::max(worst, std::abs(static_cast<uint8_t>(read[k]) - static_cast<uint8_t>(plain[k])));
      EXPECT_LE(worst, c.Worst);
    }
  }
  // Read with the other row order or v, the same files come out otherwise.
  ASSERT_EQ(
      Shell(scratch, Surfproj() + " apply o1 --projector left target.ppm top.png --pfm-rows top-first && " +
                         Surfproj() + " apply o1 --projector left target.ppm bottom.png && " + Surfproj() +
                         " apply o4/maps.mpcdi --projector left target.ppm flipped.png"),
      0);
  EXPECT_NE(Decoded(scratch, "top.png"), Decoded(scratch, "bottom.png"));
  EXPECT_NE(Decoded(scratch, "top.png"), Decoded(scratch, "flipped.png"));
}

TEST_F(Dome, VideoThroughTheRawPipeGivesApplyOnItsFrames) {
  const std::string size = std::to_string(ContentWidth) + "x" + std::to_string(ContentHeight);
  const std::string out = std::to_string(MapWidth) + "x" + std::to_string(MapHeight);
  ASSERT_EQ(Shell(Scratch, "ffmpeg -v error -y -f lavfi -i testsrc2=size=" + size +
                               ":rate=30 -frames:v 60 -c:v ffv1 show.mkv && mkdir frames warped && "
                               "ffmpeg -v error -i show.mkv frames/%05d.png"),
            0);
  ASSERT_EQ(Shell(Scratch, "ffmpeg -v error -i show.mkv -f rawvideo -pix_fmt rgb24 - | " + Surfproj() +
                               " apply maps --raw " + size +
                               " - - | ffmpeg -v error -y -f rawvideo -pix_fmt rgb24 -s " + out +
                               " -r 30 -i - -c:v ffv1 played.mkv"),
            0);
  ASSERT_EQ(Shell(Scratch, Surfproj() + " apply maps frames/%05d.png warped/%05d.png --quiet --threads 0"),
            0);
  const std::string played = Decoded(Scratch, "played.mkv");
  const std::string frames = Decoded(Scratch, "warped/%05d.png");
  const std::size_t frame = 3u * MapWidth * MapHeight;
  ASSERT_EQ(played.size(), 60 * frame);
  ASSERT_EQ(frames.size(), played.size());
  for (std::size_t k = 0; k < 60; ++k) {
    EXPECT_EQ(played.compare(k * frame, frame, frames, k * frame, frame), 0) << "frame " << k;
  }
}

TEST_F(Dome, BadInputsGiveOneLineExitOneAndWriteNothing) {
  const std::string pfm = Scratch.Read("maps/p1.pfm");
  Scratch.Write("short.pfm", pfm.substr(0, pfm.size() - 7));
  Scratch.MakeFolder("frames");
  Scratch.MakeFolder("out");
  // Folders where a map's file and the container go.
  Scratch.MakeFolder("folded/p1.data");
  Scratch.MakeFolder("boxed/maps.mpcdi");
  ASSERT_EQ(Shell(Scratch,
                  "cp target.ppm frames/00001.ppm && cp target.ppm frames/00002.ppm && "
                  "ffmpeg -v error -i target.ppm -s 100x75 frames/00003.ppm && "
                  "head -c 100000 /dev/zero > half.rgb && " +
                      Surfproj() + " warpmap nearest.toml -o maps --format mpcdi --quiet"),
            0);
  struct Case {
    std::string Arguments;
    std::string Line;
    std::vector<std::string> Absent;
  };
  const std::string bytes = std::to_string(MapWidth * MapHeight * 12);
  const Case cases[] = {
      {"apply short.pfm target.ppm o.png",
       "surfproj: short.pfm: truncated: 160 x 120 pixels of three float32 need " + bytes +
           " bytes after the header, it has " + std::to_string(MapWidth * MapHeight * 12 - 7) + "\n",
       {"o.png"}},
      {"apply maps --projector left target.ppm o.png",
       "surfproj: maps: --projector left: no map of that projector in the folder (left.pfm)\n",
       {"o.png"}},
      {"apply maps target.ppm target.ppm", "surfproj: target.ppm: the output is one of the inputs\n", {}},
      {"warpmap nearest.toml -o none/maps --quiet",
       "surfproj: -o: none/maps: the output's folder none cannot be used: No such file or directory\n",
       {"none"}},
      {"apply maps/maps.mpcdi --projector left target.ppm o.png",
       "surfproj: maps/maps.mpcdi: no region 'left' with files in mpcdi.xml (its regions: p1)\n",
       {"o.png"}},
      {"apply maps 'frames/x%05d.png' 'out/%05d.png'",
       "surfproj: frames/x%05d.png: no file matches the numbered pattern\n",
       {}},
      {"apply maps 'frames/%05d.ppm' 'out/%05d.png'",
       "surfproj: frames/00003.ppm: 100 x 75 pixels, but the sequence's first frame, frames/00001.ppm, has "
       "200 x 150 (the sequence stopped at frame 3; 2 frames before it were written)\n",
       {"out/00003.png"}},
      {"apply maps/p1.pfm --projector right target.ppm o.png",
       "surfproj: maps/p1.pfm: --projector right: a .pfm file is one projector's map: there is no projector "
       "to "
       "choose (a folder written by warpmap or a .mpcdi holds several)\n",
       {"o.png"}},
      {"warpmap nearest.toml -o folded --format pfm,bourke --quiet",
       "surfproj: -o: folded/p1.data: the output is a folder\n",
       {"folded/p1.pfm"}},
      {"warpmap nearest.toml -o boxed --format mpcdi --quiet",
       "surfproj: -o: boxed/maps.mpcdi: the output is a folder\n",
       {}},
      {"apply maps --raw 200x150 half.rgb o.rgb",
       "surfproj: half.rgb: frame 1 (from 0): short read: 10000 of its 90000 bytes (rgb24 frames of 200 x "
       "150)\n",
       {"o.rgb"}},
  };
  for (const Case& c : cases) {
    const int status = Shell(Scratch, Surfproj() + " " + c.Arguments + " 2> err.txt");
    EXPECT_EQ(status, 1) << c.Arguments;
    EXPECT_EQ(Scratch.Read("err.txt"), c.Line) << c.Arguments;
    for (const std::string& name : c.Absent)
      EXPECT_FALSE(Scratch.Exists(name)) << c.Arguments << ": " << name;
  }
  EXPECT_EQ(Scratch.Read("target.ppm"), CodedTarget());
  // The folders at the maps' names stay, alone.
  for (const char* folder : {"folded", "boxed"}) {
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Scratch / folder),
                            std::filesystem::directory_iterator()),
              1)
        << folder;
  }
  EXPECT_TRUE(std::filesystem::is_directory(Scratch / "folded/p1.data"));
  EXPECT_TRUE(std::filesystem::is_directory(Scratch / "boxed/maps.mpcdi"));
  // The frames before the one that failed are whole pictures.
  EXPECT_EQ(Decoded(Scratch, "out/00002.png").size(), 3u * MapWidth * MapHeight);
}

// Maps that cannot be written (a file-size limit, as a full disk) leave no
// folder that was made for them.
TEST_F(Dome, MapsThatCannotBeWrittenLeaveNoNewFolder) {
  EXPECT_EQ(Shell(Scratch, "trap '' XFSZ; ulimit -f 8 && " + Surfproj() +
                               " warpmap nearest.toml -o fresh --quiet 2> err.txt"),
            1);
  EXPECT_NE(Scratch.Read("err.txt").find(": cannot write the output: File too large\n"), std::string::npos)
      << Scratch.Read("err.txt");
  EXPECT_FALSE(Scratch.Exists("fresh"));
}

TEST_F(Dome, FormatsRowOrderAndGridChooseTheFiles) {
  ASSERT_EQ(
      Shell(Scratch, Surfproj() + " warpmap nearest.toml -o chosen --format bourke,mpcdi,pfm --grid 8x6 "
                                  "--pfm-rows top-first --quiet"),
      0);
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(Scratch / "chosen")) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"maps.mpcdi", "p1-gain.png", "p1.data", "p1.pfm"}));
  EXPECT_EQ(Scratch.Read("chosen/p1.data").substr(0, 6), "2\n8 6\n");
  // The same rows as the default file's (bottom first, as netpbm stores
  // them), in the other order.
  const std::string bottom = Scratch.Read("maps/p1.pfm");
  const std::string top = Scratch.Read("chosen/p1.pfm");
  ASSERT_EQ(top.size(), bottom.size());
  const std::size_t row = 12 * MapWidth;
  const std::size_t header = top.size() - row * MapHeight;
  EXPECT_EQ(top.substr(0, header), bottom.substr(0, header));
  for (std::size_t y = 0; y < MapHeight; ++y) {
    EXPECT_EQ(top.compare(header + y * row, row, bottom, header + (MapHeight - 1 - y) * row, row), 0) << y;
  }
  // apply reads either order as it is told.
  ASSERT_EQ(Shell(Scratch, Surfproj() + " apply maps/p1.pfm target.ppm a.png && " + Surfproj() +
                               " apply chosen/p1.pfm --pfm-rows top-first target.ppm b.png"),
            0);
  EXPECT_EQ(Decoded(Scratch, "a.png"), Decoded(Scratch, "b.png"));
}

// The PFM's u, v and weight, rows from the top, read by hand from its
// layout: "PF\nW H\n-1.0\n", then little-endian float32 triples.
std::vector<float> PfmValues(const std::string& file) {
  const std::string header = "PF\n" + std::to_string(MapWidth) + " " + std::to_string(MapHeight) + "\n-1.0\n";
  EXPECT_EQ(file.substr(0, header.size()), header);
  std::vector<float> values((file.size() - header.size()) / 4);
  std::memcpy(values.data(), file.data() + header.size(), 4 * values.size());
  return values;
}

TEST_F(Dome, TheMeshAtItsNodesIsThePfmInterpolatedThere) {
  ASSERT_EQ(Shell(Scratch, Surfproj() + " warpmap nearest.toml -o grid --format bourke,pfm --grid 17x13 "
                                        "--pfm-rows top-first --quiet"),
            0);
  const std::vector<float> pfm = PfmValues(Scratch.Read("grid/p1.pfm"));
  ASSERT_EQ(pfm.size(), 3u * MapWidth * MapHeight);
  std::istringstream mesh(Scratch.Read("grid/p1.data"));
  int kind = 0, nx = 0, ny = 0;
  mesh >> kind >> nx >> ny;
  ASSERT_EQ(kind, 2);
  ASSERT_EQ(nx, 17);
  ASSERT_EQ(ny, 13);
  const auto at = [&pfm](int x, int y, int c) {
    return static_cast<double>(pfm[3 * (y * MapWidth + x) + c]);
  };
  int checked = 0, dark = 0;
  for (int j = 0; j < ny; ++j) {
    for (int i = 0; i < nx; ++i) {
      double x, y, u, v, w;
      ASSERT_TRUE(mesh >> x >> y >> u >> v >> w);
      // The node in pixels from the top left, between the pixel centres.
      const double fx = std::clamp(MapWidth * (x / (4.0 / 3.0) + 1) / 2 - 0.5, 0.0, MapWidth - 1.0);
      const double fy = std::clamp(MapHeight * (1 - y) / 2 - 0.5, 0.0, MapHeight - 1.0);
      const int x0 = std::min(static_cast<int>(fx), MapWidth - 2);
      const int y0 = std::min(static_cast<int>(fy), MapHeight - 2);
      const double tx = fx - x0, ty = fy - y0;
      bool lit = true;
      for (int k = 0; k < 4; ++k) lit = lit && !std::isnan(at(x0 + k % 2, y0 + k / 2, 0));
      if (!lit) {
        dark += w == 0;
        continue;
      }
      const auto mix = [&](int c) {
        return (at(x0, y0, c) * (1 - tx) + at(x0 + 1, y0, c) * tx) * (1 - ty) +
               (at(x0, y0 + 1, c) * (1 - tx) + at(x0 + 1, y0 + 1, c) * tx) * ty;
      };
      ++checked;
      EXPECT_NEAR(u, mix(0), 1e-6) << i << "," << j;
      EXPECT_NEAR(v, 1 - mix(1), 1e-6) << i << "," << j;  // v = 0 at the content's bottom
      EXPECT_NEAR(w, mix(2), 1e-6) << i << "," << j;
    }
  }
  EXPECT_GT(checked, nx * ny / 2);
  EXPECT_GT(dark, 0);
}

// --content stands for the viewer's picture: a scene without one gives the
// maps of a target of that size.
TEST_F(Dome, ContentSizeTakesThePlaceOfTheViewersPicture) {
  std::string bare = DomeScene("nearest");
  bare.replace(bare.find("image = \"target.ppm\""), 20, "");
  Scratch.Write("bare.toml", bare);
  ASSERT_EQ(Shell(Scratch, Surfproj() + " warpmap bare.toml -o stood --content 200x150 --quiet 2> err.txt"),
            0)
      << Scratch.Read("err.txt");
  for (const char* file : {"p1.pfm", "p1-xmap.pgm", "p1-ymap.pgm", "p1.data", "p1-stmap.png"}) {
    EXPECT_TRUE(Scratch.Read(std::string("stood/") + file) == Scratch.Read(std::string("maps/") + file))
        << file;
  }
  EXPECT_EQ(Shell(Scratch, Surfproj() + " warpmap bare.toml -o none --quiet 2> err.txt"), 1);
  EXPECT_NE(Scratch.Read("err.txt").find("viewer.image: missing key"), std::string::npos)
      << Scratch.Read("err.txt");
}

TEST_F(Dome, StrictRefusesAWarningAndMakesNoFolder) {
  // The viewer looks away from the dome: nothing of the projector's picture
  // shows the target.
  std::string away = DomeScene("nearest");
  away.replace(away.find("look_at = [0.0, 1.5, 4.0]"), 25, "look_at = [0.0, -9.0, 1.7]");
  Scratch.Write("away.toml", away);
  EXPECT_EQ(Shell(Scratch, Surfproj() + " warpmap away.toml -o away --strict --quiet 2> err.txt"), 1);
  const std::string said = Scratch.Read("err.txt");
  EXPECT_NE(said.find("surfproj: warning: nothing of the projector's picture shows the target"),
            std::string::npos)
      << said;
  EXPECT_NE(said.find("surfproj: away: not written: --strict makes every warning an error"),
            std::string::npos)
      << said;
  EXPECT_FALSE(Scratch.Exists("away"));
}

TEST(MapCommandLine, UsageErrorsExitTwoNamingTheOption) {
  const ScratchFolder scratch;
  const struct {
    std::string Arguments, Said;
  } cases[] = {
      {"warpmap a.toml --grid 1x5", "surfproj: --grid: not WxH with each from 2 to 1024: 1x5"},
      {"warpmap a.toml --content 70000x10",
       "surfproj: --content: not WxH with each from 1 to 65534: 70000x10"},
      {"warpmap a.toml --samples-at corners", "--samples-at: corners not in {centres}"},
      {"warpmap a.toml --pfm-rows sideways", "--pfm-rows: sideways not in {top-first,bottom-first}"},
      {"apply maps in.png", "surfproj: OUT is required"},
      {"apply maps - - --raw 1920", "surfproj: --raw: not WxH with each from 1 to 30000: 1920"},
      {"apply maps - - --raw 0x10", "surfproj: --raw: not WxH with each from 1 to 30000: 0x10"},
      {"warpmap a.toml --threads -2", "--threads: Value -2 not in range 0 to 4096"},
      {"apply maps in.png out.png --threads 5000", "--threads: Value 5000 not in range 0 to 4096"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Shell(scratch, Surfproj() + " " + c.Arguments + " 2> err.txt"), 2) << c.Arguments;
    EXPECT_NE(scratch.Read("err.txt").find(c.Said), std::string::npos)
        << c.Arguments << ": " << scratch.Read("err.txt");
  }
}

}  // namespace

}  // namespace surfproj
