#include "media/picture_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "media/design_error.h"
#include "media/file_name.h"
#include "media/png_encoder.h"
#include "media/pnm_encoder.h"

namespace surfproj {

namespace {

std::vector<uint8_t> Encode(const Picture& picture, PictureFormat format, int threads) {
  if (format == PictureFormat::Png) return EncodePng(picture, threads);
  return EncodePnm(picture, format == PictureFormat::Ppm ? 3 : 1, threads);
}

// Writes all bytes to the descriptor; false with errno set on failure.
bool WriteAll(int fd, const std::vector<uint8_t>& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

PictureFormat PictureFormatOf(const std::string& path) {
  const std::string ext = LowerExtension(path);
  if (ext == ".png") return PictureFormat::Png;
  if (ext == ".ppm") return PictureFormat::Ppm;
  if (ext == ".pgm") return PictureFormat::Pgm;
  throw DesignError(path + ": the output's name must end in .png, .ppm or .pgm");
}

void CheckOutputPath(const std::string& path) {
  PictureFormatOf(path);
  CheckOutputFolder(path);
}

void CheckOutputFolder(const std::string& path) {
  const std::string folder = FolderOf(path);
  struct stat info;
  if (::stat(folder.c_str(), &info) != 0) {
    throw DesignError(path + ": the output's folder " + folder + " cannot be used: " + std::strerror(errno));
  }
  if (!S_ISDIR(info.st_mode)) throw DesignError(path + ": " + folder + " is not a folder");
  if (::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
    throw DesignError(path + ": the output is a folder");
  }
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat infoA;
  struct stat infoB;
  if (::stat(a.c_str(), &infoA) != 0 || ::stat(b.c_str(), &infoB) != 0) return false;
  return infoA.st_dev == infoB.st_dev && infoA.st_ino == infoB.st_ino;
}

StagedFile::StagedFile(StagedFile&& other) noexcept
    : Path(std::move(other.Path)), Temporary(std::move(other.Temporary)) {
  other.Temporary.clear();
}

StagedFile& StagedFile::operator=(StagedFile&& other) noexcept {
  if (this != &other) {
    if (!Temporary.empty()) ::unlink(Temporary.c_str());
    Path = std::move(other.Path);
    Temporary = std::move(other.Temporary);
    other.Temporary.clear();
  }
  return *this;
}

StagedFile::~StagedFile() {
  if (!Temporary.empty()) ::unlink(Temporary.c_str());
}

StagedFile StageFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::string temporary = path + ".XXXXXX";
  const int fd = ::mkstemp(temporary.data());
  if (fd < 0)
    throw DesignError(path + ": cannot create a file in the output's folder: " + std::strerror(errno));
  StagedFile staged;
  staged.Path = path;
  staged.Temporary = temporary;
  // A new file gets the permissions that the umask allows, as any created file.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  bool ok = ::fchmod(fd, 0666 & ~mask) == 0 && WriteAll(fd, bytes) && ::fsync(fd) == 0;
  int err = errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (!ok) throw DesignError(path + ": cannot write the output: " + std::strerror(err));
  return staged;
}

StagedFile StagePicture(const std::string& path, const Picture& picture, int threads) {
  const std::vector<uint8_t> bytes = Encode(picture, PictureFormatOf(path), threads);
  if (bytes.empty()) throw DesignError(path + ": the picture could not be encoded");
  return StageFile(path, bytes);
}

void CommitStaged(StagedFile& file) {
  if (::rename(file.Temporary.c_str(), file.Path.c_str()) != 0) {
    const int err = errno;
    throw DesignError(file.Path + ": cannot write the output: " + std::strerror(err));
  }
  file.Temporary.clear();
}

void WriteFileSafely(const std::string& path, const std::vector<uint8_t>& bytes) {
  StagedFile staged = StageFile(path, bytes);
  CommitStaged(staged);
}

void WritePicture(const std::string& path, const Picture& picture, int threads) {
  StagedFile staged = StagePicture(path, picture, threads);
  CommitStaged(staged);
}

}  // namespace surfproj
