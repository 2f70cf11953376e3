// The designer's gallery: every scene of examples/designer/, run again with
// the commands the README gives for it, draws the pictures that are
// committed beside it. The comparison allows a few levels of difference on a
// few pixels, since the ray queries may round differently on another
// processor; a change of what a command draws moves far more than that.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "media/image.h"
#include "support/child_environment.h"
#include "support/scan_photos.h"
#include "support/scratch_folder.h"

namespace surfproj {

namespace {

namespace fs = std::filesystem;

struct GalleryScene {
  const char* Name;
  // Run in a copy of the scene's folder: surfproj's commands, and
  // "photograph SCENE FRAMES PHOTOS", the scan's camera simulated in this
  // process (support/scan_photos.h): each projector of SCENE throwing the
  // frames that scan patterns wrote into FRAMES, photographed by SCENE's
  // viewer into PHOTOS.
  std::vector<std::string> Commands;
  std::vector<std::string> Pictures;  // what they write, as committed
};

void PrintTo(const GalleryScene& scene, std::ostream* os) { *os << scene.Name; }

const GalleryScene Scenes[] = {
    {"vault",
     {"preview vault.toml --width 1000 -o vault-preview.png", "render vault.toml --coverage coverage.png"},
     {"vault-preview.png", "view.png", "coverage.png"}},
    {"corner",
     {"preview corner.toml --width 1000 -o corner-preview.png", "render corner.toml --coverage coverage.png",
      "prewarp corner.toml -o prewarp.png"},
     {"corner-preview.png", "view.png", "coverage.png", "prewarp.png"}},
    // The projector shows the prewarp: the preview and the round trip come
    // after it.
    {"dome",
     {"prewarp dome.toml --coverage coverage.png", "preview dome.toml --width 1000 -o dome-preview.png",
      "render dome.toml -o roundtrip.png"},
     {"dome-preview.png", "prewarp.png", "coverage.png", "roundtrip.png"}},
    // Several projectors whose pictures overlap: their preview, their
    // prewarps (the masks first, the pictures with the weights after), and
    // the round trip with the prewarps in the projectors.
    {"dome3",
     {"preview dome3.toml --width 1000 -o dome3-preview.png", "prewarp dome3.toml --masks --quiet",
      "prewarp dome3.toml --quiet", "render roundtrip.toml -o roundtrip.png --coverage coverage.png --quiet"},
     {"dome3-preview.png", "prewarp-left.png", "prewarp-middle.png", "prewarp-right.png", "left-blend.png",
      "middle-blend.png", "right-blend.png", "roundtrip.png", "coverage.png"}},
    {"vault2",
     {"preview vault2.toml --width 1000 --from 1,-9,3 -o vault2-preview.png",
      "prewarp vault2.toml --masks --quiet", "prewarp vault2.toml --quiet",
      "render roundtrip.toml -o roundtrip.png --coverage coverage.png --quiet"},
     {"vault2-preview.png", "prewarp-near.png", "prewarp-far.png", "near-blend.png", "far-blend.png",
      "roundtrip.png", "coverage.png"}},
    // The projector solved from measured points, then seen as solved and
    // as it was on the plan.
    {"calibrated",
     {"calibrate scene.toml points.csv -o calibrated.toml", "render calibrated.toml",
      "render scene.toml -o view-nominal.png", "pattern --resolution 1920x1080 --grid 6x5 -o pattern.png"},
     {"view.png", "view-nominal.png", "pattern.png"}},
    // A scan: the frames of the dome's three projectors photographed by
    // the camera, decoded, and the projectors solved from a plan 0.3 m and
    // 3 degrees off; a photo, the decoded map, the solved scene's render
    // (its correction maps applied) and the plan's.
    {"scan",
     {"scan patterns scan.toml -o frames --quiet", "photograph truth.toml frames photos",
      "scan decode scan.toml photos --fix distortion -o solved.toml --coverage coverage.png "
      "--points points-{name}.csv --correction correction-{name}.pfm",
      "render solved.toml -o solved-view.png --quiet", "render scan.toml -o nominal-view.png --quiet"},
     {"photos/middle/frame-08.png", "coverage.png", "solved-view.png", "nominal-view.png"}},
    // A planetarium's dome (radius 10 m, tilted 15 degrees) and its
    // fulldome master: the three projectors' prewarps, the master seen
    // again from the dome's centre through a fisheye, and the preview of
    // the prewarps thrown.
    {"fulldome",
     {"prewarp fulldome.toml --quiet", "render roundtrip.toml --quiet",
      "preview roundtrip.toml --width 1000 -o fulldome-preview.png"},
     {"prewarp-front.png", "prewarp-left.png", "prewarp-right.png", "roundtrip.png", "fulldome-preview.png"}},
    // The warp maps of the dome's three projectors applied to a frame, the
    // frames thrown back on the dome; then on projectors with a black of
    // their own, the maps with the black lifted and without, their frames
    // thrown back.
    {"warpmap",
     {"warpmap dome-maps.toml -o . --format pfm,stmap --quiet",
      "apply left.pfm content20.png frame20-left.png", "apply middle.pfm content20.png frame20-middle.png",
      "apply right.pfm content20.png frame20-right.png", "render seen20.toml --quiet",
      "warpmap dome-lift.toml -o lift --format pfm --quiet",
      "warpmap dome-black.toml -o black --format pfm --quiet",
      "apply lift --projector left show20.png lift20-left.png",
      "apply lift --projector middle show20.png lift20-middle.png",
      "apply lift --projector right show20.png lift20-right.png",
      "apply black --projector left show20.png black20-left.png",
      "apply black --projector middle show20.png black20-middle.png",
      "apply black --projector right show20.png black20-right.png", "render seen20-lift.toml --quiet",
      "render seen20-black.toml --quiet"},
     {"left-stmap.png", "frame20-left.png", "frame20-middle.png", "frame20-right.png", "seen20.png",
      "lift20-left.png", "lift20-middle.png", "lift20-right.png", "black20-left.png", "black20-middle.png",
      "black20-right.png", "seen20-lift.png", "seen20-black.png"}},
};

// The share of samples whose 8-bit sRGB values differ by more than two levels
// (1 for pictures of different sizes or channels).
double ShareThatDiffers(const LinearImage& a, const LinearImage& b) {
  if (a.Width != b.Width || a.Height != b.Height || a.Channels != b.Channels) return 1;
  std::size_t differing = 0;
  for (std::size_t i = 0; i < a.Samples.size(); ++i) {
    const int sa = LinearToSrgb(a.Samples[i] / 65535.0F);
    const int sb = LinearToSrgb(b.Samples[i] / 65535.0F);
    if (std::abs(sa - sb) > 2) ++differing;
  }
  return a.Samples.empty() ? 0 : static_cast<double>(differing) / static_cast<double>(a.Samples.size());
}

class DesignerGallery : public testing::TestWithParam<GalleryScene> {};

TEST_P(DesignerGallery, CommandsDrawTheCommittedPictures) {
  const GalleryScene& scene = GetParam();
  const fs::path committed = fs::path(SURFPROJ_SOURCE_DIR) / "examples" / "designer" / scene.Name;
  ScratchFolder scratch;
  const fs::path work = fs::path(scratch.Path()) / scene.Name;
  fs::copy(committed, work, fs::copy_options::recursive);
  for (const std::string& picture : scene.Pictures) fs::remove(work / picture);

  for (const std::string& command : scene.Commands) {
    if (command.rfind("photograph ", 0) == 0) {
      std::istringstream words(command.substr(11));
      std::string sceneFile;
      std::string frames;
      std::string photos;
      words >> sceneFile >> frames >> photos;
      const DesignScene truth = ReadSceneFile((work / sceneFile).string());
      uint64_t k = 0;
      for (const SceneCentre* projector : ProjectorsOf(truth)) {
        PhotographFrames(truth, projector->Name, (work / photos).string(), k++, Inputs{}, false,
                         (work / frames).string());
      }
      continue;
    }
    const fs::path said = fs::path(scratch.Path()) / "said.txt";
    const std::string line = "cd '" + work.string() + "' && " + DesignerChildEnvironment() + "'" +
                             SURFPROJ_EXE + "' " + command + " >'" + said.string() + "' 2>&1";
    const int status = std::system(line.c_str());
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command << " (status " << status << "):\n"
                                                               << scratch.Read("said.txt");
  }
  // SURFPROJ_GALLERY_REMAKE=1 writes the pictures made over the committed
  // ones (the scan's photos are made only here).
  const char* remake = std::getenv("SURFPROJ_GALLERY_REMAKE");
  for (const std::string& picture : scene.Pictures) {
    SCOPED_TRACE(picture);
    ASSERT_TRUE(fs::exists(work / picture));
    if (remake != nullptr && std::string(remake) == "1") {
      fs::create_directories((committed / picture).parent_path());
      fs::copy_file(work / picture, committed / picture, fs::copy_options::overwrite_existing);
    }
    const LinearImage made = ReadImage((work / picture).string(), Rgb8{0, 0, 0});
    const LinearImage kept = ReadImage((committed / picture).string(), Rgb8{0, 0, 0});
    EXPECT_LT(ShareThatDiffers(made, kept), 0.001);
  }
}

INSTANTIATE_TEST_SUITE_P(Examples, DesignerGallery, testing::ValuesIn(Scenes),
                         [](const testing::TestParamInfo<GalleryScene>& info) {
                           return std::string(info.param.Name);
                         });

// Every folder of the designer's gallery is a scene of the table.
TEST(DesignerGalleryScenes, EveryFolderIsInTheTable) {
  std::vector<std::string> folders;
  for (const auto& entry : fs::directory_iterator(fs::path(SURFPROJ_SOURCE_DIR) / "examples" / "designer")) {
    if (entry.is_directory()) folders.push_back(entry.path().filename().string());
  }
  std::sort(folders.begin(), folders.end());
  std::vector<std::string> names;
  for (const GalleryScene& scene : Scenes) names.emplace_back(scene.Name);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(folders, names);
}

// Every folder of the designer's gallery has its entry in the manual's
// FILES, where the installed gallery is described.
TEST(DesignerGalleryScenes, EveryFolderIsInTheManualsFiles) {
  std::ifstream in(fs::path(SURFPROJ_SOURCE_DIR) / "man" / "surfproj.1", std::ios::binary);
  const std::string manual((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::size_t files = manual.find("\n.SH FILES\n");
  ASSERT_NE(files, std::string::npos);
  const std::size_t start = manual.find(".IB prefix /share/doc/surfproj/examples/designer/\n", files);
  ASSERT_NE(start, std::string::npos) << "no entry of the designer's gallery in FILES";
  const std::size_t end = manual.find("\n.RE\n", start);
  const std::string entry = manual.substr(start, end == std::string::npos ? std::string::npos : end - start);
  for (const auto& folder : fs::directory_iterator(fs::path(SURFPROJ_SOURCE_DIR) / "examples" / "designer")) {
    if (!folder.is_directory()) continue;
    const std::string name = folder.path().filename().string();
    EXPECT_NE(entry.find("\n.TP\n.B " + name + "\n"), std::string::npos) << name << " in\n" << entry;
  }
}

}  // namespace

}  // namespace surfproj
