// The render and prewarp kernel on small scenes whose answers are known:
// orientation for any heading, occlusion seen from either centre, the round
// trip of prewarp then render, and output independent of the thread count;
// its rows stopped between them.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "trace/kernel.h"
#include "trace_scenes.h"

namespace surfproj {

namespace {

using trace_scenes::Aimed;
using trace_scenes::Painted;
using trace_scenes::Prepare;
using trace_scenes::TraceSetup;

const double Pi = std::acos(-1.0);

// The asymmetric 4 x 3 test picture: a different colour in every pixel.
const float TestColours[3][4][3] = {
    {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}},
    {{0, 0, 0}, {0.2f, 0.2f, 0.2f}, {1, 1, 0}, {0, 1, 1}},
    {{1, 0, 1}, {0.05f, 0.1f, 0.3f}, {0.6f, 0.3f, 0.1f}, {1, 0.5f, 0}},
};

LinearImage TestPicture() {
  return Painted(4, 3, 3, [](double x, double y, float* c) {
    for (int k = 0; k < 3; ++k) c[k] = TestColours[static_cast<int>(y)][static_cast<int>(x)][k];
  });
}

// A frontal viewer 7 from a wall and a projector 5 from it, both facing it:
// for every heading, each pixel of the picture lands where the viewer sees
// it upright and unmirrored, in the middle half of the view.
TEST(Kernel, PictureIsUprightAndUnmirroredForAnyHeading) {
  for (int degrees = 0; degrees < 360; degrees += 45) {
    const double h = degrees * Pi / 180;
    const Point3 ahead{std::cos(h), std::sin(h), 0};
    const Point3 side{std::sin(h), -std::cos(h), 0};
    Mesh wall;
    const Point3 middle = 5.0 * ahead;
    trace_scenes::AddQuad(wall, middle - 10.0 * side + Point3{0, 0, -10},
                          middle + 10.0 * side + Point3{0, 0, -10}, middle + 10.0 * side + Point3{0, 0, 10},
                          middle - 10.0 * side + Point3{0, 0, 10});
    const double projectorHalf = 5 * std::tan(20 * Pi / 180);
    const double viewerFov = 2 * std::atan(2 * projectorHalf / 7) * 180 / Pi;
    TraceSetup setup;
    setup.Image = TestPicture();
    Prepare(setup, wall, Aimed(-2.0 * ahead, middle, viewerFov), Aimed({0, 0, 0}, middle, 40.0), 40, 30, 1);
    setup.Job.Samples.Filter = Filter::Nearest;
    for (int y = 0; y < 3; ++y) {
      for (int x = 0; x < 4; ++x) {
        float rgb[3];
        const double u = 0.25 + 0.5 * (x + 0.5) / 4;
        const double v = 0.25 + 0.5 * (y + 0.5) / 3;
        ASSERT_EQ(TraceSample(setup.Job, u, v, rgb), Fate::Lit) << degrees;
        for (int c = 0; c < 3; ++c) {
          EXPECT_NEAR(rgb[c], TestColours[y][x][c], 1e-4)
              << "heading " << degrees << " pixel " << x << "," << y;
        }
      }
    }
    // Beyond the projected picture the wall is outside the image; beyond the wall, nothing.
    float rgb[3];
    EXPECT_EQ(TraceSample(setup.Job, 0.1, 0.5, rgb), Fate::Outside);
    setup.Job.Output = MakeCamera(Aimed(-2.0 * ahead, middle + 100.0 * Point3{0, 0, 1}, 10.0), 4.0 / 3);
    EXPECT_EQ(TraceSample(setup.Job, 0.5, 0.5, rgb), Fate::Missed);
  }
}

// A wall at y = 5 and a tall column in front of it at y = 3; the projector
// at x = 2 and the viewer at x = -2, both looking at the wall's middle. The
// column's shadow from the projector falls at x = -4/3 on the wall, and the
// part of the wall hidden from the viewer behind it at x = +4/3.
Mesh WallAndColumn() {
  Mesh mesh;
  trace_scenes::AddQuad(mesh, {-10, 5, -10}, {10, 5, -10}, {10, 5, 10}, {-10, 5, 10});
  trace_scenes::AddBox(mesh, {-0.3, 2.7, -10}, {0.3, 3.3, 10});
  return mesh;
}

const Point3 ProjectorAt{2, 0, 0};
const Point3 ViewerAt{-2, 0, 0};

LinearImage White() {
  return Painted(8, 8, 1, [](double, double, float* c) { c[0] = 1; });
}

// The output column whose centre ray from `from` points at wall point x.
int32_t ColumnTowards(const TraceJob& job, Point3 from, double x, int32_t width) {
  double u = 0;
  double v = 0;
  const Point3 target{x, 5, 0};
  EXPECT_TRUE(CameraCoordinates(job.Output.View, from + 10.0 * (target - from), u, v));
  (void)from;
  return static_cast<int32_t>(u * width);
}

TEST(Kernel, RenderLeavesTheColumnsShadowDark) {
  TraceSetup setup;
  setup.Image = White();
  Prepare(setup, WallAndColumn(), Aimed(ViewerAt, {0, 5, 0}, 60), Aimed(ProjectorAt, {0, 5, 0}, 60), 60, 10,
          2);
  trace_scenes::TraceAsk options;
  options.KeepPixelFates = true;
  const trace_scenes::Traced result = trace_scenes::TraceOf(setup.Job, options);
  ASSERT_EQ(result.Output.Channels, 1);
  const int32_t row = 5 * 60;
  const int32_t shadow = ColumnTowards(setup.Job, ViewerAt, -4.0 / 3, 60);
  EXPECT_EQ(result.Output.Samples[row + shadow], 0);
  EXPECT_EQ(result.Film.PixelFates[row + shadow][static_cast<int>(Fate::Hidden)], 4);
  // Where the wall is hidden from the viewer, the viewer sees the lit column.
  const int32_t behind = ColumnTowards(setup.Job, ViewerAt, 4.0 / 3, 60);
  EXPECT_EQ(result.Output.Samples[row + behind], 255);
  EXPECT_EQ(result.Output.Samples[row + 30], 255);
  EXPECT_GT(result.Film.Samples[static_cast<int>(Fate::Hidden)], 0u);
}

// The shadow test's tolerance is local: a triangle a million units away
// leaves every sample's fate as it was (a tolerance from the scene's whole
// box once grew with it until the column cast no shadow).
TEST(Kernel, AFarTriangleChangesNoShadow) {
  trace_scenes::TraceAsk options;
  options.KeepPixelFates = true;
  std::vector<std::array<uint16_t, FateKinds>> fates[2];
  for (const bool far : {false, true}) {
    Mesh mesh = WallAndColumn();
    if (far) {
      mesh.Vertices.insert(mesh.Vertices.end(), {1e6f, 0, 0, 1e6f, 1, 0, 1e6f, 0, 1});
      const auto first = static_cast<uint32_t>(mesh.Vertices.size() / 3 - 3);
      mesh.Triangles.insert(mesh.Triangles.end(), {first, first + 1, first + 2});
    }
    TraceSetup setup;
    setup.Image = White();
    Prepare(setup, mesh, Aimed(ViewerAt, {0, 5, 0}, 60), Aimed(ProjectorAt, {0, 5, 0}, 60), 60, 10, 2);
    const trace_scenes::Traced result = trace_scenes::TraceOf(setup.Job, options);
    EXPECT_GT(result.Film.Samples[static_cast<int>(Fate::Hidden)], 40u) << far;
    fates[far ? 1 : 0] = result.Film.PixelFates;
  }
  EXPECT_EQ(fates[0], fates[1]);
}

// Rays that the ray library cannot take as they are: a direction longer
// than its reach is scaled and still meets the wall where it should; an
// origin beyond its reach, or not a number, meets nothing (and the library
// is never asked, which would end the process).
TEST(RayQueries, RaysBeyondTheLibrarysReach) {
  Mesh mesh;
  trace_scenes::AddQuad(mesh, {-10, 5, -10}, {10, 5, -10}, {10, 5, 10}, {-10, 5, 10});
  const std::unique_ptr<RayScene> surface = BuildRayScene(mesh);
  double t = 0;
  ASSERT_TRUE(NearestHit(*surface, {0, 0, 0}, {0, 1e19, 0}, t));
  EXPECT_NEAR(t * 1e19, 5, 1e-5);
  EXPECT_TRUE(Blocked(*surface, {0, 0, 0}, {0, 2e18, 0}, 1));
  EXPECT_FALSE(Blocked(*surface, {0, 0, 0}, {0, 2e18, 0}, 1e-18));
  const struct {
    Point3 origin;
    Point3 dir;
  } refused[] = {
      {{0, -2e18, 0}, {0, 1, 0}},
      {{NAN, 0, 0}, {0, 1, 0}},
      {{0, 0, 0}, {0, NAN, 0}},
      {{0, 0, 0}, {0, INFINITY, 0}},
  };
  for (const auto& ray : refused) {
    EXPECT_FALSE(NearestHit(*surface, ray.origin, ray.dir, t));
    EXPECT_FALSE(Blocked(*surface, ray.origin, ray.dir, 1));
  }
}

// Packets mixing rays that meet the wall, miss it, are scaled or are out of
// the library's reach: each lane answers as its one-ray query (the hit
// distance within the last bits of single precision), at every packet size
// down to a lone ray, and a lane out of reach never spoils its neighbours.
TEST(RayQueries, PacketLanesAnswerAsTheirOneRayQueries) {
  Mesh mesh;
  trace_scenes::AddQuad(mesh, {-10, 5, -10}, {10, 5, -10}, {10, 5, 10}, {-10, 5, 10});
  const std::unique_ptr<RayScene> surface = BuildRayScene(mesh);
  const Point3 origin{0, 0, 0};
  const std::vector<Point3> dirs = {
      {0, 1, 0},      {0.3, 1, -0.2}, {0, -1, 0},      {0, 1e19, 0},    {NAN, 1, 0}, {0, INFINITY, 0},
      {1.9, 1, 0.1},  {3, 1, 0},      {-0.5, 1, 1.2},  {0, 1, 1e-300},  {0, 0, 0},   {0.01, 2, 0.02},
      {-1.5, 0.8, 0}, {1, 0, 0},      {0.2, 0.5, 0.7}, {-0.1, 3, -0.1},
  };
  for (const int count : {1, 2, 7, RayPacket}) {
    bool hit[RayPacket];
    double t[RayPacket];
    NearestHits(*surface, count, origin, dirs.data(), hit, t);
    Point3 origins[RayPacket];
    double tFar[RayPacket];
    bool asked[RayPacket];
    bool blocked[RayPacket];
    for (int i = 0; i < count; ++i) {
      origins[i] = origin;
      tFar[i] = i % 3 == 0 ? 0.5 * 5 / std::fabs(dirs[static_cast<std::size_t>(i)].y) : 1e6;
      asked[i] = i % 4 != 1;
    }
    BlockedRays(*surface, count, origins, dirs.data(), tFar, asked, blocked);
    for (int i = 0; i < count; ++i) {
      const Point3 dir = dirs[static_cast<std::size_t>(i)];
      SCOPED_TRACE("packet of " + std::to_string(count) + ", lane " + std::to_string(i));
      double alone = 0;
      const bool aloneHit = NearestHit(*surface, origin, dir, alone);
      ASSERT_EQ(hit[i], aloneHit);
      if (aloneHit) EXPECT_NEAR(t[i], alone, 4e-7 * alone);
      EXPECT_EQ(blocked[i], asked[i] && Blocked(*surface, origin, dir, tFar[i]));
    }
  }
  // Nothing asked: nothing blocked, whatever the array held.
  bool blocked[3] = {true, true, true};
  const bool asked[3] = {false, false, false};
  const Point3 origins[3];
  const double tFar[3] = {1e6, 1e6, 1e6};
  BlockedRays(*surface, 3, origins, dirs.data(), tFar, asked, blocked);
  EXPECT_FALSE(blocked[0] || blocked[1] || blocked[2]);
}

TEST(Kernel, PrewarpLeavesWhatTheViewerCannotSeeDark) {
  TraceSetup setup;
  setup.Image = White();
  // Prewarp: the output on the projector's rectangle, the viewer's picture sampled.
  Prepare(setup, WallAndColumn(), Aimed(ProjectorAt, {0, 5, 0}, 60), Aimed(ViewerAt, {0, 5, 0}, 60), 60, 10,
          2);
  const trace_scenes::Traced result = trace_scenes::TraceOf(setup.Job, trace_scenes::TraceAsk{});
  const int32_t row = 5 * 60;
  EXPECT_EQ(result.Output.Samples[row + ColumnTowards(setup.Job, ProjectorAt, 4.0 / 3, 60)], 0);
  EXPECT_EQ(result.Output.Samples[row + ColumnTowards(setup.Job, ProjectorAt, -4.0 / 3, 60)], 255);
}

TEST(Kernel, SameOutputForAnyNumberOfThreads) {
  TraceSetup setup;
  setup.Image = TestPicture();
  Prepare(setup, WallAndColumn(), Aimed(ViewerAt, {0, 5, 0}, 70), Aimed(ProjectorAt, {0, 5, 0}, 50), 64, 37,
          3);
  setup.Job.Samples.Background = Rgb8{20, 40, 60};
  trace_scenes::TraceAsk options;
  options.KeepPixelFates = true;
  options.Threads = 1;
  const trace_scenes::Traced one = trace_scenes::TraceOf(setup.Job, options);
  uint64_t total = 0;
  for (const uint64_t n : one.Film.Samples) total += n;
  EXPECT_EQ(total, 64u * 37u * 9u);
  for (const int threads : {2, 7}) {
    options.Threads = threads;
    const trace_scenes::Traced many = trace_scenes::TraceOf(setup.Job, options);
    EXPECT_EQ(many.Output.Samples, one.Output.Samples) << threads;
    EXPECT_EQ(many.Film.Samples, one.Film.Samples) << threads;
    EXPECT_EQ(many.Film.PixelFates, one.Film.PixelFates) << threads;
  }
}

double Psnr(const Picture& a, const Picture& b, const std::vector<bool>& use) {
  double sum = 0;
  std::size_t count = 0;
  for (std::size_t i = 0; i < use.size(); ++i) {
    if (!use[i]) continue;
    for (int c = 0; c < a.Channels; ++c) {
      const double d = a.Samples[i * 3 + c] - b.Samples[i * 3 + c];
      sum += d * d;
      ++count;
    }
  }
  return 10 * std::log10(255.0 * 255.0 / (sum / count));
}

// Prewarp for a viewer below a vault, then render what the projector shows:
// the viewer sees the target wherever the vault is seen and lit.
TEST(Kernel, RoundTripGivesBackTheTarget) {
  const Mesh vault = trace_scenes::Vault(3, -6, 6, 48);
  const CameraSettings projector = Aimed({1, 0.5, -2.5}, {0, 5, 1}, 75);
  const CameraSettings viewer = Aimed({-1.5, -1, -2}, {0, 5, 0.5}, 50);
  const int32_t w = 96;
  const int32_t h = 72;
  TraceSetup prewarp;
  prewarp.Image = Painted(w, h, 3, [](double x, double y, float* c) {
    c[0] = static_cast<float>(0.5 + 0.4 * std::sin(x / 9));
    c[1] = static_cast<float>(y / 72);
    c[2] = static_cast<float>(0.5 + 0.4 * std::cos((x + y) / 13));
  });
  Prepare(prewarp, vault, projector, viewer, 160, 120, 2);
  const trace_scenes::Traced warped = trace_scenes::TraceOf(prewarp.Job, trace_scenes::TraceAsk{2});

  TraceSetup render;
  render.Image = trace_scenes::Linearised(warped.Output);
  Prepare(render, vault, viewer, projector, w, h, 2);
  trace_scenes::TraceAsk options;
  options.KeepPixelFates = true;
  const trace_scenes::Traced seen = trace_scenes::TraceOf(render.Job, options);

  // The target as 8-bit sRGB, as the render is.
  Picture target{w, h, 3, {}};
  for (const uint16_t v : prewarp.Image.Samples) target.Samples.push_back(LinearToSrgb(v / 65535.0f));
  std::vector<bool> lit(static_cast<std::size_t>(w * h));
  std::size_t litCount = 0;
  for (std::size_t i = 0; i < lit.size(); ++i) {
    lit[i] = seen.Film.PixelFates[i][static_cast<int>(Fate::Lit)] == 4;
    litCount += lit[i] ? 1 : 0;
  }
  EXPECT_GT(litCount, lit.size() * 3 / 4);
  const double psnr = Psnr(seen.Output, target, lit);
  EXPECT_GE(psnr, 30.0);
  RecordProperty("psnr", std::to_string(psnr));
}

// The rows of a trace asked to stop, from its progress step or by a row
// that throws: no row begins once the stop is seen (the others' rows
// already begun end), and the trace throws instead of returning.
TEST(Kernel, RowsStopOnceAskedOrOnceARowThrows) {
  constexpr int32_t Rows = 400;
  constexpr int32_t StopAfter = 6;
  const auto slowRow = [] { std::this_thread::sleep_for(std::chrono::microseconds(300)); };
  for (const int32_t threads : {1, 3}) {
    SCOPED_TRACE(threads);
    WorkerPool pool(threads);
    // Asked to stop from the progress step, on the calling thread.
    StopFlag stop{false};
    std::atomic<int32_t> begun{0};
    int32_t begunAtStop = 0;
    int32_t lastProgress = 0;
    const RowProgress progress = [&](int32_t done) {
      lastProgress = done;
      if (done >= StopAfter && !stop) {
        begunAtStop = begun.load();
        stop = true;
      }
    };
    EXPECT_THROW(TraceRows(pool, Rows, progress, &stop,
                           [&](int32_t) {
                             begun.fetch_add(1);
                             slowRow();
                           }),
                 TraceStopped);
    EXPECT_GE(begunAtStop, StopAfter);
    EXPECT_LE(begun.load(), begunAtStop + threads - 1);
    EXPECT_LT(lastProgress, Rows) << "the last progress step comes only when every row is done";

    // A row that throws: its exception, and no row begun after it.
    std::atomic<int32_t> after{0};
    std::atomic<bool> thrown{false};
    EXPECT_THROW(TraceRows(pool, Rows, {}, nullptr,
                           [&](int32_t row) {
                             if (thrown) after.fetch_add(1);
                             slowRow();
                             if (row == StopAfter) {
                               thrown = true;
                               throw std::runtime_error("row");
                             }
                           }),
                 std::runtime_error);
    EXPECT_LE(after.load(), threads - 1);

    // Not asked: every row once, and the progress up to the last.
    std::vector<std::atomic<int32_t>> runs(Rows);
    StopFlag never{false};
    TraceRows(pool, Rows, progress, &never,
              [&](int32_t row) { runs[static_cast<std::size_t>(row)].fetch_add(1); });
    for (const std::atomic<int32_t>& n : runs) ASSERT_EQ(n.load(), 1);
    EXPECT_EQ(lastProgress, Rows);
  }
}

// A trace whose stop is set before it starts traces nothing and throws.
TEST(Kernel, ATraceAskedToStopThrowsInsteadOfAFilm) {
  TraceSetup setup;
  setup.Image = White();
  Prepare(setup, WallAndColumn(), Aimed(ViewerAt, {0, 5, 0}, 60), Aimed(ProjectorAt, {0, 5, 0}, 60), 60, 10,
          2);
  WorkerPool pool(2);
  const StopFlag stop{true};
  int32_t progressed = 0;
  EXPECT_THROW(Trace(
                   setup.Job, FilmLayers{}, pool, [&progressed](int32_t) { ++progressed; }, &stop),
               TraceStopped);
  EXPECT_EQ(progressed, 0);
}

}  // namespace

}  // namespace surfproj
