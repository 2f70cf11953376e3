// The designer's library called in process, as a binding or a test would:
// plan, build the rig and trace without any output file, the per-pixel
// source coordinates against the picture it made, the roles of render and
// prewarp, mistakes and warnings handed to the host rather than printed,
// and a stop asked through the host.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <utility>

#include "designer/in_process.h"
#include "designer/render.h"
#include "designer/warp_maps.h"
#include "media/design_error.h"

namespace surfproj {

namespace {

using in_process::CornerScene;
using in_process::CornerWith;

const char* const SmallNearestOutput =
    "[output]\nwidth = 160\nheight = 120\nsamples = 1\nfilter = \"nearest\"\n";

in_process::Traced TraceInMemory(const DesignScene& scene, TraceMode mode) {
  FilmLayers keep;
  keep.Fates = true;
  keep.SourceCoordinates = true;
  return in_process::TraceThrough(scene, in_process::WithoutFiles(mode, keep), {}, 3);
}

TEST(DesignerLibrary, EachPixelComesFromTheSourcePixelAtItsCoordinates) {
  const DesignScene scene = CornerWith(SmallNearestOutput);
  const in_process::Traced traced = TraceInMemory(scene, TraceMode::Render);
  const TracePlan& plan = traced.Result.Plan;
  ASSERT_EQ(plan.Outputs.size(), 1U);
  EXPECT_TRUE(plan.Outputs[0].File.empty());
  const Film& film = traced.FilmOf();
  ASSERT_EQ(film.SourceUv.size(), 1U);
  const Picture& out = traced.Written.at(0);
  ASSERT_EQ(out.Width, 160);
  ASSERT_EQ(out.Height, 120);
  ASSERT_EQ(out.Depth, 8);
  // The projector's picture as the rig reads it.
  const LinearImage source = ReadImage(plan.Rig.Pictures.at(0).File, scene.Output.Background);
  const std::vector<SourceCoordinates>& uv = film.SourceUv[0];
  int lit = 0;
  int unlit = 0;
  for (std::size_t pixel = 0; pixel < uv.size(); ++pixel) {
    const bool isLit = film.PixelFates[pixel][static_cast<int>(Fate::Lit)] == 1;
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
  ASSERT_EQ(render.Outputs.size(), 1U);
  EXPECT_EQ(scene.Centres[render.Outputs[0].Centre].Role, CentreRole::Viewer);
  ASSERT_EQ(render.Sources.size(), 1U);
  EXPECT_EQ(scene.Centres[render.Sources[0]].Role, CentreRole::Projector);
  request.Mode = TraceMode::Prewarp;
  const TracePlan prewarp = PlanTrace(scene, request);
  ASSERT_EQ(prewarp.Outputs.size(), 1U);
  EXPECT_EQ(prewarp.Outputs[0].Centre, render.Sources[0]);
  EXPECT_EQ(prewarp.Sources, std::vector<std::size_t>{render.Outputs[0].Centre});
  EXPECT_EQ(prewarp.Rig.Pictures.at(0).Where.Item, "viewer.image");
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
  const in_process::Traced traced = TraceInMemory(scene, TraceMode::Render);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  // The camera's warning is told through the host before the trace; what
  // the trace lit comes back in the result, for after the caller's report.
  ASSERT_EQ(traced.Warned.size(), 1U);
  EXPECT_EQ(traced.Warned[0].rfind("the viewer's rectangle is behind the viewer", 0), 0U) << traced.Warned[0];
  const Warnings& lit = traced.Result.Warned;
  ASSERT_EQ(lit.size(), 1U);
  EXPECT_EQ(lit[0].rfind("nothing of the picture is lit", 0), 0U) << lit[0];
  EXPECT_EQ(LitWarnings(traced.FilmOf()), lit);
}

// Each pipeline asked to stop by its host's progress step stops there: the
// host hears of no later row, and the pipeline throws TraceStopped instead
// of returning what it would have made.
TEST(DesignerLibrary, AStopAskedByTheProgressStepEndsEveryPipeline) {
  const DesignScene scene = CornerWith("[output]\nwidth = 160\nheight = 120\nsamples = 4\n");
  const std::pair<const char*, std::function<void(Host&)>> pipelines[] = {
      {"render",
       [&](Host& host) { TraceScene(scene, {}, in_process::WithoutFiles(TraceMode::Render), host); }},
      {"prewarp",
       [&](Host& host) { TraceScene(scene, {}, in_process::WithoutFiles(TraceMode::Prewarp), host); }},
      {"warpmap", [&](Host& host) { TraceWarpMaps(SetUpWarpMaps(scene, {}, host), host); }},
  };
  for (const auto& [name, run] : pipelines) {
    SCOPED_TRACE(name);
    in_process::Collecting host(3);
    int64_t calls = 0;
    host.Tells.Progress = [&](int64_t done, int64_t all) {
      ++calls;
      // The rows are told from the caller's thread as it traces them: on a
      // loaded machine the pool's other threads may take every row first,
      // and the first step heard is then the last.
      EXPECT_LE(done, all);
      host.Tells.Stop = true;
    };
    EXPECT_THROW(run(host.Tells), TraceStopped);
    EXPECT_EQ(calls, 1);
  }
}

}  // namespace

}  // namespace surfproj
