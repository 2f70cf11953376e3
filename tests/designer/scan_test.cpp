// The scan by simulation: the photos of the gallery's dome with three
// projectors, taken by a camera at a known pose, are rendered by the
// library's render pipeline (the camera as the viewer, each projector
// throwing a frame) and spoiled as a real camera spoils them; then decoded,
// solved from a nominal scene 0.3 m and 3 degrees off, and checked against
// the truth of the simulation.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "calibration/lens_board.h"
#include "calibration/structured_light.h"
#include "designer/build_rig.h"
#include "designer/in_process.h"
#include "designer/render.h"
#include "designer/scan.h"
#include "media/mesh.h"
#include "media/picture_file.h"
#include "support/scan_photos.h"
#include "support/scratch_folder.h"
#include "warpmap/map_formats.h"

namespace surfproj {

namespace {

const std::string Dome = std::string(SURFPROJ_SOURCE_DIR) + "/examples/designer/dome3/dome3.ply";

constexpr int CameraWidth = 960;
constexpr int CameraHeight = 720;
constexpr int ProjectorWidth = 400;
constexpr int ProjectorHeight = 250;

struct TrueProjector {
  const char* Name;
  Point3 Position;
  Point3 LookAt;
  double ThrowRatio;
  double Shift[2];
};

const TrueProjector Truth[3] = {
    {"left", {1.2, -2.0, 1.0}, {-2.6, 3.0, 2.6}, 0.96, {0.02, 0.05}},
    {"middle", {0.0, -2.2, 0.9}, {0.0, 3.2, 3.2}, 0.96, {0.0, 0.08}},
    {"right", {-1.2, -2.0, 1.0}, {2.6, 3.0, 2.6}, 0.96, {-0.02, 0.05}},
};

std::string Number(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.9g", v);
  return text;
}

std::string PointText(Point3 p) { return "[" + Number(p.x) + ", " + Number(p.y) + ", " + Number(p.z) + "]"; }

// A rotation of `degrees` about the z axis of the aim, for the nominal scene.
Point3 Turned(Point3 from, Point3 to, double degrees) {
  const double a = degrees * 3.141592653589793 / 180;
  const Point3 d = to - from;
  return from + Point3{d.x * std::cos(a) - d.y * std::sin(a), d.x * std::sin(a) + d.y * std::cos(a), d.z};
}

const char* const CameraTable =
    "[[camera]]\nname = \"cam\"\nposition = [0.0, -2.5, 1.7]\nlook_at = [0.0, 1.5, 3.4]\nfov = 85.0\n"
    "resolution = [960, 720]\n";

// The scene: the true projectors, or the nominal ones (0.3 m and 3 degrees
// off, the lens as the catalogue gives it); only those named.
std::string SceneText(bool nominal, const std::vector<int>& which, const std::string& mesh = Dome) {
  std::string text = "[surface]\nfile = \"" + mesh + "\"\n";
  for (const int k : which) {
    const TrueProjector& p = Truth[k];
    Point3 position = p.Position;
    Point3 look = p.LookAt;
    double shift[2] = {p.Shift[0], p.Shift[1]};
    double ratio = p.ThrowRatio;
    if (nominal) {
      position = position + Point3{0.3 * 0.6, -0.3 * 0.8, 0};
      look = Turned(position, look, 3.0);
      shift[0] = 0;
      shift[1] = 0.05;
      ratio = 1.0;
    }
    text += "[[projector]]\nname = \"" + std::string(p.Name) + "\"\nposition = " + PointText(position) +
            "\nlook_at = " + PointText(look) + "\nthrow_ratio = " + Number(ratio) + "\nlens_shift = [" +
            Number(shift[0]) + ", " + Number(shift[1]) + "]\nresolution = [400, 250]\n";
  }
  text +=
      "[viewer]\nposition = [0.0, -2.5, 1.7]\nlook_at = [0.0, 1.5, 3.4]\nfov = 85.0\nresolution = [960, "
      "720]\n";
  text += CameraTable;
  text += "[output]\nwidth = 960\nheight = 720\nsamples = 1\n";
  return text;
}

// Every frame of projector k photographed into FOLDER/NAME; the truth.
std::vector<SourceCoordinates> Photograph(int k, const std::string& folder, const Inputs& inputs = {}) {
  const DesignScene scene = ParseScene(SceneText(false, {k}), "true.toml");
  // Named as the frames, in other picture formats than theirs.
  return PhotographFrames(scene, Truth[k].Name, folder, static_cast<uint64_t>(k), inputs, true);
}

double AngleBetween(Point3 a, Point3 b) {
  return std::acos(std::clamp(Dot(Unit(a), Unit(b)), -1.0, 1.0)) * 180 / 3.141592653589793;
}

// The three projectors photographed once for the tests below.
class DomeScan : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    scratch_ = new ScratchFolder();
    for (int k = 0; k < 3; ++k) truth_[k] = Photograph(k, scratch_->PathOf("photos"));
    std::ofstream(scratch_->PathOf("nominal.toml")) << SceneText(true, {0, 1, 2});
  }
  static void TearDownTestSuite() {
    delete scratch_;
    scratch_ = nullptr;
  }
  static ScratchFolder* scratch_;
  static std::vector<SourceCoordinates> truth_[3];
};

ScratchFolder* DomeScan::scratch_ = nullptr;
std::vector<SourceCoordinates> DomeScan::truth_[3];

TEST_F(DomeScan, DecodesSolvesAndRendersEveryProjectorAsTheTruth) {
  const DesignScene nominal = ReadSceneFile(scratch_->PathOf("nominal.toml"));
  ScanRequest request;
  request.PhotoFolder = scratch_->PathOf("photos");
  // A projector seen in part pins down no distortion: it is kept (none).
  request.Fix = "distortion";
  ScanResult result;
  in_process::Collecting host(8);
  result = ScanScene(nominal, request, host.Tells);
  ASSERT_EQ(result.Projectors.size(), 3U);
  const DesignScene solvedScene = ParseScene(result.SceneText, scratch_->PathOf("solved.toml"));
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(Truth[k].Name);
    const ScannedProjector& p = result.Projectors[static_cast<std::size_t>(k)];
    // The decoded pixels against the truth, over the lit, visible pixels.
    std::size_t lit = 0;
    std::size_t right = 0;
    for (std::size_t i = 0; i < truth_[k].size(); ++i) {
      const SourceCoordinates uv = truth_[k][i];
      if (!(uv[0] >= 0 && uv[0] < 1 && uv[1] >= 0 && uv[1] < 1)) continue;
      ++lit;
      if (p.Decoded.Fate[i] != PixelFate::Kept) continue;
      const double du = p.Decoded.Column[i] - std::floor(uv[0] * ProjectorWidth);
      const double dv = p.Decoded.Row[i] - std::floor(uv[1] * ProjectorHeight);
      if (std::fabs(du) <= 1 && std::fabs(dv) <= 1) ++right;
    }
    ASSERT_GT(lit, 10000U);
    std::printf("%s: %.3f%% of the lit, visible camera pixels decoded within a projector pixel\n",
                Truth[k].Name, 100.0 * right / lit);
    EXPECT_GE(right, 0.99 * lit);
    // The solved projector against the true one.
    const Calibration& solved = p.Solved;
    const CameraSettings& got = solved.Centre.Camera;
    const TrueProjector& t = Truth[k];
    const double throwDistance = Length(t.LookAt - t.Position);
    std::printf(
        "%s: %zu points, RMS %.4f px, position off %.4f%% of the throw, axis off %.4f deg, throw ratio "
        "%.6f (true %.3f)\n",
        t.Name, p.Points.size(), solved.Rms, 100 * Length(got.Position - t.Position) / throwDistance,
        AngleBetween(got.LookAt - got.Position, t.LookAt - t.Position), got.Lens.ThrowRatio, t.ThrowRatio);
    EXPECT_GT(p.Points.size(), 2000U);
    EXPECT_LE(solved.Rms, 0.3);
    EXPECT_LT(Length(got.Position - t.Position), 0.002 * throwDistance);
    EXPECT_LT(AngleBetween(got.LookAt - got.Position, t.LookAt - t.Position), 0.05);
    EXPECT_NEAR(got.Lens.ThrowRatio, t.ThrowRatio, 0.001 * t.ThrowRatio);
  }
  // A picture thrown by the solved projectors, seen by the camera, against
  // the true projectors' (8-bit values differing by more than 2 levels).
  const LinearImage picture =
      ReadImage(std::string(SURFPROJ_SOURCE_DIR) + "/examples/designer/dome3/target.png", Rgb8{0, 0, 0});
  Inputs inputs;
  inputs.Pictures.assign(4, std::make_shared<const LinearImage>(picture));
  const DesignScene trueScene = ParseScene(SceneText(false, {0, 1, 2}), "true.toml");
  const auto rendered = [&inputs](const DesignScene& scene) {
    in_process::Collecting host(8);
    const TraceResult r = TraceScene(scene, inputs, in_process::WithoutFiles(TraceMode::Render), host.Tells);
    return EncodedPicture(r, 0);
  };
  const Picture expected = rendered(trueScene);
  const Picture got = rendered(solvedScene);
  ASSERT_EQ(expected.Samples.size(), got.Samples.size());
  std::size_t differ = 0;
  const std::size_t pixels = expected.Samples.size() / static_cast<std::size_t>(expected.Channels);
  for (std::size_t i = 0; i < pixels; ++i) {
    bool d = false;
    for (int c = 0; c < expected.Channels; ++c) {
      const std::size_t at = i * static_cast<std::size_t>(expected.Channels) + c;
      d = d || std::abs(expected.Samples[at] - got.Samples[at]) > 2;
    }
    differ += d ? 1 : 0;
  }
  std::printf("the solved scene's render differs from the true one's on %.3f%% of the pixels\n",
              100.0 * differ / pixels);
  EXPECT_LT(static_cast<double>(differ) / pixels, 0.005);
}

// The scan's refusals: each one line naming the item or the file.
TEST(ScanRefusals, NameTheItemOrTheFile) {
  ScratchFolder scratch;
  const std::string base = SceneText(true, {1});
  struct Case {
    const char* Name;
    std::string Scene;
    std::vector<std::string> Photos;  // frame names written, of 960 x 720 unless "small:"
    std::string Expected;
  } cases[] = {
      {"a camera without its resolution",
       base.substr(0, base.find("resolution = [960, 720]\n[output]")) + "[output]\n",
       {},
       "camera[1].resolution: missing key"},
      {"a camera by corners",
       base + "[[camera]]\nname = \"other\"\nposition = [0, 0, 1]\ncorners = "
              "[[0,1,2],[1,1,2],[1,1,1],[0,1,1]]\n",
       {},
       "a camera is given by look_at and fov"},
      {"a camera's name taken",
       base + "[[camera]]\nname = \"middle\"\nposition = [0, 0, 1]\nlook_at = [0, 1, 1]\nfov = 40\n"
              "resolution = [10, 10]\n",
       {},
       "the name \"middle\" is also projector[1]'s"},
      {"a missing photo", base, {"frame-00.png"}, "no photo of frame-01"},
      {"two photos of a frame", base, {"frame-00.png", "frame-00.jpg"}, "two photos of frame-00"},
      {"a photo of another size", base, {"small:frame-00.png"}, "not the camera cam's resolution 960 x 720"},
  };
  // Every frame's photo for the last case, its first one small.
  for (std::size_t f = 1; f < GrayCodeFrames(PixelSize{ProjectorWidth, ProjectorHeight}).size(); ++f)
    cases[5].Photos.push_back(FrameStem(f) + ".png");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string folder = scratch.PathOf(std::string("photos-") + std::to_string(&c - cases));
    std::filesystem::create_directories(folder + "/middle");
    for (std::string name : c.Photos) {
      const bool small = name.rfind("small:", 0) == 0;
      if (small) name = name.substr(6);
      Picture photo;
      photo.Width = small ? 100 : CameraWidth;
      photo.Height = small ? 100 : CameraHeight;
      photo.Channels = 1;
      photo.Samples.assign(static_cast<std::size_t>(photo.Width) * photo.Height, 128);
      if (name.find(".jpg") != std::string::npos) {
        std::ofstream(folder + "/middle/" + name) << "x";
      } else {
        WritePicture(folder + "/middle/" + name, photo);
      }
    }
    std::string message;
    try {
      std::ofstream(scratch.PathOf("scene.toml")) << c.Scene;
      const DesignScene scene = ReadSceneFile(scratch.PathOf("scene.toml"));
      ScanRequest request;
      request.PhotoFolder = folder;
      in_process::Collecting host(2);
      const ScanResult result = ScanScene(scene, request, host.Tells);
    } catch (const DesignError& error) {
      message = error.what();
    }
    EXPECT_NE(message.find(c.Expected), std::string::npos) << message;
  }
}

// A correction map of another size than its projector's resolution.
TEST(ScanRefusals, ACorrectionMapOfAnotherSize) {
  ScratchFolder scratch;
  ProjectorMap map;
  map.Width = 10;
  map.Height = 10;
  map.U.assign(100, 0.0);
  map.V.assign(100, 0.0);
  map.Weight.assign(100, 1.0f);
  const std::vector<uint8_t> pfm = EncodePfm(map, PfmRows::TopFirst);
  std::ofstream(scratch.PathOf("small.pfm"), std::ios::binary)
      .write(reinterpret_cast<const char*>(pfm.data()), static_cast<std::streamsize>(pfm.size()));
  std::string text = SceneText(false, {1});
  text.insert(text.find("resolution = [400, 250]"), "correction = \"small.pfm\"\n");
  std::ofstream(scratch.PathOf("scene.toml")) << text;
  const DesignScene scene = ReadSceneFile(scratch.PathOf("scene.toml"));
  RigPlan plan;
  plan.MeshFile = Dome;
  for (const SceneCentre& c : scene.Centres) plan.Frames.push_back(CentreFrame{0, c.Camera.Resolution});
  in_process::Collecting host(2);
  std::string message;
  try {
    BuildRig(scene, plan, Inputs{}, host.Tells);
  } catch (const DesignError& error) {
    message = error.what();
  }
  EXPECT_NE(
      message.find("projector[1].correction: the map is 10 x 10, not the projector's resolution 400 x 250"),
      std::string::npos)
      << message;
}

// With the real surface dented 2 cm in one region that the scene's mesh
// lacks, the correction map brings the model's light back onto the
// decoded points.
TEST(ScanCorrection, BringsTheLightBackOntoTheDecodedPoints) {
  Mesh dented = ReadMesh(Dome);
  // The dome is a half sphere of radius 5 about the origin; the dent, 1 m
  // across, inwards where the middle projector's light falls.
  const Point3 middle{0.0, 3.0, 4.0};
  const Point3 inside{0, 0, 0};
  for (std::size_t v = 0; v + 2 < dented.Vertices.size(); v += 3) {
    const Point3 p{dented.Vertices[v], dented.Vertices[v + 1], dented.Vertices[v + 2]};
    const double d = Length(p - middle);
    if (d > 1.0) continue;
    const double depth = 0.02 * 0.5 * (1 + std::cos(3.141592653589793 * d / 1.0));
    const Point3 moved = p + depth * Unit(inside - p);
    dented.Vertices[v] = static_cast<float>(moved.x);
    dented.Vertices[v + 1] = static_cast<float>(moved.y);
    dented.Vertices[v + 2] = static_cast<float>(moved.z);
  }
  Inputs real;
  real.HasSurface = true;
  real.Surface = dented;
  ScratchFolder scratch;
  Photograph(1, scratch.PathOf("photos"), real);
  std::ofstream(scratch.PathOf("nominal.toml")) << SceneText(true, {1});
  const DesignScene nominal = ReadSceneFile(scratch.PathOf("nominal.toml"));
  ScanRequest request;
  request.PhotoFolder = scratch.PathOf("photos");
  request.Fix = "distortion";
  request.Correction = true;
  request.CorrectionFile = scratch.PathOf("maps/{name}.pfm");
  request.SceneOut = scratch.PathOf("corrected.toml");
  ScanResult result;
  in_process::Collecting host(8);
  result = ScanScene(nominal, request, host.Tells);
  const ScannedProjector& p = result.Projectors.front();
  std::printf("the dent: RMS %.4f px before the correction, %.4f px after\n", p.Solved.Rms, p.CorrectedRms);
  // The camera stands near the projector, so the dent moves the light by
  // little (measured: 0.048 px RMS before, 0.035 after, the decoding's own
  // noise about 0.04).
  EXPECT_LT(p.CorrectedRms, 0.85 * p.Solved.Rms);
  // The map as written and read back by the correction key of the solved
  // scene moves the model's light as the camera model applies it.
  const std::vector<uint8_t> pfm = EncodePfm(p.Correction, PfmRows::TopFirst);
  std::filesystem::create_directories(scratch.PathOf("maps"));
  std::ofstream(scratch.PathOf("maps/middle.pfm"), std::ios::binary)
      .write(reinterpret_cast<const char*>(pfm.data()), static_cast<std::streamsize>(pfm.size()));
  EXPECT_NE(result.SceneText.find("correction = '" + scratch.PathOf("maps/middle.pfm") + "'\n"),
            std::string::npos)
      << result.SceneText;
  std::ofstream(scratch.PathOf("corrected.toml")) << result.SceneText;
  const DesignScene corrected = ReadSceneFile(scratch.PathOf("corrected.toml"));
  RigPlan plan;
  plan.MeshFile = Dome;
  for (const SceneCentre& c : corrected.Centres) plan.Frames.push_back(CentreFrame{0, c.Camera.Resolution});
  in_process::Collecting builder(4);
  const Rig rig = BuildRig(corrected, plan, Inputs{}, builder.Tells);
  ASSERT_TRUE(rig.Projectors.front().View.Correction != nullptr);
  double sum = 0;
  for (const MeasuredPoint& m : p.Points) {
    double u = 0;
    double v = 0;
    ASSERT_TRUE(CameraCoordinates(rig.Projectors.front().View, m.P, u, v));
    sum += std::pow(u * ProjectorWidth - m.U, 2) + std::pow(v * ProjectorHeight - m.V, 2);
  }
  EXPECT_LT(std::sqrt(sum / p.Points.size()), 0.85 * p.Solved.Rms);
  // And a projector pixel's ray through the corrected model lands where the
  // model, moved, sees it: CameraPoint undoes CameraCoordinates.
  const Camera& view = rig.Projectors.front().View;
  double u = 0;
  double v = 0;
  ASSERT_TRUE(CameraCoordinates(view, p.Points.front().P, u, v));
  Point3 back;
  ASSERT_TRUE(CameraPoint(view, u, v, back));
  double bu = 0;
  double bv = 0;
  ASSERT_TRUE(CameraCoordinates(view, back, bu, bv));
  EXPECT_NEAR(bu, u, 1e-6);
  EXPECT_NEAR(bv, v, 1e-6);
}

// The correction key of a solved scene names the map from the scene's
// folder.
TEST(ScanCorrection, TheSolvedSceneNamesItsMapFromItsFolder) {
  const std::string here = std::filesystem::current_path().filename().string();
  const struct {
    const char* File;
    const char* Scene;
    std::string Named;
  } cases[] = {
      {"middle.pfm", "solved.toml", "middle.pfm"},
      {"maps/middle.pfm", "solved.toml", "maps/middle.pfm"},
      {"maps/middle.pfm", "out/solved.toml", "../maps/middle.pfm"},
      {"./maps/../middle.pfm", "out/deeper/solved.toml", "../../middle.pfm"},
      {"middle.pfm", "../solved.toml", here + "/middle.pfm"},
      {"/maps/middle.pfm", "out/solved.toml", "/maps/middle.pfm"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NameFromScene(c.File, c.Scene), c.Named) << c.File << " from " << c.Scene;
  }
}

// The lens of a camera from ten simulated photos of a ChArUco board: a
// flat board lit exactly by a projector whose picture is the board, seen
// by the camera (the viewer, with a distorting lens) from ten poses.
TEST(CalibrateLens, RecoversTheFocalLengthFromTenPhotosOfTheBoard) {
  const Picture board = BoardPicture(BoardLayout{}, PixelSize{1400, 1000});
  LinearImage linear;
  linear.Width = board.Width;
  linear.Height = board.Height;
  linear.Channels = 1;
  for (const uint8_t v : board.Samples) linear.Samples.push_back(static_cast<uint16_t>(v * 257));
  Inputs inputs;
  inputs.HasSurface = true;
  inputs.Surface.Vertices = {0, 0, 0, 1.4f, 0, 0, 1.4f, 1.0f, 0, 0, 1.0f, 0};
  inputs.Surface.Triangles = {0, 1, 2, 0, 2, 3};
  inputs.Pictures = {std::make_shared<const LinearImage>(linear)};
  ScratchFolder scratch;
  std::vector<std::string> photos;
  const double fov = 60;
  for (int k = 0; k < 10; ++k) {
    const double a = 2 * 3.141592653589793 * k / 10;
    const Point3 eye{0.7 + 0.5 * std::cos(a), 0.5 + 0.4 * std::sin(a), 1.3 + 0.1 * (k % 3)};
    const Point3 look{0.7 + 0.1 * std::sin(a), 0.5 - 0.1 * std::cos(a), 0};
    const std::string text =
        "[surface]\nfile = \"board.ply\"\n[projector]\nposition = [0.7, 0.5, 2.0]\n"
        "corners = [[0, 1.0, 0], [1.4, 1.0, 0], [1.4, 0, 0], [0, 0, 0]]\n"
        "[viewer]\nposition = " +
        PointText(eye) + "\nlook_at = " + PointText(look) + "\nup = [0, 1, 0]\nfov = " + Number(fov) +
        "\ndistortion = [-0.08, 0.02, 0, 0, 0]\nresolution = [1280, 960]\n[output]\nsamples = 4\n";
    const DesignScene scene = ParseScene(text, scratch.PathOf("board.toml"));
    in_process::Collecting host(8);
    const TraceResult result =
        TraceScene(scene, inputs, in_process::WithoutFiles(TraceMode::Render), host.Tells);
    photos.push_back(scratch.PathOf("board-" + std::to_string(k) + ".png"));
    WritePicture(photos.back(), EncodedPicture(result, 0));
  }
  const LensCalibration lens = CalibrateLens(photos, BoardLayout{});
  const double focal = 1280 / (2 * std::tan(fov / 2 * 3.141592653589793 / 180));
  std::printf("the board: focal length %.3f px (true %.3f), RMS %.4f px\n", lens.Lens.Focal, focal, lens.Rms);
  EXPECT_NEAR(lens.Lens.Focal, focal, 0.005 * focal);
  EXPECT_NEAR(lens.Lens.K[0], -0.08, 0.02);
  // Its table is a camera's keys.
  const std::string table = LensTable(lens);
  const DesignScene read =
      ParseScene(std::string("[surface]\nfile = \"x.ply\"\n[projector]\nposition = [0, 0, 0]\n"
                             "look_at = [0, 1, 0]\nfov = 40\n[viewer]\nposition = [0, 0, 0]\n"
                             "look_at = [0, 1, 0]\nfov = 40\n[[camera]]\nposition = [0, 0, 0]\n"
                             "look_at = [0, 1, 0]\n") +
                     table + "[output]\n",
                 "lens.toml");
  EXPECT_NEAR(IntrinsicsOf(CamerasOf(read).front()->Camera).Focal, lens.Lens.Focal, 1e-6 * focal);
}

}  // namespace

}  // namespace surfproj
