// The apply engine on small frames: a map onto the content's own pixel
// centres gives the frame back; the weight scales linear light (not the
// sRGB values); a pixel that shows nothing is black; lookups past the
// content's edge hold to its border; every thread count gives the same
// bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "base/workers.h"
#include "media/image.h"
#include "support/patterned_picture.h"
#include "warpmap/apply.h"

namespace surfproj {

namespace {

// The map of a projector of the content's size onto its pixel centres,
// with one weight everywhere.
ProjectorMap IdentityMap(int32_t width, int32_t height, float weight) {
  ProjectorMap map;
  map.Width = width;
  map.Height = height;
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      map.U.push_back((x + 0.5) / width);
      map.V.push_back((y + 0.5) / height);
      map.Weight.push_back(weight);
    }
  }
  return map;
}

std::vector<uint8_t> Applied(const ProjectorMap& map, const Picture& content, int threads) {
  const PreparedMap prepared = PrepareMap(map, content.Width, content.Height);
  std::vector<uint8_t> out(3 * static_cast<std::size_t>(map.Width) * static_cast<std::size_t>(map.Height), 7);
  WorkerPool pool(threads);
  ApplyMap(prepared, content.Samples.data(), out.data(), pool);
  return out;
}

TEST(Apply, PixelCentresGiveTheFrameBackOnAnyThreadCount) {
  const Picture content = PatternedPicture(37, 29, 3);
  const ProjectorMap map = IdentityMap(37, 29, 1.0f);
  const std::vector<uint8_t> one = Applied(map, content, 1);
  EXPECT_TRUE(std::equal(one.begin(), one.end(), content.Samples.begin(), content.Samples.end()));
  for (const int threads : {2, 5}) EXPECT_EQ(Applied(map, content, threads), one) << threads;
}

TEST(Apply, WeightScalesLinearLightAndNothingShownIsBlack) {
  Picture content{2, 1, 3, {255, 255, 255, 128, 64, 0}};
  ProjectorMap map = IdentityMap(2, 1, 0.5f);
  std::vector<uint8_t> out = Applied(map, content, 1);
  // Half the light of sRGB 255 is sRGB 188, not 128.
  const uint8_t half = LinearToSrgb(0.5f);
  EXPECT_EQ(half, 188);
  EXPECT_EQ(out[0], half);
  EXPECT_EQ(out[3], LinearToSrgb(0.5f * SrgbToLinear(128)));
  EXPECT_EQ(out[5], 0);

  map.U[1] = NAN;
  map.V[1] = NAN;
  map.Weight[1] = 0;
  out = Applied(map, content, 1);
  EXPECT_EQ(out[3] + out[4] + out[5], 0);
}

TEST(Apply, BilinearBetweenCentresAndHeldAtTheBorder) {
  // Two pixels, black and white: the middle between their centres takes
  // half the light of each; the content's left edge and a point far past
  // it take the edge pixel.
  const Picture content{2, 1, 3, {0, 0, 0, 255, 255, 255}};
  ProjectorMap map;
  map.Width = 4;
  map.Height = 1;
  map.U = {0.5, 0.0, -3.0, 1e9};
  map.V = {0.5, 0.5, 0.5, 7.0};
  map.Weight = {1, 1, 1, 1};
  const std::vector<uint8_t> out = Applied(map, content, 1);
  EXPECT_EQ(out[0], LinearToSrgb(0.5f));
  EXPECT_EQ(out[3], 0);
  EXPECT_EQ(out[6], 0);
  EXPECT_EQ(out[9], 255);
}

}  // namespace

}  // namespace surfproj
