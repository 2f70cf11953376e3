// Frames through a map: the numbered patterns and the files they name; a
// sequence of pictures checked before it starts and stopped at the frame
// that fails; raw rgb24 streams from memory, frame by frame what the
// engine gives, on any thread count, and their short reads and failed
// writes; the 8-bit values of a picture that is read come back as they
// were.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "media/design_error.h"
#include "media/image.h"
#include "support/patterned_picture.h"
#include "support/scratch_folder.h"
#include "warpmap/frames.h"

namespace surfproj {

namespace {

TEST(FramePatterns, OneDecimalFieldMakesAPattern) {
  const struct {
    std::string Text;
    bool Pattern;
    std::string Head, Tail;
    int Width;
  } cases[] = {
      {"in/%05d.png", true, "in/", ".png", 5},
      {"%d", true, "", "", 0},
      {"f%012d.ppm", true, "f", ".ppm", 12},
      {"frame.png", false, "", "", 0},
      {"%5d.png", false, "", "", 0},
      {"%0d.png", false, "", "", 0},
      {"a%d%d.png", false, "", "", 0},
      {"100%.png", false, "", "", 0},
      {"%d%", false, "", "", 0},
      {"%s.png", false, "", "", 0},
  };
  for (const auto& c : cases) {
    FramePattern pattern;
    ASSERT_EQ(ParseFramePattern(c.Text, pattern), c.Pattern) << c.Text;
    if (!c.Pattern) continue;
    EXPECT_EQ(pattern.Head, c.Head) << c.Text;
    EXPECT_EQ(pattern.Tail, c.Tail) << c.Text;
    EXPECT_EQ(pattern.Width, c.Width) << c.Text;
  }
  FramePattern padded;
  ASSERT_TRUE(ParseFramePattern("in/%05d.png", padded));
  EXPECT_EQ(FrameName(padded, 42), "in/00042.png");
  EXPECT_EQ(FrameName(padded, 1234567), "in/1234567.png");
}

TEST(FramePatterns, OnlyFilesThatThePatternNamesAreFrames) {
  const ScratchFolder scratch;
  scratch.MakeFolder("in");
  for (const char* name : {"f001.png", "f002.png", "f010.png", "f01.png", "f0001.png", "f003.jpg", "g004.png",
                           "f1234.png", "f12a.png", "f.png"}) {
    scratch.Write(std::string("in/") + name, "");
  }
  const struct {
    std::string Pattern;
    std::vector<long> Numbers;
  } cases[] = {
      {"/in/f%03d.png", {1, 2, 10, 1234}},
      {"/in/f%d.png", {1234}},
      {"/in/f%02d.png", {1, 1234}},
  };
  for (const auto& c : cases) {
    const std::string text = scratch.Path() + c.Pattern;
    FramePattern pattern;
    ASSERT_TRUE(ParseFramePattern(text, pattern));
    EXPECT_EQ(FramesOf(text, pattern), c.Numbers) << c.Pattern;
  }
  const struct {
    std::string Pattern, Said;
  } mistakes[] = {
      {"/in/h%d.png", ": no file matches the numbered pattern"},
      {"/none/f%d.png", ": cannot open the folder: No such file or directory"},
  };
  for (const auto& m : mistakes) {
    const std::string text = scratch.Path() + m.Pattern;
    FramePattern pattern;
    ASSERT_TRUE(ParseFramePattern(text, pattern));
    try {
      FramesOf(text, pattern);
      ADD_FAILURE() << m.Pattern << ": no error";
    } catch (const DesignError& error) {
      EXPECT_EQ(std::string(error.what()), text + m.Said);
    }
  }
}

// The map of a projector of the content's size onto its pixel centres.
ProjectorMap IdentityMap(int32_t width, int32_t height) {
  ProjectorMap map;
  map.Width = width;
  map.Height = height;
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      map.U.push_back((x + 0.5) / width);
      map.V.push_back((y + 0.5) / height);
      map.Weight.push_back(1.0f);
    }
  }
  return map;
}

std::string Ppm(const Picture& picture) {
  return "P6\n" + std::to_string(picture.Width) + " " + std::to_string(picture.Height) + "\n255\n" +
         std::string(picture.Samples.begin(), picture.Samples.end());
}

TEST(FrameSequences, EveryFrameIsWarpedUntilOneFails) {
  const ScratchFolder scratch;
  scratch.MakeFolder("in");
  scratch.MakeFolder("out");
  const Picture frame = PatternedPicture(9, 7, 3);
  for (const char* name : {"in/1.ppm", "in/2.ppm", "in/5.ppm"}) scratch.Write(name, Ppm(frame));
  const FrameSequence sequence = PlanSequence(scratch / "in/%d.ppm", scratch / "out/w%03d.ppm");
  EXPECT_EQ(sequence.Numbers, (std::vector<long>{1, 2, 5}));
  WorkerPool pool(2);
  std::vector<int64_t> progress;
  ApplySequence(IdentityMap(9, 7), sequence, pool,
                [&progress](int64_t frames) { progress.push_back(frames); });
  EXPECT_EQ(progress, (std::vector<int64_t>{1, 2, 3}));
  for (const char* name : {"out/w001.ppm", "out/w002.ppm", "out/w005.ppm"})
    EXPECT_EQ(scratch.Read(name), Ppm(frame)) << name;

  // A frame of another size stops the sequence; those before it are written.
  scratch.Write("in/3.ppm", Ppm(PatternedPicture(4, 7, 3)));
  try {
    ApplySequence(IdentityMap(9, 7), PlanSequence(scratch / "in/%d.ppm", scratch / "out/x%d.ppm"), pool, {});
    ADD_FAILURE() << "no error";
  } catch (const DesignError& error) {
    EXPECT_EQ(std::string(error.what()),
              scratch / "in/3.ppm" + ": 4 x 7 pixels, but the sequence's first frame, " +
                  scratch / "in/1.ppm" +
                  ", has 9 x 7 (the sequence stopped at frame 3; 2 frames before it "
                  "were written)");
  }
  EXPECT_TRUE(scratch.Exists("out/x2.ppm"));
  EXPECT_FALSE(scratch.Exists("out/x3.ppm"));
  EXPECT_FALSE(scratch.Exists("out/x5.ppm"));
}

TEST(FrameSequences, TheOutputIsCheckedBeforeAnyFrameIsRead) {
  const ScratchFolder scratch;
  scratch.MakeFolder("in");
  scratch.Write("in/1.ppm", Ppm(PatternedPicture(3, 2, 3)));
  const struct {
    std::string Out, Said;
  } cases[] = {
      {"out.png", "out.png: the output of a numbered sequence must be a pattern too (one %d or %0Nd)"},
      {"none/%d.png", "none/1.png: the output's folder"},
      {"%d.tiff", "1.tiff: "},
  };
  for (const auto& c : cases) {
    try {
      PlanSequence(scratch / "in/%d.ppm", scratch / c.Out);
      ADD_FAILURE() << c.Out << ": no error";
    } catch (const DesignError& error) {
      EXPECT_EQ(std::string(error.what()).rfind(scratch / c.Said, 0), 0u) << error.what();
    }
  }
}

// A stream in memory, read from or written to.
struct MemoryStream {
  std::FILE* File = nullptr;
  char* Data = nullptr;
  std::size_t Size = 0;
  std::string Input;
  explicit MemoryStream(std::string input) : Input(std::move(input)) {
    File = Input.empty() ? std::fopen("/dev/null", "rb") : ::fmemopen(Input.data(), Input.size(), "rb");
  }
  MemoryStream() : File(::open_memstream(&Data, &Size)) {}
  ~MemoryStream() {
    if (File != nullptr) std::fclose(File);
    std::free(Data);
  }
  std::string Written() {
    std::fflush(File);
    return std::string(Data, Size);
  }
  MemoryStream(const MemoryStream&) = delete;
  MemoryStream& operator=(const MemoryStream&) = delete;
};

// A map that mirrors the content and dims its right half.
ProjectorMap MirrorMap(int32_t width, int32_t height) {
  ProjectorMap map = IdentityMap(width, height);
  for (std::size_t p = 0; p < map.U.size(); ++p) {
    map.U[p] = 1 - map.U[p];
    map.Weight[p] = map.U[p] > 0.5 ? 0.25f : 1.0f;
  }
  return map;
}

TEST(RawStreams, EveryFrameIsTheEnginesOnAnyThreadCount) {
  const int32_t width = 23, height = 17;
  const PreparedMap prepared = PrepareMap(MirrorMap(width, height), width, height);
  const std::size_t frameBytes = 3 * static_cast<std::size_t>(width) * height;
  std::string frames, expected;
  WorkerPool one(1);
  for (int k = 0; k < 4; ++k) {
    const Picture frame = PatternedPicture(width, height + k, 3);
    const std::string bytes(frame.Samples.begin(),
                            frame.Samples.begin() + static_cast<std::ptrdiff_t>(frameBytes));
    frames += bytes;
    std::vector<uint8_t> warped(frameBytes);
    ApplyMap(prepared, reinterpret_cast<const uint8_t*>(bytes.data()), warped.data(), one);
    expected += std::string(warped.begin(), warped.end());
  }
  for (const int threads : {1, 3}) {
    MemoryStream in(frames), out;
    WorkerPool pool(threads);
    std::vector<int64_t> progress;
    EXPECT_EQ(ApplyRaw(prepared, {in.File, "in"}, {out.File, "out"}, pool,
                       [&progress](int64_t written) { progress.push_back(written); }),
              4);
    EXPECT_EQ(out.Written(), expected) << threads << " threads";
    EXPECT_EQ(progress, (std::vector<int64_t>{1, 2, 3, 4}));
  }
  // No frame at all: nothing written.
  MemoryStream empty(""), out;
  EXPECT_EQ(ApplyRaw(prepared, {empty.File, "in"}, {out.File, "out"}, one, {}), 0);
  EXPECT_EQ(out.Written(), "");
}

TEST(RawStreams, AShortFrameOrAFailedWriteNamesTheFrame) {
  const PreparedMap prepared = PrepareMap(MirrorMap(4, 2), 4, 2);
  WorkerPool pool(2);
  const std::string frame(24, '\x7f');
  const struct {
    std::string Input;
    bool Writable;
    std::string Said;
  } cases[] = {
      {frame + frame + frame.substr(0, 10), true,
       "video in: frame 2 (from 0): short read: 10 of its 24 bytes (rgb24 frames of 4 x 2)"},
      {frame.substr(0, 23), true,
       "video in: frame 0 (from 0): short read: 23 of its 24 bytes (rgb24 frames of 4 x 2)"},
      {frame + frame, false, "video out: frame 0: cannot write: Bad file descriptor"},
  };
  for (const auto& c : cases) {
    MemoryStream in(c.Input), writable;
    std::FILE* unwritable = std::fopen("/dev/null", "rb");
    try {
      ApplyRaw(prepared, {in.File, "video in"}, {c.Writable ? writable.File : unwritable, "video out"}, pool,
               {});
      ADD_FAILURE() << c.Said << ": no error";
    } catch (const DesignError& error) {
      EXPECT_EQ(std::string(error.what()), c.Said);
    }
    std::fclose(unwritable);
  }
}

TEST(Rgb24, EveryEightBitValueOfAPictureReadComesBack) {
  std::vector<uint8_t> values(3 * 256);
  for (int k = 0; k < 256; ++k) {
    values[3 * k] = static_cast<uint8_t>(k);
    values[3 * k + 1] = static_cast<uint8_t>(255 - k);
    values[3 * k + 2] = static_cast<uint8_t>(k * 7);
  }
  EXPECT_EQ(Rgb24Of(SamplesToLinear(values.data(), ImageHeader{16, 16, 3}, Rgb8{0, 0, 0})), values);
  // Grey: each value in all three channels.
  std::vector<uint8_t> grey(256), tripled;
  for (int k = 0; k < 256; ++k) {
    grey[k] = static_cast<uint8_t>(k);
    tripled.insert(tripled.end(), 3, static_cast<uint8_t>(k));
  }
  EXPECT_EQ(Rgb24Of(SamplesToLinear(grey.data(), ImageHeader{256, 1, 1}, Rgb8{0, 0, 0})), tripled);
}

}  // namespace

}  // namespace surfproj
