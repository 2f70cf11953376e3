// The Gray code's decoding and its sub-pixel points, on photos and decoded
// maps made here: what each camera pixel decodes to and becomes, and where
// the points fall against a known map from camera to projector pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "calibration/structured_light.h"

namespace surfproj {

namespace {

constexpr uint16_t Lit = 50000;
constexpr uint16_t Unlit = 2000;

// Photos of a 37 x 23 projector's frames by a 45 x 30 camera that sees
// projector pixel (x, y) at camera pixel (x, y), nothing beyond; camera
// pixel (3, 4) saturated, and (5, 6) grey in every coded frame.
TEST(GrayCode, DecodesEveryPixelAndSetsAsideWhatCannotBeTold) {
  const PixelSize projector{37, 23};
  const int width = 45;
  const int height = 30;
  const std::vector<PatternFrame> frames = GrayCodeFrames(projector);
  ASSERT_EQ(frames.size(), 2U + 2 * 6 + 2 * 5);
  std::vector<StoredGrey> photos(frames.size());
  for (std::size_t f = 0; f < frames.size(); ++f) {
    const Picture pattern = PatternPicture(projector, frames[f]);
    StoredGrey& photo = photos[f];
    photo.Width = width;
    photo.Height = height;
    photo.Values.assign(static_cast<std::size_t>(width) * height, Unlit);
    for (int y = 0; y < projector.Height; ++y) {
      for (int x = 0; x < projector.Width; ++x) {
        const bool on = pattern.Samples[static_cast<std::size_t>(y) * projector.Width + x] != 0;
        photo.Values[static_cast<std::size_t>(y) * width + x] = on ? Lit : Unlit;
      }
    }
    if (frames[f].Kind == FrameKind::White) photo.Values[4 * width + 3] = 65535;
    if (frames[f].Kind == FrameKind::Columns || frames[f].Kind == FrameKind::Rows)
      photo.Values[6 * width + 5] = (Lit + Unlit) / 2;
  }
  std::vector<const StoredGrey*> held;
  for (const StoredGrey& p : photos) held.push_back(&p);
  WorkerPool pool(3);
  const DecodedMap map = DecodeGrayCode(frames, held, projector, DecodeThresholds{}, &pool);
  EXPECT_EQ(map.Projector.Width, projector.Width);
  EXPECT_EQ(map.Projector.Height, projector.Height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const std::size_t i = static_cast<std::size_t>(y) * width + x;
      SCOPED_TRACE(std::to_string(x) + ", " + std::to_string(y));
      if (x == 3 && y == 4) {
        EXPECT_EQ(map.Fate[i], PixelFate::Saturated);
      } else if (x == 5 && y == 6) {
        EXPECT_EQ(map.Fate[i], PixelFate::Unclear);
      } else if (x >= projector.Width || y >= projector.Height) {
        EXPECT_EQ(map.Fate[i], PixelFate::Dark);
        EXPECT_EQ(map.Column[i], -1);
      } else {
        ASSERT_EQ(map.Fate[i], PixelFate::Kept);
        EXPECT_EQ(map.Column[i], x);
        EXPECT_EQ(map.Row[i], y);
      }
    }
  }
  EXPECT_EQ(map.Counts[static_cast<int>(PixelFate::Kept)], 37U * 23 - 2);
  EXPECT_EQ(map.Counts[static_cast<int>(PixelFate::Saturated)], 1U);
  EXPECT_EQ(map.Counts[static_cast<int>(PixelFate::Unclear)], 1U);
  EXPECT_EQ(map.Counts[static_cast<int>(PixelFate::Dark)], 45U * 30 - 37 * 23);
}

// The true map from a camera pixel's centre (x, y) to the projector's
// coordinates: curved, as perspective and a curved surface make it.
double TrueU(double x, double y) { return 3.0 + 0.42 * x + 0.0011 * x * x + 0.0004 * x * y; }
double TrueV(double x, double y) { return 2.0 + 0.40 * y + 0.0009 * y * y - 0.0003 * x * y; }

// The decoded map of a 220 x 150 camera whose pixels decode to the
// projector pixels under their centres, the projector's picture ending
// within the photo at its right and bottom edges; the camera pixels within
// `spill` pixels beyond those edges decoded to the outermost column or row,
// as a blurred photo lights them with the edge's codes alone.
DecodedMap CurvedMap(int spill) {
  DecodedMap map;
  map.Width = 220;
  map.Height = 150;
  map.Projector = PixelSize{static_cast<int32_t>(std::floor(TrueU(190, 0))),
                            static_cast<int32_t>(std::floor(TrueV(0, 125)))};
  const std::size_t pixels = static_cast<std::size_t>(map.Width) * map.Height;
  map.Column.assign(pixels, -1);
  map.Row.assign(pixels, -1);
  map.Fate.assign(pixels, PixelFate::Dark);
  std::mt19937 random(7);
  std::uniform_real_distribution<double> jitter(-0.3, 0.3);
  for (int y = 0; y < map.Height; ++y) {
    for (int x = 0; x < map.Width; ++x) {
      // The photo's noise moves each pixel's decoding a little.
      const double u = TrueU(x + 0.5, y + 0.5) + jitter(random);
      const double v = TrueV(x + 0.5, y + 0.5) + jitter(random);
      int column = static_cast<int>(std::floor(u));
      int row = static_cast<int>(std::floor(v));
      const bool inside = column < map.Projector.Width && row < map.Projector.Height;
      const bool spilt = !inside && TrueU(x + 0.5 - spill, y + 0.5 - spill) < map.Projector.Width &&
                         TrueV(x + 0.5 - spill, y + 0.5 - spill) < map.Projector.Height;
      if (!inside && !spilt) continue;
      column = std::min(column, map.Projector.Width - 1);
      row = std::min(row, map.Projector.Height - 1);
      const std::size_t i = static_cast<std::size_t>(y) * map.Width + x;
      map.Fate[i] = PixelFate::Kept;
      map.Column[i] = column;
      map.Row[i] = row;
    }
  }
  return map;
}

// The points are unbiased where the map curves and by the picture's edge,
// where the blur's spill beyond it would pull them inwards.
TEST(GrayCode, PointsFollowACurvedMapUpToThePicturesEdge) {
  for (const int spill : {0, 2}) {
    SCOPED_TRACE("spill " + std::to_string(spill));
    const DecodedMap map = CurvedMap(spill);
    const std::vector<Correspondence> points = SampleCorrespondences(map, 1, 8);
    ASSERT_GT(points.size(), 1000U);
    double sum[2] = {0, 0};
    double squares = 0;
    double largest = 0;
    double nearEdge[2] = {0, 0};
    int near = 0;
    for (const Correspondence& p : points) {
      const double du = p.U - TrueU(p.CameraX, p.CameraY);
      const double dv = p.V - TrueV(p.CameraX, p.CameraY);
      sum[0] += du;
      sum[1] += dv;
      squares += du * du + dv * dv;
      largest = std::max(largest, std::hypot(du, dv));
      if (p.U > map.Projector.Width - 6 || p.V > map.Projector.Height - 6) {
        nearEdge[0] += du;
        nearEdge[1] += dv;
        ++near;
      }
    }
    const double n = static_cast<double>(points.size());
    std::printf(
        "spill %d: %zu points, mean error %.4f, %.4f px, RMS %.4f px, largest %.4f px; %d by the edge, mean "
        "%.4f, %.4f\n",
        spill, points.size(), sum[0] / n, sum[1] / n, std::sqrt(squares / n), largest, near,
        nearEdge[0] / near, nearEdge[1] / near);
    EXPECT_LT(largest, 0.3);
    // A plane's fit is off by about 0.02 px here, by the curvature alone; and
    // by 0.06 px by the edge when the spill is fitted.
    EXPECT_LT(std::fabs(sum[0] / n), 0.01);
    EXPECT_LT(std::fabs(sum[1] / n), 0.01);
    ASSERT_GT(near, 50);
    EXPECT_LT(std::fabs(nearEdge[0] / near), 0.015);
    EXPECT_LT(std::fabs(nearEdge[1] / near), 0.015);
  }
}

}  // namespace

}  // namespace surfproj
