// The PPM and PGM encoder: the raw formats' bytes at 8 and 16 bits, grey
// made colour and colour made grey pixel by pixel, on pictures of several of
// the blocks that are converted at once, the same for every thread count;
// and the 16-bit files as netpbm reads them.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "media/image.h"
#include "media/pnm_encoder.h"
#include "support/patterned_picture.h"
#include "support/scratch_folder.h"

namespace surfproj {

namespace {

// The encoder on a pool of `threads` threads.
std::vector<uint8_t> PnmOn(const Picture& picture, int32_t channels, int threads) {
  WorkerPool pool(threads);
  return EncodePnm(picture, channels, &pool);
}

template <typename Sequence>
std::string Bytes(const Sequence& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// 613 x 401 pixels: nearly four blocks of 65536.
constexpr int32_t Width = 613;
constexpr int32_t Height = 401;

std::string Header(const char* kind, int32_t depth = 8) {
  return std::string(kind) + "\n" + std::to_string(Width) + " " + std::to_string(Height) +
         (depth == 16 ? "\n65535\n" : "\n255\n");
}

// The 16-bit values as the file holds them, most significant byte first.
template <typename Values>
std::string BigEndian(const Values& values) {
  std::string bytes;
  for (const uint16_t value : values) {
    bytes.push_back(static_cast<char>(value >> 8));
    bytes.push_back(static_cast<char>(value & 255));
  }
  return bytes;
}

// The file for every thread count, which must all be the same.
std::string EncodedAlike(const Picture& picture, int32_t channels) {
  const std::string one = Bytes(PnmOn(picture, channels, 1));
  for (const int threads : {2, 5, 16}) {
    SCOPED_TRACE(threads);
    EXPECT_TRUE(Bytes(PnmOn(picture, channels, threads)) == one);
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
        1, 1, 3, {colour.Samples[3 * i], colour.Samples[3 * i + 1], colour.Samples[3 * i + 2]}, 8, {}};
    ASSERT_EQ(made[Header("P5").size() + i], Bytes(PnmOn(alone, 1, 1)).back()) << "pixel " << i;
  }
}

TEST(PnmEncoder, SixteenBitsKeepGreyAndColourPixelByPixel) {
  const Picture colour = PatternedWidePicture(Width, Height, 3);
  EXPECT_TRUE(EncodedAlike(colour, 3) == Header("P6", 16) + BigEndian(colour.Wide));
  const Picture grey = PatternedWidePicture(Width, Height, 1);
  EXPECT_TRUE(EncodedAlike(grey, 1) == Header("P5", 16) + BigEndian(grey.Wide));

  std::vector<uint16_t> tripled;
  for (const uint16_t value : grey.Wide) tripled.insert(tripled.end(), 3, value);
  EXPECT_TRUE(EncodedAlike(grey, 3) == Header("P6", 16) + BigEndian(tripled));

  // A colour picture's grey is its luminance in linear light, as sRGB.
  const std::string made = EncodedAlike(colour, 1);
  ASSERT_EQ(made.size(), Header("P5", 16).size() + 2 * (colour.Wide.size() / 3));
  for (std::size_t i = 0; i < colour.Wide.size() / 3; i += 89) {
    SCOPED_TRACE(i);
    const auto linear = [&](int c) {
      const double x = colour.Wide[3 * i + static_cast<std::size_t>(c)] / 65535.0;
      return x <= 0.04045 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
    };
    const double y = 0.2126 * linear(0) + 0.7152 * linear(1) + 0.0722 * linear(2);
    const double expected = 65535.0 * (y <= 0.0031308 ? 12.92 * y : 1.055 * std::pow(y, 1.0 / 2.4) - 0.055);
    const std::size_t at = Header("P5", 16).size() + 2 * i;
    const int value = (static_cast<uint8_t>(made[at]) << 8) | static_cast<uint8_t>(made[at + 1]);
    EXPECT_NEAR(value, expected, 1.0);
  }
}

// Runs the shell command line; its exit status, or -1 when it did not exit.
int RunShell(const std::string& line) {
  const int status = std::system(line.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(PnmEncoder, NetpbmReadsTheSixteenBitValues) {
  ASSERT_EQ(RunShell("command -v pnmtoplainpnm >/dev/null 2>&1"), 0)
      << "pnmtoplainpnm is missing: tools/install-deps.sh tests installs it";
  for (const int32_t channels : {1, 3}) {
    SCOPED_TRACE(channels);
    const Picture picture = PatternedWidePicture(37, 23, channels);
    const std::vector<uint8_t> file = PnmOn(picture, channels, 2);
    const ScratchFolder scratch;
    const std::string raw = scratch.Write("picture.pnm", std::string(file.begin(), file.end()));
    ASSERT_EQ(RunShell("pnmtoplainpnm '" + raw + "' >'" + scratch / "plain.pnm" + "' 2>'" +
                       scratch / "said.txt" + "'"),
              0)
        << scratch.Read("said.txt");
    std::istringstream plain(scratch.Read("plain.pnm"));
    std::string kind;
    int32_t width = 0;
    int32_t height = 0;
    int32_t maxValue = 0;
    plain >> kind >> width >> height >> maxValue;
    EXPECT_EQ(kind, channels == 3 ? "P3" : "P2");
    EXPECT_EQ(width, 37);
    EXPECT_EQ(height, 23);
    EXPECT_EQ(maxValue, 65535);
    PictureWords values;
    for (int32_t value = 0; plain >> value;) values.push_back(static_cast<uint16_t>(value));
    EXPECT_TRUE(values == picture.Wide);
  }
}

TEST(PnmEncoder, RefusesMissingSamples) {
  EXPECT_TRUE(PnmOn(Picture{3, 2, 3, PictureBytes(17, 1), 8, {}}, 3, 2).empty());
  EXPECT_TRUE(PnmOn(Picture{3, 2, 1, PictureBytes(5, 1), 8, {}}, 3, 2).empty());
  EXPECT_TRUE(PnmOn(Picture{3, 2, 1, PictureBytes(6, 1), 16, PictureWords(5, 1)}, 1, 2).empty());
  EXPECT_TRUE(PnmOn(Picture{3, 2, 1, {}, 12, PictureWords(6, 1)}, 1, 2).empty());
}

}  // namespace

}  // namespace surfproj
