// The PPM and PGM encoder: the raw formats' bytes, grey made colour and
// colour made grey pixel by pixel, on pictures of several of the blocks that
// are converted at once, the same for every thread count.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "media/image.h"
#include "media/pnm_encoder.h"
#include "support/patterned_picture.h"

namespace surfproj {

namespace {

std::string Bytes(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// 613 x 401 pixels: nearly four blocks of 65536.
constexpr int32_t Width = 613;
constexpr int32_t Height = 401;

std::string Header(const char* kind) {
  return std::string(kind) + "\n" + std::to_string(Width) + " " + std::to_string(Height) + "\n255\n";
}

// The file for every thread count, which must all be the same.
std::string EncodedAlike(const Picture& picture, int32_t channels) {
  const std::string one = Bytes(EncodePnm(picture, channels, 1));
  for (const int threads : {2, 5, 16}) {
    SCOPED_TRACE(threads);
    EXPECT_TRUE(Bytes(EncodePnm(picture, channels, threads)) == one);
  }
  return one;
}

TEST(PnmEncoder, KeepsTheSamplesOfItsOwnChannels) {
  const Picture colour = PatternedPicture(Width, Height, 3);
  EXPECT_TRUE(EncodedAlike(colour, 3) == Header("P6") + Bytes(colour.Samples));
  const Picture grey = PatternedPicture(Width, Height, 1);
  EXPECT_TRUE(EncodedAlike(grey, 1) == Header("P5") + Bytes(grey.Samples));
}

TEST(PnmEncoder, GreyBecomesColourAndColourGreyPixelByPixel) {
  const Picture grey = PatternedPicture(Width, Height, 1);
  std::string tripled = Header("P6");
  for (const uint8_t value : grey.Samples) tripled.append(3, static_cast<char>(value));
  EXPECT_TRUE(EncodedAlike(grey, 3) == tripled);

  // Each pixel's grey is what the pixel alone gives, wherever it lies.
  const Picture colour = PatternedPicture(Width, Height, 3);
  const std::string made = EncodedAlike(colour, 1);
  ASSERT_EQ(made.size(), Header("P5").size() + colour.Samples.size() / 3);
  for (std::size_t i = 0; i < colour.Samples.size() / 3; i += 97) {
    const Picture alone{
        1, 1, 3, {colour.Samples[3 * i], colour.Samples[3 * i + 1], colour.Samples[3 * i + 2]}};
    ASSERT_EQ(made[Header("P5").size() + i], Bytes(EncodePnm(alone, 1, 1)).back()) << "pixel " << i;
  }
}

TEST(PnmEncoder, RefusesMissingSamples) {
  EXPECT_TRUE(EncodePnm(Picture{3, 2, 3, std::vector<uint8_t>(17, 1)}, 3, 2).empty());
  EXPECT_TRUE(EncodePnm(Picture{3, 2, 1, std::vector<uint8_t>(5, 1)}, 3, 2).empty());
}

}  // namespace

}  // namespace surfproj
