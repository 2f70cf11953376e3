// The plans and loaders for a surface and pictures held in memory: the same
// pictures as the plans of files on the same data, the same refusals, and
// decoded samples turned into light as the file reader turns them.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "designer/designer.h"
#include "media/design_error.h"
#include "support/scratch_folder.h"

namespace surfproj {

namespace {

// One scene is traced by two routes, from files and from data held in memory, and the samples and
// pixel fates must be equal. Both routes keep the same order: the plan says which centre needs
// which picture, the surface starts the SceneAssets, the pictures are added to it, and then the
// job is built and traced. The remaining tests give SurfaceFromMesh unusable meshes, which end in
// a DesignError or a warning, and compare SamplesToLinear with ReadImage on the same samples.
const std::string CornerScene = std::string(SURFPROJ_SOURCE_DIR) + "/examples/designer/corner/corner.toml";

// Warnings from building the job stay in this function. The fates are kept because the caller
// compares them as well as the picture.
TraceResult TraceJobOf(const DesignScene& scene, const TracePlan& plan, const SceneAssets& assets) {
  Warnings warned;
  const TraceJob job = BuildTraceJob(scene, plan, assets, warned);
  TraceOptions options;
  options.Threads = 2;
  options.KeepPixelFates = true;
  return Trace(job, options);
}

// The parameter is the trace mode, so the comparison runs once for rendering and once for
// prewarping, where other centres supply the pictures.
class InMemory : public testing::TestWithParam<TraceMode> {};

TEST_P(InMemory, TheSameDataGivesTheFilesPicture) {
  DesignScene scene = ReadSceneFile(CornerScene);
  // Set on the scene itself, so both plans take the same size from it.
  scene.Output.Width = 120;
  scene.Output.Height = 90;
  TraceRequest request;
  request.Mode = GetParam();
  request.Files = false;
  const TracePlan filePlan = PlanTrace(scene, request);
  SceneAssets fileAssets = LoadSurface(scene, filePlan.MeshFile);
  LoadPictures(scene, filePlan.Pictures, fileAssets);
  const TraceResult fromFiles = TraceJobOf(scene, filePlan, fileAssets);

  // Every source's picture given, read from the same file.
  GivenPictures given(scene.Centres.size());
  // Sized once for all centres and never grown, because `held` keeps pointers to its elements and
  // a reallocation would leave them dangling. Centres without a picture keep a null pointer.
  std::vector<LinearImage> pictures(scene.Centres.size());
  std::vector<const LinearImage*> held(scene.Centres.size(), nullptr);
  for (const PictureToRead& picture : filePlan.Pictures) {
    pictures[picture.Centre] = ReadImage(picture.File, scene.Output.Background);
    const LinearImage& image = pictures[picture.Centre];
    // The plan gets only the header; the samples follow through `held` in LoadPicturesWith. Both
    // are indexed by centre and must describe the same image.
    given[picture.Centre] = ImageHeader{image.Width, image.Height, image.Channels};
    held[picture.Centre] = &image;
  }
  const TracePlan plan = PlanTraceInMemory(scene, GetParam(), given);
  EXPECT_EQ(plan.Sources, filePlan.Sources);
  EXPECT_EQ(plan.OutputCentre, filePlan.OutputCentre);
  EXPECT_EQ(plan.Width, filePlan.Width);
  EXPECT_EQ(plan.Height, filePlan.Height);
  // An empty file name is how the plan marks a picture that the caller holds.
  for (const PictureToRead& picture : plan.Pictures) EXPECT_TRUE(picture.File.empty());
  SceneAssets assets = SurfaceFromMesh(scene, ReadMesh(filePlan.MeshFile), "arrays");
  EXPECT_TRUE(assets.Warned.empty());
  LoadPicturesWith(scene, plan.Pictures, held, assets);
  const TraceResult fromMemory = TraceJobOf(scene, plan, assets);
  // Exact equality, with no tolerance: both routes must hand the tracer the same data.
  EXPECT_EQ(fromMemory.Output.Samples, fromFiles.Output.Samples);
  EXPECT_EQ(fromMemory.PixelFates, fromFiles.PixelFates);

  // No picture given: the in-memory plan reads the scene's files.
  const TracePlan plain = PlanTraceInMemory(scene, GetParam(), {});
  // The loop below indexes both lists, so a difference in length has to stop the test here.
  ASSERT_EQ(plain.Pictures.size(), filePlan.Pictures.size());
  for (std::size_t k = 0; k < plain.Pictures.size(); ++k) {
    EXPECT_EQ(plain.Pictures[k].File, filePlan.Pictures[k].File);
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, InMemory, testing::Values(TraceMode::Render, TraceMode::Prewarp));

// Message is the complete text expected, since it is compared as a whole.
struct BadMesh {
  const char* Name;
  std::vector<float> Vertices;
  std::vector<uint32_t> Triangles;
  const char* Message;
};

const float NotANumber = std::numeric_limits<float>::quiet_NaN();

// A plain TEST that runs once, as no mode is involved. The parameterised tests are registered as
// Modes/InMemory, so the shared name does not clash.
TEST(InMemory, AMeshWithoutASurfaceIsRefused) {
  const DesignScene scene = ReadSceneFile(CornerScene);
  // Each mesh fails for another reason: an index of 3 where 0 to 2 exist, no triangles at all, a
  // triangle lost with its only bad vertex, and three corners on one line.
  const BadMesh cases[] = {
      {"vertex_beyond",
       {0, 0, 0, 1, 0, 0, 0, 1, 0},
       {0, 1, 3},
       "m: triangle 0 names vertex 3, beyond the 3 vertices"},
      {"no_triangle", {0, 0, 0}, {}, "m: the mesh holds no triangle"},
      {"no_usable_corner",
       {NotANumber, 0, 0, 1, 0, 0, 0, 1, 0},
       {0, 1, 2},
       "m: the mesh holds no triangle with usable corners (1 vertices were not finite or beyond 1e18)"},
      {"flat",
       {0, 0, 0, 1, 0, 0, 2, 0, 0},
       {0, 1, 2},
       "m: every triangle of the mesh is degenerate (no area): there is no surface"},
  };
  for (const BadMesh& bad : cases) {
    Mesh mesh;
    mesh.Vertices = bad.Vertices;
    mesh.Triangles = bad.Triangles;
    try {
      SurfaceFromMesh(scene, mesh, "m");
      ADD_FAILURE() << bad.Name << ": not refused";
    } catch (const DesignError& error) {
      EXPECT_STREQ(error.what(), bad.Message) << bad.Name;
    }
  }
}

TEST(InMemory, UnusableVerticesAreDroppedWithAWarning) {
  const DesignScene scene = ReadSceneFile(CornerScene);
  Mesh mesh;
  mesh.Vertices = {0, 0, 0, 1, 0, 0, 0, 1, 0, NotANumber, 0, 0};
  // The second triangle uses the vertex that is not a number and goes with it. The first one
  // remains, so there is still a surface and the outcome is a warning, not a refusal.
  mesh.Triangles = {0, 1, 2, 0, 3, 1};
  const SceneAssets assets = SurfaceFromMesh(scene, mesh, "m");
  EXPECT_EQ(assets.Warned,
            Warnings{"m: 1 vertices that are not finite or beyond 1e18 were dropped with their triangles"});
}

// Decoded samples as the reader turns a raw PNM of them into light.
TEST(InMemory, SamplesBecomeTheLightOfTheSameFile) {
  const ScratchFolder scratch;
  const std::vector<uint8_t> bytes = {0, 7, 128, 200, 255, 31, 64, 90, 180, 250, 3, 99};
  // The string is built from iterators because the first sample is 0, which would end a C string.
  // Twelve bytes make 2 x 2 pixels of three channels.
  scratch.Write("eight.ppm", "P6\n2 2\n255\n" + std::string(bytes.begin(), bytes.end()));
  const LinearImage file8 = ReadImage(scratch / "eight.ppm", Rgb8{0, 0, 0});
  const LinearImage given8 = SamplesToLinear(bytes.data(), ImageHeader{2, 2, 3}, Rgb8{0, 0, 0});
  EXPECT_EQ(given8.Samples, file8.Samples);
  EXPECT_EQ(given8.Channels, 3);

  const std::vector<uint16_t> words = {0, 1, 300, 40000, 65535, 12345};
  std::string raw;
  // PNM stores 16-bit samples with the high byte first: 300 becomes the bytes 1 and 44.
  // SamplesToLinear gets the same values as ordinary words.
  for (const uint16_t w : words) raw += {static_cast<char>(w >> 8), static_cast<char>(w & 0xff)};
  scratch.Write("sixteen.pgm", "P5\n3 2\n65535\n" + raw);
  const LinearImage file16 = ReadImage(scratch / "sixteen.pgm", Rgb8{0, 0, 0});
  const LinearImage given16 = SamplesToLinear(words.data(), ImageHeader{3, 2, 1}, Rgb8{0, 0, 0});
  EXPECT_EQ(given16.Samples, file16.Samples);
  EXPECT_EQ(given16.Channels, 1);
}

}  // namespace

}  // namespace surfproj
