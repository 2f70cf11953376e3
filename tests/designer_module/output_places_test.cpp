// Where the commands' outputs go, through the real executable: apply's raw
// stream and calibrate's scene written straight into a pipe or a device,
// through a link to the file it leads to, never renamed over anything but
// a regular file; a socket refused; an output that is one of apply's
// inputs refused in every mode, under any name; a signal during a raw
// stream that leaves no temporary behind.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "support/child_environment.h"
#include "support/scratch_folder.h"

namespace surfproj {

namespace {

namespace fs = std::filesystem;

// The shell's line in the scratch folder; its exit status.
int Shell(const ScratchFolder& scratch, const std::string& command) {
  const std::string line = "cd '" + scratch.Path() + "' && " + command;
  const int status = std::system(line.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Surfproj() { return DesignerChildEnvironment() + "'" + SURFPROJ_EXE + "'"; }

// A 4 x 3 map that reads a 2 x 2 content at each pixel's centre.
std::string SmallMap() {
  std::string pfm = "PF\n4 3\n-1.0\n";
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 4; ++x) {
      for (const float value : {(x + 0.5f) / 4, (y + 0.5f) / 3, 1.0f}) {
        char bytes[4];
        std::memcpy(bytes, &value, 4);
        pfm.append(bytes, 4);
      }
    }
  }
  return pfm;
}

// Two rgb24 frames of 2 x 2 pixels.
std::string TwoFrames() {
  std::string frames;
  for (int k = 0; k < 24; ++k) frames.push_back(static_cast<char>(10 * k));
  return frames;
}

// The scratch folder with the map, the frames and what apply makes of them
// in a file.
struct ApplyOutputs : ::testing::Test {
  ScratchFolder Scratch;
  std::string Expected;
  void SetUp() override {
    Scratch.Write("map.pfm", SmallMap());
    Scratch.Write("in.rgb", TwoFrames());
    ASSERT_EQ(Shell(Scratch, Surfproj() + " apply map.pfm in.rgb expected.rgb --raw 2x2"), 0);
    Expected = Scratch.Read("expected.rgb");
    ASSERT_EQ(Expected.size(), 2u * 36u);
  }
  mode_t ModeOf(const std::string& name) const {
    struct stat info;
    return ::lstat((Scratch / name).c_str(), &info) == 0 ? info.st_mode : 0;
  }
};

// A pipe, a link to one (as /dev/stdout is), a device, a link to a file and
// a link to a file not yet made: each written into, none replaced. The
// reader of a pipe is bounded in time, so that an output renamed over its
// pipe fails the case instead of hanging it.
TEST_F(ApplyOutputs, AnOutputThatIsNotARegularFileIsWrittenIntoNotReplaced) {
  const struct {
    const char* Name;
    std::string Prepare;
    std::string Output;
    std::string Received;  // the file that holds what came out
    std::string Stays;     // the output's name, still of its kind
    mode_t Kind;
  } cases[] = {
      {"pipe", "mkfifo out.fifo && { timeout 20 cat out.fifo > got.rgb & }", "out.fifo", "got.rgb",
       "out.fifo", S_IFIFO},
      {"link to a pipe",
       "mkfifo out.fifo && ln -s out.fifo stdout && { timeout 20 cat out.fifo > got.rgb & }", "stdout",
       "got.rgb", "stdout", S_IFLNK},
      {"link to a file", "echo old > target.rgb && ln -s target.rgb link.rgb", "link.rgb", "target.rgb",
       "link.rgb", S_IFLNK},
      {"link to a file not yet made", "ln -s made.rgb dangling.rgb", "dangling.rgb", "made.rgb",
       "dangling.rgb", S_IFLNK},
      {"device", "mknod null c 1 3", "null", "", "null", S_IFCHR},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    if (std::string(c.Name) == "device" && ::geteuid() != 0) continue;  // mknod needs root
    // The reader is waited for before what it received is read.
    EXPECT_EQ(
        Shell(Scratch, "rm -rf out.fifo stdout got.rgb target.rgb link.rgb made.rgb dangling.rgb null && " +
                           c.Prepare + " && " + Surfproj() + " apply map.pfm in.rgb " + c.Output +
                           " --raw 2x2 2> err.txt; s=$?; wait; exit $s"),
        0)
        << Scratch.Read("err.txt");
    EXPECT_EQ(ModeOf(c.Stays) & S_IFMT, c.Kind);
    if (!c.Received.empty()) EXPECT_EQ(Scratch.Read(c.Received), Expected);
    for (const auto& entry : fs::directory_iterator(Scratch.Path())) {
      EXPECT_EQ(entry.path().filename().string().find(".rgb."), std::string::npos) << entry.path();
    }
  }
}

// A new raw output has the mode that a picture gets: what the umask allows
// of 0666.
TEST_F(ApplyOutputs, ARawOutputHasThePicturesMode) {
  Scratch.Write("content.ppm", "P6\n2 2\n255\n" + TwoFrames().substr(0, 12));
  for (const auto& [umask, mode] : {std::pair{"022", 0644}, std::pair{"027", 0640}}) {
    SCOPED_TRACE(umask);
    ASSERT_EQ(Shell(Scratch, std::string("rm -f o.rgb p.png && umask ") + umask + " && " + Surfproj() +
                                 " apply map.pfm in.rgb o.rgb --raw 2x2 && " + Surfproj() +
                                 " apply map.pfm content.ppm p.png"),
              0);
    EXPECT_EQ(ModeOf("o.rgb") & 07777, static_cast<mode_t>(mode));
    EXPECT_EQ(ModeOf("p.png") & 07777, static_cast<mode_t>(mode));
  }
}

TEST_F(ApplyOutputs, ASocketIsRefusedAndStays) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  const std::string path = Scratch / "out.sock";
  ASSERT_LT(path.size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, path.c_str());
  ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  EXPECT_EQ(Shell(Scratch, Surfproj() + " apply map.pfm in.rgb out.sock --raw 2x2 2> err.txt"), 1);
  EXPECT_EQ(Scratch.Read("err.txt"),
            "surfproj: out.sock: the output is a socket: a file, a pipe or a character device is written\n");
  EXPECT_EQ(ModeOf("out.sock") & S_IFMT, static_cast<mode_t>(S_IFSOCK));
  ::close(fd);
}

// The output as one of the inputs, in raw and sequence modes, under its
// own name, through a link, a hard link or standard input: refused before
// anything is written; every input stays as it was.
TEST_F(ApplyOutputs, AnOutputThatIsAnInputIsRefusedInEveryMode) {
  ASSERT_EQ(
      Shell(Scratch,
            "mkdir seq out && ffmpeg -v error -f rawvideo -pix_fmt rgb24 -s 2x2 -i in.rgb seq/%d.png && "
            "ln in.rgb hard.rgb && ln -s in.rgb soft.rgb && ln seq/2.png out/2.png && "
            "ln map.pfm out/1.png"),
      0);
  const std::string first = Scratch.Read("seq/1.png");
  const std::string second = Scratch.Read("seq/2.png");
  ASSERT_FALSE(first.empty());
  const struct {
    std::string Arguments, Line;
  } cases[] = {
      {"map.pfm in.rgb in.rgb --raw 2x2", "in.rgb: the output is one of the inputs"},
      {"map.pfm in.rgb map.pfm --raw 2x2", "map.pfm: the output is one of the inputs"},
      {"map.pfm in.rgb hard.rgb --raw 2x2", "hard.rgb: the output is one of the inputs"},
      {"map.pfm in.rgb soft.rgb --raw 2x2", "soft.rgb: the output is one of the inputs"},
      {"map.pfm - in.rgb --raw 2x2 < in.rgb", "in.rgb: the output is one of the inputs"},
      {"map.pfm seq/%d.png seq/%d.png", "seq/1.png: the output is one of the inputs"},
      {"map.pfm seq/%d.png out/%d.png", "out/1.png: the output is one of the inputs"},
      {"map.pfm seq/%d.png ./seq/%d.png --quiet", "./seq/1.png: the output is one of the inputs"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Shell(Scratch, Surfproj() + " apply " + c.Arguments + " 2> err.txt"), 1) << c.Arguments;
    EXPECT_EQ(Scratch.Read("err.txt"), "surfproj: " + c.Line + "\n") << c.Arguments;
    EXPECT_EQ(Scratch.Read("in.rgb"), TwoFrames()) << c.Arguments;
    EXPECT_EQ(Scratch.Read("map.pfm"), SmallMap()) << c.Arguments;
    EXPECT_EQ(Scratch.Read("seq/1.png"), first) << c.Arguments;
    EXPECT_EQ(Scratch.Read("seq/2.png"), second) << c.Arguments;
  }
}

// A signal while a raw stream goes to a file: the file's temporary is
// removed, and the command ends of the signal.
TEST_F(ApplyOutputs, ASignalDuringARawStreamLeavesNoTemporary) {
  const std::string script =
      "mkfifo in.fifo && { " + Surfproj() +
      " apply map.pfm in.fifo o.rgb --raw 2x2 & } && pid=$! && exec 3> in.fifo && cat in.rgb >&3 && "
      "for k in $(seq 200); do ls o.rgb.* > /dev/null 2>&1 && break; sleep 0.05; done && "
      "ls o.rgb.* > seen.txt && kill -TERM $pid; wait $pid; s=$?; exec 3>&-; exit $s";
  EXPECT_EQ(Shell(Scratch, script), 128 + SIGTERM);
  EXPECT_EQ(Scratch.Read("seen.txt").rfind("o.rgb.", 0), 0u) << "the temporary was never seen";
  for (const auto& entry : fs::directory_iterator(Scratch.Path())) {
    EXPECT_EQ(entry.path().filename().string().rfind("o.rgb", 0), std::string::npos) << entry.path();
  }
}

// calibrate -o into standard output as "-", through a link to the
// process's standard output (as /dev/stdout is) into a pipe, and into a
// named pipe: the whole scene arrives, the link and the pipe stay.
TEST(CalibrateOutput, GoesStraightIntoAPipeOrStandardOutput) {
  const ScratchFolder scratch;
  const std::string gallery = std::string(SURFPROJ_SOURCE_DIR) + "/examples/designer/calibrated/";
  for (const char* name : {"scene.toml", "points.csv", "vault.obj", "picture.png"}) {
    fs::copy_file(gallery + name, scratch / name);
  }
  ASSERT_EQ(Shell(scratch, Surfproj() + " calibrate scene.toml points.csv -o file.toml 2> /dev/null"), 0);
  const std::string scene = scratch.Read("file.toml");
  ASSERT_NE(scene.find("[viewer]"), std::string::npos);
  const struct {
    const char* Name;
    std::string Line;
  } cases[] = {
      {"dash", Surfproj() + " calibrate scene.toml points.csv -o - > got.toml"},
      {"link to standard output",
       "ln -s /proc/self/fd/1 out-link && " + Surfproj() +
           " calibrate scene.toml points.csv -o out-link | cat > got.toml && test -L out-link"},
      {"named pipe", "mkfifo out.fifo && { timeout 20 cat out.fifo > got.toml & } && " + Surfproj() +
                         " calibrate scene.toml points.csv -o out.fifo && wait && test -p out.fifo"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    ASSERT_EQ(Shell(scratch, "rm -f got.toml out-link out.fifo"), 0);
    EXPECT_EQ(Shell(scratch, "{ " + c.Line + "; } 2> err.txt"), 0) << scratch.Read("err.txt");
    EXPECT_EQ(scratch.Read("got.toml"), scene);
  }
}

}  // namespace

}  // namespace surfproj
