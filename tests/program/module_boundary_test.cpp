// The program's loader of the designer's module, through copies of the real
// program in scratch folders: a module of another boundary version, one of
// the boundary before versions, or a file that is no module at all is
// refused with one line and exit 1 when it is the only one; the loader
// passes over it to the real module in the next folder. The module's parts
// are loaded from its own folder.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "designer_module/module_boundary.h"
#include "support/child_environment.h"
#include "support/scratch_folder.h"

namespace surfproj {

namespace {

namespace fs = std::filesystem;

const char* const ModuleName = "surfproj-designer.so";

struct Outcome {
  int ExitCode = -1;
  std::string Err;
};

// A copy of the program in bin/ of a scratch folder, and a mesh to convert.
class ModuleBoundary : public testing::Test {
 protected:
  void SetUp() override {
    scratch_.MakeFolder("bin");
    bin_ = fs::canonical(scratch_ / "bin");
    fs::copy_file(SURFPROJ_EXE, bin_ / "surfproj");
    fs::permissions(bin_ / "surfproj", fs::perms::owner_all, fs::perm_options::add);
    // Where an install puts the module, seen from the installed program.
    installed_ = (bin_ / SURFPROJ_MODULE_FROM_PROGRAM).lexically_normal();
    scratch_.Write("in.obj", "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 1 2 3\nf 1 3 4\n");
  }

  // The module's folder of this build holds no module: otherwise the
  // program would find that one when the scratch folder's are refused.
  static bool ConfiguredFolderIsEmpty() { return !fs::exists(fs::path(SURFPROJ_MODULE_DIR) / ModuleName); }

  static void Place(const fs::path& file, const fs::path& folder) {
    fs::create_directories(folder);
    fs::copy_file(file, folder / ModuleName, fs::copy_options::overwrite_existing);
  }

  static void PlaceBytes(const std::string& bytes, const fs::path& folder) {
    fs::create_directories(folder);
    fs::remove(folder / ModuleName);
    std::ofstream(folder / ModuleName, std::ios::binary) << bytes;
  }

  Outcome ConvertMesh() const {
    const std::string command = "cd '" + scratch_.Path() + "' && " + DesignerChildEnvironment() + "'" +
                                (bin_ / "surfproj").string() +
                                "' convert-mesh in.obj out.dxf > .stdout 2> .stderr < /dev/null";
    const int status = std::system(command.c_str());
    Outcome outcome{WIFEXITED(status) ? WEXITSTATUS(status) : -1, scratch_.Read(".stderr")};
    EXPECT_EQ(scratch_.Read(".stdout"), "");
    return outcome;
  }

  // The program's one line of refusal, and no output.
  void ExpectRefusal(const std::string& line) const {
    const Outcome outcome = ConvertMesh();
    EXPECT_EQ(outcome.ExitCode, 1);
    EXPECT_EQ(outcome.Err, "surfproj: " + line + "\n");
    EXPECT_FALSE(scratch_.Exists("out.dxf"));
  }

  const ScratchFolder scratch_;
  fs::path bin_;
  fs::path installed_;
};

std::string Version(int version) { return std::to_string(version); }

TEST_F(ModuleBoundary, AModuleOfAnotherVersionIsRefusedBeforeItRuns) {
  if (!ConfiguredFolderIsEmpty()) GTEST_SKIP() << "a module is installed in " << SURFPROJ_MODULE_DIR;
  Place(SURFPROJ_STUB_OTHER_VERSION, bin_);
  ExpectRefusal((bin_ / ModuleName).string() + ": the designer's module is of version " +
                Version(SurfprojModuleBoundaryVersion + 1) + ", this program needs version " +
                Version(SurfprojModuleBoundaryVersion));
}

TEST_F(ModuleBoundary, AModuleWithoutAVersionIsRefused) {
  if (!ConfiguredFolderIsEmpty()) GTEST_SKIP() << "a module is installed in " << SURFPROJ_MODULE_DIR;
  Place(SURFPROJ_STUB_OLD_BOUNDARY, bin_);
  ExpectRefusal((bin_ / ModuleName).string() +
                ": not a designer's module of this program (it lacks SurfprojModuleVersion)");
}

TEST_F(ModuleBoundary, AFileThatIsNoModuleIsRefused) {
  if (!ConfiguredFolderIsEmpty()) GTEST_SKIP() << "a module is installed in " << SURFPROJ_MODULE_DIR;
  PlaceBytes("not a module\n", bin_);
  const Outcome outcome = ConvertMesh();
  EXPECT_EQ(outcome.ExitCode, 1);
  const std::string start =
      "surfproj: the designer's commands cannot be loaded: " + (bin_ / ModuleName).string() + ": ";
  EXPECT_EQ(outcome.Err.compare(0, start.size(), start), 0) << outcome.Err;
  EXPECT_EQ(outcome.Err.find('\n'), outcome.Err.size() - 1) << outcome.Err;
  EXPECT_FALSE(scratch_.Exists("out.dxf"));
}

TEST_F(ModuleBoundary, NoModuleAnywhereNamesTheFoldersTried) {
  if (!ConfiguredFolderIsEmpty()) GTEST_SKIP() << "a module is installed in " << SURFPROJ_MODULE_DIR;
  ExpectRefusal("the designer's commands cannot be loaded: surfproj-designer.so is in none of " +
                bin_.string() + ", " + bin_.string() + "/" + SURFPROJ_MODULE_FROM_PROGRAM + ", " +
                SURFPROJ_MODULE_DIR);
}

TEST_F(ModuleBoundary, TheNearestRefusalIsTheOneReported) {
  if (!ConfiguredFolderIsEmpty()) GTEST_SKIP() << "a module is installed in " << SURFPROJ_MODULE_DIR;
  Place(SURFPROJ_STUB_OLD_BOUNDARY, bin_);
  Place(SURFPROJ_STUB_OTHER_VERSION, installed_);
  ExpectRefusal((bin_ / ModuleName).string() +
                ": not a designer's module of this program (it lacks SurfprojModuleVersion)");
}

// Whatever lies next to the program, the real module in the next folder runs the command.
TEST_F(ModuleBoundary, ARefusedFileIsPassedOverForTheNextFolder) {
  const struct {
    const char* what;
    std::string file;  // a file to copy, or empty for the bytes
    std::string bytes;
  } cases[] = {
      {"another version", SURFPROJ_STUB_OTHER_VERSION, ""},
      {"the old boundary", SURFPROJ_STUB_OLD_BOUNDARY, ""},
      {"no module", "", "\177ELF but not really\n"},
      {"an empty file", "", ""},
  };
  Place(SURFPROJ_MODULE, installed_);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.file.empty()) {
      PlaceBytes(c.bytes, bin_);
    } else {
      Place(c.file, bin_);
    }
    fs::remove(scratch_ / "out.dxf");
    const Outcome outcome = ConvertMesh();
    EXPECT_EQ(outcome.ExitCode, 0) << outcome.Err;
    EXPECT_EQ(outcome.Err, "out.dxf: 2 faces from in.obj\n");
    EXPECT_NE(scratch_.Read("out.dxf").find("3DFACE"), std::string::npos);
  }
}

// The module loads a part (designer_module/parts.h) from its own folder when
// a command first needs it: without it there, a mesh for the general
// importer is refused with one line naming the part; with it, converted.
// A command that needs no part (an OBJ, read by a reader of our own) runs
// without any, as above.
TEST_F(ModuleBoundary, APartIsLoadedFromTheModulesFolderWhenACommandNeedsIt) {
  Place(SURFPROJ_MODULE, bin_);
  fs::copy_file(fs::path(SURFPROJ_FIXTURES) / "designer" / "meshes" / "assimp.dae", scratch_ / "in.dae");
  const std::string command = "cd '" + scratch_.Path() + "' && " + DesignerChildEnvironment() + "'" +
                              (bin_ / "surfproj").string() +
                              "' convert-mesh in.dae out.dxf > .stdout 2> .stderr < /dev/null";
  int status = std::system(command.c_str());
  const std::string part = (bin_ / "surfproj-importer.so").string();
  const std::string err = scratch_.Read(".stderr");
  EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 1) << err;
  const std::string start = "surfproj: in.dae: cannot read the mesh: the designer's part " + part +
                            " cannot be loaded: " + part + ": cannot open shared object file";
  EXPECT_EQ(err.compare(0, start.size(), start), 0) << err;
  EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
  EXPECT_FALSE(scratch_.Exists("out.dxf"));

  fs::copy_file(SURFPROJ_IMPORTER_PART, part);
  status = std::system(command.c_str());
  EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0) << scratch_.Read(".stderr");
  EXPECT_NE(scratch_.Read("out.dxf").find("3DFACE"), std::string::npos);
}

}  // namespace

}  // namespace surfproj
