// The PNG encoder: its files read back as the same pixels through our own
// reader and through independent readers run as child processes (netpbm's
// pngtopnm on libpng, Pillow's own decoder, and pngcheck's checks of the
// chunks and the zlib stream), at every size from one pixel to many bands;
// and the same bytes for every thread count.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "media/design_error.h"
#include "media/image.h"
#include "media/picture_file.h"
#include "media/png_encoder.h"
#include "media/pnm_encoder.h"
#include "support/patterned_picture.h"
#include "support/scratch_folder.h"

namespace surfproj {

namespace {

// The encoders on a pool of `threads` threads.
std::vector<uint8_t> PngOn(const Picture& picture, int threads) {
  WorkerPool pool(threads);
  return EncodePng(picture, &pool);
}

std::vector<uint8_t> PnmOn(const Picture& picture, int32_t channels, int threads) {
  WorkerPool pool(threads);
  return EncodePnm(picture, channels, &pool);
}

struct PictureCase {
  const char* Name;
  int32_t Width;
  int32_t Height;
  int32_t Channels;
  int32_t Depth = 8;
};

void PrintTo(const PictureCase& c, std::ostream* os) { *os << c.Name; }

// Band rows of a colour picture 301 wide and of a grey picture 97 wide.
const int32_t ColourBand = PngBandRows(301, 3);
const int32_t GreyBand = PngBandRows(97, 1);
// And at 16 bits, whose rows are twice as long.
const int32_t WideColourBand = PngBandRows(301, 3, 16);
const int32_t WideGreyBand = PngBandRows(97, 1, 16);

const PictureCase Cases[] = {
    {"OnePixelGrey", 1, 1, 1},
    {"OnePixelColour", 1, 1, 3},
    {"OneColumnGrey", 1, 37, 1},
    {"OneColumnColour", 1, 37, 3},
    {"OneRowGrey", 53, 1, 1},
    {"OneRowColour", 53, 1, 3},
    {"SmallColour", 7, 5, 3},
    {"OddWidthGrey", 333, 171, 1},
    {"OddWidthColour", 333, 171, 3},
    // Several whole bands and a short last one.
    {"ManyBandsColour", 301, 4 * ColourBand + 17, 3},
    {"ManyBandsGrey", 97, 3 * GreyBand + 5, 1},
    // Exactly whole bands: the last band is a full one.
    {"WholeBandsColour", 301, 2 * ColourBand, 3},
    {"OnePixelGrey16", 1, 1, 1, 16},
    {"OnePixelColour16", 1, 1, 3, 16},
    {"OneRowColour16", 53, 1, 3, 16},
    {"OddWidthGrey16", 333, 171, 1, 16},
    {"OddWidthColour16", 333, 171, 3, 16},
    {"ManyBandsColour16", 301, 3 * WideColourBand + 17, 3, 16},
    {"ManyBandsGrey16", 97, 2 * WideGreyBand + 5, 1, 16},
};

Picture CasePicture(const PictureCase& c) {
  return c.Depth == 16 ? PatternedWidePicture(c.Width, c.Height, c.Channels)
                       : PatternedPicture(c.Width, c.Height, c.Channels);
}

template <typename Sequence>
std::string Bytes(const Sequence& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// Runs the shell command line; its exit status, or -1 when it did not exit.
int RunShell(const std::string& line) {
  const int status = std::system(line.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A reader's program, which the tests' packages bring (tools/install-deps.sh tests).
testing::AssertionResult Installed(const std::string& program) {
  if (RunShell("command -v " + program + " >/dev/null 2>&1") == 0) return testing::AssertionSuccess();
  return testing::AssertionFailure() << program << " is missing: tools/install-deps.sh tests installs it";
}

class PngEncoderCase : public testing::TestWithParam<PictureCase> {
 protected:
  const Picture Input = CasePicture(GetParam());
  const std::vector<uint8_t> Png = PngOn(Input, 4);
  // The same pixels as a raw PPM or PGM file: what a PNG reader that gives
  // netpbm's format must give.
  const std::string Pnm = Bytes(PnmOn(Input, Input.Channels, 1));
  const ScratchFolder Scratch;
  const std::string File = Scratch.Write("picture.png", Bytes(Png));
};

TEST_P(PngEncoderCase, ReadsBackThroughOurReader) {
  ASSERT_FALSE(Png.empty());
  const LinearImage back = ReadImage(File, Rgb8{0, 0, 0});
  const LinearImage expected = ReadImage(Scratch.Write("picture.pnm", Pnm), Rgb8{0, 0, 0});
  EXPECT_EQ(back.Width, Input.Width);
  EXPECT_EQ(back.Height, Input.Height);
  EXPECT_EQ(back.Channels, Input.Channels);
  EXPECT_TRUE(back.Samples == expected.Samples);
}

TEST_P(PngEncoderCase, ReadsBackThroughNetpbm) {
  ASSERT_TRUE(Installed("pngtopnm"));
  ASSERT_EQ(
      RunShell("pngtopnm '" + File + "' >'" + Scratch / "netpbm.pnm" + "' 2>'" + Scratch / "said.txt" + "'"),
      0)
      << Scratch.Read("said.txt");
  EXPECT_TRUE(Scratch.Read("netpbm.pnm") == Pnm);
}

TEST_P(PngEncoderCase, ReadsBackThroughPillow) {
  ASSERT_TRUE(Installed("/usr/bin/python3"));
  // Debian's Pillow is for Debian's Python, whatever python3 comes first.
  const std::string script =
      "import sys\n"
      "from PIL import Image\n"
      "from array import array\n"
      "with Image.open(sys.argv[1]) as picture:\n"
      "    picture.load()\n"
      "    sys.stdout.buffer.write(('%s %d %d\\n' % (picture.mode, *picture.size)).encode())\n"
      "    if picture.mode.startswith('I'):\n"
      "        sys.stdout.buffer.write(array('H', picture.getdata()).tobytes())\n"
      "    else:\n"
      "        sys.stdout.buffer.write(picture.tobytes())\n";
  const std::string program = Scratch.Write("read.py", script);
  ASSERT_EQ(RunShell("/usr/bin/python3 '" + program + "' '" + File + "' >'" + Scratch / "pillow.raw" +
                     "' 2>'" + Scratch / "said.txt" + "'"),
            0)
      << Scratch.Read("said.txt");
  // Pillow gives a 16-bit grey picture as integers (mode I, or I;16 in
  // newer versions), written here as 16 bits least significant byte first,
  // and a 16-bit colour picture as its samples' high bytes.
  const std::string pillow = Scratch.Read("pillow.raw");
  const bool sixteenBitMode = pillow.rfind("I;16 ", 0) == 0;
  const char* mode =
      Input.Channels == 1 ? (Input.Depth == 16 ? (sixteenBitMode ? "I;16 " : "I ") : "L ") : "RGB ";
  std::string pixels = Bytes(Input.Samples);
  if (Input.Depth == 16) {
    pixels.clear();
    for (const uint16_t value : Input.Wide) {
      if (Input.Channels == 1) pixels.push_back(static_cast<char>(value & 255));
      pixels.push_back(static_cast<char>(value >> 8));
    }
  }
  const std::string head = mode + std::to_string(Input.Width) + " " + std::to_string(Input.Height) + "\n";
  EXPECT_TRUE(pillow == head + pixels);
}

TEST_P(PngEncoderCase, PassesPngcheck) {
  ASSERT_TRUE(Installed("pngcheck"));
  EXPECT_EQ(RunShell("pngcheck -q '" + File + "' >'" + Scratch / "said.txt" + "' 2>&1"), 0)
      << Scratch.Read("said.txt");
}

TEST_P(PngEncoderCase, SameBytesForEveryThreadCount) {
  for (const int threads : {1, 2, 3, 7, 16}) {
    SCOPED_TRACE(threads);
    EXPECT_TRUE(PngOn(Input, threads) == Png);
  }
}

INSTANTIATE_TEST_SUITE_P(Pictures, PngEncoderCase, testing::ValuesIn(Cases),
                         [](const testing::TestParamInfo<PictureCase>& info) {
                           return std::string(info.param.Name);
                         });

TEST(PngEncoder, RefusesWhatIsNoPicture) {
  const Picture notPictures[] = {
      {0, 4, 3, {}, 8, {}},
      {4, 0, 1, {}, 8, {}},
      {2, 1, 2, {1, 2, 3, 4}, 8, {}},
      {2, 1, 5, PictureBytes(10, 1), 8, {}},
      {2, 2, 3, PictureBytes(11, 9), 8, {}},
      // 16 bits with the 8-bit samples only, with a 16-bit sample missing, and a depth of 12.
      {2, 2, 1, PictureBytes(4, 9), 16, {}},
      {2, 2, 1, {}, 16, PictureWords(3, 9)},
      {2, 2, 1, {}, 12, PictureWords(4, 9)},
  };
  for (const Picture& picture : notPictures) {
    SCOPED_TRACE(std::to_string(picture.Width) + " x " + std::to_string(picture.Height) + " x " +
                 std::to_string(picture.Channels) + " at " + std::to_string(picture.Depth));
    EXPECT_TRUE(PngOn(picture, 2).empty());
  }
  const ScratchFolder scratch;
  EXPECT_THROW(WritePicture(scratch / "none.png", notPictures[2]), DesignError);
  EXPECT_FALSE(scratch.Exists("none.png"));
}

}  // namespace

}  // namespace surfproj
