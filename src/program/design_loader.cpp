#include "program/design_loader.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace surfproj {

namespace {

const char* const ModuleName = "surfproj-designer.so";

using VersionEntry = decltype(&SurfprojModuleVersion);
using RunEntry = decltype(&SurfprojModuleRun);

std::string ProgramFolder() {
  char path[4096];
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return "";
  const std::string exe(path, static_cast<std::size_t>(n));
  return exe.substr(0, exe.find_last_of('/'));
}

// Next to the program (the build folder), where an install puts it seen
// from the installed program (an install under any prefix), then where this
// build installs it.
std::vector<std::string> CandidateFolders() {
  std::vector<std::string> folders;
  const std::string program = ProgramFolder();
  if (!program.empty()) {
    folders.push_back(program);
    folders.push_back(program + "/" + SURFPROJ_MODULE_FROM_PROGRAM);
  }
  folders.emplace_back(SURFPROJ_MODULE_DIR);
  return folders;
}

// The module's entry when the file is a module of this program's boundary;
// otherwise null, with why in `refusal` (the file is unloaded again).
RunEntry OpenModule(const std::string& path, std::string* refusal) {
  void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    // The loader's message names the file unless a library it needs is missing.
    const char* error = ::dlerror();
    std::string why = error != nullptr ? error : "not loadable";
    if (why.compare(0, path.size(), path) != 0) why = path + ": " + why;
    *refusal = "the designer's commands cannot be loaded: " + why;
    return nullptr;
  }
  const auto version = reinterpret_cast<VersionEntry>(::dlsym(module, "SurfprojModuleVersion"));
  const auto run = reinterpret_cast<RunEntry>(::dlsym(module, "SurfprojModuleRun"));
  if (version == nullptr || run == nullptr) {
    *refusal = path + ": not a designer's module of this program (it lacks " +
               (version == nullptr ? "SurfprojModuleVersion" : "SurfprojModuleRun") + ")";
  } else if (const int32_t found = version(); found != SurfprojModuleBoundaryVersion) {
    *refusal = path + ": the designer's module is of version " + std::to_string(found) +
               ", this program needs version " + std::to_string(SurfprojModuleBoundaryVersion);
  } else {
    // The module stays loaded until the program ends.
    return run;
  }
  ::dlclose(module);
  return nullptr;
}

}  // namespace

int LoadAndRunDesignCommand(const SurfprojDesignRequest& request) {
  // The first refusal is the one reported: the file nearest the program.
  std::string refusal;
  std::string tried;
  for (const std::string& folder : CandidateFolders()) {
    const std::string path = folder + "/" + ModuleName;
    tried += (tried.empty() ? "" : ", ") + folder;
    if (::access(path.c_str(), F_OK) != 0) continue;
    std::string why;
    if (const RunEntry run = OpenModule(path, &why)) return run(&request);
    if (refusal.empty()) refusal = why;
  }
  if (refusal.empty()) {
    refusal =
        "the designer's commands cannot be loaded: " + std::string(ModuleName) + " is in none of " + tried;
  }
  std::fprintf(stderr, "surfproj: %s\n", refusal.c_str());
  return 1;
}

}  // namespace surfproj
