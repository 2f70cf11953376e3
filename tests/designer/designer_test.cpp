// The designer's library called in process, as a binding or a test would:
// plan, load, build and trace without any output file, the per-pixel
// source coordinates against the picture it made, the roles of render and
// prewarp, and mistakes and warnings returned rather than printed.
#include "designer/designer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>

#include "media/design_error.h"

namespace surfproj {

namespace {

const std::string CornerScene = std::string(SURFPROJ_SOURCE_DIR) + "/examples/designer/corner/corner.toml";

// The gallery's corner scene with its [output] table replaced.
DesignScene CornerWith(const std::string& output) {
  std::ifstream in(CornerScene);
  std::stringstream text;
  text << in.rdbuf();
  std::string scene = text.str();
  scene.resize(scene.find("[output]"));
  return ParseScene(scene + output, CornerScene);
}

const char* const SmallNearestOutput =
    "[output]\nwidth = 160\nheight = 120\nsamples = 1\nfilter = \"nearest\"\n";

struct Traced {
  TracePlan Plan;
  SceneAssets Assets;
  TraceResult Result;
  Warnings Warned;
};

Traced TraceInMemory(const DesignScene& scene, TraceMode mode) {
  Traced traced;
  TraceRequest request;
  request.Mode = mode;
  request.Files = false;
  traced.Plan = PlanTrace(scene, request);
  traced.Assets = LoadSurface(scene, traced.Plan.MeshFile);
  LoadPictures(scene, traced.Plan.Pictures, traced.Assets);
  const TraceJob job = BuildTraceJob(scene, traced.Plan, traced.Assets, traced.Warned);
  TraceOptions options;
  options.Threads = 3;
  options.KeepPixelFates = true;
  options.KeepSourceCoordinates = true;
  traced.Result = Trace(job, options);
  return traced;
}

TEST(DesignerLibrary, EachPixelComesFromTheSourcePixelAtItsCoordinates) {
  const DesignScene scene = CornerWith(SmallNearestOutput);
  const Traced traced = TraceInMemory(scene, TraceMode::Render);
  EXPECT_TRUE(traced.Plan.Output.empty());
  ASSERT_EQ(traced.Result.SourceUv.size(), 1U);
  const Picture& out = traced.Result.Output;
  ASSERT_EQ(out.Width, 160);
  ASSERT_EQ(out.Height, 120);
  const LinearImage& source = traced.Assets.Pictures.at(0);
  const std::vector<SourceCoordinates>& uv = traced.Result.SourceUv[0];
  int lit = 0;
  int unlit = 0;
  for (std::size_t pixel = 0; pixel < uv.size(); ++pixel) {
    const bool isLit = traced.Result.PixelFates[pixel][static_cast<int>(Fate::Lit)] == 1;
    if (!isLit) {
      EXPECT_TRUE(std::isnan(uv[pixel][0]) && std::isnan(uv[pixel][1])) << "pixel " << pixel;
      ++unlit;
      continue;
    }
    ++lit;
    ASSERT_TRUE(uv[pixel][0] >= 0 && uv[pixel][0] <= 1 && uv[pixel][1] >= 0 && uv[pixel][1] <= 1);
    const auto x = std::min<int32_t>(static_cast<int32_t>(uv[pixel][0] * source.Width), source.Width - 1);
    const auto y = std::min<int32_t>(static_cast<int32_t>(uv[pixel][1] * source.Height), source.Height - 1);
    const std::size_t at =
        static_cast<std::size_t>(y) * static_cast<std::size_t>(source.Width) + static_cast<std::size_t>(x);
    for (int32_t c = 0; c < out.Channels; ++c) {
      const uint16_t linear = source.Samples[at * static_cast<std::size_t>(source.Channels) +
                                             static_cast<std::size_t>(source.Channels == 1 ? 0 : c)];
      // A coordinate that falls within a rounding of a pixel's edge may
      // pick its neighbour; the value must then be one of the two.
      const uint8_t expected = LinearToSrgb(linear / 65535.0f);
      const uint8_t got =
          out.Samples[pixel * static_cast<std::size_t>(out.Channels) + static_cast<std::size_t>(c)];
      if (got == expected) continue;
      const double fx = uv[pixel][0] * source.Width - x;
      const double fy = uv[pixel][1] * source.Height - y;
      EXPECT_TRUE(fx < 1e-4 || fx > 1 - 1e-4 || fy < 1e-4 || fy > 1 - 1e-4)
          << "pixel " << pixel << " channel " << c << ": " << int{got} << " against " << int{expected};
    }
  }
  // The corner scene lights most of the view and leaves the column's shadow dark.
  EXPECT_GT(lit, 160 * 120 / 2);
  EXPECT_GT(unlit, 0);
}

TEST(DesignerLibrary, RenderAndPrewarpSwapTheRoles) {
  const DesignScene scene = CornerWith(SmallNearestOutput);
  ASSERT_EQ(scene.Centres.size(), 2U);
  TraceRequest request;
  request.Files = false;
  request.Mode = TraceMode::Render;
  const TracePlan render = PlanTrace(scene, request);
  EXPECT_EQ(scene.Centres[render.OutputCentre].Role, CentreRole::Viewer);
  ASSERT_EQ(render.Sources.size(), 1U);
  EXPECT_EQ(scene.Centres[render.Sources[0]].Role, CentreRole::Projector);
  request.Mode = TraceMode::Prewarp;
  const TracePlan prewarp = PlanTrace(scene, request);
  EXPECT_EQ(prewarp.OutputCentre, render.Sources[0]);
  EXPECT_EQ(prewarp.Sources, std::vector<std::size_t>{render.OutputCentre});
  EXPECT_EQ(prewarp.Pictures.at(0).Where.Item, "viewer.image");
}

TEST(DesignerLibrary, FilesAreNamedOnlyWhenAsked) {
  const DesignScene scene = CornerWith(SmallNearestOutput);
  TraceRequest request;
  request.Files = true;
  try {
    PlanTrace(scene, request);
    FAIL() << "a scene without output.file and no -o was planned with files";
  } catch (const DesignError& error) {
    EXPECT_NE(std::string(error.what()).find("output.file: missing key (or give the output with -o)"),
              std::string::npos)
        << error.what();
  }
  request.Output = "/nonexistent-folder/x.png";
  request.OutputItem = "output=";
  try {
    PlanTrace(scene, request);
    FAIL() << "an output in a missing folder was accepted";
  } catch (const DesignError& error) {
    EXPECT_EQ(std::string(error.what()).rfind("output=: /nonexistent-folder/x.png: ", 0), 0U) << error.what();
  }
}

TEST(DesignerLibrary, WarningsComeBackAsData) {
  // The viewer moved out of the room and turned away from it: its rectangle
  // is behind it as far as the surface goes, and nothing of the picture is lit.
  std::ifstream in(CornerScene);
  std::stringstream text;
  text << in.rdbuf();
  std::string source = text.str();
  for (const auto& [from, to] :
       {std::pair<std::string, std::string>{"position = [4.4, 5.4, 1.7]", "position = [7.0, 7.0, 1.7]"},
        {"look_at = [0.5, 0.5, 1.4]", "look_at = [12.0, 12.0, 1.7]"}}) {
    ASSERT_NE(source.find(from), std::string::npos) << from;
    source.replace(source.find(from), from.size(), to);
  }
  source.resize(source.find("[output]"));
  const DesignScene scene = ParseScene(source + SmallNearestOutput, CornerScene);
  testing::internal::CaptureStderr();
  const Traced traced = TraceInMemory(scene, TraceMode::Render);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  ASSERT_EQ(traced.Warned.size(), 1U);
  EXPECT_EQ(traced.Warned[0].rfind("the viewer's rectangle is behind the viewer", 0), 0U) << traced.Warned[0];
  const Warnings lit = LitWarnings(traced.Result);
  ASSERT_EQ(lit.size(), 1U);
  EXPECT_EQ(lit[0].rfind("nothing of the picture is lit", 0), 0U) << lit[0];
}

}  // namespace

}  // namespace surfproj
