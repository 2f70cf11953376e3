#include "media/mesh_import.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>

#include "media/design_error.h"
#include "media/file_name.h"

namespace surfproj {

namespace {

// ---- The child's result, in the temporary file

constexpr uint32_t ResultMagic = 0x4d455348;  // "MESH"
constexpr uint64_t MostMessageBytes = 4096;
enum ResultKind : uint32_t { MeshResult = 1, RefusalResult = 2 };

struct ResultHeader {
  uint32_t Magic;
  uint32_t Kind;
  uint64_t Vertices;      // MeshResult: floats x, y, z each, then
  uint64_t Triangles;     // three uint32 vertex numbers each
  uint64_t MessageBytes;  // RefusalResult: the importer's message
};

bool WriteAll(int fd, const void* data, std::size_t size) {
  const char* at = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd, at, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    at += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool ReadAllAt(int fd, void* data, std::size_t size, off_t at) {
  char* to = static_cast<char*>(data);
  while (size > 0) {
    const ssize_t n = ::pread(fd, to, size, at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    to += n;
    at += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// ---- The child

constexpr int OutOfMemoryStatus = 75;
constexpr int FailureStatus = 76;

void OutOfMemory() { ::_exit(OutOfMemoryStatus); }

// The address space the process holds now, from /proc (0 when unknown).
uint64_t AddressSpaceInUse() {
  std::FILE* statm = std::fopen("/proc/self/statm", "r");
  if (statm == nullptr) return 0;
  unsigned long long pages = 0;
  const int read = std::fscanf(statm, "%llu", &pages);
  std::fclose(statm);
  return read == 1 ? pages * static_cast<uint64_t>(::sysconf(_SC_PAGESIZE)) : 0;
}

void LimitChild(double seconds, uint64_t addressSpace) {
  const rlimit noCore{0, 0};
  ::setrlimit(RLIMIT_CORE, &noCore);
  // The CPU limit only backs the helper's clock, which ends the child first.
  const auto cpu = static_cast<rlim_t>(std::ceil(seconds)) + 2;
  const rlimit cpuLimit{cpu, cpu + 1};
  ::setrlimit(RLIMIT_CPU, &cpuLimit);
  const rlim_t space = AddressSpaceInUse() + addressSpace;
  const rlimit spaceLimit{space, space};
  ::setrlimit(RLIMIT_AS, &spaceLimit);
}

[[noreturn]] void RunChild(const std::string& path, double seconds, uint64_t addressSpace, int resultFd) {
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  LimitChild(seconds, addressSpace);
  std::set_new_handler(&OutOfMemory);
  try {
    Mesh mesh;
    std::string error;
    ResultHeader header{ResultMagic, MeshResult, 0, 0, 0};
    if (!ImportWithImporter(path, mesh, error)) {
      error.resize(std::min<std::size_t>(error.size(), MostMessageBytes));
      header.Kind = RefusalResult;
      header.MessageBytes = error.size();
      const bool written =
          WriteAll(resultFd, &header, sizeof header) && WriteAll(resultFd, error.data(), error.size());
      ::_exit(written ? 0 : FailureStatus);
    }
    header.Vertices = mesh.Vertices.size() / 3;
    header.Triangles = mesh.Triangles.size() / 3;
    const bool written = WriteAll(resultFd, &header, sizeof header) &&
                         WriteAll(resultFd, mesh.Vertices.data(), mesh.Vertices.size() * sizeof(float)) &&
                         WriteAll(resultFd, mesh.Triangles.data(), mesh.Triangles.size() * sizeof(uint32_t));
    ::_exit(written ? 0 : FailureStatus);
  } catch (const std::bad_alloc&) {
    ::_exit(OutOfMemoryStatus);
  } catch (...) {
    ::_exit(FailureStatus);
  }
}

// ---- The helper process

struct ImportRequest {
  double Seconds;
  uint64_t AddressSpaceBytes;
};

enum class ChildEnd : int32_t { Exited, Signalled, TimedOut, NotStarted };

struct ImportReply {
  ChildEnd End;
  int32_t Value;  // the exit status, the signal or errno
};

double Now() {
  timespec t{};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

ImportReply AwaitChild(pid_t child, double seconds) {
  const double deadline = Now() + seconds;
  long pause = 1000000;  // ns: 1 ms, growing to 20 ms
  for (;;) {
    int status = 0;
    const pid_t done = ::waitpid(child, &status, WNOHANG);
    if (done == child) {
      if (WIFSIGNALED(status)) return {ChildEnd::Signalled, WTERMSIG(status)};
      return {ChildEnd::Exited, WEXITSTATUS(status)};
    }
    if (done < 0 && errno != EINTR) return {ChildEnd::NotStarted, errno};
    if (Now() > deadline) {
      ::kill(child, SIGKILL);
      while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
      }
      return {ChildEnd::TimedOut, 0};
    }
    const timespec wait{0, pause};
    ::nanosleep(&wait, nullptr);
    pause = std::min(pause * 2, 20000000L);
  }
}

// One request: the limits and the path in the message, the result file as
// its descriptor. False when the program has gone.
bool ReceiveRequest(int socket, ImportRequest& request, std::string& path, int& resultFd) {
  char name[4097];
  iovec parts[2] = {{&request, sizeof request}, {name, sizeof name - 1}};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
  msghdr message{};
  message.msg_iov = parts;
  message.msg_iovlen = 2;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  ssize_t n = 0;
  do {
    n = ::recvmsg(socket, &message, MSG_CMSG_CLOEXEC);
  } while (n < 0 && errno == EINTR);
  if (n <= 0) return false;
  resultFd = -1;
  const cmsghdr* header = CMSG_FIRSTHDR(&message);
  if (header != nullptr && header->cmsg_type == SCM_RIGHTS)
    std::memcpy(&resultFd, CMSG_DATA(header), sizeof resultFd);
  const auto nameBytes =
      static_cast<std::size_t>(n) > sizeof request ? static_cast<std::size_t>(n) - sizeof request : 0;
  path.assign(name, nameBytes);
  return true;
}

// Leaves the helper with nothing of the program's but its socket: no
// pipe of the program's stays open through it.
void DetachHelper(int socket) {
  const int null = ::open("/dev/null", O_RDWR);
  for (int fd = 0; fd < 3; ++fd) ::dup2(null, fd);
  DIR* open = ::opendir("/proc/self/fd");
  if (open != nullptr) {
    const int own = ::dirfd(open);
    for (dirent* entry = ::readdir(open); entry != nullptr; entry = ::readdir(open)) {
      const int fd = std::atoi(entry->d_name);
      if (fd > 2 && fd != socket && fd != own) ::close(fd);
    }
    ::closedir(open);
  }
  if (null > 2 && null != socket) ::close(null);
  struct sigaction defaults {};
  defaults.sa_handler = SIG_DFL;
  for (const int signal : {SIGCHLD, SIGPIPE, SIGINT, SIGTERM}) ::sigaction(signal, &defaults, nullptr);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
}

[[noreturn]] void RunHelper(int socket, pid_t program) {
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != program) ::_exit(0);
  DetachHelper(socket);
  for (;;) {
    ImportRequest request{};
    std::string path;
    int resultFd = -1;
    if (!ReceiveRequest(socket, request, path, resultFd)) ::_exit(0);
    ImportReply reply{ChildEnd::NotStarted, EINVAL};
    if (resultFd >= 0) {
      // Ready once, in the helper: each child then starts with it.
      PrepareImporter();
      const pid_t child = ::fork();
      if (child == 0) {
        ::close(socket);
        RunChild(path, request.Seconds, request.AddressSpaceBytes, resultFd);
      }
      reply = child < 0 ? ImportReply{ChildEnd::NotStarted, errno} : AwaitChild(child, request.Seconds);
      ::close(resultFd);
    }
    if (::send(socket, &reply, sizeof reply, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof reply)) ::_exit(0);
  }
}

// ---- The program's side

// Set before main (constant-initialised, so the constructor below may set
// them whatever the order of the library's initialisers).
std::mutex HelperMutex;
int HelperSocket = -1;
const char* HelperProblem = "its helper process was not started";
int HelperErrno = 0;

int ThreadsOfThisProcess() {
  DIR* tasks = ::opendir("/proc/self/task");
  if (tasks == nullptr) return 1;
  int count = 0;
  for (dirent* entry = ::readdir(tasks); entry != nullptr; entry = ::readdir(tasks))
    if (entry->d_name[0] != '.') ++count;
  ::closedir(tasks);
  return count;
}

// Run when the library is loaded: in a program linked with it, before
// main; in the designer's module, when the program loads it.
__attribute__((constructor)) void StartHelper() {
  if (ThreadsOfThisProcess() != 1) {
    HelperProblem = "the library was loaded after the program had started threads";
    return;
  }
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) {
    HelperProblem = "no socket for its helper process";
    HelperErrno = errno;
    return;
  }
  const pid_t program = ::getpid();
  const pid_t helper = ::fork();
  if (helper == 0) {
    ::close(ends[0]);
    RunHelper(ends[1], program);
  }
  ::close(ends[1]);
  if (helper < 0) {
    HelperProblem = "its helper process could not be started";
    HelperErrno = errno;
    ::close(ends[0]);
    return;
  }
  HelperSocket = ends[0];
}

[[noreturn]] void ThrowFailure(const std::string& path, const std::string& cause) {
  throw DesignError(path + ": the mesh importer failed: " + cause);
}

std::string SignalName(int signal) {
  static const struct {
    int Number;
    const char* Name;
  } Names[] = {{SIGSEGV, "SIGSEGV"}, {SIGABRT, "SIGABRT"}, {SIGBUS, "SIGBUS"},   {SIGFPE, "SIGFPE"},
               {SIGILL, "SIGILL"},   {SIGKILL, "SIGKILL"}, {SIGTERM, "SIGTERM"}, {SIGXCPU, "SIGXCPU"}};
  for (const auto& entry : Names)
    if (entry.Number == signal) return std::string(" (") + entry.Name + ")";
  return "";
}

std::string Megabytes(uint64_t bytes) { return std::to_string(bytes >> 20) + " MB"; }

// How the child ended, when it did not write its result.
void ThrowChildEnd(const std::string& path, const ImportReply& reply, const ImportLimits& limits) {
  const std::string seconds = std::to_string(static_cast<long long>(std::ceil(limits.Seconds))) + " s";
  switch (reply.End) {
    case ChildEnd::TimedOut:
      ThrowFailure(path, "took longer than " + seconds);
    case ChildEnd::Signalled:
      if (reply.Value == SIGXCPU) ThrowFailure(path, "took longer than " + seconds);
      ThrowFailure(path, "killed by signal " + std::to_string(reply.Value) + SignalName(reply.Value));
    case ChildEnd::NotStarted:
      ThrowFailure(path, std::string("could not be started: ") + std::strerror(reply.Value));
    case ChildEnd::Exited:
      break;
  }
  if (reply.Value == OutOfMemoryStatus)
    ThrowFailure(path, "ran out of memory (" + Megabytes(limits.AddressSpaceBytes) + ")");
  ThrowFailure(path, "ended with status " + std::to_string(reply.Value));
}

// The mesh of the result file, every size checked against the file's.
Mesh ReadResult(const std::string& path, int fd) {
  struct stat info;
  ResultHeader header{};
  if (::fstat(fd, &info) != 0 || !ReadAllAt(fd, &header, sizeof header, 0) || header.Magic != ResultMagic)
    ThrowFailure(path, "it left no result");
  const auto size = static_cast<uint64_t>(info.st_size) - sizeof header;
  if (header.Kind == RefusalResult && header.MessageBytes <= MostMessageBytes &&
      header.MessageBytes == size) {
    std::string message(header.MessageBytes, '\0');
    if (!ReadAllAt(fd, message.data(), message.size(), sizeof header))
      ThrowFailure(path, "it left no result");
    throw DesignError(path + ": cannot read the mesh: " + message);
  }
  if (header.Kind != MeshResult || header.Vertices > MaxMeshVertices || header.Triangles > size / 12 ||
      header.Vertices > size / 12 || 12 * (header.Vertices + header.Triangles) != size)
    ThrowFailure(path, "its result is malformed");
  Mesh mesh;
  mesh.Vertices.resize(3 * header.Vertices);
  mesh.Triangles.resize(3 * header.Triangles);
  if (!ReadAllAt(fd, mesh.Vertices.data(), 12 * header.Vertices, sizeof header) ||
      !ReadAllAt(fd, mesh.Triangles.data(), 12 * header.Triangles,
                 static_cast<off_t>(sizeof header + 12 * header.Vertices)))
    ThrowFailure(path, "its result is malformed");
  for (const uint32_t v : mesh.Triangles)
    if (v >= header.Vertices) ThrowFailure(path, "its result is malformed");
  return mesh;
}

bool SendRequest(int socket, const ImportRequest& request, const std::string& path, int resultFd) {
  iovec parts[2] = {{const_cast<ImportRequest*>(&request), sizeof request},
                    {const_cast<char*>(path.data()), path.size()}};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  msghdr message{};
  message.msg_iov = parts;
  message.msg_iovlen = 2;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  cmsghdr* header = CMSG_FIRSTHDR(&message);
  header->cmsg_level = SOL_SOCKET;
  header->cmsg_type = SCM_RIGHTS;
  header->cmsg_len = CMSG_LEN(sizeof(int));
  std::memcpy(CMSG_DATA(header), &resultFd, sizeof resultFd);
  return ::sendmsg(socket, &message, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof request + path.size());
}

bool ReceiveReply(int socket, ImportReply& reply) {
  ssize_t n = 0;
  do {
    n = ::recv(socket, &reply, sizeof reply, 0);
  } while (n < 0 && errno == EINTR);
  return n == static_cast<ssize_t>(sizeof reply);
}

// The name as the helper sees it from its own folder: absolute.
std::string AbsoluteName(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  char folder[4096];
  if (::getcwd(folder, sizeof folder) == nullptr) return path;
  return std::string(folder) + "/" + path;
}

// Closes the result file however the import ends.
struct ResultFile {
  int Fd;
  ~ResultFile() {
    if (Fd >= 0) ::close(Fd);
  }
};

}  // namespace

ImportLimits ImportLimitsFor(uint64_t bytes) {
  // A whole second for every whole 4 MB.
  const uint64_t extraSeconds = bytes / (4ULL << 20);
  return ImportLimits{30.0 + static_cast<double>(extraSeconds), (1ULL << 30) + 64 * bytes};
}

Mesh ImportMeshInChild(const std::string& path, const ImportLimits& limits) {
  const std::lock_guard<std::mutex> lock(HelperMutex);
  if (HelperSocket < 0) {
    ThrowFailure(path, std::string(HelperProblem) +
                           (HelperErrno != 0 ? std::string(": ") + std::strerror(HelperErrno) : ""));
  }
  const std::string name = AbsoluteName(path);
  if (name.size() > 4096) ThrowFailure(path, "the file's name is too long for it");
  const ResultFile result{::memfd_create("surfproj-mesh-import", MFD_CLOEXEC)};
  if (result.Fd < 0) ThrowFailure(path, std::string("no file for its result: ") + std::strerror(errno));
  ImportReply reply{};
  if (!SendRequest(HelperSocket, ImportRequest{limits.Seconds, limits.AddressSpaceBytes}, name, result.Fd) ||
      !ReceiveReply(HelperSocket, reply)) {
    ::close(HelperSocket);
    HelperSocket = -1;
    HelperProblem = "its helper process has gone";
    ThrowFailure(path, HelperProblem);
  }
  if (reply.End != ChildEnd::Exited || reply.Value != 0) ThrowChildEnd(path, reply, limits);
  return ReadResult(path, result.Fd);
}

}  // namespace surfproj
