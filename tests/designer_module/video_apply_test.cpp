// apply on a video file through the real executable, against the real
// ffmpeg: a 60-frame test video with audio through the maps of the
// gallery's dome of three projectors gives three files, each frame of each
// exactly what apply gives on the decoded input frame (a lossless codec),
// with the audio in it; a 4:2:0 video through the manual's decoding
// conventions; the manual's array job of --frames joined by ffmpeg into
// the whole show; the bad inputs one line each, a failed encode and a
// signal leaving no file; the progress line.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "designer_module/progress.h"
#include "support/child_environment.h"
#include "support/scratch_folder.h"

namespace surfproj {

namespace {

namespace fs = std::filesystem;

int Shell(const ScratchFolder& scratch, const std::string& command) {
  const std::string line = "cd '" + scratch.Path() + "' && " + command;
  const int status = std::system(line.c_str());
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Surfproj() { return DesignerChildEnvironment() + "'" + SURFPROJ_EXE + "'"; }

const char* const Projectors[] = {"left", "middle", "right"};
constexpr std::size_t FrameBytes = 3 * 320 * 240;  // the maps' and the content's

// ffmpeg's decoding to rgb24, every frame as the file holds it.
std::string Decoded(const ScratchFolder& scratch, const std::string& input, const std::string& flags = "") {
  EXPECT_EQ(Shell(scratch, "ffmpeg -v error -y -i '" + input + "' " + flags +
                               " -fps_mode passthrough -f rawvideo -pix_fmt rgb24 decoded.rgb"),
            0)
      << "ffmpeg (tools/install-deps.sh tests) could not decode " << input;
  return scratch.Read("decoded.rgb");
}

// What ffprobe counts of a file's first audio stream.
std::string Audio(const ScratchFolder& scratch, const std::string& file) {
  EXPECT_EQ(Shell(scratch,
                  "ffprobe -v error -count_packets -select_streams a -show_entries "
                  "stream=codec_name,nb_read_packets -of csv=p=0 '" +
                      file + "' > audio.txt"),
            0);
  return scratch.Read("audio.txt");
}

// The files of the folder.
std::set<std::string> Listing(const ScratchFolder& scratch) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(scratch.Path()))
    names.insert(entry.path().filename().string());
  return names;
}

// Each projector's frames from apply on the frames of `frames`: a sequence
// of pictures.
std::string AppliedFrames(const ScratchFolder& scratch, const std::string& projector,
                          const std::string& frames) {
  EXPECT_EQ(Shell(scratch, "rm -rf applied && mkdir applied && " + Surfproj() + " apply maps/" + projector +
                               ".pfm '" + frames + "' applied/%05d.png --quiet"),
            0);
  return Decoded(scratch, "applied/%05d.png");
}

// The gallery's dome of three projectors (left, middle, right, 320 x 240
// each, content 320 x 240), its maps in maps/, and a 60-frame test video
// with audio, lossless R'G'B' in an mp4.
struct Show : ::testing::Test {
  ScratchFolder Scratch;
  void SetUp() override {
    const std::string gallery = std::string(SURFPROJ_SOURCE_DIR) + "/examples/designer/warpmap/";
    for (const char* name : {"dome-maps.toml", "dome.stl", "target.png"})
      fs::copy_file(gallery + name, Scratch / name);
    ASSERT_EQ(Shell(Scratch, Surfproj() + " warpmap dome-maps.toml -o maps --format pfm,mpcdi --quiet"), 0);
    ASSERT_EQ(Shell(Scratch,
                    "ffmpeg -v error -y -f lavfi -i testsrc2=size=320x240:rate=30 -f lavfi -i "
                    "sine=frequency=440:sample_rate=48000 -frames:v 60 -t 2 -c:v libx264rgb -qp 0 -c:a aac "
                    "-shortest show.mp4"),
              0)
        << "ffmpeg (tools/install-deps.sh tests) could not make the test video";
  }
};

TEST_F(Show, ThreeProjectorsFilesAreApplyOnEveryDecodedFrameWithTheAudio) {
  ASSERT_EQ(Shell(Scratch, Surfproj() + " apply maps show.mp4 'show-{name}.mkv' --codec ffv1 2> report.txt"),
            0);
  ASSERT_EQ(
      Shell(Scratch, "mkdir frames && ffmpeg -v error -i show.mp4 -fps_mode passthrough frames/%05d.png"), 0);
  std::string report;
  for (const char* projector : Projectors) {
    SCOPED_TRACE(projector);
    const std::string name = std::string("show-") + projector + ".mkv";
    report += name + ": " + projector +
              ": 60 frames (0 to 59) of show.mp4, 320 x 240, ffv1, bgr0; its audio copied\n";
    const std::string played = Decoded(Scratch, name);
    const std::string applied = AppliedFrames(Scratch, projector, "frames/%05d.png");
    ASSERT_EQ(played.size(), 60 * FrameBytes);
    ASSERT_EQ(applied.size(), played.size());
    for (std::size_t k = 0; k < 60; ++k) {
      EXPECT_EQ(played.compare(k * FrameBytes, FrameBytes, applied, k * FrameBytes, FrameBytes), 0)
          << "frame " << k;
    }
    // Every packet of the input's audio (how many ffmpeg's -shortest keeps
    // depends on its threads), in AAC.
    EXPECT_EQ(Audio(Scratch, name), Audio(Scratch, "show.mp4"));
    EXPECT_EQ(Audio(Scratch, name).rfind("aac,", 0), 0u);
  }
  EXPECT_EQ(Scratch.Read("report.txt"), report);
  // The container's regions, each its projector's map (the weight in 16
  // bits: within a level).
  ASSERT_EQ(
      Shell(Scratch, Surfproj() + " apply maps/maps.mpcdi show.mp4 'region-{name}.mkv' --codec ffv1 --quiet"),
      0);
  for (const char* projector : Projectors) {
    const std::string region = Decoded(Scratch, std::string("region-") + projector + ".mkv");
    const std::string folder = Decoded(Scratch, std::string("show-") + projector + ".mkv");
    ASSERT_EQ(region.size(), folder.size()) << projector;
    int worst = 0;
    for (std::size_t k = 0; k < region.size(); ++k) {
      worst = std::max(worst, std::abs(static_cast<uint8_t>(region[k]) - static_cast<uint8_t>(folder[k])));
    }
    EXPECT_LE(worst, 1) << projector;
  }
}

// A show as cameras and editors make it, 4:2:0 with its matrix and range
// stated: its frames are those that ffmpeg decodes with the manual's
// scaler flags, warped; one projector chosen, into a file of its own.
TEST_F(Show, AYuvShowIsDecodedAsTheManualSays) {
  const std::string flags = "-sws_flags bicubic+full_chroma_int+full_chroma_inp";
  ASSERT_EQ(Shell(Scratch,
                  "ffmpeg -v error -y -i show.mp4 -c:v libx264 -crf 20 -pix_fmt yuv420p -colorspace bt709 "
                  "-color_range tv -c:a copy yuv.mp4 && mkdir frames && ffmpeg -v error -i yuv.mp4 " +
                      flags + " -fps_mode passthrough frames/%05d.png"),
            0);
  ASSERT_EQ(
      Shell(Scratch, Surfproj() + " apply maps --projector middle yuv.mp4 middle.mov --codec libx264rgb "
                                  "--quality 0 --quiet"),
      0);
  const std::string played = Decoded(Scratch, "middle.mov");
  const std::string applied = AppliedFrames(Scratch, "middle", "frames/%05d.png");
  ASSERT_EQ(played.size(), 60 * FrameBytes);
  EXPECT_TRUE(played == applied);
  EXPECT_FALSE(Scratch.Exists("left.mov") || Scratch.Exists("middle-middle.mov"));
}

// The manual's Slurm array job, each task run as the scheduler runs it
// (SLURM_ARRAY_TASK_ID set), in tasks of 25 frames and lossless so that
// frames compare exactly, then its join: each projector's show is the
// whole run's, frame for frame and packet for packet. A task past the end
// fails with its line.
TEST_F(Show, TheManualsArrayJobJoinsIntoTheWholeShow) {
  std::ifstream manual(std::string(SURFPROJ_SOURCE_DIR) + "/man/surfproj.1");
  const std::string page((std::istreambuf_iterator<char>(manual)), std::istreambuf_iterator<char>());
  // The two blocks that follow ".\" array job" and ".\" array join".
  const auto block = [&page](const std::string& mark) {
    const std::size_t at = page.find(".\\\" " + mark);
    EXPECT_NE(at, std::string::npos) << mark;
    const std::size_t start = page.find(".nf\n", at) + 4;
    std::string text = page.substr(start, page.find(".fi\n", start) - start);
    for (std::size_t k = 0; (k = text.find("\\-", k)) != std::string::npos;) text.erase(k, 1);
    EXPECT_EQ(text.find('\\'), std::string::npos) << "a roff escape other than \\- in:\n" << text;
    return text;
  };
  std::string job = block("array job");
  const auto replace = [&job](const std::string& from, const std::string& to) {
    const std::size_t at = job.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    job.replace(at, from.size(), to);
  };
  replace("n=1000", "n=25");
  replace("--codec libx264", "--codec ffv1");
  Scratch.Write("job.sh", job);
  Scratch.Write("join.sh", block("array join"));
  const std::string path = "PATH='" + fs::path(SURFPROJ_EXE).parent_path().string() + "':\"$PATH\" ";
  for (int task = 0; task < 3; ++task) {
    EXPECT_EQ(Shell(Scratch, DesignerChildEnvironment() + path +
                                 "SLURM_ARRAY_TASK_ID=" + std::to_string(task) + " sh job.sh"),
              0)
        << "task " << task;
  }
  EXPECT_EQ(Shell(Scratch, DesignerChildEnvironment() + path + "SLURM_ARRAY_TASK_ID=3 sh job.sh 2> err.txt"),
            1);
  EXPECT_EQ(
      Scratch.Read("err.txt"),
      "surfproj: show.mp4: frame 75 (--frames 75:100) is past the video's end: it has 60 frames (0 to 59)\n");
  ASSERT_EQ(Shell(Scratch, "sh join.sh > /dev/null 2>&1"), 0);
  ASSERT_EQ(Shell(Scratch, Surfproj() + " apply maps show.mp4 'whole-{name}.mkv' --codec ffv1 --quiet"), 0);
  for (const char* projector : Projectors) {
    SCOPED_TRACE(projector);
    const std::string joined = std::string("show-") + projector + ".mkv";
    const std::string whole = std::string("whole-") + projector + ".mkv";
    EXPECT_TRUE(Decoded(Scratch, joined) == Decoded(Scratch, whole));
    EXPECT_EQ(Audio(Scratch, joined), Audio(Scratch, whole));
  }
}

// A map of 161 x 121 pixels, the content's pixel centres straight through.
std::string OddMap() {
  std::string pfm = "PF\n161 121\n-1.0\n";
  for (int y = 0; y < 121; ++y) {
    for (int x = 0; x < 161; ++x) {
      const float values[3] = {static_cast<float>((x + 0.5) / 161), static_cast<float>((y + 0.5) / 121),
                               1.0f};
      pfm.append(reinterpret_cast<const char*>(values), sizeof values);
    }
  }
  return pfm;
}

TEST_F(Show, BadInputsGiveOneLineAndLeaveNoFile) {
  Scratch.Write("odd.pfm", OddMap());
  Scratch.Write("words.mp4", "words\n");
  ASSERT_EQ(Shell(Scratch,
                  "ffmpeg -v error -y -f lavfi -i sine=duration=1 sound.wav && ffmpeg -v error -y -i "
                  "show.mp4 -c:v libx264 -pix_fmt yuv420p -c:a copy yuv.mp4"),
            0);
  const std::set<std::string> before = Listing(Scratch);
  const struct {
    std::string Arguments;
    int Status;
    std::string Line;  // the first line of standard error
  } cases[] = {
      {"maps words.mp4 'o-{name}.mkv'", 1,
       "surfproj: words.mp4: not a video that can be read: Invalid data found when processing input (moov "
       "atom not "
       "found)"},
      {"maps sound.wav 'o-{name}.mkv'", 1,
       "surfproj: sound.wav: no video stream (its streams: audio pcm_s16le)"},
      {"maps show.mp4 'o-{name}.mkv' --codec nosuch", 1,
       "surfproj: --codec nosuch: no such encoder in this FFmpeg (`ffmpeg -encoders` lists them)"},
      {"maps show.mp4 'o-{name}.mkv' --frames 60:", 1,
       "surfproj: show.mp4: frame 60 (--frames 60:) is past the video's end: it has 60 frames (0 to 59)"},
      {"odd.pfm yuv.mp4 o.mp4", 1,
       "surfproj: o.mp4: libx264 cannot encode 161 x 121 frames as yuv420p (it subsamples the chroma 2 x 2: "
       "the "
       "map's sides must be multiples of that): Generic error in an external library (width not divisible by "
       "2 "
       "(161x121))"},
      {"maps show.mp4 'o-{name}.mp4' --codec ffv1", 1,
       "surfproj: o-left.mp4: the mp4 container cannot hold ffv1 video (.mkv holds any)"},
      {"maps show.mp4 'o-{name}.mkv' --codec ffv1 --quality 2", 1,
       "surfproj: o-left.mkv: --quality: ffv1 is lossless: it takes no quality"},
      {"maps show.mp4 o.mkv", 1,
       "surfproj: o.mkv: the maps are of 3 projectors (left, middle, right): put {name} in the output's "
       "name, or "
       "choose one with --projector"},
      {"maps/left.pfm show.mp4 show.mp4", 1, "surfproj: show.mp4: the output is one of the inputs"},
      {"maps/left.pfm show.mp4 o.png --frames 0:10", 1,
       "surfproj: --frames: only a video output (o.png is not one: .mkv, .mp4, .mov ...) is encoded"},
      {"maps show.mp4 'o-{name}.mkv' --frames 9:3", 2,
       "surfproj: --frames: not A:B, A: or :B with A < B, from 0: 9:3"},
      {"maps show.mp4 'o-{name}.mkv' --quality -1", 2, "surfproj: --quality: not a number from 0: -1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Arguments);
    EXPECT_EQ(Shell(Scratch, Surfproj() + " apply " + c.Arguments + " 2> err.txt"), c.Status);
    const std::string err = Scratch.Read("err.txt");
    EXPECT_EQ(err.substr(0, err.find('\n')), c.Line);
    ASSERT_EQ(Shell(Scratch, "rm err.txt"), 0);
    EXPECT_EQ(Listing(Scratch), before);
  }
}

// A disk that fills (a file-size limit) fails the command with one line and
// leaves none of the three files; a signal during the work leaves no
// temporary and ends the command as it would have.
TEST_F(Show, AFailedEncodeOrASignalLeavesNoFile) {
  const std::set<std::string> before = Listing(Scratch);
  EXPECT_EQ(Shell(Scratch, "trap '' XFSZ; ulimit -f 200 && " + Surfproj() +
                               " apply maps show.mp4 'o-{name}.mkv' --codec ffv1 --quiet 2> err.txt"),
            1);
  EXPECT_NE(Scratch.Read("err.txt").find(": cannot write the output: File too large\n"), std::string::npos)
      << Scratch.Read("err.txt");
  ASSERT_EQ(Shell(Scratch, "rm err.txt"), 0);
  EXPECT_EQ(Listing(Scratch), before);
  ASSERT_EQ(Shell(Scratch,
                  "ffmpeg -v error -y -f lavfi -i testsrc2=size=320x240:rate=30 -frames:v 3000 -c:v "
                  "libx264 -preset ultrafast long.mp4"),
            0);
  const std::string script =
      "{ " + Surfproj() +
      " apply maps long.mp4 'o-{name}.mkv' --codec ffv1 --quiet & } && pid=$! && "
      "for k in $(seq 500); do ls o-*.mkv.* > /dev/null 2>&1 && break; sleep 0.02; done && "
      "ls o-*.mkv.* > seen.txt && kill -TERM $pid; wait $pid";
  EXPECT_EQ(Shell(Scratch, script), 128 + SIGTERM);
  EXPECT_EQ(Scratch.Read("seen.txt").rfind("o-left.mkv.", 0), 0u) << "the temporaries were never seen";
  for (const std::string& name : Listing(Scratch)) EXPECT_EQ(name.rfind("o-", 0), std::string::npos) << name;
}

TEST(FrameProgress, CountsRateAndTimeLeft) {
  const struct {
    int64_t Done, Total;
    double Seconds;
    const char* Line;
  } cases[] = {
      {21, 60, 0.75, "[##############..........................] 35% 21/60 frames, 28.0 frames/s, 0:02 left"},
      {60, 60, 2, "[########################################] 100% 60/60 frames, 30.0 frames/s, 0:00 left"},
      {100, 100000, 1,
       "[........................................] 0% 100/100000 frames, 100.0 frames/s, 16:39 left"},
      {1, 100000, 1,
       "[........................................] 0% 1/100000 frames, 1.0 frames/s, 27:46:39 left"},
      {0, 60, 0, "[........................................] 0% 0/60 frames, 0.0 frames/s"},
      {21, 0, 0.75, "21 frames, 28.0 frames/s"},
  };
  for (const auto& c : cases) EXPECT_EQ(FrameProgressLine(c.Done, c.Total, c.Seconds), c.Line);
}

}  // namespace

}  // namespace surfproj
