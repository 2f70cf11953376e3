#include "program/design_loader.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace surfproj {

namespace {

const char* const ModuleName = "surfproj-designer.so";

std::string ProgramFolder() {
  char path[4096];
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return "";
  const std::string exe(path, static_cast<std::size_t>(n));
  return exe.substr(0, exe.find_last_of('/'));
}

}  // namespace

int LoadAndRunDesignCommand(DesignCommand command, const DesignOptions& options) {
  std::string error;
  // Next to the program (the build folder), where an install put it beside
  // the program under any prefix, then where this build installs it.
  const std::string program = ProgramFolder();
  const std::string installed = program.empty() ? "" : program + "/" + SURFPROJ_MODULE_FROM_PROGRAM;
  for (const std::string& folder : {program, installed, std::string(SURFPROJ_MODULE_DIR)}) {
    if (folder.empty()) continue;
    const std::string path = folder + "/" + ModuleName;
    if (::access(path.c_str(), F_OK) != 0) continue;
    // The module stays loaded until the program ends.
    void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
      error = ::dlerror();
      break;
    }
    using Entry = int (*)(int, const DesignOptions*);
    const auto entry = reinterpret_cast<Entry>(::dlsym(module, "SurfprojDesignCommand"));
    if (entry == nullptr) {
      error = path + ": no entry point";
      break;
    }
    return entry(static_cast<int>(command), &options);
  }
  if (error.empty()) {
    error = std::string(ModuleName) + " is neither next to the program nor in " + SURFPROJ_MODULE_DIR;
  }
  std::fprintf(stderr, "surfproj: the designer's commands cannot be loaded: %s\n", error.c_str());
  return 1;
}

}  // namespace surfproj
