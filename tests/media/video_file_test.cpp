// Video files against the real ffmpeg (tools/install-deps.sh tests): a
// stream is decoded with the matrix and the range that it states (and an
// unstated one with the defaults that the manual gives), as ffmpeg itself
// decodes it with the same scaler flags; a writer keeps the input's colour,
// tags it, and copies the audio packet for packet; a range of frames is
// the same frames as in the whole video, after a seek too; bad files and
// bad encodings are one line each, and leave no file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "media/design_error.h"
#include "media/video_file.h"
#include "support/scratch_folder.h"

// For the leak check of the sanitized build: x264 (its build 164, Debian's)
// loses 166 bytes in x264_encoder_open when it refuses a frame size that it
// cannot encode, as the odd size below asks of it; that is the library's,
// whoever opens it (its frames have no frame pointers: the leak's stack
// ends in libx264, whose allocations alone are set aside).
extern "C" const char* __lsan_default_suppressions() { return "leak:libx264.so\n"; }

namespace surfproj {

namespace {

int Shell(const ScratchFolder& scratch, const std::string& command) {
  const std::string line = "cd '" + scratch.Path() + "' && " + command;
  const int status = std::system(line.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The scaler flags that the reader and the writer convert with, as
// ffmpeg's command line names them.
const std::string SameFlags = "-sws_flags bicubic+full_chroma_int+full_chroma_inp";

// What ffprobe says of the first stream of a kind: "key=value" lines.
std::string Probe(const ScratchFolder& scratch, const std::string& file, const std::string& stream,
                  const std::string& entries) {
  EXPECT_EQ(Shell(scratch, "ffprobe -v error -count_packets -select_streams " + stream +
                               " -show_entries stream=" + entries + " -of default=noprint_wrappers=1 '" +
                               file + "' > probe.txt"),
            0);
  return scratch.Read("probe.txt");
}

// Every frame of the video, rgb24.
std::vector<std::vector<uint8_t>> AllFrames(const std::string& path, const VideoFrameRange& range = {}) {
  VideoReader reader(path);
  reader.Select(range);
  std::vector<std::vector<uint8_t>> frames;
  VideoStep step;
  while (reader.Read(step)) frames.push_back(step.Rgb);
  return frames;
}

int WorstDifference(const std::string& a, const std::vector<uint8_t>& b) {
  EXPECT_EQ(a.size(), b.size());
  int worst = 0;
  for (std::size_t k = 0; k < std::min(a.size(), b.size()); ++k) {
    worst = std::max(worst, std::abs(static_cast<uint8_t>(a[k]) - static_cast<int>(b[k])));
  }
  return worst;
}

// One frame of a test pattern with saturated colours, rgb24, encoded by
// ffmpeg as each case asks: converted with a matrix and a range, tagged or
// not. A decoder that took another matrix or range would miss by far more
// than the 8-bit rounding on those colours.
TEST(VideoColour, EachStreamIsDecodedWithTheMatrixAndRangeItStates) {
  const ScratchFolder scratch;
  const struct {
    const char* Name;
    const char* Size;
    std::string Encode;  // the output's options of ffmpeg
    const char* Matrix;
    const char* Range;
    bool Stated;
    int Within;  // levels: the 8-bit Y'CbCr rounding; none for R'G'B'
  } cases[] = {
      {"bt709-tv", "320x240",
       "-vf scale=out_color_matrix=bt709:out_range=tv,format=yuv444p -colorspace bt709 -color_range tv",
       "bt709", "tv", true, 3},
      {"bt470bg-pc", "320x240",
       "-vf scale=out_color_matrix=bt601:out_range=pc,format=yuv444p -colorspace bt470bg -color_range pc",
       "bt470bg", "pc", true, 2},
      {"bt2020-tv", "320x240",
       "-vf scale=out_color_matrix=bt2020:out_range=tv,format=yuv444p -colorspace bt2020nc -color_range tv",
       "bt2020nc", "tv", true, 3},
      {"unstated-small", "320x240", "-vf scale=out_color_matrix=bt601:out_range=tv,format=yuv444p",
       "smpte170m", "tv", false, 3},
      {"unstated-hd", "1280x720", "-vf scale=out_color_matrix=bt709:out_range=tv,format=yuv444p", "bt709",
       "tv", false, 3},
      {"rgb", "320x240", "-pix_fmt gbrp", "rgb", "pc", true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string name = std::string(c.Name) + ".mkv";
    ASSERT_EQ(
        Shell(scratch, std::string("ffmpeg -v error -y -f lavfi -i testsrc2=size=") + c.Size +
                           " -frames:v 1 -f rawvideo -pix_fmt rgb24 source.rgb && ffmpeg -v error -y -f "
                           "rawvideo -pix_fmt rgb24 -s " +
                           c.Size + " -i source.rgb " + c.Encode + " -c:v ffv1 " + name),
        0)
        << "ffmpeg (tools/install-deps.sh tests) could not make " << name;
    VideoReader reader(scratch / name);
    const VideoColour& colour = reader.Info().Colour;
    EXPECT_EQ(colour.Matrix, c.Matrix);
    EXPECT_EQ(colour.Range, c.Range);
    EXPECT_EQ(colour.MatrixStated, c.Stated);
    VideoStep step;
    ASSERT_TRUE(reader.Read(step));
    EXPECT_LE(WorstDifference(scratch.Read("source.rgb"), step.Rgb), c.Within);
  }
}

// A 4:2:0 video as players get it: its frames are exactly what ffmpeg's
// own decoding to rgb24 gives with the same scaler flags (it reads the
// stream's matrix and range too).
TEST(VideoColour, FramesAreFfmpegsDecodingWithTheSameScalerFlags) {
  const ScratchFolder scratch;
  for (const char* tags : {"-colorspace bt709 -color_range tv", "-colorspace bt470bg -color_range pc", ""}) {
    SCOPED_TRACE(tags);
    ASSERT_EQ(
        Shell(scratch, std::string("ffmpeg -v error -y -f lavfi -i testsrc2=size=320x240:rate=30 -frames:v "
                                   "10 -c:v libx264 -pix_fmt yuv420p ") +
                           tags + " show.mp4 && ffmpeg -v error -y -i show.mp4 " + SameFlags +
                           " -fps_mode passthrough -f rawvideo -pix_fmt rgb24 decoded.rgb"),
        0);
    const std::vector<std::vector<uint8_t>> frames = AllFrames(scratch / "show.mp4");
    const std::string decoded = scratch.Read("decoded.rgb");
    ASSERT_EQ(frames.size(), 10u);
    const std::size_t size = frames.front().size();
    ASSERT_EQ(decoded.size(), 10 * size);
    for (std::size_t k = 0; k < frames.size(); ++k) {
      EXPECT_EQ(WorstDifference(decoded.substr(k * size, size), frames[k]), 0) << "frame " << k;
    }
  }
}

// The frames of a video written whole: the reader's frames, in order.
void CopyVideo(const std::string& in, const std::string& out, const VideoEncoding& encoding) {
  VideoReader reader(in);
  reader.Select({});
  VideoWriter writer(out, reader, reader.Info().Width, reader.Info().Height, encoding);
  VideoStep step;
  while (reader.Read(step)) {
    writer.WriteAudio(step.Audio);
    writer.WriteFrame(step.Rgb.data(), step.Time);
  }
  writer.WriteAudio(step.Audio);
  writer.Finish();
  CommitStaged(writer.Output());
}

// A writer's video in a Y'CbCr format has the input's matrix and range,
// converted with them and tagged; an R'G'B' input gets the matrix of its
// size; the audio comes packet for packet.
TEST(VideoWriter, KeepsTheInputsColourAndCopiesItsAudio) {
  const ScratchFolder scratch;
  const struct {
    const char* Name;
    std::string Encode;
    const char* Codec;
    const char* Expected;  // ffprobe's pix_fmt, color_space and color_range
  } cases[] = {
      {"bt709-tv",
       "-vf scale=out_color_matrix=bt709:out_range=tv,format=yuv444p -colorspace bt709 -color_range tv -c:v "
       "ffv1",
       "ffv1", "pix_fmt=yuv444p\ncolor_range=tv\ncolor_space=bt709\n"},
      {"bt470bg-pc",
       "-vf scale=out_color_matrix=bt601:out_range=pc,format=yuv444p -colorspace bt470bg -color_range pc "
       "-c:v "
       "ffv1",
       "ffv1", "pix_fmt=yuv444p\ncolor_range=pc\ncolor_space=bt470bg\n"},
      {"rgb-into-yuv", "-pix_fmt gbrp -c:v ffv1", "libx264",
       "pix_fmt=yuv444p\ncolor_range=tv\ncolor_space=smpte170m\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string in = std::string(c.Name) + ".mkv";
    const std::string out = std::string(c.Name) + "-out.mkv";
    ASSERT_EQ(Shell(scratch,
                    "ffmpeg -v error -y -f lavfi -i testsrc2=size=320x240:rate=30 -f lavfi -i "
                    "sine=sample_rate=48000 -frames:v 30 -t 1 " +
                        c.Encode + " -c:a aac -shortest " + in),
              0);
    VideoEncoding encoding;
    encoding.Codec = c.Codec;
    if (std::string(c.Codec) == "libx264") encoding.Quality = 0;
    CopyVideo(scratch / in, scratch / out, encoding);
    EXPECT_EQ(Probe(scratch, out, "v", "pix_fmt,color_range,color_space"), c.Expected);
    EXPECT_EQ(Probe(scratch, out, "a", "codec_name,nb_read_packets"),
              Probe(scratch, in, "a", "codec_name,nb_read_packets"));
    // Decoded again by ffmpeg, within the 8-bit rounding of the reader's.
    ASSERT_EQ(Shell(scratch, "ffmpeg -v error -y -i " + out + " " + SameFlags +
                                 " -fps_mode passthrough -f rawvideo -pix_fmt rgb24 again.rgb"),
              0);
    const std::vector<std::vector<uint8_t>> frames = AllFrames(scratch / in);
    const std::string again = scratch.Read("again.rgb");
    ASSERT_EQ(again.size(), frames.size() * frames.front().size());
    int worst = 0;
    for (std::size_t k = 0; k < frames.size(); ++k) {
      worst =
          std::max(worst, WorstDifference(again.substr(k * frames[k].size(), frames[k].size()), frames[k]));
    }
    EXPECT_LE(worst, 3);
  }
}

// Frames 20 to 39 are the same frames, numbered as in the whole video, in
// a video of key frames only and in one whose key frames are 12 apart
// (the reader seeks to one before the range and drops what comes first).
TEST(VideoReader, ARangeIsThoseFramesOfTheWholeVideo) {
  const ScratchFolder scratch;
  ASSERT_EQ(Shell(scratch,
                  "ffmpeg -v error -y -f lavfi -i testsrc2=size=160x120:rate=30 -frames:v 60 -c:v ffv1 "
                  "intra.mkv && ffmpeg -v error -y -f lavfi -i testsrc2=size=160x120:rate=30 -frames:v 60 "
                  "-c:v libx264 -g 12 -bf 2 grouped.mp4"),
            0);
  for (const char* name : {"intra.mkv", "grouped.mp4"}) {
    SCOPED_TRACE(name);
    const std::vector<std::vector<uint8_t>> whole = AllFrames(scratch / name);
    ASSERT_EQ(whole.size(), 60u);
    for (const VideoFrameRange range : {VideoFrameRange{20, 40}, VideoFrameRange{0, 7},
                                        VideoFrameRange{55, -1}, VideoFrameRange{59, 100}}) {
      VideoReader reader(scratch / name);
      reader.Select(range);
      VideoStep step;
      int64_t expected = range.First;
      while (reader.Read(step)) {
        EXPECT_EQ(step.Number, expected);
        EXPECT_EQ(step.Rgb, whole[static_cast<std::size_t>(expected)]) << "frame " << expected;
        ++expected;
      }
      EXPECT_EQ(expected, range.End < 0 ? 60 : std::min<int64_t>(range.End, 60));
    }
  }
}

TEST(VideoFile, BadFilesAndEncodingsGiveOneLineAndLeaveNoFile) {
  const ScratchFolder scratch;
  ASSERT_EQ(Shell(scratch,
                  "ffmpeg -v error -y -f lavfi -i testsrc2=size=161x121:rate=30 -f lavfi -i "
                  "sine=sample_rate=48000 -frames:v 5 -t 1 -pix_fmt yuv420p -c:v ffv1 -c:a pcm_s16le "
                  "-shortest odd.mkv && "
                  "ffmpeg -v error -y -f lavfi -i sine=duration=1 sound.wav && echo words > words.mp4 && "
                  "mkfifo pipe.mkv && mkdir folder.mkv && ffmpeg -v error -y -f lavfi -i "
                  "testsrc2=size=160x120:rate=30 -frames:v 30 -c:v libx264 counted.mp4"),
            0);
  const struct {
    const char* In;
    VideoFrameRange Range;
    const char* Line;
  } reading[] = {
      {"words.mp4",
       {},
       "words.mp4: not a video that can be read: Invalid data found when processing input "
       "(moov atom not found)"},
      {"sound.wav", {}, "sound.wav: no video stream (its streams: audio pcm_s16le)"},
      {"missing.mkv", {}, "missing.mkv: cannot open: No such file or directory"},
      {"pipe.mkv", {}, "pipe.mkv: cannot open: it is not a regular file (a device, a pipe or a socket)"},
      {"folder.mkv", {}, "folder.mkv: cannot open: it is a folder"},
      {"counted.mp4",
       {30, 40},
       "counted.mp4: frame 30 (--frames 30:40) is past the video's end: it has 30 frames (0 to 29)"},
      {"odd.mkv",
       {5, -1},
       "odd.mkv: frame 5 (--frames 5:) is past the video's end: it has 5 frames (0 to 4)"},
  };
  for (const auto& c : reading) {
    try {
      VideoReader reader(scratch / c.In);
      reader.Select(c.Range);
      VideoStep step;
      while (reader.Read(step)) {
      }
      ADD_FAILURE() << c.In << " was read";
    } catch (const DesignError& error) {
      EXPECT_EQ(std::string(error.what()), scratch / c.Line) << c.In;
    }
  }
  const struct {
    const char* Out;
    const char* Codec;
    double Quality;
    const char* Line;  // after the scratch folder's path, or whole when it starts with '-'
  } writing[] = {
      {"o.mkv", "nosuch", -1,
       "--codec nosuch: no such encoder in this FFmpeg (`ffmpeg -encoders` lists them)"},
      {"o.mkv", "aac", -1, "--codec aac: aac encodes audio, not video"},
      {"o.mp4", "ffv1", -1, "o.mp4: the mp4 container cannot hold ffv1 video (.mkv holds any)"},
      {"o.mp4", "mpeg4", -1,
       "o.mp4: the mp4 container cannot hold the input's pcm_s16le audio (stream 1; .mkv holds any)"},
      {"o.mkv", "ffv1", 10, "o.mkv: --quality: ffv1 is lossless: it takes no quality"},
      {"o.mkv", "libx264", 52, "--quality 52: libx264's crf is from 0 to 51"},
      {"o.mkv", "libx264", -1,
       "o.mkv: libx264 cannot encode 161 x 121 frames as yuv420p (it subsamples the chroma 2 x 2: the map's "
       "sides must be multiples of that): Generic error in an external library (width not divisible by 2 "
       "(161x121))"},
  };
  const auto files = [&scratch] {
    return std::distance(std::filesystem::directory_iterator(scratch.Path()),
                         std::filesystem::directory_iterator());
  };
  const auto before = files();
  for (const auto& c : writing) {
    VideoReader reader(scratch / "odd.mkv");
    VideoEncoding encoding;
    encoding.Codec = c.Codec;
    encoding.Quality = c.Quality;
    try {
      VideoWriter writer(scratch / c.Out, reader, 161, 121, encoding);
      ADD_FAILURE() << c.Codec << " was opened";
    } catch (const DesignError& error) {
      const std::string line = c.Line[0] == '-' ? std::string(c.Line) : scratch / c.Line;
      EXPECT_EQ(std::string(error.what()), line) << c.Codec;
    }
    EXPECT_EQ(files(), before) << c.Codec << ": a file was left";
  }
}

TEST(VideoFile, VideoNamesAreThoseOfFfmpegsVideoContainers) {
  for (const char* name : {"show.mkv", "show.MP4", "a/b.mov", "x.avi", "x.webm", "x.nut"}) {
    EXPECT_TRUE(IsVideoFileName(name)) << name;
  }
  for (const char* name : {"frame.png", "frame.ppm", "frames.rgb", "show", "show.txt", "x.jpg", "x.pfm"}) {
    EXPECT_FALSE(IsVideoFileName(name)) << name;
  }
}

}  // namespace

}  // namespace surfproj
