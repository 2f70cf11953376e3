// `surfproj run PARAMS.txt`: the dialogue's run on a parameter file in
// another folder, without the prompt and the pauses, its names resolved
// from that folder; --strict fails a run that wrote an error report.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "support/scratch_folder.h"

namespace surfproj {

namespace {

namespace fs = std::filesystem;

std::string Read(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

struct Outcome {
  int ExitCode = -1;
  std::string Out;
};

// Runs the command in `folder` with standard input from `input`.
Outcome RunIn(const fs::path& folder, const std::string& arguments, const std::string& input) {
  std::ofstream(folder / ".stdin", std::ios::binary) << input;
  const std::string command =
      "cd '" + folder.string() + "' && '" + SURFPROJ_EXE + "' " + arguments + " < .stdin > .stdout 2>&1";
  const int status = std::system(command.c_str());
  Outcome outcome{WIFEXITED(status) ? WEXITSTATUS(status) : -1, Read(folder / ".stdout")};
  fs::remove(folder / ".stdin");
  fs::remove(folder / ".stdout");
  return outcome;
}

class RunCommand : public testing::Test {
 protected:
  void SetUp() override {
    const fs::path example = fs::path(SURFPROJ_SOURCE_DIR) / "examples" / "vault";
    for (const fs::path& folder : {root_ / "dialogue", root_ / "scene" / "sub"}) {
      fs::create_directories(folder);
      for (const char* name : {"params.txt", "source.dxf", "source.ppm", "surface.dxf", "target.dxf"}) {
        fs::copy_file(example / name, folder / name);
      }
    }
  }
  const ScratchFolder scratch_;
  const fs::path root_ = scratch_.Path();
};

TEST_F(RunCommand, SameRunWithoutPromptAndPausesFromTheFilesFolder) {
  const Outcome dialogue = RunIn(root_ / "dialogue", "", "params.txt\n\n\n\n\n\n");
  ASSERT_EQ(dialogue.ExitCode, 0);
  std::string expected = dialogue.Out;
  const std::string prompt = "Immetti il nome del file di testo contenente i parametri: ";
  const std::string pause = "Premere tasto Invio...";
  ASSERT_NE(expected.find(prompt), std::string::npos);
  expected.erase(expected.find(prompt), prompt.size());
  ASSERT_EQ(expected.substr(expected.size() - pause.size()), pause);
  expected.erase(expected.size() - pause.size());
  // Every thread count gives the same console and the same image.
  for (const std::string threads : {"", " --threads 1", " --threads 3", " --threads 0"}) {
    SCOPED_TRACE("run" + threads);
    fs::remove(root_ / "scene" / "sub" / "output.ppm");
    const Outcome run = RunIn(root_ / "scene", "run sub/params.txt" + threads, "");
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_EQ(run.Out, expected);
    EXPECT_EQ(Read(root_ / "scene" / "sub" / "output.ppm"), Read(root_ / "dialogue" / "output.ppm"));
    EXPECT_FALSE(fs::exists(root_ / "scene" / "output.ppm"));
  }
}

TEST_F(RunCommand, ExitStatusIsTheDialoguesAndStrictFailsOnAReport) {
  const fs::path sub = root_ / "scene" / "sub";
  // A source rectangle ten times wider than the surface: rays miss it.
  std::string quad = Read(sub / "source.dxf");
  for (const std::string& from : {std::string("\n-0.6\r"), std::string("\n0.6\r")}) {
    for (std::size_t at = quad.find(from); at != std::string::npos; at = quad.find(from, at + 1)) {
      quad.replace(at, from.size(), from[1] == '-' ? "\n-6\r" : "\n6\r");
    }
  }
  std::ofstream(sub / "wide.dxf", std::ios::binary) << quad;
  std::string params = Read(sub / "params.txt");
  params.replace(params.find("source.dxf"), 10, "wide.dxf");
  std::ofstream(sub / "wide.txt", std::ios::binary) << params;

  const Outcome lax = RunIn(root_ / "scene", "run sub/wide.txt", "");
  EXPECT_EQ(lax.ExitCode, 0);
  EXPECT_NE(lax.Out.find("punti non intercettati dalla superficie finale."), std::string::npos);
  EXPECT_EQ(RunIn(root_ / "scene", "run sub/wide.txt --strict", "").ExitCode, 1);
  EXPECT_EQ(RunIn(root_ / "scene", "run sub/params.txt --strict", "").ExitCode, 0);

  const Outcome missing = RunIn(root_ / "scene", "run sub/none.txt", "");
  EXPECT_EQ(missing.ExitCode, 2);
  EXPECT_NE(missing.Out.find("Runtime error   2 at "), std::string::npos);
  EXPECT_EQ(RunIn(root_ / "scene", "run nofolder/p.txt", "").ExitCode, 3);
}

}  // namespace

}  // namespace surfproj
