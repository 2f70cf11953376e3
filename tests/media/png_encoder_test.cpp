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

struct PictureCase {
  const char* Name;
  int32_t Width;
  int32_t Height;
  int32_t Channels;
};

void PrintTo(const PictureCase& c, std::ostream* os) { *os << c.Name; }

// Band rows of a colour picture 301 wide and of a grey picture 97 wide.
const int32_t ColourBand = PngBandRows(301, 3);
const int32_t GreyBand = PngBandRows(97, 1);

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
};

std::string Bytes(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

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
  const Picture Input = PatternedPicture(GetParam().Width, GetParam().Height, GetParam().Channels);
  const std::vector<uint8_t> Png = EncodePng(Input, 4);
  // The same pixels as a raw PPM or PGM file: what a PNG reader that gives
  // netpbm's format must give.
  const std::string Pnm = Bytes(EncodePnm(Input, Input.Channels, 1));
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
      "with Image.open(sys.argv[1]) as picture:\n"
      "    picture.load()\n"
      "    sys.stdout.buffer.write(('%s %d %d\\n' % (picture.mode, *picture.size)).encode())\n"
      "    sys.stdout.buffer.write(picture.tobytes())\n";
  const std::string program = Scratch.Write("read.py", script);
  ASSERT_EQ(RunShell("/usr/bin/python3 '" + program + "' '" + File + "' >'" + Scratch / "pillow.raw" +
                     "' 2>'" + Scratch / "said.txt" + "'"),
            0)
      << Scratch.Read("said.txt");
  const std::string head = std::string(Input.Channels == 1 ? "L " : "RGB ") + std::to_string(Input.Width) +
                           " " + std::to_string(Input.Height) + "\n";
  EXPECT_TRUE(Scratch.Read("pillow.raw") == head + Bytes(Input.Samples));
}

TEST_P(PngEncoderCase, PassesPngcheck) {
  ASSERT_TRUE(Installed("pngcheck"));
  EXPECT_EQ(RunShell("pngcheck -q '" + File + "' >'" + Scratch / "said.txt" + "' 2>&1"), 0)
      << Scratch.Read("said.txt");
}

TEST_P(PngEncoderCase, SameBytesForEveryThreadCount) {
  for (const int threads : {1, 2, 3, 7, 16}) {
    SCOPED_TRACE(threads);
    EXPECT_TRUE(EncodePng(Input, threads) == Png);
  }
}

INSTANTIATE_TEST_SUITE_P(Pictures, PngEncoderCase, testing::ValuesIn(Cases),
                         [](const testing::TestParamInfo<PictureCase>& info) {
                           return std::string(info.param.Name);
                         });

TEST(PngEncoder, RefusesWhatIsNoPicture) {
  const Picture notPictures[] = {
      {0, 4, 3, {}},
      {4, 0, 1, {}},
      {2, 1, 2, {1, 2, 3, 4}},
      {2, 1, 4, {1, 2, 3, 4, 5, 6, 7, 8}},
      {2, 2, 3, std::vector<uint8_t>(11, 9)},
  };
  for (const Picture& picture : notPictures) {
    SCOPED_TRACE(std::to_string(picture.Width) + " x " + std::to_string(picture.Height) + " x " +
                 std::to_string(picture.Channels));
    EXPECT_TRUE(EncodePng(picture, 2).empty());
  }
  const ScratchFolder scratch;
  EXPECT_THROW(WritePicture(scratch / "none.png", notPictures[2], 2), DesignError);
  EXPECT_FALSE(scratch.Exists("none.png"));
}

}  // namespace

}  // namespace surfproj
