// Whole runs at 1, 2, 3, 8 and 15 threads (surfproj_threads, the program with
// its thread count as argument) against surfproj_literal, the serial
// reference with the literal search and painter: the same console, exit code
// and output file, byte for byte. Scenes with misses, with footprints on top
// of one another and with a surface that is read in many windows and chunks
// on the pool; the source from a file or from standard input; a read failure
// in the middle of the image; the output on a full device; a malformed value
// in the middle of the surface.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <fstream>
#include <iterator>
#include <string>

#include "scene_support/scene_command.h"
#include "support/scratch_folder.h"

namespace surfproj {

namespace {

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct Outcome {
  int ExitCode = -1;
  std::string Console;
  std::string Output;
};

// Runs exe (with `threads` as its argument unless empty) in dir, its standard
// input a socket that carries `input`. Past the input, reading ends, or with
// failAtEnd fails: the far end is closed with unread data of its own, so the
// next read gives ECONNRESET.
Outcome RunFed(const std::string& exe, const std::string& threads, const std::string& dir,
               const std::string& input, bool failAtEnd, const std::string& output) {
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0) std::abort();
  const pid_t child = ::fork();
  if (child < 0) std::abort();
  if (child == 0) {
    const int console = ::open((dir + "/console.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (console < 0 || ::dup2(ends[1], 0) < 0 || ::dup2(console, 1) < 0 || ::dup2(console, 2) < 0)
      ::_exit(126);
    ::close(ends[0]);
    ::close(ends[1]);
    if (::chdir(dir.c_str()) != 0) ::_exit(126);
    ::alarm(300);
    if (threads.empty()) {
      ::execl(exe.c_str(), exe.c_str(), static_cast<char*>(nullptr));
    } else {
      ::execl(exe.c_str(), exe.c_str(), threads.c_str(), static_cast<char*>(nullptr));
    }
    ::_exit(127);
  }
  if (failAtEnd && ::send(ends[1], "x", 1, MSG_NOSIGNAL) != 1) std::abort();
  ::close(ends[1]);
  std::size_t done = 0;
  while (done < input.size()) {
    const ssize_t n = ::send(ends[0], input.data() + done, input.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // the run has stopped reading
    done += static_cast<std::size_t>(n);
  }
  ::close(ends[0]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) std::abort();
  }
  Outcome outcome;
  if (WIFEXITED(status)) outcome.ExitCode = WEXITSTATUS(status);
  outcome.Console = ReadBytes(dir + "/console.txt");
  if (!output.empty()) outcome.Output = ReadBytes(dir + "/" + output);
  return outcome;
}

// The lines of params.txt with line `index` (from 0) replaced.
std::string WithLine(const std::string& params, int index, const std::string& line) {
  std::string text;
  std::size_t at = 0;
  for (int i = 0; at < params.size(); ++i) {
    std::size_t end = params.find('\n', at);
    end = end == std::string::npos ? params.size() : end + 1;
    text += i == index ? line + "\r\n" : params.substr(at, end - at);
    at = end;
  }
  return text;
}

enum class Mode { SourceFile, SourceOnInput, ReadFailsMidImage, OutputOnFullDevice, MalformedSurfaceValue };

struct RunCase {
  const char* Name;
  Mode How;
  int ExitCode;
};

void PrintTo(const RunCase& c, std::ostream* os) { *os << c.Name; }

const RunCase Cases[] = {
    {"SourceFile", Mode::SourceFile, 0},
    {"SourceOnStandardInput", Mode::SourceOnInput, 0},
    {"ReadFailureInTheMiddleOfTheImage", Mode::ReadFailsMidImage, 100},
    {"OutputOnAFullDevice", Mode::OutputOnFullDevice, 101},
    {"MalformedValueInTheMiddleOfTheSurface", Mode::MalformedSurfaceValue, 106},
};

struct SceneCase {
  const char* Name;
  long Faces, Size, Accuracy, Major;
};

// "misses": part of the image misses the plane (misses reported, footprints
// as large as the output); "wavy": a wall whose folds put footprints on top
// of one another. In both, later source pixels of one group paint over
// earlier ones: painting a group backwards changes the image. "vault": a
// surface of some 1.5 MB, many windows of the reader on the pool.
const SceneCase Scenes[] = {
    {"misses", 1000, 24, 3, 300}, {"wavy", 1000, 20, 3, 240}, {"vault", 8000, 6, 1, 120}};

// The surface with the value line in its middle made malformed.
void MakeMiddleValueMalformed(const std::string& path) {
  std::string text = ReadBytes(path);
  const std::size_t code = text.find("\n20\r\n", text.size() / 2);
  ASSERT_NE(code, std::string::npos) << path;
  text.insert(code + 5, "1.0.0");
  std::ofstream(path, std::ios::binary) << text;
}

class ThreadedRuns : public testing::TestWithParam<RunCase> {};

TEST_P(ThreadedRuns, GiveTheBytesOfTheSerialReferenceAtEveryThreadCount) {
  const RunCase& c = GetParam();
  for (const SceneCase& s : Scenes) {
    const ScratchFolder folder;
    const std::string scene = folder.Path() + "/scene";
    ASSERT_TRUE(GenerateScene(SURFPROJ_SCENEGEN, s.Name, scene, s.Faces, s.Size, s.Accuracy, s.Major));
    const std::string image = ReadBytes(scene + "/source.ppm");
    std::string params = ReadBytes(scene + "/params.txt");
    std::string output = "output.ppm";
    // The pauses before the image is read (the sizing's report), from a run
    // of the reference.
    int pausesBefore = 0;
    if (c.How == Mode::SourceOnInput || c.How == Mode::ReadFailsMidImage) {
      const Outcome plain = RunFed(SURFPROJ_LITERAL_EXE, "", scene, "params.txt\n\n\n\n\n\n", false, "");
      const std::string before = plain.Console.substr(0, plain.Console.find("Elaboro il file"));
      for (std::size_t at = before.find("Invio"); at != std::string::npos;
           at = before.find("Invio", at + 1)) {
        ++pausesBefore;
      }
      params = WithLine(params, 1, "");
    }
    if (c.How == Mode::OutputOnFullDevice) {
      params = WithLine(params, 5, "/dev/full");
      output = "";
    }
    if (c.How == Mode::MalformedSurfaceValue) {
      MakeMiddleValueMalformed(scene + "/surface.dxf");
      output = "";
    }
    std::string input = "params.txt\n" + std::string(static_cast<std::size_t>(pausesBefore), '\n');
    if (c.How == Mode::SourceOnInput) input += image + "\n\n\n";
    // Half the samples: the read fails within a row, some groups in.
    if (c.How == Mode::ReadFailsMidImage) input += image.substr(0, image.size() / 2);
    if (c.How == Mode::SourceFile || c.How == Mode::OutputOnFullDevice ||
        c.How == Mode::MalformedSurfaceValue) {
      input += "\n\n\n";
    }

    auto runIn = [&](const std::string& exe, const std::string& threads) {
      const std::string dir = folder.Path() + "/run-" + (threads.empty() ? "literal" : threads);
      const std::string copy = "rm -rf '" + dir + "' && mkdir -p '" + dir + "' && cp '" + scene +
                               "'/*.dxf '" + scene + "'/source.ppm '" + dir + "'/";
      EXPECT_EQ(std::system(copy.c_str()), 0);
      std::ofstream(dir + "/params.txt", std::ios::binary) << params;
      return RunFed(exe, threads, dir, input, c.How == Mode::ReadFailsMidImage, output);
    };
    const Outcome reference = runIn(SURFPROJ_LITERAL_EXE, "");
    ASSERT_EQ(reference.ExitCode, c.ExitCode) << s.Name << "\n" << reference.Console;
    if (c.ExitCode == 0) {
      ASSERT_GT(reference.Output.size(), 1000u) << s.Name;
    }
    if (c.How == Mode::ReadFailsMidImage) {
      ASSERT_NE(reference.Console.find("Calcolo le righe"), std::string::npos) << reference.Console;
    }
    if (std::string(s.Name) == "misses" && c.ExitCode == 0) {
      ASSERT_NE(reference.Console.find("punti non intercettati"), std::string::npos) << reference.Console;
    }
    for (const char* threads : {"1", "2", "3", "8", "15"}) {
      const Outcome run = runIn(SURFPROJ_THREADS_EXE, threads);
      EXPECT_EQ(run.ExitCode, reference.ExitCode) << s.Name << ", " << threads << " threads";
      EXPECT_EQ(run.Console, reference.Console) << s.Name << ", " << threads << " threads";
      EXPECT_TRUE(run.Output == reference.Output) << s.Name << ", " << threads << " threads: outputs differ";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Run, ThreadedRuns, testing::ValuesIn(Cases),
                         [](const testing::TestParamInfo<RunCase>& info) { return info.param.Name; });

}  // namespace

}  // namespace surfproj
