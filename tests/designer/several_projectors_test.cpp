// Several projectors: the prewarp of each, rendered back with those
// pictures in the projectors, gives the target (overlaps, shadows and the
// light model included); the blend weights add up and fall smoothly; a
// projector set slightly off shows no seam; bleed changes only what shows
// nothing; and the scene's mistakes about projectors are one line each.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "designer/build_rig.h"
#include "designer/in_process.h"
#include "designer/render.h"
#include "designer/warp_maps.h"
#include "media/design_error.h"
#include "media/picture_file.h"
#include "optics/camera.h"
#include "rig/ray_scene.h"
#include "support/scratch_folder.h"

namespace surfproj {

namespace {

const std::string Gallery = std::string(SURFPROJ_SOURCE_DIR) + "/examples/designer/";

double Curve(double x) { return x <= 0.04045 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4); }

// A written picture as the reader gives it back.
LinearImage AsRead(const Picture& picture) {
  LinearImage image{picture.Width, picture.Height, picture.Channels, {}};
  if (picture.Depth == 16) {
    for (const uint16_t v : picture.Wide) {
      image.Samples.push_back(static_cast<uint16_t>(std::lround(Curve(v / 65535.0) * 65535)));
    }
  } else {
    for (const uint8_t v : picture.Samples) {
      image.Samples.push_back(static_cast<uint16_t>(std::lround(Curve(v / 255.0) * 65535)));
    }
  }
  return image;
}

// A smooth colour target, or one flat grey, as an 8-bit picture.
Picture Target(int32_t width, int32_t height, bool flat) {
  Picture picture;
  picture.Width = width;
  picture.Height = height;
  picture.Channels = 3;
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      const double u = (x + 0.5) / width;
      const double v = (y + 0.5) / height;
      const double rgb[3] = {0.45 + 0.3 * std::sin(5 * u + 1), 0.45 + 0.3 * std::cos(4 * v),
                             0.5 + 0.25 * (u - v)};
      for (const double c : rgb)
        picture.Samples.push_back(static_cast<uint8_t>(flat ? 160 : std::lround(255 * c)));
    }
  }
  return picture;
}

// A wavy wall 8 wide and 4 high at y about 4, with a square column in front
// of it, as OBJ text.
std::string WavyWallWithColumn() {
  std::string obj;
  int vertices = 0;
  const auto vertex = [&](double x, double y, double z) {
    obj += "v " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(z) + "\n";
    return ++vertices;
  };
  const auto quad = [&](int a, int b, int c, int d) {
    obj += "f " + std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(c) + "\n";
    obj += "f " + std::to_string(a) + " " + std::to_string(c) + " " + std::to_string(d) + "\n";
  };
  const int nx = 80;
  const int nz = 8;
  std::vector<int> grid;
  for (int j = 0; j <= nz; ++j) {
    for (int i = 0; i <= nx; ++i) {
      const double x = -4 + 8.0 * i / nx;
      grid.push_back(vertex(x, 4 + 0.25 * std::sin(2.5 * x), 4.0 * j / nz));
    }
  }
  for (int j = 0; j < nz; ++j) {
    for (int i = 0; i < nx; ++i) {
      const int a = grid[static_cast<std::size_t>(j * (nx + 1) + i)];
      quad(a, a + 1, a + nx + 2, a + nx + 1);
    }
  }
  const double h = 0.2;
  const double cx = 0.3;
  const double cy = 2.4;
  int c[8];
  for (int k = 0; k < 8; ++k) {
    c[k] = vertex(cx + ((k & 1) != 0 ? h : -h), cy + ((k & 2) != 0 ? h : -h), (k & 4) != 0 ? 4.0 : 0.0);
  }
  quad(c[0], c[1], c[5], c[4]);
  quad(c[2], c[3], c[7], c[6]);
  quad(c[0], c[2], c[6], c[4]);
  quad(c[1], c[3], c[7], c[5]);
  return obj;
}

// A scene in a scratch folder: its target picture written there, its
// surface a gallery mesh or one written there.
struct SceneSetup {
  ScratchFolder Folder;
  std::string Path;
  DesignScene Scene;
  Picture TargetPicture;
};

void Make(SceneSetup& setup, const std::string& surface, const std::string& centres, const std::string& more,
          const Picture& target) {
  setup.TargetPicture = target;
  WritePicture(setup.Folder.Path() + "/target.ppm", target);
  std::string surfaceFile = surface;
  if (surface.rfind("v ", 0) == 0) {
    std::ofstream(setup.Folder.Path() + "/surface.obj") << surface;
    surfaceFile = "surface.obj";
  }
  setup.Path = setup.Folder.Path() + "/scene.toml";
  const std::string text = "[surface]\nfile = \"" + surfaceFile + "\"\n\n" + centres +
                           "\n[output]\nwidth = " + std::to_string(target.Width) +
                           "\nheight = " + std::to_string(target.Height) + "\nsamples = 4\n" + more;
  setup.Scene = ParseScene(text, setup.Path);
}

using in_process::Traced;
using in_process::WithoutFiles;

// The prewarp of every projector, traced in memory.
Traced Prewarp(const DesignScene& scene, const FilmLayers& keep = {}) {
  return in_process::TraceThrough(scene, WithoutFiles(TraceMode::Prewarp, keep), {}, 4);
}

// The render with the given pictures in the projectors, with each pixel's
// fates and mean linear value over its lit samples.
Traced Render(const DesignScene& scene, const std::vector<LinearImage>& pictures) {
  Inputs inputs;
  for (const LinearImage& picture : pictures)
    inputs.Pictures.push_back(std::make_shared<const LinearImage>(picture));
  FilmLayers keep;
  keep.Fates = true;
  keep.LitMean = true;
  return in_process::TraceThrough(scene, WithoutFiles(TraceMode::Render, keep), inputs, 4);
}

// Each projector's prewarp as the reader gives it back from its file.
std::vector<LinearImage> Pictures(const Traced& prewarp) {
  std::vector<LinearImage> pictures;
  for (const Picture& written : prewarp.Written) pictures.push_back(AsRead(written));
  return pictures;
}

bool WhollyLit(const Traced& render, std::size_t pixel) {
  return render.FilmOf().PixelFates[pixel][static_cast<int>(Fate::Lit)] == 4;
}

// The PSNR of the render against the target over the pixels `chosen` keeps
// among those lit in all their samples.
double Psnr(const Traced& render, const Picture& target, const std::function<bool(std::size_t)>& chosen) {
  double sum = 0;
  std::size_t n = 0;
  const Picture& output = render.Written.at(0);
  for (std::size_t i = 0; i < render.FilmOf().PixelFates.size(); ++i) {
    if (!WhollyLit(render, i) || !chosen(i)) continue;
    for (std::size_t c = 0; c < 3; ++c) {
      const double d = double(output.Samples[3 * i + c]) - target.Samples[3 * i + c];
      sum += d * d;
      ++n;
    }
  }
  EXPECT_GT(n, 0u);
  return n == 0 ? 0 : 10 * std::log10(255.0 * 255.0 / (sum / static_cast<double>(n)));
}

// The distance of every pixel of the render from the nearest pixel with a
// sample that is not lit, in pixels (up to `far`).
std::vector<int> DistanceFromUnlit(const Traced& render, int32_t width, int32_t height, int far) {
  std::vector<int> distance(render.FilmOf().PixelFates.size(), far);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      if (WhollyLit(render, static_cast<std::size_t>(y * width + x))) continue;
      for (int32_t dy = -far; dy <= far; ++dy) {
        for (int32_t dx = -far; dx <= far; ++dx) {
          const int32_t px = x + dx;
          const int32_t py = y + dy;
          if (px < 0 || py < 0 || px >= width || py >= height) continue;
          const int d = static_cast<int>(std::ceil(std::sqrt(dx * dx + dy * dy)));
          int& at = distance[static_cast<std::size_t>(py * width + px)];
          at = std::min(at, d);
        }
      }
    }
  }
  return distance;
}

// How the render's linear light departs from the target's (flat), over
// the pixels lit in all their samples and farther than 2 pixels from any
// that is not, from the picture's border (where the render's filter
// reaches into what the prewarp does not show) and from the columns that
// `skip` names.
struct Deviation {
  double Largest = 0;
  double ShareOverOnePercent = 0;
};

Deviation Deviations(
    const Traced& render, const Picture& target, double scale = 1,
    const std::function<bool(int32_t)>& skip = [](int32_t) { return false; }) {
  Deviation deviation;
  const std::vector<int> distance = DistanceFromUnlit(render, target.Width, target.Height, 3);
  std::size_t counted = 0;
  std::size_t over = 0;
  const Film& film = render.FilmOf();
  for (std::size_t i = 0; i < film.PixelFates.size(); ++i) {
    const auto x = static_cast<int32_t>(i % static_cast<std::size_t>(target.Width));
    const auto y = static_cast<int32_t>(i / static_cast<std::size_t>(target.Width));
    if (distance[i] <= 2 || std::min({x, y, target.Width - 1 - x, target.Height - 1 - y}) < 3 || skip(x))
      continue;
    double worst = 0;
    for (std::size_t c = 0; c < 3; ++c) {
      const double want = scale * Curve(target.Samples[3 * i + c] / 255.0);
      worst = std::max(worst, std::fabs(film.LitMean[3 * i + c] / want - 1));
    }
    deviation.Largest = std::max(deviation.Largest, worst);
    ++counted;
    over += worst > 0.01 ? 1 : 0;
  }
  deviation.ShareOverOnePercent = counted == 0 ? 1 : static_cast<double>(over) / static_cast<double>(counted);
  return deviation;
}

// Three projectors over the gallery's dome, and two along its vault.
const std::string DomeCentres =
    "[[projector]]\nname = \"left\"\nposition = [-1.5, -1.0, 0.8]\nlook_at = [-2.5, 2.0, 4.0]\nfov = 70.0\n"
    "image = \"target.ppm\"\n"
    "[[projector]]\nname = \"centre\"\nposition = [0.0, -1.2, 0.8]\nlook_at = [0.0, 2.0, 4.5]\nfov = 60.0\n"
    "image = \"target.ppm\"\n"
    "[[projector]]\nname = \"right\"\nposition = [1.5, -1.0, 0.8]\nlook_at = [2.5, 2.0, 4.0]\nfov = 70.0\n"
    "image = \"target.ppm\"\n"
    "[viewer]\nposition = [0.0, -2.5, 1.7]\nlook_at = [0.0, 1.5, 4.0]\nfov = 70.0\nimage = \"target.ppm\"\n";
const std::string VaultCentres =
    "[[projector]]\nposition = [-0.3, 1.0, 1.5]\nlook_at = [-0.3, 4.5, 5.8]\nfov = 55.0\nimage = "
    "\"target.ppm\"\n"
    "[[projector]]\nposition = [0.3, 5.0, 1.5]\nlook_at = [0.3, 8.5, 5.8]\nfov = 55.0\nimage = "
    "\"target.ppm\"\n"
    "[viewer]\nposition = [1.8, 0.2, 1.7]\nlook_at = [0.0, 6.5, 5.2]\nfov = 56.0\nimage = \"target.ppm\"\n";
// Two projectors on the wavy wall, the column hiding part of it from the
// left one.
const std::string WallCentres =
    "[[projector]]\nname = \"a\"\nposition = [-2.0, -1.0, 2.0]\nlook_at = [-0.5, 4.0, 2.0]\nfov = 75.0\n"
    "image = \"target.ppm\"\n"
    "[[projector]]\nname = \"b\"\nposition = [2.0, -1.0, 2.0]\nlook_at = [0.5, 4.0, 2.0]\nfov = 75.0\n"
    "image = \"target.ppm\"\n"
    "[viewer]\nposition = [0.0, -1.5, 1.8]\nlook_at = [0.0, 4.0, 2.0]\nfov = 70.0\nimage = \"target.ppm\"\n";

struct RoundTripCase {
  const char* Name;
  std::string Surface;
  const std::string* Centres;
  std::string More;  // beyond the output's size and samples
  bool Flat;
  double MinimumPsnr;  // for a smooth target
  double LargestFlat;  // for a flat one: the largest relative deviation
  bool Compensated;
};

class RoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(RoundTrip, RendersTheTargetBackAcrossTheOverlaps) {
  const RoundTripCase& c = GetParam();
  SceneSetup setup;
  Make(setup, c.Surface, *c.Centres, c.More, Target(240, 180, c.Flat));
  const Traced prewarp = Prewarp(setup.Scene);
  const Traced render = Render(setup.Scene, Pictures(prewarp));
  // The overlaps are part of what is measured.
  ASSERT_GT(render.FilmOf().LitBy[1], render.FilmOf().Samples[0] / 10) << "too little overlap for the test";
  if (c.Flat) {
    // Flat within 1 %, but for a few pixels where the edges of two
    // projectors' pictures cross (there both blend ramps are near 0 and
    // their ratio turns within a pixel, which the filters cannot follow).
    const Deviation deviation = Deviations(render, setup.TargetPicture, prewarp.Result.Compensation);
    RecordProperty("largest_deviation", std::to_string(deviation.Largest));
    RecordProperty("share_over_one_percent", std::to_string(deviation.ShareOverOnePercent));
    EXPECT_LT(deviation.ShareOverOnePercent, 0.001);
    EXPECT_LT(deviation.Largest, c.LargestFlat);
  } else {
    const double psnr = Psnr(render, setup.TargetPicture, [](std::size_t) { return true; });
    RecordProperty("psnr", std::to_string(psnr));
    EXPECT_GE(psnr, c.MinimumPsnr);
  }
  EXPECT_EQ(prewarp.Result.Compensated, c.Compensated);
  RecordProperty("compensation", std::to_string(prewarp.Result.Compensation));
  if (c.Compensated) {
    EXPECT_GT(prewarp.Result.Compensation, 0.05);
  }
}

const std::string DomeMesh = Gallery + "dome/dome.stl";

// Centres with keys added to the projector of that name.
std::string With(std::string centres, const std::string& name, const std::string& keys) {
  const std::string named = "name = \"" + name + "\"\n";
  centres.insert(centres.find(named) + named.size(), keys);
  return centres;
}
const std::string BrighterCentres = With(DomeCentres, "centre", "brightness = 2.0\n");
const std::string ResponseCentres =
    With(With(DomeCentres, "left", "response = \"gamma 2.2\"\n"), "right", "response = \"gamma 1.8\"\n");
const std::string VaultMesh = Gallery + "vault/vault.obj";
const std::string Physical = "bleed = 2\n[light]\nmodel = \"physical\"\ncompensate = \"uniform\"\n";

INSTANTIATE_TEST_SUITE_P(
    Scenes, RoundTrip,
    ::testing::Values(
        RoundTripCase{"DomeThree", DomeMesh, &DomeCentres, "", false, 40, 0, false},
        RoundTripCase{"VaultTwo", VaultMesh, &VaultCentres, "", false, 40, 0, false},
        RoundTripCase{"WallTwo", WavyWallWithColumn(), &WallCentres, "", false, 40, 0, false},
        RoundTripCase{"DomeFlatGrey", DomeMesh, &DomeCentres, "depth = 16\n", true, 0, 0.05, false},
        RoundTripCase{"VaultFlatGrey", VaultMesh, &VaultCentres, "depth = 16\n", true, 0, 0.05, false},
        RoundTripCase{"DomePhysicalUniform", DomeMesh, &DomeCentres, "depth = 16\n" + Physical, true, 0, 0.05,
                      true},
        RoundTripCase{"VaultPhysicalUniform", VaultMesh, &VaultCentres, "depth = 16\n" + Physical, true, 0,
                      0.05, true},
        // A projector twice as bright, seen through the same factor as the others.
        RoundTripCase{"DomeBrighterUniform", DomeMesh, &BrighterCentres,
                      "depth = 16\n[light]\ncompensate = \"uniform\"\n", true, 0, 0.05, true},
        // Projectors of other responses: their prewarps are in their own
        // levels, which the render takes back through their responses.
        RoundTripCase{"DomeResponses", DomeMesh, &ResponseCentres, "", false, 40, 0, false},
        RoundTripCase{"DomeResponsesFlat", DomeMesh, &ResponseCentres, "depth = 16\n", true, 0, 0.05, false}),
    [](const ::testing::TestParamInfo<RoundTripCase>& info) { return std::string(info.param.Name); });

// A target of one sRGB value in every channel.
Picture FlatTarget(int32_t width, int32_t height, uint8_t value) {
  Picture picture = Target(width, height, true);
  std::fill(picture.Samples.begin(), picture.Samples.end(), value);
  return picture;
}

// The clean pixels of a render: lit in all their samples, more than 2
// pixels from any that is not, and 3 from the border.
std::vector<bool> CleanPixels(const Traced& render, int32_t width, int32_t height) {
  const std::vector<int> distance = DistanceFromUnlit(render, width, height, 3);
  std::vector<bool> clean(distance.size());
  for (std::size_t i = 0; i < clean.size(); ++i) {
    const auto x = static_cast<int32_t>(i % static_cast<std::size_t>(width));
    const auto y = static_cast<int32_t>(i / static_cast<std::size_t>(width));
    clean[i] = distance[i] > 2 && std::min({x, y, width - 1 - x, height - 1 - y}) >= 3;
  }
  return clean;
}

const std::string UniformPhysical = "[light]\nmodel = \"physical\"\ncompensate = \"uniform\"\n";

// Uniform compensation is the show's: its factor comes from white, so that
// every target of a scene, and its maps, is seen at the same one; white
// then takes the brightest projector pixel to full output and no further.
TEST(ShowLight, UniformCompensationIsOneFactorForEveryTargetOfAScene) {
  std::vector<double> factors;
  for (const Picture& target : {Target(240, 180, false), FlatTarget(240, 180, 40), FlatTarget(240, 180, 255),
                                Target(240, 180, true)}) {
    SceneSetup setup;
    Make(setup, DomeMesh, DomeCentres, "depth = 16\n" + UniformPhysical, target);
    const Traced prewarp = Prewarp(setup.Scene);
    EXPECT_TRUE(prewarp.Result.Compensated);
    factors.push_back(prewarp.Result.Compensation);
    if (target.Samples.front() != 255 || target.Samples.back() != 255) continue;
    // White: the brightest pixel of all the projectors at full output.
    float brightest = 0;
    for (const TracedOutput& output : prewarp.Result.Outputs) {
      for (const float value : output.Finished.Values) brightest = std::max(brightest, value);
    }
    EXPECT_NEAR(brightest, 1.0f, 0.002f);
    // The maps are seen through the same factor.
    in_process::Collecting host(4);
    const WarpMapSetUp setUp = SetUpWarpMaps(setup.Scene, {}, host.Tells);
    ShowLight show;
    TraceWarpMaps(setUp, host.Tells, &show);
    EXPECT_EQ(show.Factor, prewarp.Result.Compensation);
  }
  RecordProperty("factor", std::to_string(factors.front()));
  for (const double factor : factors) EXPECT_EQ(factor, factors.front());
  EXPECT_GT(factors.front(), 0.1);
  EXPECT_LT(factors.front(), 1.0);
}

// The pixels of a render whose neighbours within `far` pixels have all
// their samples lit by as many projectors as theirs: away from the edges
// of every projector's reach. There the black that a projector throws
// begins as a step, which the others' pictures follow only to within their
// pixels.
std::vector<bool> AwayFromReachEdges(const Traced& render, int32_t width, int32_t height, int32_t far) {
  const Film& film = render.FilmOf();
  const auto kind = [&](int32_t x, int32_t y) {
    const auto& by = film.PixelLitBy[static_cast<std::size_t>(y * width + x)];
    for (int k = 0; k < LitByKinds; ++k) {
      if (by[static_cast<std::size_t>(k)] == 4) return k;
    }
    return -1;
  };
  std::vector<bool> away(film.PixelLitBy.size(), false);
  for (int32_t y = far; y < height - far; ++y) {
    for (int32_t x = far; x < width - far; ++x) {
      const int own = kind(x, y);
      bool same = own >= 0;
      for (int32_t dy = -far; dy <= far && same; ++dy) {
        for (int32_t dx = -far; dx <= far && same; ++dx) same = kind(x + dx, y + dy) == own;
      }
      away[static_cast<std::size_t>(y * width + x)] = same;
    }
  }
  return away;
}

// The black that the projectors throw: without a lift the overlaps of a
// black target show their projectors' blacks added; with the lift every
// clean pixel away from the edges of the projectors' reach shows the same
// black.
TEST(ShowLight, ABlackLiftGivesTheSameBlackEverywhere) {
  const std::string black = "black = 0.01\n";
  const std::string centres = With(With(With(DomeCentres, "left", black), "centre", black), "right", black);
  for (const bool lift : {false, true}) {
    SCOPED_TRACE(lift ? "lift" : "no lift");
    SceneSetup setup;
    Make(setup, DomeMesh, centres,
         std::string("depth = 16\n[light]\ncompensate = \"uniform\"\n") + (lift ? "black = \"lift\"\n" : ""),
         FlatTarget(240, 180, 0));
    const Traced prewarp = Prewarp(setup.Scene);
    EXPECT_EQ(prewarp.Result.Show.Lifted, lift);
    const Traced render = Render(setup.Scene, Pictures(prewarp));
    const Film& film = render.FilmOf();
    const std::vector<bool> clean = CleanPixels(render, 240, 180);
    const std::vector<bool> away = AwayFromReachEdges(render, 240, 180, 3);
    double sum = 0;
    double lowest = 1;
    double highest = 0;
    double single = 0;   // the mean black where one projector lights
    double overlap = 0;  // where two do
    std::size_t n = 0, singles = 0, overlaps = 0;
    for (std::size_t i = 0; i < clean.size(); ++i) {
      if (!clean[i] || !away[i]) continue;
      const double value = film.LitMean[3 * i];
      sum += value;
      ++n;
      lowest = std::min(lowest, value);
      highest = std::max(highest, value);
      if (film.PixelLitBy[i][0] == 4) {
        single += value;
        ++singles;
      }
      if (film.PixelLitBy[i][1] == 4) {
        overlap += value;
        ++overlaps;
      }
    }
    ASSERT_GT(singles, 100u);
    ASSERT_GT(overlaps, 100u);
    RecordProperty(lift ? "lifted_pixels_measured" : "pixels_measured", std::to_string(n));
    RecordProperty(lift ? "lifted_pixels_clean" : "pixels_clean",
                   std::to_string(std::count(clean.begin(), clean.end(), true)));
    const double mean = sum / static_cast<double>(n);
    single /= static_cast<double>(singles);
    overlap /= static_cast<double>(overlaps);
    RecordProperty(lift ? "lifted_black" : "black", std::to_string(mean));
    if (lift) {
      EXPECT_NEAR(mean, prewarp.Result.Show.Black, 0.0005);
      EXPECT_LT(highest / mean - 1, 0.01);
      EXPECT_LT(1 - lowest / mean, 0.01);
    } else {
      EXPECT_NEAR(single, 0.01, 0.0005);
      EXPECT_NEAR(overlap, 0.02, 0.001);
    }
  }
}

// Projectors whose whites differ: uniform compensation takes the weakest
// channel's factor for all three, so that white is seen white, as flat
// across the overlaps as a grey.
TEST(ShowLight, ColourGainsKeepWhiteWhite) {
  const std::string centres = With(With(DomeCentres, "left", "colour_gain = [1.0, 0.9, 0.8]\n"), "right",
                                   "colour_gain = [0.85, 1.0, 0.95]\n");
  SceneSetup setup;
  Make(setup, DomeMesh, centres, "depth = 16\n[light]\ncompensate = \"uniform\"\n",
       FlatTarget(240, 180, 255));
  const Traced prewarp = Prewarp(setup.Scene);
  EXPECT_NEAR(prewarp.Result.Compensation, 0.8, 1e-6);
  const Traced render = Render(setup.Scene, Pictures(prewarp));
  const Deviation deviation = Deviations(render, setup.TargetPicture, prewarp.Result.Compensation);
  RecordProperty("largest_deviation", std::to_string(deviation.Largest));
  EXPECT_LT(deviation.ShareOverOnePercent, 0.001);
  EXPECT_LT(deviation.Largest, 0.05);
}

// A response table that cannot be read, or is no response, is one line
// naming the projector's key, then the table's file, line and column.
TEST(ShowLight, AResponseTableThatIsNoResponseIsOneLine) {
  SceneSetup setup;
  const std::string centres = With(DomeCentres, "left", "response = \"table.csv\"\n");
  Make(setup, DomeMesh, centres, "", Target(40, 30, false));
  const std::string table = setup.Folder.Path() + "/table.csv";
  const std::string item = setup.Folder.Path() + "/scene.toml:6:12: projector[1].response: ";
  for (const auto& [csv, cause] :
       {std::pair<const char*, std::string>{
            nullptr, table + ": cannot open the response table: No such file or directory"},
        {"0,0\n128,0.3\n200,0.2\n255,1\n",
         table +
             ":3:5: the light, 0.2, falls below the row before's, 0.3: a response rises with the level"}}) {
    if (csv != nullptr) std::ofstream(table) << csv;
    std::string message;
    try {
      Prewarp(setup.Scene);
    } catch (const DesignError& error) {
      message = error.what();
    }
    EXPECT_EQ(message, item + cause);
  }
}

TEST(SeveralProjectors, BleedKeepsTheEdgesOfWhatIsUnlitClean) {
  double edgePsnr[2] = {0, 0};
  for (const int bleed : {0, 2}) {
    SceneSetup setup;
    Make(setup, WavyWallWithColumn(), WallCentres, "bleed = " + std::to_string(bleed) + "\n",
         Target(240, 180, false));
    const Traced render = Render(setup.Scene, Pictures(Prewarp(setup.Scene)));
    const std::vector<int> distance = DistanceFromUnlit(render, 240, 180, 3);
    edgePsnr[bleed == 0 ? 0 : 1] =
        Psnr(render, setup.TargetPicture, [&](std::size_t i) { return distance[i] <= 2; });
  }
  RecordProperty("edge_psnr_bleed_0", std::to_string(edgePsnr[0]));
  RecordProperty("edge_psnr_bleed_2", std::to_string(edgePsnr[1]));
  EXPECT_GE(edgePsnr[1], 35.0);
  EXPECT_GT(edgePsnr[1], edgePsnr[0] + 3) << "bleed should help at the edges";
}

TEST(SeveralProjectors, BleedChangesOnlyPixelsWithSamplesThatShowNothing) {
  SceneSetup with;
  Make(with, DomeMesh, DomeCentres, "", Target(120, 90, false));
  SceneSetup without;
  Make(without, DomeMesh, DomeCentres, "bleed = 0\n", Target(120, 90, false));
  FilmLayers fates;
  fates.Fates = true;
  const Traced a = Prewarp(with.Scene, fates);
  const Traced b = Prewarp(without.Scene, fates);
  std::size_t changed = 0;
  ASSERT_EQ(a.Written.size(), 3u);
  for (std::size_t k = 0; k < a.Written.size(); ++k) {
    const Film& bled = a.FilmOf(k);
    for (std::size_t i = 0; i < bled.PixelFates.size(); ++i) {
      const bool differs = a.Written[k].Samples[3 * i] != b.Written[k].Samples[3 * i];
      if (bled.PixelFates[i][static_cast<int>(Fate::Lit)] == 4) {
        ASSERT_FALSE(differs) << "projector " << k << " pixel " << i << " shows something in every sample";
      }
      changed += differs ? 1 : 0;
    }
  }
  EXPECT_GT(changed, 0u);
}

// The blend's reach (its edges found row by row on the pool), the weights
// and the render of what the prewarps give: the same bytes on any number
// of threads.
TEST(SeveralProjectors, TheSamePicturesOnAnyNumberOfThreads) {
  SceneSetup setup;
  Make(setup, DomeMesh, DomeCentres, "", Target(120, 90, false));
  const Traced one = in_process::TraceThrough(setup.Scene, WithoutFiles(TraceMode::Prewarp), {}, 1);
  ASSERT_EQ(one.Written.size(), 3u);
  Inputs inputs;
  for (const LinearImage& picture : Pictures(one))
    inputs.Pictures.push_back(std::make_shared<const LinearImage>(picture));
  const Traced renderOne = in_process::TraceThrough(setup.Scene, WithoutFiles(TraceMode::Render), inputs, 1);
  for (const int threads : {2, 3, 8}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    const Traced many = in_process::TraceThrough(setup.Scene, WithoutFiles(TraceMode::Prewarp), {}, threads);
    ASSERT_EQ(many.Written.size(), one.Written.size());
    for (std::size_t k = 0; k < one.Written.size(); ++k) {
      EXPECT_EQ(many.Written[k].Samples, one.Written[k].Samples) << "projector " << k;
      EXPECT_EQ(many.Written[k].Wide, one.Written[k].Wide) << "projector " << k;
    }
  }
  const Traced renderMany = in_process::TraceThrough(setup.Scene, WithoutFiles(TraceMode::Render), inputs, 8);
  ASSERT_EQ(renderMany.Written.size(), 1u);
  EXPECT_EQ(renderMany.Written[0].Samples, renderOne.Written[0].Samples);
}

TEST(SeveralProjectors, AShadowIsFilledByTheOtherProjectorWithoutAStep) {
  SceneSetup setup;
  Make(setup, WavyWallWithColumn(), WallCentres, "depth = 16\n", Target(240, 180, true));
  const Traced render = Render(setup.Scene, Pictures(Prewarp(setup.Scene)));
  // The column hides part of the wall from each projector: both shadows
  // are filled, and the grey is flat within 1 % across their edges. The
  // column's own outline as the viewer sees it is left out: there the two
  // projectors' edges of reach meet (see the note on crossing edges).
  const Camera viewer = MakeCamera(ViewerOf(setup.Scene).Camera, 4.0 / 3.0);
  std::vector<int32_t> outline;
  for (const double x : {0.1, 0.5}) {
    for (const double y : {2.2, 2.6}) {
      double u = 0;
      double v = 0;
      ASSERT_TRUE(CameraCoordinates(viewer, Point3{x, y, 2.0}, u, v));
      outline.push_back(static_cast<int32_t>(u * 240));
    }
  }
  const auto nearOutline = [&](int32_t x) {
    return std::any_of(outline.begin(), outline.end(), [x](int32_t at) { return std::abs(x - at) <= 3; });
  };
  // Measured: 1.9 % of those pixels beyond 1 %, along the shadows' edges
  // near the column's foot and top, where one projector's reach ends at a
  // silhouette of the column that the other one sees past.
  const Deviation deviation = Deviations(render, setup.TargetPicture, 1, nearOutline);
  RecordProperty("share_over_one_percent", std::to_string(deviation.ShareOverOnePercent));
  RecordProperty("largest_deviation", std::to_string(deviation.Largest));
  EXPECT_LT(deviation.ShareOverOnePercent, 0.025);
}

// The pixels of a render lit by two projectors in all their samples that
// differ from a neighbour by more than 3 levels: the pixels of a seam.
std::size_t SeamPixels(const Traced& render, int32_t width, int32_t height) {
  const Film& film = render.FilmOf();
  const Picture& output = render.Written.at(0);
  std::size_t seam = 0;
  for (int32_t y = 0; y + 1 < height; ++y) {
    for (int32_t x = 0; x + 1 < width; ++x) {
      const std::size_t at = static_cast<std::size_t>(y * width + x);
      bool jumps = false;
      for (const std::size_t other : {at + 1, at + static_cast<std::size_t>(width)}) {
        if (film.PixelLitBy[at][1] != 4 || film.PixelLitBy[other][1] != 4) continue;
        for (std::size_t c = 0; c < 3; ++c) {
          jumps = jumps || std::abs(int(output.Samples[3 * at + c]) - int(output.Samples[3 * other + c])) > 3;
        }
      }
      seam += jumps ? 1 : 0;
    }
  }
  return seam;
}

// The seam pixels of a render of the dome's three projectors, 480 x 360,
// when the left one stands 1 cm (about a pixel of the viewer's) off where
// its prewarp was made for, with the blend of `blend` ("" for the default).
std::size_t SeamWithAProjectorOff(const std::string& blend, bool shift) {
  SceneSetup setup;
  Make(setup, DomeMesh, DomeCentres, blend, Target(480, 360, true));
  const std::vector<LinearImage> pictures = Pictures(Prewarp(setup.Scene));
  DesignScene placed = setup.Scene;
  if (shift) {
    placed.Centres[0].Camera.Position.x += 0.01;
    placed.Centres[0].Camera.LookAt.x += 0.01;
  }
  return SeamPixels(Render(placed, pictures), 480, 360);
}

TEST(SeveralProjectors, AProjectorSetSlightlyOffShowsNoSeam) {
  // A flat grey target: in the overlaps, a pixel that differs from its
  // neighbour by more than 3 levels belongs to a line. A blend one pixel
  // wide (a hard edge) shifted alike draws the projector's edges as lines;
  // the blend leaves only the few pixels around the points where the edges
  // of two pictures cross (measured: 42 against 676, and 3 in place).
  const std::size_t aligned = SeamWithAProjectorOff("", false);
  const std::size_t blended = SeamWithAProjectorOff("", true);
  const std::size_t hard = SeamWithAProjectorOff("[light]\nblend_width = 1\n", true);
  RecordProperty("seam_pixels_aligned", std::to_string(aligned));
  RecordProperty("seam_pixels_shifted", std::to_string(blended));
  RecordProperty("seam_pixels_shifted_hard_edge", std::to_string(hard));
  EXPECT_LT(aligned, 10u);
  EXPECT_GT(hard, 10 * blended) << "the blend should spread the misfit out";
}

TEST(SeveralProjectors, WeightsStayWithinOneAndFallSmoothly) {
  SceneSetup setup;
  Make(setup, DomeMesh, DomeCentres, "[light]\nblend_width = 20\n", Target(120, 90, false));
  FilmLayers keep;
  keep.LitMean = true;
  keep.Fates = true;
  const Traced prewarp = Prewarp(setup.Scene, keep);
  ASSERT_EQ(prewarp.Result.Outputs.size(), 3u);
  // Along a row of the centre projector, the weight moves by small steps
  // (no jump) and stays within 0 .. 1.
  const Film& centre = prewarp.FilmOf(1);
  float biggestStep = 0;
  float lowest = 1;
  for (int32_t x = 1; x < 120; ++x) {
    const std::size_t at = static_cast<std::size_t>(45 * 120 + x);
    if (centre.PixelFates[at][0] != 4 || centre.PixelFates[at - 1][0] != 4) continue;
    biggestStep = std::max(biggestStep, std::fabs(centre.Weight[at] - centre.Weight[at - 1]));
    lowest = std::min(lowest, centre.Weight[at]);
    EXPECT_LE(centre.Weight[at], 1.0f);
  }
  EXPECT_LT(lowest, 0.5f) << "the row crosses an overlap";
  EXPECT_LT(biggestStep, 0.15f);
}

TEST(SeveralProjectors, EveryProjectorsShareOfAPointAddsUpToOne) {
  // Points of the dome seen by the viewer, each found from the centre
  // projector's pixels; each projector's prewarp, traced at the point's
  // place in its own picture (when its ray meets that same point), gives
  // its share of the point's light.
  SceneSetup setup;
  Make(setup, DomeMesh, DomeCentres, "", Target(120, 90, false));
  const TracePlan plan = PlanTrace(setup.Scene, WithoutFiles(TraceMode::Prewarp));
  in_process::Collecting host(2);
  const Rig rig = BuildRig(setup.Scene, plan.Rig, {}, host.Tells);
  WorkerPool pool(2);
  const BlendContext blend = BlendOf(rig, pool);
  std::vector<TraceJob> jobs;
  for (std::size_t k = 0; k < rig.Projectors.size(); ++k) jobs.push_back(PrewarpJob(rig, k, &blend));
  ASSERT_EQ(jobs.size(), 3u);
  const RayScene& surface = *rig.Surface.Rays;
  std::size_t shared = 0;
  std::size_t counted = 0;
  for (int32_t y = 2; y < 90; y += 4) {
    for (int32_t x = 2; x < 120; x += 4) {
      const Camera& centre = jobs[1].Output.View;
      Point3 through;
      ASSERT_TRUE(CameraPoint(centre, (x + 0.5) / 120, (y + 0.5) / 90, through));
      const Point3 dir = through - centre.Eye;
      double t = 0;
      if (!NearestHit(surface, centre.Eye, dir, t)) continue;
      const Point3 p = centre.Eye + t * dir;
      double sum = 0;
      int reached = 0;
      for (const TraceJob& job : jobs) {
        double u = 0;
        double v = 0;
        if (!CameraCoordinates(job.Output.View, p, u, v) || u < 0 || u > 1 || v < 0 || v > 1) continue;
        Point3 through;
        ASSERT_TRUE(CameraPoint(job.Output.View, u, v, through));
        const Point3 ray = through - job.Output.View.Eye;
        double s = 0;
        if (!NearestHit(surface, job.Output.View.Eye, ray, s) ||
            Length(job.Output.View.Eye + s * ray - p) > 1e-4) {
          continue;  // another part of the surface is first along its ray
        }
        float rgb[3];
        float weight = 0;
        if (TraceSample(job, u, v, rgb, nullptr, &weight) != Fate::Lit) continue;
        sum += weight;
        ++reached;
      }
      if (reached == 0) continue;
      ++counted;
      shared += reached > 1 ? 1 : 0;
      EXPECT_NEAR(sum, 1.0, 1e-4) << "at " << x << ", " << y << " with " << reached << " projectors";
    }
  }
  EXPECT_GT(counted, 100u);
  EXPECT_GT(shared, counted / 5) << "too few points shared by two projectors or more";
}

TEST(SeveralProjectors, OneProjectorOfTheSingleTableIsNamedP1) {
  SceneSetup setup;
  Make(setup, DomeMesh,
       "[projector]\nposition = [0.0, -1.2, 0.8]\nlook_at = [0.0, 2.0, 4.5]\nfov = 60.0\n"
       "[viewer]\nposition = [0.0, -2.5, 1.7]\nlook_at = [0.0, 1.5, 4.0]\nfov = 70.0\nimage = "
       "\"target.ppm\"\n",
       "file = \"out-{name}.png\"\n", Target(40, 30, false));
  TraceRequest request;
  request.Mode = TraceMode::Prewarp;
  const TracePlan plan = PlanTrace(setup.Scene, request);
  ASSERT_EQ(plan.Outputs.size(), 1u);
  EXPECT_EQ(plan.Outputs[0].File, setup.Folder.Path() + "/out-p1.png");
}

struct MistakeCase {
  const char* Name;
  std::string Centres;
  std::string More;
  TraceMode Mode;
  std::string Expected;  // the message after the scene's path
};

class ProjectorMistakes : public ::testing::TestWithParam<MistakeCase> {};

const std::string Viewer =
    "[viewer]\nposition = [0.0, -2.5, 1.7]\nlook_at = [0.0, 1.5, 4.0]\nfov = 70.0\nimage = \"target.ppm\"\n";
const std::string P = "position = [0.0, -1.2, 0.8]\nlook_at = [0.0, 2.0, 4.5]\nfov = 60.0\n";

TEST_P(ProjectorMistakes, AreOneLineNamingTheItem) {
  const MistakeCase& c = GetParam();
  SceneSetup setup;
  std::string message;
  try {
    Make(setup, DomeMesh, c.Centres + Viewer, "file = \"out.png\"\n" + c.More, Target(40, 30, false));
    TraceRequest request;
    request.Mode = c.Mode;
    PlanTrace(setup.Scene, request);
  } catch (const DesignError& error) {
    message = error.what();
  }
  EXPECT_EQ(message, setup.Folder.Path() + "/scene.toml:" + c.Expected);
  EXPECT_EQ(message.find('\n'), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Scenes, ProjectorMistakes,
    ::testing::Values(
        MistakeCase{"DuplicateName",
                    "[[projector]]\nname = \"a\"\n" + P + "[[projector]]\nname = \"a\"\n" + P, "",
                    TraceMode::Prewarp,
                    "10:8: projector[2].name: the name \"a\" is also projector[1]'s: names must differ"},
        MistakeCase{
            "NamesDifferingInCase", "[[projector]]\nname = \"L\"\n" + P + "[[projector]]\nname = \"l\"\n" + P,
            "", TraceMode::Prewarp,
            "10:8: projector[2].name: the name \"l\" differs from projector[1]'s, \"L\", only in case: "
            "names must differ in more than case (players and file systems that ignore case cannot "
            "tell them apart)"},
        MistakeCase{"DefaultNameTaken", "[[projector]]\nname = \"p2\"\n" + P + "[[projector]]\n" + P, "",
                    TraceMode::Prewarp,
                    "9:1: projector[2].name: the name \"p2\" is also projector[1]'s: names must differ"},
        MistakeCase{"BadName", "[[projector]]\nname = \"left wall\"\n" + P, "", TraceMode::Prewarp,
                    "5:8: projector[1].name: \"left wall\" is not a name: a name is 1 to 64 letters, digits, "
                    "'-' and '_'"},
        MistakeCase{
            "NoPlaceholder", "[[projector]]\n" + P + "[[projector]]\n" + P, "", TraceMode::Prewarp,
            "22:8: output.file: \"out.png\" holds no {name}: with 2 projectors each picture's name needs "
            "it, replaced by the projector's name"},
        MistakeCase{"NoImageInRender", "[[projector]]\n" + P + "image = \"target.ppm\"\n[[projector]]\n" + P,
                    "", TraceMode::Render,
                    "9:1: projector[2].image: missing key (the picture the projector throws)"},
        MistakeCase{"BrightnessZero", "[projector]\nbrightness = 0\n" + P, "", TraceMode::Prewarp,
                    "5:14: projector.brightness: must be greater than 0"},
        MistakeCase{"BrightnessNegative", "[[projector]]\nbrightness = -1.5\n" + P, "", TraceMode::Render,
                    "5:14: projector[1].brightness: must be greater than 0"},
        MistakeCase{"BlendWidthZero", "[projector]\n" + P, "[light]\nblend_width = 0\n", TraceMode::Prewarp,
                    "20:15: light.blend_width: must be greater than 0"},
        MistakeCase{"UnknownModel", "[projector]\n" + P, "[light]\nmodel = \"real\"\n", TraceMode::Prewarp,
                    "20:9: light.model: must be \"flat\" or \"physical\", not \"real\""},
        MistakeCase{"DepthTwelve", "[projector]\n" + P, "depth = 12\n", TraceMode::Prewarp,
                    "19:9: output.depth: must be 8 or 16"},
        MistakeCase{
            "UnknownResponse", "[projector]\nresponse = \"linear\"\n" + P, "", TraceMode::Prewarp,
            "5:12: projector.response: must be \"srgb\", \"gamma G\" (G from 0.1 to 10) or a CSV table's "
            "file (.csv) of input level and light"},
        MistakeCase{"GammaOutOfRange", "[[projector]]\nresponse = \"gamma 25\"\n" + P, "", TraceMode::Render,
                    "5:12: projector[1].response: the gamma, 25, is not from 0.1 to 10"},
        MistakeCase{"BlackTooHigh", "[projector]\nblack = 0.6\n" + P, "", TraceMode::Prewarp,
                    "5:9: projector.black: must be from 0 to 0.5 (the light at input 0, relative to the "
                    "projector's white)"},
        MistakeCase{"ColourGainOfTwo", "[projector]\ncolour_gain = [1.0, 0.9]\n" + P, "", TraceMode::Prewarp,
                    "5:15: projector.colour_gain: must be an array of three numbers [red, green, blue]"},
        MistakeCase{"ColourGainZero", "[projector]\ncolour_gain = [1.0, 0.0, 0.9]\n" + P, "",
                    TraceMode::Prewarp,
                    "5:21: projector.colour_gain[1]: must be greater than 0 and at most 10"},
        MistakeCase{"UnknownCompensation", "[projector]\n" + P, "[light]\ncompensate = \"white\"\n",
                    TraceMode::Prewarp,
                    "20:14: light.compensate: must be \"none\" or \"uniform\" or \"picture\", not \"white\""},
        MistakeCase{
            "GainAndCompensation", "[projector]\n" + P, "[light]\ncompensate = \"uniform\"\ngain = 0.8\n",
            TraceMode::Prewarp,
            "21:8: light.gain: give either compensate or gain, not both (gain is the factor by hand)"},
        MistakeCase{"GainZero", "[projector]\n" + P, "[light]\ngain = 0\n", TraceMode::Prewarp,
                    "20:8: light.gain: must be greater than 0 and at most 1000"},
        MistakeCase{
            "LiftWithThePicturesFactor", "[projector]\n" + P,
            "[light]\ncompensate = \"picture\"\nblack = \"lift\"\n", TraceMode::Prewarp,
            "21:9: light.black: a lift goes with one factor for the show (compensate = \"uniform\", "
            "\"none\" or a gain): compensate = \"picture\" would scale the lifted black with each picture"},
        MistakeCase{"UnknownBlack", "[projector]\n" + P, "[light]\nblack = \"raise\"\n", TraceMode::Prewarp,
                    "20:9: light.black: must be \"none\" or \"lift\", not \"raise\""},
        MistakeCase{"UnknownCurve", "[projector]\n" + P, "[light]\nblend_curve = \"sine\"\n",
                    TraceMode::Prewarp,
                    "20:15: light.blend_curve: must be \"smooth\", \"linear\", \"cosine\" or \"power P\""},
        MistakeCase{"PowerWithoutExponent", "[projector]\n" + P, "[light]\nblend_curve = \"power\"\n",
                    TraceMode::Prewarp,
                    "20:15: light.blend_curve: \"power\" takes its exponent: \"power 2\""}),
    [](const ::testing::TestParamInfo<MistakeCase>& info) { return std::string(info.param.Name); });

}  // namespace

}  // namespace surfproj

namespace surfproj {

namespace {

TEST(LensResolution, APictureOfAnotherShapeIsStretchedWithAWarning) {
  for (const auto& [height, warns] : {std::pair{36, false}, std::pair{20, true}}) {
    SceneSetup setup;
    Make(setup, DomeMesh,
         "[projector]\nposition = [0.0, -1.2, 0.8]\nlook_at = [0.0, 2.0, 4.5]\nfov = 60.0\n"
         "resolution = [48, 36]\nimage = \"target.ppm\"\n" +
             Viewer,
         "", Target(48, height, false));
    const TracePlan plan = PlanTrace(setup.Scene, WithoutFiles(TraceMode::Render));
    in_process::Collecting host(2);
    const Rig rig = BuildRig(setup.Scene, plan.Rig, {}, host.Tells);
    const Warnings warned = CameraWarnings(setup.Scene, plan, rig);
    const bool found =
        !warned.empty() && warned.front().find(
                               "projector.image: the picture is 48 x 20, of another "
                               "shape than the projector's resolution 48 x 36") != std::string::npos;
    EXPECT_EQ(found, warns) << height;
    EXPECT_EQ(warned.size(), warns ? 1u : 0u) << height;
  }
}

}  // namespace

}  // namespace surfproj
