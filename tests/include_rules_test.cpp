// The layers of src/ as the #include lines keep them: each folder may include
// only the folders of its row, and of a folder that the row narrows to some
// of its headers, only those. One row per folder; a folder of src/ without a
// row, or a project include that names no folder, fails too.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace surfproj {

namespace {

struct LayerRule {
  const char* Folder;                   // a folder of src/
  std::vector<std::string> MayInclude;  // folders whose headers it may include
  std::vector<std::string> Never;       // headers it must not include all the same
  std::vector<std::string> Only;        // of a folder with a header here, the only ones it may include
};

// The dialogue's layers, bottom to top, then the designer's library (media,
// optics, scene, rig, trace, preview, calibration, warpmap, designer) and
// its commands (designer_module), which build on the lower layers. The rig,
// the trace and the preview know nothing of the scene file. The program
// reaches the run, and of the designer's module only its plain-C boundary.
// The Python module (python) calls the library as the command bodies do,
// and includes none of them.
const std::vector<std::string> Dialogue = {"base", "geometry", "formats", "projection", "run"};
const LayerRule Rules[] = {
    {"base", {"base"}, {}, {}},
    {"geometry", {"base", "geometry"}, {"base/console.h"}, {}},
    {"formats", {"base", "geometry", "formats"}, {}, {}},
    {"projection", {"base", "geometry", "formats", "projection"}, {}, {}},
    {"run", {"base", "geometry", "formats", "projection", "run"}, {}, {}},
    {"media", {"base", "geometry", "formats", "media"}, {}, {}},
    {"optics", {"base", "optics"}, {}, {}},
    {"scene", {"base", "geometry", "formats", "media", "optics", "scene"}, {}, {}},
    // The rig, the trace and the preview know nothing of the scene file.
    {"rig", {"base", "media", "optics", "rig"}, {}, {}},
    {"trace", {"base", "media", "optics", "rig", "trace"}, {}, {}},
    {"preview", {"base", "media", "optics", "rig", "trace", "preview"}, {}, {}},
    {"calibration", {"base", "geometry", "formats", "media", "optics", "scene", "calibration"}, {}, {}},
    {"warpmap", {"base", "geometry", "formats", "media", "warpmap"}, {}, {}},
    // The page and the glTF file of a rig, its light baked: no scene file.
    {"view", {"base", "media", "optics", "rig", "trace", "preview", "view"}, {}, {}},
    {"designer",
     {"base", "geometry", "formats", "media", "optics", "scene", "rig", "calibration", "trace", "preview",
      "warpmap", "view", "designer"},
     {},
     {}},
    {"designer_module",
     {"base", "media", "optics", "scene", "rig", "calibration", "trace", "preview", "warpmap", "view",
      "designer", "designer_module"},
     {},
     {}},
    {"program", {"base", "run", "program", "designer_module"}, {}, {"designer_module/module_boundary.h"}},
    // The Python module, beside the command bodies: the library and below.
    {"python",
     {"base", "media", "optics", "scene", "rig", "trace", "preview", "warpmap", "view", "designer", "python"},
     {},
     {}},
};

const LayerRule* RuleFor(const std::string& folder) {
  for (const LayerRule& rule : Rules) {
    if (folder == rule.Folder) return &rule;
  }
  return nullptr;
}

bool Contains(const std::vector<std::string>& list, const std::string& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

// The quoted includes of a file, with their line numbers.
std::vector<std::pair<int, std::string>> ProjectIncludes(const std::filesystem::path& file) {
  std::vector<std::pair<int, std::string>> includes;
  std::ifstream in(file);
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    const std::string::size_type start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line.compare(start, 8, "#include") != 0) continue;
    const std::string::size_type open = line.find('"', start);
    const std::string::size_type close = open == std::string::npos ? open : line.find('"', open + 1);
    if (close != std::string::npos) includes.emplace_back(number, line.substr(open + 1, close - open - 1));
  }
  return includes;
}

std::string FolderOf(const std::string& header) {
  const std::string::size_type slash = header.find('/');
  return slash == std::string::npos ? std::string() : header.substr(0, slash);
}

// The headers of `folder` that the row narrows it to; none: every header.
std::vector<std::string> OnlyHeadersOf(const LayerRule& rule, const std::string& folder) {
  std::vector<std::string> headers;
  for (const std::string& header : rule.Only) {
    if (FolderOf(header) == folder) headers.push_back(header);
  }
  return headers;
}

std::string Joined(const std::vector<std::string>& list) {
  std::string text;
  for (const std::string& item : list) text += (text.empty() ? "" : ", ") + item;
  return text;
}

TEST(IncludeRules, EveryRowIsWellFormed) {
  // The dialogue's layers include none of the designer's folders.
  for (const std::string& layer : Dialogue) {
    const LayerRule* rule = RuleFor(layer);
    ASSERT_NE(rule, nullptr) << layer;
    for (const std::string& folder : rule->MayInclude) EXPECT_TRUE(Contains(Dialogue, folder)) << layer;
  }
  // A row narrows only folders that it may include, to headers that exist.
  const std::filesystem::path src = std::filesystem::path(SURFPROJ_SOURCE_DIR) / "src";
  for (const LayerRule& rule : Rules) {
    for (const std::string& header : rule.Only) {
      EXPECT_TRUE(Contains(rule.MayInclude, FolderOf(header))) << rule.Folder << ": " << header;
      EXPECT_TRUE(std::filesystem::is_regular_file(src / header)) << rule.Folder << ": " << header;
    }
  }
  // The program reaches nothing of the designer's module but its boundary.
  EXPECT_EQ(OnlyHeadersOf(*RuleFor("program"), "designer_module"),
            std::vector<std::string>{"designer_module/module_boundary.h"});
  // The Python module calls the library itself, not the command bodies.
  EXPECT_FALSE(Contains(RuleFor("python")->MayInclude, "designer_module"));
  // Only the run itself and the program reach the run.
  for (const LayerRule& rule : Rules) {
    const std::string folder = rule.Folder;
    if (folder != "run" && folder != "program") {
      EXPECT_FALSE(Contains(rule.MayInclude, "run")) << folder;
    }
  }
}

TEST(IncludeRules, EveryIncludeOfSrcKeepsItsLayer) {
  const std::filesystem::path src = std::filesystem::path(SURFPROJ_SOURCE_DIR) / "src";
  int files = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(src)) {
    if (!entry.is_regular_file()) continue;
    const std::string ext = entry.path().extension().string();
    if (ext != ".h" && ext != ".cpp") continue;
    ++files;
    const std::filesystem::path relative = std::filesystem::relative(entry.path(), src);
    const std::string folder = relative.begin()->string();
    const LayerRule* rule = RuleFor(folder);
    if (rule == nullptr) {
      ADD_FAILURE() << "src/" << relative.string() << ": the folder " << folder
                    << " has no row in the include rules";
      continue;
    }
    for (const auto& [line, header] : ProjectIncludes(entry.path())) {
      const std::string target = FolderOf(header);
      const std::vector<std::string> only = OnlyHeadersOf(*rule, target);
      const std::string where = "src/" + relative.string() + ":" + std::to_string(line) + ": ";
      if (target.empty()) {
        ADD_FAILURE() << where << "\"" << header << "\" names no folder of src/";
      } else if (!Contains(rule->MayInclude, target)) {
        ADD_FAILURE() << where << folder << " may not include " << header << " (" << folder << " may include "
                      << Joined(rule->MayInclude) << ")";
      } else if (Contains(rule->Never, header)) {
        ADD_FAILURE() << where << folder << " may never include " << header;
      } else if (!only.empty() && !Contains(only, header)) {
        ADD_FAILURE() << where << folder << " may not include " << header << " (of " << target << ", "
                      << folder << " may include only " << Joined(only) << ")";
      }
    }
  }
  EXPECT_GT(files, 0) << "no sources found under " << src.string();
}

// The benchmark and the tools build on src/ and on what they share with the
// tests (tools/scene_support/), never on anything under tests/: no include
// that names a header found only there, no build file that names the folder.
TEST(IncludeRules, BenchAndToolsReachNothingOfTests) {
  const std::filesystem::path root(SURFPROJ_SOURCE_DIR);
  int files = 0;
  for (const char* top : {"bench", "tools"}) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root / top)) {
      if (!entry.is_regular_file()) continue;
      const std::filesystem::path& path = entry.path();
      const std::string ext = path.extension().string();
      const std::string where = std::filesystem::relative(path, root).string() + ":";
      if (ext == ".h" || ext == ".cpp") {
        ++files;
        for (const auto& [line, header] : ProjectIncludes(path)) {
          const bool onlyInTests = std::filesystem::exists(root / "tests" / header) &&
                                   !std::filesystem::exists(root / "src" / header) &&
                                   !std::filesystem::exists(root / "tools" / header);
          if (onlyInTests || header.find("tests/") != std::string::npos ||
              header.find("..") != std::string::npos) {
            ADD_FAILURE() << where << line << ": \"" << header << "\" reaches into tests/";
          }
        }
      } else if (path.filename() == "CMakeLists.txt" || ext == ".cmake") {
        ++files;
        std::ifstream in(path);
        std::string text;
        for (int line = 1; std::getline(in, text); ++line) {
          if (text.find("tests/") != std::string::npos) ADD_FAILURE() << where << line << ": names tests/";
        }
      }
    }
  }
  EXPECT_GT(files, 0) << "no sources found under bench/ or tools/";
}

}  // namespace

}  // namespace surfproj
