// render and prewarp with an output named .exr: the linear float picture,
// read back by OpenEXR's own reader, is the library's finished picture
// value for value, and the 8-bit picture of the same scene is its sRGB
// encoding; it keeps the light that 8 bits cannot hold.
#include <gtest/gtest.h>

#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfInputFile.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "designer/render.h"
#include "media/image.h"
#include "support/scratch_folder.h"

namespace surfproj {

namespace {

// A picture as OpenEXR reads it: its channels' names and their floats.
struct ReadBack {
  int32_t Width = 0;
  int32_t Height = 0;
  std::vector<std::string> Channels;
  std::vector<float> Values;  // interleaved in the order of Channels
};

ReadBack ReadExr(const std::string& path) {
  Imf::InputFile file(path.c_str());
  const Imath::Box2i window = file.header().dataWindow();
  ReadBack read;
  read.Width = window.max.x - window.min.x + 1;
  read.Height = window.max.y - window.min.y + 1;
  // Red, green and blue in that order, or luminance alone.
  for (const char* name : {"R", "G", "B", "Y"}) {
    if (file.header().channels().findChannel(name) != nullptr) read.Channels.emplace_back(name);
  }
  const std::size_t n = read.Channels.size();
  read.Values.resize(static_cast<std::size_t>(read.Width) * static_cast<std::size_t>(read.Height) * n);
  Imf::FrameBuffer frame;
  for (std::size_t c = 0; c < n; ++c) {
    frame.insert(read.Channels[c], Imf::Slice(Imf::FLOAT, reinterpret_cast<char*>(read.Values.data() + c),
                                              sizeof(float) * n, sizeof(float) * n * read.Width));
  }
  file.setFrameBuffer(frame);
  file.readPixels(window.min.y, window.max.y);
  return read;
}

int RunCommand(const std::string& folder, const std::string& arguments) {
  const std::string command = "cd '" + folder + "' && '" + SURFPROJ_EXE + "' " + arguments + " 2>/dev/null";
  return std::system(command.c_str());
}

// The gallery's dome of three projectors, in a scratch copy.
std::string DomeCopy(const ScratchFolder& scratch) {
  const std::string from = std::string(SURFPROJ_SOURCE_DIR) + "/examples/designer/dome3";
  EXPECT_EQ(std::system(("cp -r '" + from + "/.' '" + scratch.Path() + "'").c_str()), 0);
  return scratch.Path();
}

struct FloatCase {
  const char* Name;
  TraceMode Mode;
  const char* Scene;
  const char* Output;   // the .exr, {name} for each projector
  const char* Encoded;  // the same at 8 bits
};

const FloatCase Cases[] = {
    {"render", TraceMode::Render, "roundtrip.toml", "view.exr", "view.png"},
    {"prewarp", TraceMode::Prewarp, "dome3.toml", "p-{name}.exr", "p-{name}.png"},
};

void PrintTo(const FloatCase& c, std::ostream* os) { *os << c.Name; }

class FloatOutput : public testing::TestWithParam<FloatCase> {};

TEST_P(FloatOutput, IsTheFinishedPictureThatTheEightBitsEncode) {
  const FloatCase& c = GetParam();
  const ScratchFolder scratch;
  const std::string folder = DomeCopy(scratch);
  const std::string verb = c.Mode == TraceMode::Render ? "render" : "prewarp";
  ASSERT_EQ(RunCommand(folder, verb + " " + c.Scene + " --quiet -o '" + c.Output + "'"), 0);
  ASSERT_EQ(RunCommand(folder, verb + " " + c.Scene + " --quiet -o '" + c.Encoded + "'"), 0);

  // The library's own pipeline, nothing written.
  TraceRequest request;
  request.Mode = c.Mode;
  request.Files = false;
  WorkerPool pool(3);
  Host host(pool);
  const TraceResult result = TraceScene(ReadSceneFile(folder + "/" + c.Scene), Inputs{}, request, host);
  ASSERT_FALSE(result.Outputs.empty());
  for (std::size_t k = 0; k < result.Outputs.size(); ++k) {
    const std::string name = c.Mode == TraceMode::Render ? "" : result.Rig->Projectors[k].Name;
    std::string file = c.Output;
    std::string encoded = c.Encoded;
    if (!name.empty()) {
      file.replace(file.find("{name}"), 6, name);
      encoded.replace(encoded.find("{name}"), 6, name);
    }
    SCOPED_TRACE(file);
    const FloatPicture& finished = result.Outputs[k].Finished;
    const ReadBack read = ReadExr(folder + "/" + file);
    ASSERT_EQ(read.Width, finished.Width);
    ASSERT_EQ(read.Height, finished.Height);
    ASSERT_EQ(read.Channels, (finished.Channels == 1 ? std::vector<std::string>{"Y"}
                                                     : std::vector<std::string>{"R", "G", "B"}));
    ASSERT_EQ(read.Values.size(), finished.Values.size());
    // The 8-bit file is the sRGB encoding of the same light.
    const Picture bytes = EncodedPicture(result, k);
    const ImageHeader header{bytes.Width, bytes.Height, bytes.Channels};
    EXPECT_EQ(ReadImage(folder + "/" + encoded, Rgb8{0, 0, 0}).Samples,
              SamplesToLinear(bytes.Samples.data(), header, Rgb8{0, 0, 0}).Samples);
    std::size_t between = 0;
    for (std::size_t i = 0; i < read.Values.size(); ++i) {
      ASSERT_EQ(read.Values[i], finished.Values[i]) << i;
      if (std::fabs(SrgbToLinear(bytes.Samples[i]) - read.Values[i]) > 1e-4f) ++between;
    }
    // Much of the light lies between two 8-bit levels (the rest is black
    // around the dome or on a level): the float file keeps it.
    EXPECT_GT(between, read.Values.size() / 5);
  }
}

INSTANTIATE_TEST_SUITE_P(Traces, FloatOutput, testing::ValuesIn(Cases),
                         [](const testing::TestParamInfo<FloatCase>& info) {
                           return std::string(info.param.Name);
                         });

}  // namespace

}  // namespace surfproj
