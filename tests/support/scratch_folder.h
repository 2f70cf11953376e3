// The one scratch folder of the tests: a fresh folder of its own, removed
// with everything in it when the object goes (permissions that a test took
// away are given back first, so that all goes).
#pragma once

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace surfproj {

class ScratchFolder {
 public:
  ScratchFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "surfproj-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern;
  }
  ~ScratchFolder() {
    std::error_code ignored;
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
      // chmod follows a link: a link to the program would make it the owner's alone.
      if (!it->is_symlink(ignored)) ::chmod(it->path().c_str(), 0700);
    }
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::string& Path() const { return path_; }
  std::string PathOf(const std::string& name) const { return path_ + "/" + name; }
  std::string operator/(const std::string& name) const { return PathOf(name); }

  // Writes the bytes exactly (no line-end conversion), replacing the file;
  // gives its path.
  std::string Write(const std::string& name, const std::string& bytes) const {
    const std::string path = PathOf(name);
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path;
  }

  std::string Read(const std::string& name) const {
    std::ifstream file(PathOf(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }

  // True when a file (or a link, even a dangling one) of that name exists.
  bool Exists(const std::string& name) const {
    struct stat info;
    return ::lstat(PathOf(name).c_str(), &info) == 0;
  }

  void MakeFolder(const std::string& name) const { std::filesystem::create_directories(PathOf(name)); }

 private:
  std::string path_;
};

}  // namespace surfproj
