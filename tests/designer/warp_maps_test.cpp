// The warp map of prewarp's projector against the trace itself: the same
// pixels show the target, at the coordinates the trace keeps for one
// sample at each pixel's centre; the same map on any thread count; the
// progress reaches the last row; the pipeline's map is that one; a row's
// pixels traced a packet at a time give what each gives alone.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "media/design_error.h"

#include "designer/in_process.h"
#include "designer/warp_maps.h"

namespace surfproj {

namespace {

// Two maps alike, NaN where the other is NaN.
void ExpectSameMap(const ProjectorMap& a, const ProjectorMap& b) {
  ASSERT_EQ(a.U.size(), b.U.size());
  for (std::size_t p = 0; p < a.U.size(); ++p) {
    EXPECT_TRUE(a.U[p] == b.U[p] || (std::isnan(a.U[p]) && std::isnan(b.U[p]))) << p;
    EXPECT_TRUE(a.V[p] == b.V[p] || (std::isnan(a.V[p]) && std::isnan(b.V[p]))) << p;
    EXPECT_EQ(a.Weight[p], b.Weight[p]) << p;
  }
}

TEST(WarpMap, ThePixelsAndCoordinatesOfThePrewarpTrace) {
  const DesignScene scene = in_process::CornerWith("[output]\nwidth = 96\nheight = 72\nsamples = 1\n");
  in_process::Collecting host(2);
  const WarpMapSetUp setUp = SetUpWarpMaps(scene, {}, host.Tells);
  EXPECT_TRUE(host.Warned.empty());
  ASSERT_EQ(setUp.Rig.Projectors.size(), 1U);
  WorkerPool pool(2);
  const BlendContext blend = BlendOf(setUp.Rig, pool);
  const TraceJob job = PrewarpJob(setUp.Rig, 0, &blend);
  FilmLayers layers;
  layers.SourceCoordinates = true;
  const Film traced = Trace(job, layers, pool);
  const std::vector<SourceCoordinates>& uv = traced.SourceUv.at(0);

  int32_t lastProgress = 0;
  WorkerPool three(3);
  const ProjectorMap map =
      WarpMapOf(job, "p1", three, [&lastProgress](int32_t rows) { lastProgress = rows; });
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

  WorkerPool one(1);
  ExpectSameMap(WarpMapOf(job, "p1", one), map);

  // The pipeline's maps, with the progress over their rows.
  int64_t done = 0;
  int64_t all = 0;
  host.Tells.Progress = [&done, &all](int64_t rows, int64_t of) {
    done = rows;
    all = of;
  };
  const std::vector<ProjectorMap> maps = TraceWarpMaps(setUp, host.Tells);
  ASSERT_EQ(maps.size(), 1U);
  EXPECT_EQ(maps[0].Name, "p1");
  ExpectSameMap(maps[0], map);
  EXPECT_EQ(done, 72);
  EXPECT_EQ(all, 72);
}

// The gallery's dome whose left projector has a lens that folds back in its
// picture's corners (k1 = -0.2 at 100 degrees: at 0.861 focal lengths from
// its axis): past the fold its map shows nothing and its blend's reach
// ends; within it the map shows the target as before.
TEST(WarpMap, PixelsPastTheLensFoldShowNothing) {
  const std::string file = std::string(SURFPROJ_SOURCE_DIR) + "/examples/designer/warpmap/dome-maps.toml";
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  std::string scene = text.str();
  const std::string lens = "fov = 70.0";
  scene.replace(scene.find(lens), lens.size(),
                "fov = 100.0\ndistortion = [-0.2, 0, 0, 0, 0]\nresolution = [160, 120]");
  in_process::Collecting host(2);
  const WarpMapSetUp setUp = SetUpWarpMaps(ParseScene(scene, file), {}, host.Tells);
  const std::vector<ProjectorMap> maps = TraceWarpMaps(setUp, host.Tells);
  ASSERT_EQ(maps.at(0).Name, "left");
  const ProjectorMap& left = maps[0];
  ASSERT_EQ(left.Width, 160);
  WorkerPool pool(2);
  const BlendContext blend = BlendOf(setUp.Rig, pool);
  const std::vector<float>& edge = blend.Projectors.at(0).Edge;
  ASSERT_EQ(edge.size(), 160U * 120U);
  const double width = 2 * std::tan(50 * DoublePi / 180);
  int past = 0;
  int shown = 0;
  for (int32_t y = 0; y < 120; ++y) {
    for (int32_t x = 0; x < 160; ++x) {
      const std::size_t at = static_cast<std::size_t>(y * 160 + x);
      const double rd = std::hypot(((x + 0.5) / 160 - 0.5) * width, ((y + 0.5) / 120 - 0.5) * width * 0.75);
      if (rd > 0.8607 * 1.01) {
        EXPECT_TRUE(std::isnan(left.U[at]) && std::isnan(left.V[at])) << x << ", " << y;
        EXPECT_EQ(left.Weight[at], 0.0f) << x << ", " << y;
        EXPECT_EQ(edge[at], 0.0f) << x << ", " << y;
        ++past;
      }
      shown += std::isnan(left.U[at]) ? 0 : 1;
    }
  }
  EXPECT_GT(past, 160 * 120 / 4);
  EXPECT_GT(shown, 160 * 120 / 10);
}

// The map traced a packet of pixels at a time against each pixel traced
// alone: the dome's three projectors with their black lifted (gains and
// blacks of the blend's overlaps), rows of 93 pixels (the last packet of a
// row part full), and the left lens folding back in its corners (pixels
// without a ray among lanes that have one). A coherent packet's lane may
// differ from the lone ray in the last bits of its hit (rig/ray_scene.h):
// the same pixels lit, their values within a few parts in 10^6 (a lane
// mixed up with its neighbour's is off by a pixel, 1 part in 93).
TEST(WarpMap, EveryPixelOfAPacketAsItsOwnSample) {
  const std::string file = std::string(SURFPROJ_SOURCE_DIR) + "/examples/designer/warpmap/dome-lift.toml";
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  std::string scene = text.str();
  const std::string lens = "fov = 70.0";
  scene.replace(scene.find(lens), lens.size(), "fov = 100.0\ndistortion = [-0.2, 0, 0, 0, 0]");
  const std::string size = "width = 320\nheight = 240";
  scene.replace(scene.find(size), size.size(), "width = 93\nheight = 41");
  in_process::Collecting host(3);
  const WarpMapSetUp setUp = SetUpWarpMaps(ParseScene(scene, file), {}, host.Tells);
  WorkerPool pool(3);
  const BlendContext blend = BlendOf(setUp.Rig, pool);
  ASSERT_EQ(setUp.Rig.Projectors.size(), 3U);
  int dark = 0;
  for (std::size_t k = 0; k < 3; ++k) {
    TraceJob job = PrewarpJob(setUp.Rig, k, &blend);
    job.FindBlack = true;
    ASSERT_EQ(job.Width, 93);
    std::vector<float> black;
    const ProjectorMap map = WarpMapOf(job, setUp.Rig.Projectors[k].Name, pool, {}, nullptr, &black);
    const auto channels = static_cast<std::size_t>(map.Channels);
    int lit = 0;
    for (int32_t y = 0; y < job.Height; ++y) {
      for (int32_t x = 0; x < job.Width; ++x) {
        const std::size_t p = static_cast<std::size_t>(y * job.Width + x);
        double uv[2] = {NAN, NAN};
        float rgb[3];
        float weight = 0;
        SampleGain gain;
        const Fate fate =
            TraceSample(job, (x + 0.5) / job.Width, (y + 0.5) / job.Height, rgb, uv, &weight, &gain);
        if (fate != Fate::Lit) {
          ++dark;
          EXPECT_TRUE(std::isnan(map.U[p]) && std::isnan(map.V[p])) << k << ": " << x << ", " << y;
          for (std::size_t c = 0; c < channels; ++c) EXPECT_EQ(map.Weight[p * channels + c], 0.0f);
          continue;
        }
        ++lit;
        constexpr double LastBits = 4e-6;
        EXPECT_NEAR(map.U[p], uv[0], LastBits) << k << ": " << x << ", " << y;
        EXPECT_NEAR(map.V[p], uv[1], LastBits) << k << ": " << x << ", " << y;
        for (std::size_t c = 0; c < channels; ++c) {
          EXPECT_NEAR(map.Weight[p * channels + c], gain.Gain[c], LastBits * std::fabs(gain.Gain[c]))
              << k << ": " << x << ", " << y;
          EXPECT_NEAR(black[p * channels + c], gain.Black[c], LastBits * std::fabs(gain.Black[c]))
              << k << ": " << x << ", " << y;
        }
      }
    }
    EXPECT_GT(lit, 93 * 41 / 10) << k;
  }
  EXPECT_GT(dark, 93 * 41 / 10);
}

// A viewer without a picture, given the content's size: it needs none, its
// camera is at the content's aspect, and the maps are those of a picture
// of that size; without the size, its picture is missing.
TEST(WarpMap, AViewerWithoutAPictureStandsForTheContentsSize) {
  const std::string output = "[output]\nwidth = 96\nheight = 72\nsamples = 1\n";
  const DesignScene pictured = in_process::CornerWith(output);
  DesignScene bare = pictured;
  for (SceneCentre& centre : bare.Centres) {
    if (centre.Role == CentreRole::Viewer) centre.Image.clear();
  }
  in_process::Collecting host(2);
  const WarpMapSetUp withPicture = SetUpWarpMaps(pictured, {}, host.Tells);
  ASSERT_EQ(withPicture.Target.Width, 800);
  const WarpMapSetUp standIn = SetUpWarpMaps(bare, {}, host.Tells, PixelSize{800, 600});
  EXPECT_EQ(standIn.Rig.Viewer.Picture, nullptr);
  EXPECT_EQ(standIn.Target.Width, 800);
  EXPECT_EQ(standIn.Target.Height, 600);
  const std::vector<ProjectorMap> maps = TraceWarpMaps(standIn, host.Tells);
  ASSERT_EQ(maps.size(), 1U);
  ExpectSameMap(maps[0], TraceWarpMaps(withPicture, host.Tells)[0]);
  EXPECT_TRUE(host.Warned.empty());

  const WarpMapSetUp wide = SetUpWarpMaps(bare, {}, host.Tells, PixelSize{1600, 600});
  EXPECT_NEAR(CameraAspect(wide.Rig.Viewer.View), 1600.0 / 600.0, 1e-9);

  try {
    SetUpWarpMaps(bare, {}, host.Tells);
    ADD_FAILURE() << "a viewer without a picture and no content size";
  } catch (const DesignError& error) {
    const std::string message = error.what();
    EXPECT_NE(message.find("viewer.image: missing key (the picture the viewer must see)"), std::string::npos)
        << message;
  }
}

}  // namespace

}  // namespace surfproj
