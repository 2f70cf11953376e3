// apply's light beyond one gain within 1: a gain above 1 (a projector asked
// more than white), gains of each channel, an offset added in linear light
// and a projector's levels, each as the map's formula gives it; a plain map
// of gains within 1 keeps the shares' integer path of before.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "base/workers.h"
#include "media/image.h"
#include "warpmap/apply.h"

namespace surfproj {

namespace {

// A map of one pixel for each of the content's, onto its centres, with the
// gains given (one a pixel, or three).
ProjectorMap CentresMap(int32_t width, std::vector<float> gains, int32_t channels) {
  ProjectorMap map;
  map.Width = width;
  map.Height = 1;
  map.Channels = channels;
  for (int32_t x = 0; x < width; ++x) {
    map.U.push_back((x + 0.5) / width);
    map.V.push_back(0.5);
  }
  map.Weight = std::move(gains);
  return map;
}

std::vector<uint8_t> Applied(const ProjectorMap& map, const std::vector<uint8_t>& content) {
  const PreparedMap prepared = PrepareMap(map, static_cast<int32_t>(content.size() / 3), 1);
  std::vector<uint8_t> out(3 * static_cast<std::size_t>(map.Width), 7);
  WorkerPool pool(2);
  ApplyMap(prepared, content.data(), out.data(), pool);
  return out;
}

TEST(ApplyLight, TheGainOffsetAndLevelsOfEachPixel) {
  const std::vector<uint8_t> content = {64, 128, 200, 255, 255, 255, 0, 0, 0};
  const float light[3] = {SrgbToLinear(64), SrgbToLinear(128), SrgbToLinear(200)};

  // A gain of 2 doubles the light, and white past full output clips.
  const std::vector<uint8_t> doubled = Applied(CentresMap(3, {2, 2, 2}, 1), content);
  for (int c = 0; c < 3; ++c) {
    EXPECT_NEAR(doubled[static_cast<std::size_t>(c)], LinearToSrgb(2 * light[c]), 1) << c;
  }
  EXPECT_EQ(doubled[3], 255);

  // Gains of each channel.
  const std::vector<uint8_t> coloured =
      Applied(CentresMap(3, {1, 0.5, 0.25, 1, 0.5, 0.25, 1, 1, 1}, 3), content);
  EXPECT_NEAR(coloured[0], 64, 1);
  EXPECT_NEAR(coloured[1], LinearToSrgb(0.5f * light[1]), 1);
  EXPECT_NEAR(coloured[2], LinearToSrgb(0.25f * light[2]), 1);
  EXPECT_NEAR(coloured[4], LinearToSrgb(0.5f), 1);

  // An offset lights even black content.
  ProjectorMap lifted = CentresMap(3, {0.9f, 0.9f, 0.9f}, 1);
  lifted.Offset = {0.02f, 0.02f, 0.02f};
  const std::vector<uint8_t> black = Applied(lifted, content);
  EXPECT_NEAR(black[6], LinearToSrgb(0.02f), 1);
  EXPECT_NEAR(black[0], LinearToSrgb(0.9f * light[0] + 0.02f), 1);

  // The levels of a gamma 2 projector: the light's square root.
  ProjectorMap gamma = CentresMap(3, {1, 1, 1}, 1);
  for (int k = 0; k < 4097; ++k) gamma.Levels.push_back(static_cast<float>(std::sqrt(k / 4096.0)));
  const std::vector<uint8_t> levels = Applied(gamma, content);
  for (int c = 0; c < 3; ++c) {
    EXPECT_NEAR(levels[static_cast<std::size_t>(c)], std::lround(255 * std::sqrt(light[c])), 1) << c;
  }
  EXPECT_EQ(levels[3], 255);
  EXPECT_EQ(levels[6], 0);
}

// The darkest levels of a steep response stay apart: level 1 of a gamma
// 2.2 projector is 5e-6 of its white, below a 16-bit step of light.
TEST(ApplyLight, TheDarkestLevelsOfASteepResponseStayApart) {
  std::vector<uint8_t> content;
  for (int k = 0; k < 8; ++k) content.insert(content.end(), 3, static_cast<uint8_t>(k));
  ProjectorMap map = CentresMap(8, std::vector<float>(8, 1.0f), 1);
  for (int k = 0; k < 65536; ++k) map.Levels.push_back(static_cast<float>(std::pow(k / 65535.0, 1 / 2.2)));
  const std::vector<uint8_t> out = Applied(map, content);
  for (int k = 0; k < 8; ++k) {
    const double want = 255 * std::pow(SrgbToLinear(static_cast<uint8_t>(k)), 1 / 2.2);
    EXPECT_NEAR(out[static_cast<std::size_t>(3 * k)], want, 0.75) << k;
  }
}

TEST(ApplyLight, APlainMapKeepsTheIntegerShares) {
  const ProjectorMap map = CentresMap(3, {1, 0.5f, 0.25f}, 1);
  const PreparedMap prepared = PrepareMap(map, 3, 1);
  EXPECT_TRUE(prepared.Plain);
  EXPECT_TRUE(prepared.Levels.empty());
  uint32_t shares = 0;
  for (const uint16_t share : prepared.Taps[1].Share) shares += share;
  EXPECT_EQ(shares, 1u << (ShareBits - 1));
  ProjectorMap brighter = map;
  brighter.Weight[0] = 1.5f;
  EXPECT_FALSE(PrepareMap(brighter, 3, 1).Plain);
}

}  // namespace

}  // namespace surfproj
