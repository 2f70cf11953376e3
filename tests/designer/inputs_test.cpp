// A surface and pictures held in memory (Inputs) against the scene's files:
// the same data gives the same plan and the same pictures, a mesh in memory
// is refused and warned about as a file's is, and decoded samples become
// light as the file reader turns them.
#include "designer/inputs.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "designer/build_rig.h"
#include "designer/in_process.h"
#include "media/design_error.h"
#include "support/scratch_folder.h"

namespace surfproj {

namespace {

using in_process::CornerScene;

class InMemory : public testing::TestWithParam<TraceMode> {};

TEST_P(InMemory, TheSameDataGivesTheFilesPicture) {
  DesignScene scene = ReadSceneFile(CornerScene);
  scene.Output.Width = 120;
  scene.Output.Height = 90;
  FilmLayers fates;
  fates.Fates = true;
  const TraceRequest request = in_process::WithoutFiles(GetParam(), fates);
  const in_process::Traced fromFiles = in_process::TraceThrough(scene, request, {}, 2);
  const TracePlan& filePlan = fromFiles.Result.Plan;

  // The mesh as its file holds it, and every source's picture, read from
  // the same files.
  Inputs inputs;
  inputs.HasSurface = true;
  inputs.Surface = ReadMesh(filePlan.Rig.MeshFile);
  inputs.Pictures.resize(scene.Centres.size());
  for (const PictureToRead& picture : filePlan.Rig.Pictures) {
    inputs.Pictures[picture.Centre] =
        std::make_shared<const LinearImage>(ReadImage(picture.File, scene.Output.Background));
  }
  const TracePlan plan = PlanTrace(scene, request, inputs);
  EXPECT_EQ(plan.Sources, filePlan.Sources);
  ASSERT_EQ(plan.Outputs.size(), filePlan.Outputs.size());
  for (std::size_t k = 0; k < plan.Outputs.size(); ++k) {
    EXPECT_EQ(plan.Outputs[k].Centre, filePlan.Outputs[k].Centre);
    EXPECT_EQ(plan.Outputs[k].Size.Width, filePlan.Outputs[k].Size.Width);
    EXPECT_EQ(plan.Outputs[k].Size.Height, filePlan.Outputs[k].Size.Height);
  }
  ASSERT_EQ(plan.Rig.Pictures.size(), filePlan.Rig.Pictures.size());
  for (const PictureToRead& picture : plan.Rig.Pictures) EXPECT_TRUE(picture.File.empty());

  const in_process::Traced fromMemory = in_process::TraceThrough(scene, request, inputs, 2);
  EXPECT_TRUE(fromMemory.Warned.empty()) << fromMemory.Warned.front();
  EXPECT_EQ(fromMemory.Warned, fromFiles.Warned);
  ASSERT_EQ(fromMemory.Written.size(), fromFiles.Written.size());
  for (std::size_t k = 0; k < fromFiles.Written.size(); ++k) {
    EXPECT_EQ(fromMemory.Written[k].Samples, fromFiles.Written[k].Samples) << k;
    EXPECT_EQ(fromMemory.FilmOf(k).PixelFates, fromFiles.FilmOf(k).PixelFates) << k;
  }

  // No picture given (a null for every centre, as a caller that holds none
  // passes them): the plan reads the scene's files.
  Inputs none;
  none.Pictures.resize(scene.Centres.size());
  const TracePlan plain = PlanTrace(scene, request, none);
  ASSERT_EQ(plain.Rig.Pictures.size(), filePlan.Rig.Pictures.size());
  for (std::size_t k = 0; k < plain.Rig.Pictures.size(); ++k) {
    EXPECT_EQ(plain.Rig.Pictures[k].File, filePlan.Rig.Pictures[k].File);
    EXPECT_FALSE(plain.Rig.Pictures[k].File.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, InMemory, testing::Values(TraceMode::Render, TraceMode::Prewarp));

// The corner scene with its surface given in memory, the item that names
// it as the Python module names it.
DesignScene SceneForArrays() {
  DesignScene scene = ReadSceneFile(CornerScene);
  scene.SurfaceWhere = ItemPlace{"surface", {}};
  return scene;
}

// The rig of the scene on the mesh given in memory, with what the host was
// told.
Rig RigOnMesh(const DesignScene& scene, const Mesh& mesh, in_process::Collecting& host) {
  Inputs inputs;
  inputs.HasSurface = true;
  inputs.Surface = mesh;
  const TracePlan plan = PlanTrace(scene, in_process::WithoutFiles(TraceMode::Render), inputs);
  return BuildRig(scene, plan.Rig, inputs, host.Tells);
}

struct BadMesh {
  const char* Name;
  std::vector<float> Vertices;
  std::vector<uint32_t> Triangles;
  const char* Cause;
};

const float NotANumber = std::numeric_limits<float>::quiet_NaN();

TEST(InMemory, AMeshWithoutASurfaceIsRefused) {
  const DesignScene scene = SceneForArrays();
  const BadMesh cases[] = {
      {"vertex_beyond",
       {0, 0, 0, 1, 0, 0, 0, 1, 0},
       {0, 1, 3},
       "triangle 0 names vertex 3, beyond the 3 vertices"},
      {"no_triangle", {0, 0, 0}, {}, "the mesh holds no triangle"},
      {"no_usable_corner",
       {NotANumber, 0, 0, 1, 0, 0, 0, 1, 0},
       {0, 1, 2},
       "the mesh holds no triangle with usable corners (1 vertices were not finite or beyond 1e18)"},
      {"flat",
       {0, 0, 0, 1, 0, 0, 2, 0, 0},
       {0, 1, 2},
       "every triangle of the mesh is degenerate (no area): there is no surface"},
  };
  for (const BadMesh& bad : cases) {
    Mesh mesh;
    mesh.Vertices = bad.Vertices;
    mesh.Triangles = bad.Triangles;
    in_process::Collecting host;
    try {
      RigOnMesh(scene, mesh, host);
      ADD_FAILURE() << bad.Name << ": not refused";
    } catch (const DesignError& error) {
      EXPECT_EQ(error.what(), CornerScene + ": surface: " + bad.Cause) << bad.Name;
    }
  }
}

// A placement that leaves a mesh in memory without a surface is blamed on
// the key that does it, as for a mesh file.
TEST(InMemory, APlacementThatLeavesNoSurfaceNamesItsKey) {
  Mesh mesh;
  mesh.Vertices = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  mesh.Triangles = {0, 1, 2};
  struct Case {
    const char* Name;
    double Scale;
    std::array<double, 16> Transform;  // all 0: none
    const char* Message;
  };
  const std::array<double, 16> far{1, 0, 0, 1e300, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  const std::array<double, 16> tiny{1e-200, 0, 0, 0, 0, 1e-200, 0, 0, 0, 0, 1e-200, 0, 0, 0, 0, 1};
  const Case cases[] = {
      {"scale_to_a_point",
       1e-300,
       {},
       "surface.scale: every triangle of the placed mesh is degenerate (no area): there is no surface"},
      {"transform_to_a_point", 1, tiny,
       "surface.transform: every triangle of the placed mesh is degenerate (no area): there is no surface"},
      {"transform_beyond_reach", 1, far,
       "surface.transform: the placed mesh has no triangle left within 1e18"},
  };
  for (const Case& c : cases) {
    DesignScene scene = SceneForArrays();
    scene.Placement.Scale = c.Scale;
    scene.PlacementWhere = ItemPlace{"surface.scale", {}};
    scene.Placement.HasTransform = c.Transform[15] != 0;
    scene.Placement.Transform = c.Transform;
    scene.TransformWhere = ItemPlace{"surface.transform", {}};
    in_process::Collecting host;
    try {
      RigOnMesh(scene, mesh, host);
      ADD_FAILURE() << c.Name << ": not refused";
    } catch (const DesignError& error) {
      EXPECT_EQ(error.what(), CornerScene + ": " + c.Message) << c.Name;
    }
  }
}

TEST(InMemory, UnusableVerticesAreDroppedWithAWarning) {
  const DesignScene scene = SceneForArrays();
  Mesh mesh;
  mesh.Vertices = {0, 0, 0, 1, 0, 0, 0, 1, 0, NotANumber, 0, 0};
  mesh.Triangles = {0, 1, 2, 0, 3, 1};
  in_process::Collecting host;
  const Rig rig = RigOnMesh(scene, mesh, host);
  EXPECT_EQ(host.Warned, Warnings{CornerScene + ": surface: 1 vertices that are not finite or beyond 1e18 "
                                                "were dropped with their triangles"});
  EXPECT_EQ(TriangleCount(rig.Surface.Placed), 1U);
}

// Decoded samples as the reader turns a raw PNM of them into light.
TEST(InMemory, SamplesBecomeTheLightOfTheSameFile) {
  const ScratchFolder scratch;
  const std::vector<uint8_t> bytes = {0, 7, 128, 200, 255, 31, 64, 90, 180, 250, 3, 99};
  scratch.Write("eight.ppm", "P6\n2 2\n255\n" + std::string(bytes.begin(), bytes.end()));
  const LinearImage file8 = ReadImage(scratch / "eight.ppm", Rgb8{0, 0, 0});
  const LinearImage given8 = SamplesToLinear(bytes.data(), ImageHeader{2, 2, 3}, Rgb8{0, 0, 0});
  EXPECT_EQ(given8.Samples, file8.Samples);
  EXPECT_EQ(given8.Channels, 3);

  const std::vector<uint16_t> words = {0, 1, 300, 40000, 65535, 12345};
  std::string raw;
  for (const uint16_t w : words) raw += {static_cast<char>(w >> 8), static_cast<char>(w & 0xff)};
  scratch.Write("sixteen.pgm", "P5\n3 2\n65535\n" + raw);
  const LinearImage file16 = ReadImage(scratch / "sixteen.pgm", Rgb8{0, 0, 0});
  const LinearImage given16 = SamplesToLinear(words.data(), ImageHeader{3, 2, 1}, Rgb8{0, 0, 0});
  EXPECT_EQ(given16.Samples, file16.Samples);
  EXPECT_EQ(given16.Channels, 1);
}

}  // namespace

}  // namespace surfproj
