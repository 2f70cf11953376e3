/*
 * Runs the PPM readers and writers on real files: a case puts exact bytes into a scratch file and
 * compares what comes back, or closes an output file and compares its bytes. Reading follows file
 * order on one open input: the header first, then samples, which need the maximum value the header
 * gave. Writing mirrors that: CopyImageHeader checks the source, creates the output and writes its
 * header, and WriteRasterImage appends the pixels. The raster tests share one large raster, which
 * is blacked after each of them.
 */
#include "formats/ppm.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "format_test_util.h"

namespace surfproj {

namespace {

using formats_test::ExpectFormatError;
using formats_test::Fixture;
using formats_test::ReadWhole;
using formats_test::ScratchPath;
using formats_test::WriteScratch;

using Source = formats_test::ScratchInput;

// Every byte of the text, as WriteHeaderText writes it to a file.
std::string HeaderTextBytes(const HeaderText& text) {
  // Repeated calls reuse this one name, so a short text after a long one compares equal only
  // because creating the output empties the file first.
  const std::string path = ScratchPath("header-text.txt");
  OutputFile out;
  CreateOutputFile(out, path);
  WriteHeaderText(text, out);
  // The close has to come before the read-back, which opens the path anew and sees only bytes that
  // have left the output buffer.
  CloseOutputFile(out);
  return ReadWhole(path);
}

// Reads count samples from a new file of these bytes. The count may exceed the tokens present:
// reading past the end gives 0, and the tables use such trailing zeros to check it.
std::vector<int> Samples(const std::string& bytes, int count, int32_t maxValue = 255) {
  Source s(bytes);
  std::vector<int> got;
  for (int i = 0; i < count; ++i) got.push_back(ReadSample(s.In, maxValue));
  return got;
}

TEST(ReadSample, TokenRule) {
  struct Case {
    std::string bytes;
    std::vector<int> samples;
  };
  // A byte that ends a number is consumed with it, so "12#3" gives 12 and 3, while a bad byte
  // where a number should start is a token of its own worth 0, so "a1" gives 0 and 1. Values keep
  // their low 8 bits: 300 - 256 = 44. A number beyond int32 or longer than 21 digits gives 0. The
  // byte 0x1a ends the data, so the 6 after it is not read; the literal is split there because the
  // hex escape would otherwise take the 6 as a digit.
  const Case cases[] = {
      {"1 2 3", {1, 2, 3, 0}},
      {"1\t2\n3\r4", {1, 2, 3, 4}},
      {"1  2   3", {1, 2, 3, 0}},         // runs of white space
      {"1 \r\n2 \r\n3", {1, 2, 3, 0}},    // a blank before CR LF
      {"1\r\n\r\n2\n\n3", {1, 2, 3, 0}},  // empty lines
      {"\v\f 9", {9, 0}},
      {"256 300 255", {0, 44, 255}},  // the low 8 bits
      {"-5 7", {0, 5, 7}},            // the sign alone is a bad token
      {"a1", {0, 1}},
      {"12#3", {12, 3}},  // no comments among the samples
      {"2147483647 2147483648", {255, 0}},
      {"000000000000000000001 0000000000000000000001", {1, 0}},  // 21 and 22 digits
      {std::string("5\x1a"
                   "6",
                   3),
       {5, 0, 0}},
      {"", {0, 0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Samples(c.bytes, static_cast<int>(c.samples.size())), c.samples)
        << testing::PrintToString(c.bytes);
  }
}

// A maximum from 256 to 65535 turns scaling on; with any other maximum, valid or not, the sample
// just keeps its low 8 bits.
TEST(ReadSample, SixteenBitSourcesAreScaledToABytes) {
  struct Case {
    int32_t maxValue;
    std::string bytes;
    std::vector<int> samples;
  };
  // Scaling is sample * 255 / maximum, rounded. With 65535, 128 gives 0.498 and so 0, while 129
  // gives 0.502 and so 1. With 510, 1 gives exactly 0.5 and goes up to 1, and 600 would give 300
  // and is held at 255. Without scaling 70000 becomes 112, since 273 * 256 = 69888.
  const Case cases[] = {
      {65535, "0 128 129 32767 32768 65535 65534 70000", {0, 0, 1, 127, 128, 255, 255, 255}},
      {510, "1 3 2 509 510 600", {1, 2, 1, 255, 255, 255}},  // halves away from zero, clamped
      {256, "1 128 256", {1, 128, 255}},
      {255, "300 255", {44, 255}},  // 1..255: the low 8 bits
      {15, "15 20 300", {15, 20, 44}},
      {70000, "300 70000", {44, 112}},  // invalid: the low 8 bits
      {BadNumber, "300", {44}},
      {65535, "x", {0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Samples(c.bytes, static_cast<int>(c.samples.size()), c.maxValue), c.samples)
        << c.maxValue << " " << c.bytes;
    // The maximum written to the output has to follow the same split as the samples: scaled ones
    // are declared as 255, and other maxima, BadNumber included, pass unchanged.
    EXPECT_EQ(OutputMaxValue(c.maxValue), c.maxValue >= 256 && c.maxValue <= 65535 ? 255 : c.maxValue);
  }
}

TEST(ReadNumber, HeaderNumbersSkipComments) {
  // A # directly after digits ends the number and hides the rest of its line, so 99 and 98 never
  // appear. The minus sign is consumed as one bad number, which is why the 5 behind it comes out
  // positive in the next call.
  Source s("  12# comment 99\n# whole line 98\n13\n#\n14 -5 x");
  EXPECT_EQ(ReadNumber(s.In), 12);
  EXPECT_EQ(ReadNumber(s.In), 13);
  EXPECT_EQ(ReadNumber(s.In), 14);
  EXPECT_EQ(ReadNumber(s.In), BadNumber);
  EXPECT_EQ(ReadNumber(s.In), 5);
  EXPECT_EQ(ReadNumber(s.In), BadNumber);
  EXPECT_EQ(ReadNumber(s.In), BadNumber);  // end of the file
  EXPECT_EQ(ReadNumber(s.In), BadNumber);
}

TEST(ReadHeaderLine, EverythingUpToTheLineFeed) {
  const std::string longLine(200, 'c');
  Source s("P3\r\n\n#" + longLine + "\nlast");
  HeaderText text;
  std::string expected;
  // Only the line feed ends a header line, so the carriage return stays in the text. A last line
  // without a line feed gets one, and a call at the end of the file still adds an empty line.
  for (const std::string& line : std::vector<std::string>{"P3\r", "", "#" + longLine, "last", ""}) {
    ReadHeaderLine(s.In, text);
    expected += line + "\n";
    EXPECT_EQ(HeaderTextBytes(text), expected);
  }
}

// Header text far beyond what is held in memory goes through the temporary
// file and comes back whole and in order, also when more is added after a
// read-back; a reset drops the spilled part.
TEST(HeaderText, SpillsPastItsMemoryAndComesBackWhole) {
  HeaderText text;
  std::string expected;
  // The 17 extra bytes make the length no whole multiple of the memory size, and the letters
  // repeat with period 23, so a lost or misplaced piece shows unless it shifts the pattern by a
  // multiple of 23.
  for (std::size_t i = 0; i < 3 * HeaderMemoryBytes + 17; ++i) {
    const char c = static_cast<char>('a' + i % 23);
    AppendHeaderByte(text, c);
    expected.push_back(c);
  }
  EXPECT_NE(text.Spill, nullptr);
  EXPECT_LE(text.Held.size(), HeaderMemoryBytes);
  EXPECT_EQ(HeaderTextBytes(text), expected);
  AppendHeaderByte(text, '\n');
  expected.push_back('\n');
  EXPECT_EQ(HeaderTextBytes(text), expected);
  // Length counts the whole text, the spilled part as well as the part in memory.
  EXPECT_EQ(text.Length, static_cast<int64_t>(expected.size()));
  ResetHeaderText(text, "P3\n");
  EXPECT_EQ(text.Spill, nullptr);
  EXPECT_EQ(HeaderTextBytes(text), "P3\n");
}

TEST(ReadImageHeader, LayoutsOfTheHeader) {
  struct Case {
    std::string bytes;
    std::string text;  // line 1 and the comment lines as they go to the output
    int32_t width, height, maxValue;
  };
  const std::string longComment = "# " + std::string(100, 'k');
  // Line 1 of white space alone is kept whole, however long; before header
  // data on line 1 it is dropped, however long.
  const std::string longBlanks(3 * HeaderMemoryBytes, ' ');
  const Case cases[] = {
      {"P3\n# c\n3 2\n255\n", "P3\n# c\n", 3, 2, 255},
      {"P3\r\n# c\r\n3 2\r\n255\r\n", "P3\r\n# c\r\n", 3, 2, 255},
      {"P3\n3 2\n255\n", "P3\n", 3, 2, 255},
      {"P3\n#a\n#\n# b\n3 2\n65535\n", "P3\n#a\n#\n# b\n", 3, 2, 65535},
      {"P3 13 2 255\n", "P3\n", 13, 2, 255},
      {"P3\t4\n5 15\n", "P3\n", 4, 5, 15},
      {"P3  \n# c\n3 2\n255\n", "P3  \n# c\n", 3, 2, 255},
      {"P3\n# c\n3  2\n255\n", "P3\n# c\n", 3, 2, 255},
      {"P3\n#c\n3 # width\n# more\n2\n255\n", "P3\n#c\n", 3, 2, 255},
      {"P3\n" + longComment + "\n1 1\n255\n", "P3\n" + longComment + "\n", 1, 1, 255},
      {"P3\n# c\n-3 2\n255\n", "P3\n# c\n", BadNumber, 3, 2},
      {"P3\n", "P3\n", BadNumber, BadNumber, BadNumber},
      {"P3", "P3\n", BadNumber, BadNumber, BadNumber},
      {"P3\n#", "P3\n#\n", BadNumber, BadNumber, BadNumber},
      {"P3" + longBlanks + "\n#c\n1 2 3", "P3" + longBlanks + "\n#c\n", 1, 2, 3},
      {"P3" + longBlanks + "1 2 3", "P3\n", 1, 2, 3},
      {"P3\n#" + longBlanks + "\n1 2 3", "P3\n#" + longBlanks + "\n", 1, 2, 3},
  };
  for (const Case& c : cases) {
    // Cut to 40 bytes because some rows hold several times HeaderMemoryBytes of blanks.
    SCOPED_TRACE(testing::PrintToString(c.bytes.substr(0, 40)));
    Source s(c.bytes);
    PpmHeader h;
    ReadImageHeader(s.In, h);
    EXPECT_EQ(HeaderTextBytes(h.Text), c.text);
    EXPECT_EQ(h.Width, c.width);
    EXPECT_EQ(h.Height, c.height);
    EXPECT_EQ(h.MaxValue, c.maxValue);
  }
}

// Header and samples are read from the same input, so the header must stop right after the
// maximum: taking more would lose the 10. The seventh read lies past the six samples and gives 0.
TEST(ReadImageHeader, SamplesFollowTheHeader) {
  Source s("P3\r\n# c\r\n2 1\r\n255\r\n10 20 30\r\n40 50 60\r\n");
  PpmHeader h;
  ReadImageHeader(s.In, h);
  std::vector<int> got;
  for (int i = 0; i < 7; ++i) got.push_back(ReadSample(s.In, h.MaxValue));
  EXPECT_EQ(got, (std::vector<int>{10, 20, 30, 40, 50, 60, 0}));
}

// The magic must be exactly P3 at the first byte: lower case, a leading blank, a further digit as
// in "P36" and an empty file are all refused with the same stop.
TEST(CopyImageHeader, OtherSourcesStopBeforeTheOutputExists) {
  const std::string sources[] = {
      "P6\n3 2\n255\n\xff\x00\x00",
      "P2\n3 2\n255\n1 2 3 4 5 6\n",
      "\x89PNG\r\n\x1a\n",
      "P36\n",
      "p3\n1 1\n255\n0 0 0\n",
      " P3\n",
      "",
      ReadWhole(Fixture("netpbm_raw.ppm")),
      ReadWhole(Fixture("netpbm_plain.pgm")),
  };
  const std::string output = ScratchPath("never.ppm");
  for (const std::string& bytes : sources) {
    SCOPED_TRACE(testing::PrintToString(bytes));
    Source s(bytes);
    OutputFile out;
    int32_t w = 0, h = 0, m = 0;
    ExpectFormatError([&] { CopyImageHeader(s.In, output, out, 4, 3, w, h, m); }, FormatFault::BadMagic, 106,
                      "Runtime error 106 at 00023001");
    // A nonzero result means that the path does not exist. The sources share the path, so an
    // output left by one of them would fail the later ones too.
    struct stat info;
    EXPECT_NE(::stat(output.c_str(), &info), 0);
  }
}

TEST(CopyImageHeader, WritesTheOutputHeader) {
  struct Case {
    std::string source;
    std::string header;
    int32_t width, height, maxValue;
  };
  const Case cases[] = {
      {"P3\r\n# CREATOR: hand\r\n3 2\r\n255\r\n", "P3\r\n# CREATOR: hand\r\n4 3\n255\n", 3, 2, 255},
      {"P3\n3 2\n65535\n", "P3\n4 3\n255\n", 3, 2, 65535},
      {"P3 3 2 15\n", "P3\n4 3\n15\n", 3, 2, 15},
      {"P3\n#a\n#b\n3 2\nx\n", "P3\n#a\n#b\n4 3\n-999\n", 3, 2, BadNumber},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.source));
    Source s(c.source);
    const std::string output = ScratchPath("header.ppm");
    OutputFile out;
    int32_t w = 0, h = 0, m = 0;
    // The last three arguments receive the source's own size and maximum, not the ones written;
    // the samples must be read with that maximum.
    CopyImageHeader(s.In, output, out, 4, 3, w, h, m);
    CloseOutputFile(out);
    EXPECT_EQ(ReadWhole(output), c.header);
    EXPECT_EQ(w, c.width);
    EXPECT_EQ(h, c.height);
    EXPECT_EQ(m, c.maxValue);
  }
}

// The source images that real tools wrote, with their pixels.
TEST(ReadImageHeader, ImagesWrittenByImageMagickAndNetpbm) {
  const std::vector<int> rgb8 = {255, 0, 0, 0, 255, 0, 0, 0, 255, 7, 77, 177, 200, 100, 50, 1, 2, 3};
  // These are the values after scaling to 0..255, not the numbers in the files.
  const std::vector<int> rgb16 = {0, 1, 127, 128, 255, 0, 0, 1, 255, 0, 1, 1};
  struct Case {
    const char* file;
    std::vector<std::string> comments;
    int32_t width, height, maxValue;
    std::vector<int> samples;
  };
  const Case cases[] = {
      {"imagemagick_8bit.ppm", {}, 3, 2, 255, rgb8},
      {"imagemagick_comment.ppm", {"# made by hand", "#"}, 3, 2, 255, rgb8},
      {"imagemagick_16bit.ppm", {}, 2, 2, 65535, rgb16},
      {"netpbm_plain.ppm", {}, 3, 2, 255, rgb8},
      {"netpbm_16bit.ppm", {}, 2, 2, 65535, rgb16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    InputFile in;
    OpenInputFile(in, Fixture(c.file));
    PpmHeader h;
    ReadImageHeader(in, h);
    std::string text = "P3\n";
    for (const std::string& comment : c.comments) text += comment + "\n";
    EXPECT_EQ(HeaderTextBytes(h.Text), text);
    EXPECT_EQ(h.Width, c.width);
    EXPECT_EQ(h.Height, c.height);
    EXPECT_EQ(h.MaxValue, c.maxValue);
    std::vector<int> got;
    for (std::size_t i = 0; i < c.samples.size(); ++i) got.push_back(ReadSample(in, h.MaxValue));
    EXPECT_EQ(got, c.samples);
    EXPECT_EQ(ReadSample(in, h.MaxValue), 0);  // nothing more
    CloseInputFile(in);
  }
}

// Allocates the raster once for the suite, since building it for each test would be costly. Tests
// therefore depend on TearDown for a black start.
class RasterOutput : public testing::Test {
 protected:
  static void SetUpTestSuite() { raster = new Raster(); }
  static void TearDownTestSuite() {
    delete raster;
    raster = nullptr;
  }
  void TearDown() override {
    // Only columns 1..800 and rows 1..400 are blacked. A test that paints outside this area would
    // leave its pixels to the tests after it, so enlarge the loops along with the images.
    for (int32_t x = 1; x <= 800; ++x) {
      for (int32_t y = 1; y <= 400; ++y) RasterAt(*raster, x, y) = Pixel{0, 0, 0};
    }
  }
  std::string Write(int32_t width, int32_t height) {
    const std::string path = ScratchPath("raster.ppm");
    OutputFile out;
    CreateOutputFile(out, path);
    WriteRasterImage(out, *raster, width, height);
    CloseOutputFile(out);
    return ReadWhole(path);
  }
  // Off the stack: the raster is 75 MB.
  static Raster* raster;
};
Raster* RasterOutput::raster = nullptr;

TEST_F(RasterOutput, FourByThreeHasOneLineFeedAfterTheEleventhPixel) {
  for (int32_t y = 1; y <= 3; ++y) {
    for (int32_t x = 1; x <= 4; ++x) {
      // Numbers the pixels 1 to 12 in writing order. The 11th is x = 3, y = 3, so the line feed
      // falls inside a row: the count runs through the image and does not restart at a new row.
      const int n = (y - 1) * 4 + x;
      RasterAt(*raster, x, y) = Pixel{static_cast<uint8_t>(n), static_cast<uint8_t>(10 * n), 255};
    }
  }
  EXPECT_EQ(Write(4, 3),
            "1 10 255 2 20 255 3 30 255 4 40 255 "
            "5 50 255 6 60 255 7 70 255 8 80 255 "
            "9 90 255 10 100 255 11 110 255 \n"
            "12 120 255 ");
}

TEST_F(RasterOutput, ElevenPixelsEndWithALineFeed) {
  RasterAt(*raster, 11, 1) = Pixel{255, 128, 7};
  EXPECT_EQ(Write(11, 1), "0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 255 128 7 \n");
  EXPECT_EQ(Write(1, 11), "0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 \n");
  // Column 11 lies outside this width, so all 22 pixels are black: 6 bytes each for "0 0 0 ", plus
  // line feeds after pixels 11 and 22.
  EXPECT_EQ(Write(2, 11).size(), 22u * 6 + 2);
}

// A header that could not be read yields -999 as a size, so the writer must accept negative sizes
// and write nothing, not even a line feed.
TEST_F(RasterOutput, NoPixelsForSizesOfZeroOrBelow) {
  EXPECT_EQ(Write(0, 3), "");
  EXPECT_EQ(Write(4, 0), "");
  EXPECT_EQ(Write(-999, -999), "");
}

TEST_F(RasterOutput, LargeImageCrossesEveryBuffer) {
  // Several write buffers and a last block of rows shorter than the others.
  const int32_t width = 800, height = 333;
  std::string expected;
  int k = 1;
  for (int32_t y = 1; y <= height; ++y) {
    for (int32_t x = 1; x <= width; ++x) {
      const Pixel p{static_cast<uint8_t>(x * 7 + y), static_cast<uint8_t>(y * 13),
                    static_cast<uint8_t>(x ^ y)};
      RasterAt(*raster, x, y) = p;
      expected += std::to_string(p.R) + ' ' + std::to_string(p.G) + ' ' + std::to_string(p.B) + ' ';
      // k starts at 1, so reaching 12 means 11 pixels were written. The 266400 pixels give 24218
      // line feeds and leave two pixels on an unfinished last line.
      if (++k == 12) {
        expected += '\n';
        k = 1;
      }
    }
  }
  EXPECT_EQ(Write(width, height), expected);
}

TEST_F(RasterOutput, AWholeRunsOutputFromHeaderToPixels) {
  Source s("P3\n# from a camera\n2 2\n255\n1 2 3 4 5 6 7 8 9 10 11 12\n");
  const std::string path = ScratchPath("whole.ppm");
  OutputFile out;
  int32_t w = 0, h = 0, m = 0;
  CopyImageHeader(s.In, path, out, 3, 1, w, h, m);
  // A braced list is evaluated from left to right, so the three reads fill R, G and B in file
  // order; as arguments of an ordinary function call their order would not be fixed.
  // CopyImageHeader has to run first, as it sets m and leaves the input at the first sample.
  RasterAt(*raster, 2, 1) = Pixel{ReadSample(s.In, m), ReadSample(s.In, m), ReadSample(s.In, m)};
  WriteRasterImage(out, *raster, 3, 1);
  CloseOutputFile(out);
  EXPECT_EQ(ReadWhole(path), "P3\n# from a camera\n3 1\n255\n0 0 0 1 2 3 0 0 0 ");
}

// Writes to this device fail as on a full disk. The image takes about 1.9 MB, so the failure must
// surface while the pixels are written: the action never closes the file, and an image small
// enough to stay in a buffer would not stop here.
TEST_F(RasterOutput, FullDiskStopsWith101) {
  OutputFile out;
  CreateOutputFile(out, "/dev/full");
  ExpectFormatError([&] { WriteRasterImage(out, *raster, 800, 400); }, FormatFault::WriteFailure, 101,
                    "Runtime error 101 at 00020203");
}

}  // namespace

}  // namespace surfproj
