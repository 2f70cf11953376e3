// The warp map of prewarp's projector against the trace itself: the same
// pixels show the target, at the coordinates the trace keeps for one
// sample at each pixel's centre; the same map on any thread count; the
// progress reaches the last row.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>

#include "designer/designer.h"

namespace surfproj {

namespace {

const std::string CornerScene = std::string(SURFPROJ_SOURCE_DIR) + "/examples/designer/corner/corner.toml";

DesignScene SmallCorner() {
  std::ifstream in(CornerScene);
  std::stringstream text;
  text << in.rdbuf();
  std::string scene = text.str();
  scene.resize(scene.find("[output]"));
  return ParseScene(scene + "[output]\nwidth = 96\nheight = 72\nsamples = 1\n", CornerScene);
}

TEST(WarpMap, ThePixelsAndCoordinatesOfThePrewarpTrace) {
  const DesignScene scene = SmallCorner();
  TraceRequest request;
  request.Mode = TraceMode::Prewarp;
  request.Files = false;
  const TracePlan plan = PlanTrace(scene, request);
  SceneAssets assets = LoadSurface(scene, plan.MeshFile);
  LoadPictures(scene, plan.Pictures, assets);
  Warnings warned;
  const TraceJob job = BuildTraceJob(scene, plan, assets, warned);
  TraceOptions options;
  options.Threads = 2;
  options.KeepSourceCoordinates = true;
  const TraceResult traced = Trace(job, options);
  const std::vector<SourceCoordinates>& uv = traced.SourceUv.at(0);

  int32_t lastProgress = 0;
  const ProjectorMap map = WarpMapOf(job, "p1", 3, [&lastProgress](int32_t rows) { lastProgress = rows; });
  EXPECT_EQ(lastProgress, 72);
  EXPECT_EQ(map.Name, "p1");
  ASSERT_EQ(map.Width, 96);
  ASSERT_EQ(map.Height, 72);
  int shown = 0;
  for (std::size_t p = 0; p < uv.size(); ++p) {
    ASSERT_EQ(std::isnan(map.U[p]), std::isnan(uv[p][0])) << p;
    if (std::isnan(uv[p][0])) {
      EXPECT_EQ(map.Weight[p], 0.0f);
      continue;
    }
    ++shown;
    EXPECT_EQ(static_cast<float>(map.U[p]), uv[p][0]) << p;
    EXPECT_EQ(static_cast<float>(map.V[p]), uv[p][1]) << p;
    EXPECT_EQ(map.Weight[p], 1.0f);
  }
  EXPECT_GT(shown, 96 * 72 / 4);
  EXPECT_LT(shown, 96 * 72);

  const ProjectorMap one = WarpMapOf(job, "p1", 1);
  for (std::size_t p = 0; p < uv.size(); ++p) {
    EXPECT_TRUE(one.U[p] == map.U[p] || (std::isnan(one.U[p]) && std::isnan(map.U[p]))) << p;
    EXPECT_TRUE(one.V[p] == map.V[p] || (std::isnan(one.V[p]) && std::isnan(map.V[p]))) << p;
  }
}

}  // namespace

}  // namespace surfproj
