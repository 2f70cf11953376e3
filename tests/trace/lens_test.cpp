// Real lenses in the trace: a projector given by its throw ratio and lens
// shift lights the surface as the same projector given by its corners, and
// a prewarp through a distorting lens, thrown through that lens, gives the
// target back as well as through a lens without distortion.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "trace/kernel.h"
#include "trace_scenes.h"

namespace surfproj {

namespace {

using trace_scenes::Aimed;
using trace_scenes::Painted;
using trace_scenes::Prepare;

LinearImage Target(int32_t w, int32_t h) {
  return Painted(w, h, 3, [](double x, double y, float* c) {
    c[0] = static_cast<float>(0.5 + 0.4 * std::sin(x / 9));
    c[1] = static_cast<float>(y / 72);
    c[2] = static_cast<float>(0.5 + 0.4 * std::cos((x + y) / 13));
  });
}

CameraSettings DataSheetProjector(std::array<double, 5> distortion) {
  CameraSettings projector = Aimed({1, 0.5, -2.5}, {0, 5, 1}, 0);
  projector.Lens.ThrowRatio = 0.6;
  projector.Fov = 2 * std::atan(1 / 1.2) * 180 / DoublePi;
  projector.Lens.Shift = {0.1, 0.3};
  projector.Lens.Distortion = distortion;
  projector.Lens.Distorted = distortion != std::array<double, 5>{};
  projector.Resolution.Width = 160;
  projector.Resolution.Height = 100;
  return projector;
}

TEST(Lens, ThrowRatioAndShiftLightAsTheirCorners) {
  const Mesh vault = trace_scenes::Vault(3, -6, 6, 48);
  const CameraSettings viewer = Aimed({-1.5, -1, -2}, {0, 5, 0.5}, 50);
  const CameraSettings byLens = DataSheetProjector({});
  CameraSettings byCorners;
  byCorners.Position = byLens.Position;
  byCorners.ByCorners = true;
  byCorners.Corners = MakeCamera(byLens, 1.6).Corners;
  trace_scenes::TraceSetup a;
  trace_scenes::TraceSetup b;
  a.Image = b.Image = Target(96, 60);
  Prepare(a, vault, viewer, byLens, 120, 90, 2);
  Prepare(b, vault, viewer, byCorners, 120, 90, 2);
  const trace_scenes::Traced lens = trace_scenes::TraceOf(a.Job, trace_scenes::TraceAsk{});
  const trace_scenes::Traced corners = trace_scenes::TraceOf(b.Job, trace_scenes::TraceAsk{});
  EXPECT_EQ(lens.Film.Samples, corners.Film.Samples);
  EXPECT_EQ(lens.Output.Samples, corners.Output.Samples);  // byte for byte
  EXPECT_GT(lens.Film.Samples[static_cast<int>(Fate::Lit)],
            lens.Film.Samples[static_cast<int>(Fate::Missed)]);
}

double Psnr(const Picture& a, const Picture& b, const std::vector<bool>& use) {
  double sum = 0;
  std::size_t count = 0;
  for (std::size_t i = 0; i < use.size(); ++i) {
    if (!use[i]) continue;
    for (int c = 0; c < 3; ++c) {
      const double d =
          a.Samples[i * 3 + static_cast<std::size_t>(c)] - b.Samples[i * 3 + static_cast<std::size_t>(c)];
      sum += d * d;
      ++count;
    }
  }
  return 10 * std::log10(255.0 * 255.0 / (sum / static_cast<double>(count)));
}

// The round trip's PSNR over the pixels that the viewer sees lit, and the
// share of them.
double RoundTrip(const CameraSettings& projector, double& litShare) {
  const Mesh vault = trace_scenes::Vault(3, -6, 6, 48);
  const CameraSettings viewer = Aimed({-1.5, -1, -2}, {0, 5, 0.5}, 50);
  const int32_t w = 96;
  const int32_t h = 72;
  trace_scenes::TraceSetup prewarp;
  prewarp.Image = Target(w, h);
  Prepare(prewarp, vault, projector, viewer, projector.Resolution.Width, projector.Resolution.Height, 2);
  const trace_scenes::Traced warped = trace_scenes::TraceOf(prewarp.Job, trace_scenes::TraceAsk{});
  trace_scenes::TraceSetup render;
  render.Image = trace_scenes::Linearised(warped.Output);
  Prepare(render, vault, viewer, projector, w, h, 2);
  trace_scenes::TraceAsk options;
  options.KeepPixelFates = true;
  const trace_scenes::Traced seen = trace_scenes::TraceOf(render.Job, options);
  Picture target{w, h, 3, {}};
  for (const uint16_t v : prewarp.Image.Samples) target.Samples.push_back(LinearToSrgb(v / 65535.0f));
  std::vector<bool> lit(static_cast<std::size_t>(w * h));
  std::size_t litCount = 0;
  for (std::size_t i = 0; i < lit.size(); ++i) {
    lit[i] = seen.Film.PixelFates[i][static_cast<int>(Fate::Lit)] == 4;
    litCount += lit[i] ? 1 : 0;
  }
  litShare = static_cast<double>(litCount) / static_cast<double>(lit.size());
  return Psnr(seen.Output, target, lit);
}

TEST(Lens, DistortedRoundTripIsAsGoodAsAStraightOne) {
  double straightLit = 0;
  const double straight = RoundTrip(DataSheetProjector({}), straightLit);
  EXPECT_GE(straight, 30.0);
  const std::array<double, 5> lenses[] = {
      {-0.12, 0.02, 0.001, -0.002, 0},  // barrel
      {0.08, 0.01, 0, 0, 0},            // pincushion
  };
  for (const std::array<double, 5>& k : lenses) {
    double lit = 0;
    const double psnr = RoundTrip(DataSheetProjector(k), lit);
    EXPECT_GE(psnr, straight - 1.0) << "k1 " << k[0];
    EXPECT_GT(lit, 0.5) << "k1 " << k[0];
    RecordProperty("psnr_k1_" + std::to_string(k[0]), std::to_string(psnr));
  }
  RecordProperty("psnr_straight", std::to_string(straight));
}

// A prewarp through a lens that folds back in its picture's corners (k1 =
// -0.2 at a field of view of 100 degrees: at 0.861 focal lengths from its
// axis): the samples past the fold show nothing (missed), though a ray
// through them would meet the wall; those well within it meet it.
TEST(Lens, SamplesPastTheFoldAreMissed) {
  Mesh wall;
  trace_scenes::AddQuad(wall, {-60, 6, -60}, {60, 6, -60}, {60, 6, 60}, {-60, 6, 60});
  CameraSettings projector = Aimed({0, 0, 0}, {0, 5, 0}, 100);
  projector.Lens.Distorted = true;
  projector.Lens.Distortion = {-0.2, 0, 0, 0, 0};
  const CameraSettings viewer = Aimed({0.5, -1, 0.2}, {0, 5, 0}, 120);
  const int32_t w = 64;
  const int32_t h = 48;
  trace_scenes::TraceSetup prewarp;
  prewarp.Image = Target(96, 72);
  Prepare(prewarp, wall, projector, viewer, w, h, 2);
  trace_scenes::TraceAsk ask;
  ask.KeepPixelFates = true;
  const trace_scenes::Traced traced = trace_scenes::TraceOf(prewarp.Job, ask);
  const double width = 2 * std::tan(50 * DoublePi / 180);
  const double reach = 0.8607;
  const double halfPixel = 0.5 * std::hypot(width / w, width / w / (4.0 / 3));
  int past = 0;
  int within = 0;
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      const double rd = std::hypot(((x + 0.5) / w - 0.5) * width, ((y + 0.5) / h - 0.5) * width / (4.0 / 3));
      const auto& fates = traced.Film.PixelFates[static_cast<std::size_t>(y * w + x)];
      if (rd - halfPixel > reach) {
        EXPECT_EQ(fates[static_cast<int>(Fate::Missed)], 4) << x << ", " << y;
        ++past;
      } else if (rd + halfPixel < 0.99 * reach) {
        EXPECT_EQ(fates[static_cast<int>(Fate::Missed)], 0) << x << ", " << y;
        ++within;
      }
    }
  }
  EXPECT_GT(past, w * h / 10);
  EXPECT_GT(within, w * h / 3);
}

}  // namespace

}  // namespace surfproj
