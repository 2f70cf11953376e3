// The OpenEXR writer: grey and colour pictures at both sample kinds read
// back through OpenEXR's own reader (header and every value, including
// values that 8 bits cannot hold, NaN and one beyond the largest half), the
// staged file as the library's exrheader tool describes it, and the
// refusals, one line each.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <Iex.h>
#include <ImfChannelList.h>
#include <ImfCompression.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfIO.h>
#include <ImfInputFile.h>
#include <ImfLineOrder.h>
#include <ImfPixelType.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "media/design_error.h"
#include "media/exr_file.h"
#include "media/picture_file.h"
#include "support/scratch_folder.h"

namespace surfproj {

namespace {

// An input stream over the bytes of a file held in memory.
class BytesIn : public Imf::IStream {
 public:
  explicit BytesIn(const std::vector<uint8_t>& bytes) : Imf::IStream("memory"), bytes_(bytes) {}
  bool read(char c[], int n) override {
    if (n < 0 || position_ + static_cast<uint64_t>(n) > bytes_.size()) {
      throw Iex::InputExc("read past the end of the file");
    }
    std::memcpy(c, bytes_.data() + position_, static_cast<std::size_t>(n));
    position_ += static_cast<uint64_t>(n);
    return position_ < bytes_.size();
  }
  uint64_t tellg() override { return position_; }
  void seekg(uint64_t position) override { position_ = position; }

 private:
  const std::vector<uint8_t>& bytes_;
  uint64_t position_ = 0;
};

// Three of the 16-row blocks that ZIP compresses at once, the last short:
// the table of block offsets, written at the end, points at each.
constexpr int32_t Width = 5;
constexpr int32_t Height = 37;
constexpr float LargestHalf = 65504.0F;

// Values that 8 bits cannot hold, zero, white, above white, NaN and one
// beyond the largest half, each scaled by its place so that no two places
// but the zeros share a value: a row, column or channel out of place shows.
FloatPicture Fixture(int32_t channels) {
  const float awkward[] = {0.123456789F, 3.5F, 1e-4F, 0.0F, 1.0F, 1000.25F, 0.5F};
  FloatPicture picture{Width, Height, channels, {}};
  const int32_t count = Width * Height * channels;
  for (int32_t i = 0; i < count; ++i) {
    picture.Values.push_back(awkward[i % 7] * (1.0F + static_cast<float>(i) / 64.0F));
  }
  picture.Values[4] = std::numeric_limits<float>::quiet_NaN();
  picture.Values[count - 2] = 1e5F;
  return picture;
}

uint32_t BitsOf(float value) {
  uint32_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

struct ExrCase {
  const char* Name;
  int32_t Channels;
  ExrSample Sample;
};

const ExrCase Cases[] = {
    {"GreyHalf", 1, ExrSample::Half},
    {"GreyFloat", 1, ExrSample::Float},
    {"ColourHalf", 3, ExrSample::Half},
    {"ColourFloat", 3, ExrSample::Float},
};

void PrintTo(const ExrCase& c, std::ostream* out) { *out << c.Name; }

class ExrFileCase : public testing::TestWithParam<ExrCase> {};

TEST_P(ExrFileCase, ReadsBackThroughOpenExr) {
  const ExrCase& c = GetParam();
  const FloatPicture picture = Fixture(c.Channels);
  const std::vector<uint8_t> bytes = EncodeExr(picture, c.Sample);
  EXPECT_TRUE(EncodeExr(picture, c.Sample) == bytes) << "the same picture gives other bytes";

  BytesIn in(bytes);
  Imf::InputFile file(in, 0);
  ASSERT_TRUE(file.isComplete());
  const Imf::Header& header = file.header();
  EXPECT_EQ(header.compression(), Imf::ZIP_COMPRESSION);
  EXPECT_EQ(header.lineOrder(), Imf::INCREASING_Y);
  EXPECT_EQ(header.pixelAspectRatio(), 1.0F);
  for (const Imath::Box2i& window : {header.dataWindow(), header.displayWindow()}) {
    EXPECT_EQ(window.min, Imath::V2i(0, 0));
    EXPECT_EQ(window.max, Imath::V2i(Width - 1, Height - 1));
  }
  const std::vector<std::string> names =
      c.Channels == 3 ? std::vector<std::string>{"R", "G", "B"} : std::vector<std::string>{"Y"};
  std::vector<std::string> listed;
  for (auto it = header.channels().begin(); it != header.channels().end(); ++it) {
    listed.emplace_back(it.name());
    EXPECT_EQ(it.channel().type, c.Sample == ExrSample::Half ? Imf::HALF : Imf::FLOAT) << it.name();
    EXPECT_EQ(it.channel().xSampling, 1);
    EXPECT_EQ(it.channel().ySampling, 1);
  }
  std::vector<std::string> sorted = names;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(listed, sorted);  // the file lists its channels by name

  // Every value, read as floats into the picture's own layout.
  std::vector<float> back(picture.Values.size(), -7.0F);
  const std::size_t pixel = sizeof(float) * static_cast<std::size_t>(c.Channels);
  Imf::FrameBuffer frame;
  for (int32_t k = 0; k < c.Channels; ++k) {
    frame.insert(names[k],
                 Imf::Slice(Imf::FLOAT, reinterpret_cast<char*>(back.data() + k), pixel, pixel * Width));
  }
  file.setFrameBuffer(frame);
  file.readPixels(0, Height - 1);
  for (std::size_t i = 0; i < back.size(); ++i) {
    const float value = picture.Values[i];
    SCOPED_TRACE("value " + std::to_string(i) + " of " + std::to_string(value));
    if (c.Sample == ExrSample::Float) {
      EXPECT_EQ(BitsOf(back[i]), BitsOf(value));  // NaN's bits too
    } else if (std::isnan(value)) {
      EXPECT_TRUE(std::isnan(back[i])) << back[i];
    } else if (value > LargestHalf) {
      EXPECT_EQ(back[i], std::numeric_limits<float>::infinity());
    } else {
      // A half keeps 11 significant bits: rounding errs by at most 2^-11.
      EXPECT_LE(std::fabs(back[i] - value), std::fabs(value) * 0x1p-11F) << back[i];
    }
  }
}

INSTANTIATE_TEST_SUITE_P(ExrFile, ExrFileCase, testing::ValuesIn(Cases),
                         [](const testing::TestParamInfo<ExrCase>& info) { return info.param.Name; });

// Runs the shell command line; its exit status, or -1 when it did not exit.
int RunShell(const std::string& line) {
  const int status = std::system(line.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(ExrFile, StagedFileIsWhatExrheaderDescribes) {
  if (RunShell("command -v exrheader >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "exrheader is missing: tools/install-deps.sh tests installs it";
  }
  const ScratchFolder scratch;
  for (const ExrCase& c : {Cases[0], Cases[3]}) {
    SCOPED_TRACE(c.Name);
    const FloatPicture picture = Fixture(c.Channels);
    const std::string path = scratch / (std::string(c.Name) + ".exr");
    StagedFile staged = StageExr(path, picture, c.Sample);
    CommitStaged(staged);
    const std::vector<uint8_t> bytes = EncodeExr(picture, c.Sample);
    EXPECT_TRUE(scratch.Read(std::string(c.Name) + ".exr") == std::string(bytes.begin(), bytes.end()));

    ASSERT_EQ(RunShell("exrheader '" + path + "' >'" + scratch / "said.txt" + "' 2>&1"), 0)
        << scratch.Read("said.txt");
    const std::string said = scratch.Read("said.txt");
    const std::string kind = c.Sample == ExrSample::Half ? "16-bit floating-point" : "32-bit floating-point";
    for (const char* name :
         c.Channels == 3 ? std::vector<const char*>{"R", "G", "B"} : std::vector<const char*>{"Y"}) {
      EXPECT_NE(said.find(std::string(name) + ", " + kind), std::string::npos) << name << "\n" << said;
    }
    EXPECT_EQ(said.find(c.Channels == 3 ? "Y, " : "R, "), std::string::npos) << said;
    const std::string window =
        "(0 0) - (" + std::to_string(Width - 1) + " " + std::to_string(Height - 1) + ")\n";
    for (const std::string& line :
         {std::string("compression (type compression): zip, multi-scanline blocks\n"),
          "dataWindow (type box2i): " + window, "displayWindow (type box2i): " + window,
          std::string("lineOrder (type lineOrder): increasing y\n"),
          std::string("pixelAspectRatio (type float): 1\n")}) {
      EXPECT_NE(said.find(line), std::string::npos) << line << said;
    }
  }
}

// A refusal is one line that names the file, and leaves no file behind.
void ExpectRefused(const std::string& path, const FloatPicture& picture, const std::string& cause) {
  try {
    StagedFile staged = StageExr(path, picture, ExrSample::Float);
    ADD_FAILURE() << "staged " << staged.Temporary;
  } catch (const DesignError& error) {
    const std::string message = error.what();
    EXPECT_EQ(message.rfind(path + ": ", 0), 0U) << message;
    EXPECT_NE(message.find(cause), std::string::npos) << message;
    EXPECT_EQ(message.find('\n'), std::string::npos) << message;
  }
}

TEST(ExrFile, WriteIntoAMissingFolderIsOneLine) {
  const ScratchFolder scratch;
  ExpectRefused(scratch / "missing/film.exr", Fixture(3), "No such file or directory");
  EXPECT_FALSE(scratch.Exists("missing"));
}

TEST(ExrFile, MalformedPicturesAreRefusedBeforeAnyFile) {
  const ScratchFolder scratch;
  const std::string path = scratch / "film.exr";
  FloatPicture twoChannels = Fixture(1);
  twoChannels.Channels = 2;
  twoChannels.Values.resize(static_cast<std::size_t>(Width * Height * 2));
  FloatPicture shortOne = Fixture(3);
  shortOne.Values.pop_back();
  FloatPicture wide = Fixture(1);
  wide.Width = static_cast<int32_t>(MaxImageSide) + 1;
  const struct {
    const char* Name;
    FloatPicture Picture;
    std::string Cause;
  } cases[] = {
      {"empty", FloatPicture{}, "cannot write the output: the picture is 0 x 0 pixels"},
      {"two channels", twoChannels, "cannot write the output: the picture has 2 channels, not 1 or 3"},
      {"a value short", shortOne,
       "cannot write the output: the picture has " + std::to_string(Width * Height * 3 - 1) +
           " values, not " + std::to_string(Width * Height * 3)},
      {"too wide", wide,
       "cannot write the output: the picture is 30001 x " + std::to_string(Height) + " pixels"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    ExpectRefused(path, c.Picture, c.Cause);
    EXPECT_TRUE(std::filesystem::is_empty(scratch.Path()));
  }
}

}  // namespace

}  // namespace surfproj
