#include "media/picture_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <utility>
#include <vector>

#include "media/design_error.h"
#include "media/exr_file.h"
#include "media/file_name.h"
#include "media/png_encoder.h"
#include "media/pnm_encoder.h"

namespace surfproj {

namespace {

std::vector<uint8_t> Encode(const Picture& picture, PictureFormat format, WorkerPool* pool) {
  if (format == PictureFormat::Png) return EncodePng(picture, pool);
  return EncodePnm(picture, format == PictureFormat::Ppm ? 3 : 1, pool);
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

// The temporary files that exist at this moment, in storage of its own, so
// that a signal handler can remove them (RemoveStagedTemporaries): a slot
// is Free, Claimed (its name being made) or Live (its file exists).
enum SlotState : int { Free, Claimed, Live };
struct TemporarySlot {
  // Without an initialiser: the slots, in zeroed static storage, start Free
  // (0) without a constructor that would touch each slot's page at load.
  std::atomic<int> State;
  char Name[PATH_MAX];
};
static_assert(Free == 0, "zeroed slots are free");
// Enough for every file that one command stages at once and the old files
// they replace, kept until all are in place: a prewarp of 64 projectors
// writes three files each, a warp map of them five each and a container.
// The slots' pages are touched only when used.
constexpr int TemporarySlots = 1024;
TemporarySlot Slots[TemporarySlots];

// Creates a new file of a unique name `path`.XXXXXX in a free slot; the
// slot's number, or -1 with errno set. The descriptor goes to `fd`.
int CreateTemporary(const std::string& path, int& fd) {
  const std::string pattern = path + ".XXXXXX";
  if (pattern.size() >= PATH_MAX) {
    errno = ENAMETOOLONG;
    return -1;
  }
  for (int k = 0; k < TemporarySlots; ++k) {
    int expected = Free;
    if (!Slots[k].State.compare_exchange_strong(expected, Claimed)) continue;
    std::memcpy(Slots[k].Name, pattern.c_str(), pattern.size() + 1);
    fd = ::mkstemp(Slots[k].Name);
    if (fd < 0) {
      const int err = errno;
      Slots[k].State.store(Free);
      errno = err;
      return -1;
    }
    Slots[k].State.store(Live);
    return k;
  }
  errno = EMFILE;
  return -1;
}

// The slot's file is gone (renamed or removed): the slot is free again.
void ReleaseSlot(int slot) {
  if (slot >= 0) Slots[slot].State.store(Free);
}

void RemoveTemporary(StagedFile& file) {
  if (file.Temporary.empty()) return;
  ::unlink(file.Temporary.c_str());
  ReleaseSlot(file.Slot);
  file.Temporary.clear();
  file.Slot = -1;
}

// Where an output goes: the file to write, and whether it is written
// straight into (a pipe or a character device) rather than replaced.
struct OutputTarget {
  std::string Path;
  bool Straight = false;
};

// The longest chain of links followed to a file not yet made.
constexpr int MostLinks = 40;

// The place of the output `path` (`shown` names it in messages): a link is
// never replaced, but followed to the file it leads to, or to the name
// where its file is to be made. DesignError for a folder, a socket, a
// block device, or a chain of links without end.
OutputTarget TargetOf(const std::string& path, const std::string& shown) {
  OutputTarget target{path, false};
  struct stat info;
  if (::stat(path.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) throw DesignError(shown + ": the output is a folder");
    if (S_ISFIFO(info.st_mode) || S_ISCHR(info.st_mode)) {
      target.Straight = true;
      return target;
    }
    if (S_ISSOCK(info.st_mode)) {
      throw DesignError(shown + ": the output is a socket: a file, a pipe or a character device is written");
    }
    if (!S_ISREG(info.st_mode)) {
      throw DesignError(shown + ": the output is a block device (a disk): it is not written over");
    }
    char real[PATH_MAX];
    if (::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode) &&
        ::realpath(path.c_str(), real) != nullptr) {
      target.Path = real;
    }
    return target;
  }
  if (errno == ELOOP) throw DesignError(shown + ": the output's links lead round in a circle");
  // Nothing there, or a link to a file not yet made: the file is made
  // where the links lead.
  for (int hops = 0; hops < MostLinks; ++hops) {
    if (::lstat(target.Path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return target;
    char to[PATH_MAX];
    const ssize_t size = ::readlink(target.Path.c_str(), to, sizeof to - 1);
    if (size <= 0) return target;
    to[size] = '\0';
    target.Path = to[0] == '/' ? std::string(to) : FolderOf(target.Path) + "/" + to;
  }
  throw DesignError(shown + ": the output's links lead round in a circle");
}

// Opens a straight output (a pipe, a device) for writing; -1 with errno set.
int OpenStraight(const std::string& path) {
  int fd = -1;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// The process's umask. Reading it sets it for a moment: files staged on
// several threads at once read it one at a time.
mode_t CreationMask() {
  static std::mutex reading;
  const std::lock_guard<std::mutex> held(reading);
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

// A new file of a unique name beside `target`, registered in a slot, with
// the permissions that the umask allows, as any created file; its
// descriptor, or -1 with errno set.
int CreateStaged(const std::string& target, StagedFile& staged) {
  int fd = -1;
  const int slot = CreateTemporary(target, fd);
  if (slot < 0) return -1;
  staged.Path = target;
  staged.Temporary = Slots[slot].Name;
  staged.Slot = slot;
  if (::fchmod(fd, 0666 & ~CreationMask()) != 0) {
    const int err = errno;
    ::close(fd);
    RemoveTemporary(staged);
    errno = err;
    return -1;
  }
  return fd;
}

// The state of a commit of several outputs, for the signal handler: no
// commit, a commit going on, a commit going on with a signal held (the
// signal's number above HeldBase), or the process ending of a signal.
enum CommitStates : int { NoCommit = 0, Committing = 1, EndingOnSignal = 2, HeldBase = 1000 };
std::atomic<int> CommitState{NoCommit};

// Enters the renames of a commit; a process that a signal is ending waits
// for its end.
void BeginCommit() {
  for (;;) {
    int expected = NoCommit;
    if (CommitState.compare_exchange_strong(expected, Committing)) return;
    const struct timespec pause = {0, 1000000};
    ::nanosleep(&pause, nullptr);
  }
}

// Leaves them; a signal held meanwhile is raised again, the temporaries
// (the old files kept, now of no use) removed first.
void EndCommit() {
  int expected = Committing;
  if (CommitState.compare_exchange_strong(expected, NoCommit)) return;
  CommitState.store(NoCommit);
  RemoveStagedTemporaries();
  ::raise(expected - HeldBase);
}

}  // namespace

void RemoveStagedTemporaries() noexcept {
  for (TemporarySlot& slot : Slots) {
    if (slot.State.load() == Live) ::unlink(slot.Name);
  }
}

bool HoldSignalForCommit(int signal) noexcept {
  int state = CommitState.load();
  for (;;) {
    if (state == NoCommit) {
      if (CommitState.compare_exchange_weak(state, EndingOnSignal)) return false;
    } else if (state == Committing) {
      if (CommitState.compare_exchange_weak(state, HeldBase + signal)) return true;
    } else {
      // A signal held already (the commit raises it), or the process
      // ending of one.
      return state != EndingOnSignal;
    }
  }
}

PictureFormat PictureFormatOf(const std::string& path, bool floats) {
  const std::string ext = LowerExtension(path);
  if (ext == ".png") return PictureFormat::Png;
  if (ext == ".ppm") return PictureFormat::Ppm;
  if (ext == ".pgm") return PictureFormat::Pgm;
  if (floats && ext == ".exr") return PictureFormat::Exr;
  throw DesignError(ShownName(path) + ": the output's name must end in " +
                    (floats ? ".png, .ppm, .pgm or .exr" : ".png, .ppm or .pgm"));
}

void CheckOutputPath(const std::string& path, bool floats) {
  PictureFormatOf(path, floats);
  CheckOutputFolder(path);
}

void CheckOutputFolder(const std::string& path) {
  const std::string shown = ShownName(path);
  const OutputTarget target = TargetOf(path, shown);
  if (target.Straight) {
    if (::access(path.c_str(), W_OK) != 0) {
      throw DesignError(shown + ": the output cannot be written: " + std::strerror(errno));
    }
    return;
  }
  const std::string folder = FolderOf(target.Path);
  struct stat info;
  if (::stat(folder.c_str(), &info) != 0) {
    throw DesignError(shown + ": the output's folder " + ShownName(folder) +
                      " cannot be used: " + std::strerror(errno));
  }
  if (!S_ISDIR(info.st_mode)) throw DesignError(shown + ": " + ShownName(folder) + " is not a folder");
  // A file is made and removed where the output's temporary will go, so
  // that a folder that cannot be written or a name too long is told now,
  // not after the work.
  int fd = -1;
  const int slot = CreateTemporary(target.Path, fd);
  if (slot < 0) throw DesignError(shown + ": the output cannot be created there: " + std::strerror(errno));
  ::close(fd);
  ::unlink(Slots[slot].Name);
  ReleaseSlot(slot);
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat infoA;
  struct stat infoB;
  if (::stat(a.c_str(), &infoA) != 0 || ::stat(b.c_str(), &infoB) != 0) return false;
  return infoA.st_dev == infoB.st_dev && infoA.st_ino == infoB.st_ino;
}

bool SameOutput(const std::string& a, const std::string& b) {
  if (a == b) return true;
  if (BaseName(a) != BaseName(b)) return false;
  char folderA[PATH_MAX];
  char folderB[PATH_MAX];
  if (::realpath(FolderOf(a).c_str(), folderA) == nullptr ||
      ::realpath(FolderOf(b).c_str(), folderB) == nullptr) {
    return false;
  }
  return std::strcmp(folderA, folderB) == 0;
}

StagedFile::StagedFile(StagedFile&& other) noexcept
    : Path(std::move(other.Path)),
      Name(std::move(other.Name)),
      Temporary(std::move(other.Temporary)),
      Slot(other.Slot),
      Straight(other.Straight),
      Streamed(other.Streamed),
      Bytes(std::move(other.Bytes)) {
  other.Temporary.clear();
  other.Slot = -1;
}

StagedFile& StagedFile::operator=(StagedFile&& other) noexcept {
  if (this != &other) {
    RemoveTemporary(*this);
    Path = std::move(other.Path);
    Name = std::move(other.Name);
    Temporary = std::move(other.Temporary);
    Slot = other.Slot;
    Straight = other.Straight;
    Streamed = other.Streamed;
    Bytes = std::move(other.Bytes);
    other.Temporary.clear();
    other.Slot = -1;
  }
  return *this;
}

StagedFile::~StagedFile() { RemoveTemporary(*this); }

StagedFile StageFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  const OutputTarget target = TargetOf(path, ShownName(path));
  StagedFile staged;
  staged.Name = path;
  if (target.Straight) {
    staged.Path = target.Path;
    staged.Straight = true;
    staged.Bytes = bytes;
    return staged;
  }
  const int fd = CreateStaged(target.Path, staged);
  if (fd < 0) {
    throw DesignError(ShownName(path) +
                      ": cannot create a file in the output's folder: " + std::strerror(errno));
  }
  bool ok = WriteAll(fd, bytes) && ::fsync(fd) == 0;
  int err = errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (!ok) throw DesignError(ShownName(path) + ": cannot write the output: " + std::strerror(err));
  return staged;
}

StagedFile OpenStagedStream(const std::string& path, int& descriptor) {
  CheckOutputFolder(path);
  const OutputTarget target = TargetOf(path, ShownName(path));
  StagedFile staged;
  staged.Name = path;
  if (target.Straight) {
    descriptor = OpenStraight(target.Path);
    if (descriptor < 0) {
      throw DesignError(ShownName(path) + ": cannot write the output: " + std::strerror(errno));
    }
    staged.Path = target.Path;
    staged.Straight = true;
    staged.Streamed = true;
    return staged;
  }
  descriptor = CreateStaged(target.Path, staged);
  if (descriptor < 0) {
    throw DesignError(ShownName(path) + ": cannot write the output: " + std::strerror(errno));
  }
  return staged;
}

StagedFile StagePicture(const std::string& path, const Picture& picture, WorkerPool* pool) {
  const std::vector<uint8_t> bytes = Encode(picture, PictureFormatOf(path), pool);
  if (bytes.empty()) throw DesignError(ShownName(path) + ": the picture could not be encoded");
  return StageFile(path, bytes);
}

namespace {

// The name that messages give the staged file's output.
std::string ShownOutput(const StagedFile& file) {
  return ShownName(file.Name.empty() ? file.Path : file.Name);
}

// Writes a straight output's bytes into its pipe or device.
void WriteStraight(StagedFile& file) {
  if (file.Streamed) return;
  const int fd = OpenStraight(file.Path);
  bool ok = fd >= 0 && WriteAll(fd, file.Bytes);
  int err = errno;
  if (fd >= 0 && ::close(fd) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (!ok) throw DesignError(ShownOutput(file) + ": cannot write the output: " + std::strerror(err));
  file.Bytes = {};
  file.Streamed = true;
}

// Refuses to rename over anything but a regular file (what was checked
// before the work may have changed since).
void RefuseToReplace(const StagedFile& file) {
  struct stat info;
  if (::lstat(file.Path.c_str(), &info) != 0 || S_ISREG(info.st_mode)) return;
  throw DesignError(ShownOutput(file) + ": cannot write the output: " +
                    (S_ISDIR(info.st_mode) ? "it is a folder now" : "it is no longer a regular file") +
                    ": it is not replaced");
}

// Renames the staged file over its target.
void RenameStaged(StagedFile& file) {
  RefuseToReplace(file);
  if (::rename(file.Temporary.c_str(), file.Path.c_str()) != 0) {
    const int err = errno;
    throw DesignError(ShownOutput(file) + ": cannot write the output: " + std::strerror(err));
  }
  ReleaseSlot(file.Slot);
  file.Temporary.clear();
  file.Slot = -1;
}

}  // namespace

void CommitStaged(StagedFile& file) {
  if (file.Straight) {
    WriteStraight(file);
  } else {
    RenameStaged(file);
  }
}

namespace {

// The file that an output replaces, kept under a name of its own until
// every output of the command is in place.
struct KeptFile {
  std::string Path;
  StagedFile Old;  // Temporary: the old file's new name; empty when there was none
};

// Keeps the file at `path`, if there is one, under a temporary name: a
// second link to it where the folder allows, else the file itself moved.
void KeepOldFile(const std::string& path, KeptFile& kept) {
  kept.Path = path;
  struct stat info;
  if (::lstat(path.c_str(), &info) != 0) return;
  // Only a regular file is ever replaced (RenameStaged refuses the rest).
  if (!S_ISREG(info.st_mode)) return;
  int fd = -1;
  const int slot = CreateTemporary(path, fd);
  if (slot < 0) throw DesignError(ShownName(path) + ": cannot keep the old file: " + std::strerror(errno));
  ::close(fd);
  kept.Old.Path = path;
  kept.Old.Temporary = Slots[slot].Name;
  kept.Old.Slot = slot;
  ::unlink(kept.Old.Temporary.c_str());
  if (::link(path.c_str(), kept.Old.Temporary.c_str()) == 0) return;
  if (::rename(path.c_str(), kept.Old.Temporary.c_str()) != 0) {
    const int err = errno;
    kept.Old.Temporary.clear();
    ReleaseSlot(slot);
    kept.Old.Slot = -1;
    throw DesignError(ShownName(path) + ": cannot keep the old file: " + std::strerror(err));
  }
}

// Puts the kept file back in place of the new one (or removes the new one
// when there was none).
void PutBack(KeptFile& kept) {
  if (kept.Old.Temporary.empty()) {
    ::unlink(kept.Path.c_str());
    return;
  }
  if (::rename(kept.Old.Temporary.c_str(), kept.Path.c_str()) == 0) {
    ReleaseSlot(kept.Old.Slot);
    kept.Old.Temporary.clear();
    kept.Old.Slot = -1;
  }
}

}  // namespace

void CommitTogether(const std::vector<StagedFile*>& files) {
  // The pipes and devices first: one that cannot be written replaces no file.
  std::vector<StagedFile*> renamed;
  renamed.reserve(files.size());
  for (StagedFile* file : files) {
    if (file->Straight) {
      WriteStraight(*file);
    } else {
      renamed.push_back(file);
    }
  }
  std::vector<KeptFile> kept(renamed.size());
  BeginCommit();
  for (std::size_t k = 0; k < renamed.size(); ++k) {
    try {
      // The last one needs no keeping: nothing after it can fail.
      if (k + 1 < renamed.size()) KeepOldFile(renamed[k]->Path, kept[k]);
      RenameStaged(*renamed[k]);
    } catch (const DesignError&) {
      for (std::size_t back = 0; back < k; ++back) PutBack(kept[back]);
      if (!kept[k].Old.Temporary.empty()) PutBack(kept[k]);
      EndCommit();
      throw;
    }
  }
  EndCommit();
  // The kept files are removed as they go.
}

void WriteFileSafely(const std::string& path, const std::vector<uint8_t>& bytes) {
  StagedFile staged = StageFile(path, bytes);
  CommitStaged(staged);
}

void WritePicture(const std::string& path, const Picture& picture, WorkerPool* pool) {
  StagedFile staged = StagePicture(path, picture, pool);
  CommitStaged(staged);
}

// Beside the other staged files: the encoder alone needs the OpenEXR
// library (a part of its own in the designer's module).
StagedFile StageExr(const std::string& path, const FloatPicture& picture, ExrSample sample) {
  std::vector<uint8_t> bytes;
  try {
    bytes = EncodeExr(picture, sample);
  } catch (const DesignError& error) {
    throw DesignError(ShownName(path) + ": cannot write the output: " + error.what());
  }
  return StageFile(path, bytes);
}

}  // namespace surfproj
