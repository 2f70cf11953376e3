// view and export through the real executable: the page and the glTF file
// of the dome with three projectors, and the table of mistakes, each one
// line on standard error with exit 1 (2 for a usage error) and nothing
// written.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "support/child_environment.h"
#include "support/scratch_folder.h"

namespace surfproj {

namespace {

namespace fs = std::filesystem;

const std::string Dome = std::string(SURFPROJ_SOURCE_DIR) + "/examples/designer/dome3";

struct Outcome {
  int ExitCode = -1;
  std::string Err;
};

Outcome RunSurfproj(const ScratchFolder& scratch, const std::string& arguments) {
  const std::string err = scratch / ".stderr";
  const std::string command = "cd '" + scratch.Path() + "' && " + DesignerChildEnvironment() + "'" +
                              SURFPROJ_EXE + "' " + arguments + " > /dev/null 2> '" + err + "' < /dev/null";
  const int status = std::system(command.c_str());
  Outcome outcome{WIFEXITED(status) ? WEXITSTATUS(status) : -1, scratch.Read(".stderr")};
  fs::remove(err);
  return outcome;
}

// The dome's scene in the scratch folder, its files named from the
// gallery's folder, with `change` applied to its text.
std::string DomeScene(const ScratchFolder& scratch, const std::string& from = "",
                      const std::string& to = "") {
  std::ifstream in(Dome + "/dome3.toml");
  std::stringstream text;
  text << in.rdbuf();
  std::string scene =
      std::regex_replace(text.str(), std::regex("\"([a-z0-9-]+\\.(ply|png))\""), "\"" + Dome + "/$1\"");
  if (!from.empty()) scene = std::regex_replace(scene, std::regex(from), to);
  return scratch.Write("dome3.toml", scene);
}

TEST(ViewCommand, WritesThePageAndTheGltfFile) {
  const ScratchFolder scratch;
  DomeScene(scratch);
  // The page beside the scene by default.
  Outcome out = RunSurfproj(scratch, "view dome3.toml --width 320");
  ASSERT_EQ(out.ExitCode, 0) << out.Err;
  EXPECT_NE(out.Err.find("dome3.html: "), std::string::npos) << out.Err;
  EXPECT_NE(out.Err.find("6144 triangles, the light baked in "), std::string::npos) << out.Err;
  const std::string page = scratch.Read("dome3.html");
  EXPECT_EQ(page.rfind("<!DOCTYPE html>", 0), 0U);
  EXPECT_NE(page.find("\"width\":320,\"height\":240"), std::string::npos) << "the viewer's aspect";
  // No element that a browser would fetch (the browser's test watches its requests).
  EXPECT_EQ(page.find("<script src="), std::string::npos);
  EXPECT_EQ(page.find("<link"), std::string::npos);

  out = RunSurfproj(scratch, "export dome3.toml -o rig.glb");
  ASSERT_EQ(out.ExitCode, 0) << out.Err;
  out = RunSurfproj(scratch, "export dome3.toml -o bare.glb --no-light --quiet");
  ASSERT_EQ(out.ExitCode, 0) << out.Err;
  EXPECT_EQ(out.Err, "");
  EXPECT_EQ(scratch.Read("rig.glb").rfind("glTF", 0), 0U);
  EXPECT_LT(fs::file_size(scratch / "bare.glb") * 4, fs::file_size(scratch / "rig.glb")) << "no texture";
}

TEST(ViewCommand, MistakesGiveOneLineAndWriteNothing) {
  const struct {
    const char* Arguments;
    int ExitCode;
    const char* Says;
    const char* From = "";  // the scene changed from this
    const char* To = "";    // to this
  } cases[] = {
      {"view dome3.toml -o page.png", 1, "-o: page.png: the name must end in .html (the page)"},
      {"export dome3.toml -o rig.gltf", 1, "-o: rig.gltf: the name must end in .glb (a glTF binary file)"},
      {"view dome3.toml -o nowhere/page.html", 1, "nowhere"},
      {"export dome3.toml", 2, "--output is required"},
      {"view dome3.toml --width 10", 2, "--width"},
      {"view missing.toml", 1, "missing.toml"},
      {"view dome3.toml", 1, "absent.png", "left\\.png", "absent.png"},
      // Every projector aimed at the floor: nothing the viewer sees is lit.
      {"view dome3.toml --strict", 1, "not written: --strict makes every warning an error",
       "look_at = \\[([-0-9.]+), ([-0-9.]+), [-0-9.]+\\]\nfov = 55", "look_at = [$1, $2, -30.0]\nfov = 55"},
  };
  for (const auto& c : cases) {
    const ScratchFolder scratch;
    DomeScene(scratch, c.From, c.To);
    const Outcome out = RunSurfproj(scratch, c.Arguments);
    EXPECT_EQ(out.ExitCode, c.ExitCode) << c.Arguments << ": " << out.Err;
    EXPECT_NE(out.Err.find(c.Says), std::string::npos) << c.Arguments << ": " << out.Err;
    if (c.ExitCode == 1 && std::string(c.Arguments).find("--strict") == std::string::npos) {
      EXPECT_EQ(std::count(out.Err.begin(), out.Err.end(), '\n'), 1) << c.Arguments << ": " << out.Err;
    }
    std::size_t files = 0;
    for (const auto& entry : fs::directory_iterator(scratch.Path()))
      files += entry.path().filename() != "dome3.toml";
    EXPECT_EQ(files, 0U) << c.Arguments << ": wrote something";
  }
}

}  // namespace

}  // namespace surfproj
