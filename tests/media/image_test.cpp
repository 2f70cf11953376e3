// Pictures written by real tools, read into linear light; the size limits
// refused from the header alone; the sRGB transfer.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>

#include "media/design_error.h"
#include "media/image.h"
#include "support/scratch_folder.h"

namespace surfproj {

namespace {

const std::string Fixtures = std::string(SURFPROJ_FIXTURES) + "/designer/";

// The test picture of tools/make-designer-fixtures.sh, row by row.
const Rgb8 Expected[3][4] = {
    {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}},
    {{0, 0, 0}, {128, 128, 128}, {255, 255, 0}, {0, 255, 255}},
    {{255, 0, 255}, {10, 20, 30}, {200, 100, 50}, {255, 128, 0}},
};

uint8_t Srgb(const LinearImage& image, int x, int y, int c) {
  return LinearToSrgb(image.Samples[static_cast<std::size_t>((y * image.Width + x) * image.Channels + c)] /
                      65535.0f);
}

struct ColourFile {
  const char* name;
  int tolerance;  // in 8-bit sRGB steps: JPEG is lossy
};

class ColourFixture : public testing::TestWithParam<ColourFile> {};

TEST_P(ColourFixture, ReadsTheTestPictureUprightInColour) {
  const std::string path = Fixtures + GetParam().name;
  const ImageHeader header = ReadImageHeader(path);
  EXPECT_EQ(header.Width, 4);
  EXPECT_EQ(header.Height, 3);
  const LinearImage image = ReadImage(path, Rgb8{0, 0, 0});
  ASSERT_EQ(image.Width, 4);
  ASSERT_EQ(image.Height, 3);
  ASSERT_EQ(image.Channels, 3);
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 4; ++x) {
      for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(Srgb(image, x, y, c), Expected[y][x][c], GetParam().tolerance)
            << "pixel " << x << "," << y << " channel " << c;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, ColourFixture,
                         testing::Values(ColourFile{"picture8.png", 0}, ColourFile{"picture16.png", 0},
                                         ColourFile{"picture.bmp", 0}, ColourFile{"picture.tga", 0},
                                         ColourFile{"picture_plain.ppm", 0}, ColourFile{"picture.jpg", 12}),
                         [](const testing::TestParamInfo<ColourFile>& info) {
                           std::string name = info.param.name;
                           for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           return name;
                         });

TEST(Image, GreyStaysGreyIn8And16Bit) {
  for (const char* name : {"grey8.png", "grey16.pgm"}) {
    const LinearImage image = ReadImage(Fixtures + name, Rgb8{0, 0, 0});
    ASSERT_EQ(image.Channels, 1) << name;
    EXPECT_EQ(Srgb(image, 3, 0, 0), 255) << name;  // white
    EXPECT_EQ(Srgb(image, 0, 1, 0), 0) << name;    // black
    EXPECT_NEAR(Srgb(image, 1, 1, 0), 128, 1) << name;
  }
}

TEST(Image, AlphaIsCompositedOnTheBackground) {
  // The right half of alpha.png is transparent: it shows the background.
  const LinearImage image = ReadImage(Fixtures + "alpha.png", Rgb8{0, 100, 200});
  ASSERT_EQ(image.Channels, 3);
  EXPECT_EQ(Srgb(image, 0, 0, 0), 255);
  EXPECT_EQ(Srgb(image, 1, 2, 2), 30);
  for (int c = 0; c < 3; ++c) EXPECT_EQ(Srgb(image, 3, 1, c), (Rgb8{0, 100, 200}[c]));
  // A grey picture with alpha stays grey on a grey background only.
  EXPECT_EQ(ReadImage(Fixtures + "grey_alpha.png", Rgb8{50, 50, 50}).Channels, 1);
  const LinearImage coloured = ReadImage(Fixtures + "grey_alpha.png", Rgb8{0, 100, 200});
  ASSERT_EQ(coloured.Channels, 3);
  EXPECT_EQ(Srgb(coloured, 2, 0, 1), 100);
  EXPECT_EQ(Srgb(coloured, 0, 1, 2), 0);
}

std::string ErrorOf(const std::string& path) {
  try {
    ReadImageHeader(path);
  } catch (const DesignError& error) {
    return error.what();
  }
  return "";
}

// A PNG signature and header chunk only: no pixel data at all (8 bits, RGB
// unless another colour type is given).
std::string PngHeaderOnly(uint32_t width, uint32_t height, char colourType = '\x02') {
  std::string bytes = "\x89PNG\r\n\x1a\n";
  bytes += std::string("\0\0\0\x0dIHDR", 8);
  for (const uint32_t v : {width, height}) {
    for (int shift = 24; shift >= 0; shift -= 8) bytes += static_cast<char>((v >> shift) & 0xFF);
  }
  bytes += std::string("\x08") + colourType + std::string("\0\0\0", 3);
  bytes += std::string("\0\0\0\0", 4);  // the chunk's check sum is not looked at by the header reader
  return bytes;
}

TEST(Image, TooLargeIsRefusedFromTheHeader) {
  const ScratchFolder scratch;
  const struct {
    const char* name;
    std::string bytes;
    const char* size;
  } cases[] = {
      {"wide.ppm", "P6\n30001 1\n255\n", "30001 x 1"},
      {"huge.pgm", "P5 20000 20000 65535 ", "20000 x 20000"},
      {"wide.png", PngHeaderOnly(40000, 10), "40000 x 10"},
      // Beyond what the PNG decoder itself takes from a header (1 GiB of
      // samples): still refused for its size, in colour as in grey.
      {"square.png", PngHeaderOnly(20000, 20000), "20000 x 20000"},
      {"square_grey.png", PngHeaderOnly(20000, 20000, '\x00'), "20000 x 20000"},
  };
  for (const auto& c : cases) {
    const std::string file = scratch.Write(c.name, c.bytes);
    EXPECT_EQ(ErrorOf(file),
              file + ": the picture is " + c.size + " pixels, larger than 30000 a side or 300 Mpixel in all");
  }
  // Within the limits, but more than the decoder takes.
  const std::string rgba = scratch.Write("rgba.png", PngHeaderOnly(17000, 17000, '\x06'));
  EXPECT_EQ(ErrorOf(rgba), rgba +
                               ": the picture is 17000 x 17000 pixels of 4 channels, more than the PNG "
                               "decoder takes (1 GiB), or its header is damaged");
}

TEST(Image, BadFilesNameTheirCause) {
  const ScratchFolder scratch;
  const struct {
    const char* name;
    std::string bytes;
    std::string cause;
  } cases[] = {
      {"text.png", "hello, not a picture",
       std::string(": not a picture in a format that is read (") + ReadableImageFormats + ")"},
      {"empty.png", "", ": the file is empty"},
      {"bitmap.pbm", "P1\n2 2\n0 1 1 0\n",
       ": a portable anymap of a kind that is not read (PPM and PGM are: P2, P3, P5, P6)"},
      {"maxval.ppm", "P3\n1 1\n70000\n1 2 3\n", ": the maximum value 70000 is not in 1 .. 65535"},
      {"header.ppm", "P3\n1 x\n", ": the picture's header is malformed"},
      // Kinds that the decoder would read, but differently from the
      // others (HDR in its own tone curve), or in part: refused.
      {"light.hdr", "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 1 +X 1\n\x80\x80\x80\x81",
       std::string(": a Radiance HDR picture, not a picture in a format that is read (") +
           ReadableImageFormats + ")"},
      {"anim.gif", std::string("GIF89a\x01\0\x01\0\0\0\0;", 14),
       std::string(": a GIF picture, not a picture in a format that is read (") + ReadableImageFormats + ")"},
      {"layers.psd", std::string("8BPS\0\x01\0\0\0\0\0\0\0\x03\0\0\0\x01\0\0\0\x01\0\x08\0\x03", 26),
       std::string(": a PSD picture, not a picture in a format that is read (") + ReadableImageFormats + ")"},
  };
  for (const auto& c : cases) {
    const std::string file = scratch.Write(c.name, c.bytes);
    EXPECT_EQ(ErrorOf(file), file + c.cause);
  }
  EXPECT_EQ(ErrorOf("/nonexistent.png"), "/nonexistent.png: cannot open: No such file or directory");
  EXPECT_EQ(ErrorOf("/"), "/: cannot open: it is a folder");
  // A device and a FIFO without a writer are refused at once, before a byte
  // is read (the FIFO would block, the device never end).
  const std::string fifo = scratch / "pipe.png";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& endless : {std::string("/dev/zero"), fifo}) {
    EXPECT_EQ(ErrorOf(endless),
              endless + ": cannot open: it is not a regular file (a device, a pipe or a socket)");
  }
}

// A raw header that claims far more pixels than the file holds is refused
// before anything is allocated for them; a cut PNG names a cause.
TEST(Image, CutFilesAreRefusedWithoutAllocatingTheirClaim) {
  const ScratchFolder scratch;
  const std::string claim = scratch.Write("claim.pgm", "P5\n30000 10000\n255\nabc");
  struct rusage before;
  ::getrusage(RUSAGE_SELF, &before);
  try {
    ReadImage(claim, Rgb8{0, 0, 0});
    FAIL();
  } catch (const DesignError& error) {
    EXPECT_EQ(std::string(error.what()), claim + ": the file ends before the picture's last pixel");
  }
  struct rusage after;
  ::getrusage(RUSAGE_SELF, &after);
  EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 100 * 1024) << "KiB more at the peak";

  // The decoder's other formats fill a short file's pixels with zeros:
  // their headers' claims are weighed against the file's bytes first.
  const struct {
    const char* name;
    std::string bytes;
    const char* cause;
  } claims[] = {
      // 20000 x 15000 pixels of 24 bits in 54 bytes.
      {"claim.bmp",
       std::string("BM\x36\0\0\0\0\0\0\0\x36\0\0\0\x28\0\0\0\x20\x4e\0\0\x98\x3a\0\0\x01\0\x18\0", 30) +
           std::string(24, '\0'),
       ": the file ends before the picture's last pixel"},
      // An uncompressed TGA of 20000 x 15000 at 24 bits, header alone.
      {"claim.tga", std::string("\0\0\x02\0\0\0\0\0\0\0\0\0\x20\x4e\x98\x3a\x18\0", 18),
       ": the file ends before the picture's last pixel"},
      // An RLE TGA's packets give 128 pixels at most in two bytes.
      {"claim_rle.tga", std::string("\0\0\x0a\0\0\0\0\0\0\0\0\0\x20\x4e\x98\x3a\x18\0", 18) + "\xff\1\2\3",
       ": cannot decode the picture: the file is cut short or damaged"},
  };
  for (const auto& c : claims) {
    const std::string file = scratch.Write(c.name, c.bytes);
    ::getrusage(RUSAGE_SELF, &before);
    EXPECT_EQ(ErrorOf(file), file + c.cause) << c.name;
    ::getrusage(RUSAGE_SELF, &after);
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 100 * 1024) << c.name << ": KiB more at the peak";
  }

  std::ifstream whole(Fixtures + "picture8.png", std::ios::binary);
  const std::string png((std::istreambuf_iterator<char>(whole)), std::istreambuf_iterator<char>());
  for (const std::size_t length : {33, 60, 200, 280}) {
    const std::string cut = scratch.Write("cut.png", png.substr(0, length));
    try {
      ReadImage(cut, Rgb8{0, 0, 0});
      FAIL() << length;
    } catch (const DesignError& error) {
      EXPECT_EQ(std::string(error.what()),
                cut + ": cannot decode the picture: the file is cut short or damaged")
          << length;
    }
  }
}

TEST(Image, PixelDataFaultsAreFoundWhenDecoding) {
  const ScratchFolder scratch;
  const std::string cut = scratch.Write("cut.ppm", "P6\n2 2\n255\nabc");
  EXPECT_THROW(
      {
        try {
          ReadImage(cut, Rgb8{0, 0, 0});
        } catch (const DesignError& error) {
          EXPECT_EQ(std::string(error.what()), cut + ": the file ends before the picture's last pixel");
          throw;
        }
      },
      DesignError);
  const std::string over = scratch.Write("over.pgm", "P2\n2 1\n100\n50 101\n");
  EXPECT_THROW(ReadImage(over, Rgb8{0, 0, 0}), DesignError);
}

TEST(Image, SrgbTransferRoundTripsEveryValue) {
  for (int v = 0; v < 256; ++v) EXPECT_EQ(LinearToSrgb(SrgbToLinear(static_cast<uint8_t>(v))), v);
  EXPECT_EQ(LinearToSrgb(-1.0f), 0);
  EXPECT_EQ(LinearToSrgb(2.0f), 255);
  // Half the light is not half the value.
  EXPECT_EQ(LinearToSrgb(0.5f), 188);
}

// Every boundary between two 8-bit values sits where the transfer puts
// half-way between them, to the last bit of a float: at it the upper value,
// one step below it the lower.
TEST(Image, SrgbEncodingChangesValueExactlyAtEachBoundary) {
  for (int v = 0; v < 255; ++v) {
    const double x = (v + 0.5) / 255.0;
    const auto boundary = static_cast<float>(x <= 0.04045 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4));
    EXPECT_EQ(LinearToSrgb(boundary), v + 1) << v;
    EXPECT_EQ(LinearToSrgb(std::nextafter(boundary, 0.0f)), v) << v;
  }
  EXPECT_EQ(LinearToSrgb(0.0f), 0);
  EXPECT_EQ(LinearToSrgb(std::nextafter(1.0f, 0.0f)), 255);
  EXPECT_EQ(LinearToSrgb(std::numeric_limits<float>::quiet_NaN()), 255);
}

}  // namespace

}  // namespace surfproj
