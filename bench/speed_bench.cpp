// The last serial parts and the scale, each figure a ratio of two things
// measured side by side in this run (alternating rounds, medians):
//   dialogue  the dialogue at 50000 faces, Accuracy 4, 2000 px: every thread
//             against one (goal: speed-up >= 0.73 x cores), the same output;
//   prefix    `surfproj render` of a 1M-triangle binary PLY at 4000 x 3000
//             and 4 samples: the serial prefix (the same scene at 8 x 6
//             pixels: start, read, decode, build) against the read and build
//             in this process, its share of the whole, the whole on every
//             thread against one, and the peak memory against a process
//             that holds only the mesh, the ray scene and the pictures;
//   startup   a tiny render (2 triangles, 8 x 6) against a process that only
//             starts; Python's import, and its render() of a 1M mesh at 8 x 6
//             against the library's own calls in this process;
//   scale     a 20M-triangle binary PLY (written here, deleted after):
//             ReadMesh and the ray scene's build against a bare loop (the
//             bytes read, the records copied on every thread, the library's
//             build on them); 5M against 20M a triangle; the peak memory of
//             a 4000 x 3000 render against the floor process; the bytes a
//             triangle of the mesh and of the library's structure (robust,
//             and compact) and what 100M triangles would need.
//
//   speed_bench [--work DIR] [--quick] [--only dialogue|prefix|startup|scale]
//               [--triangles N]   (the scale's mesh; 20000000)
//   speed_bench --write-ply TRIANGLES PATH   (the sheet as a binary PLY: a mesh of that
//                                            size for other runs)
//   speed_bench --floor PLY WIDTH HEIGHT REPORT   (the floor process; see FloorProcess)
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/stop.h"
#include "base/workers.h"
#include "designer/host.h"
#include "designer/render.h"
#include "media/mesh.h"
#include "rig/ray_library.h"
#include "rig/ray_scene.h"
#include "run/run.h"
#include "scene_support/scene_command.h"

using namespace surfproj;
namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

// A child's wall time, CPU time (user and system), peak resident memory
// (MB) and exit status.
struct ChildRun {
  double Seconds = 0;
  double Cpu = 0;
  double PeakMB = 0;
  int Status = -1;
};

ChildRun Finish(pid_t child, Clock::time_point start) {
  ChildRun run;
  int status = 0;
  struct rusage usage {};
  ::wait4(child, &status, 0, &usage);
  run.Seconds = Seconds(start);
  run.PeakMB = usage.ru_maxrss / 1024.0;
  run.Cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
            1e-6 * static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
  run.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// Runs a program (argv[0] a path) with its output to /dev/null.
ChildRun Run(const std::vector<std::string>& arguments) {
  std::fflush(stdout);
  const Clock::time_point start = Clock::now();
  const pid_t child = ::fork();
  if (child == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    std::vector<char*> argv;
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  const ChildRun run = Finish(child, start);
  if (run.Status != 0) std::printf("ERROR: %s ... exited with %d\n", arguments[0].c_str(), run.Status);
  return run;
}

// A wavy sheet of side x side quads (2 side^2 triangles) over x, z in
// -5 .. 5 at y about 6, written as a binary PLY a row at a time (the mesh
// is never held whole): what a scanner's exporter writes.
void WriteSheetPly(int side, const fs::path& path) {
  std::ofstream out(path, std::ios::binary);
  const long long vertices = static_cast<long long>(side + 1) * (side + 1);
  const long long triangles = 2LL * side * side;
  out << "ply\nformat binary_little_endian 1.0\nelement vertex " << vertices
      << "\nproperty float x\nproperty float y\nproperty float z\nelement face " << triangles
      << "\nproperty list uchar int vertex_indices\nend_header\n";
  std::vector<char> row;
  for (int j = 0; j <= side; ++j) {
    row.clear();
    for (int i = 0; i <= side; ++i) {
      const float x = -5.0f + 10.0f * static_cast<float>(i) / static_cast<float>(side);
      const float z = -5.0f + 10.0f * static_cast<float>(j) / static_cast<float>(side);
      const float xyz[3] = {x, 6.0f + 0.4f * std::sin(3 * x) * std::cos(2 * z), z};
      row.insert(row.end(), reinterpret_cast<const char*>(xyz), reinterpret_cast<const char*>(xyz) + 12);
    }
    out.write(row.data(), static_cast<std::streamsize>(row.size()));
  }
  for (int j = 0; j < side; ++j) {
    row.clear();
    for (int i = 0; i < side; ++i) {
      const auto a = static_cast<uint32_t>(j * (side + 1) + i);
      const auto b = a + static_cast<uint32_t>(side + 1);
      const uint32_t faces[2][3] = {{a, a + 1, b + 1}, {a, b + 1, b}};
      for (const auto& face : faces) {
        row.push_back(3);
        row.insert(row.end(), reinterpret_cast<const char*>(face), reinterpret_cast<const char*>(face) + 12);
      }
    }
    out.write(row.data(), static_cast<std::streamsize>(row.size()));
  }
}

// The file's bytes in memory, read as ReadMesh reads them first.
std::vector<char> ReadBytes(const std::string& path) {
  std::vector<char> bytes;
  const int fd = ::open(path.c_str(), O_RDONLY);
  struct stat info {};
  if (fd < 0 || ::fstat(fd, &info) != 0) return bytes;
  bytes.resize(static_cast<std::size_t>(info.st_size));
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
  bytes.resize(done);
  return bytes;
}

// f(first, end) over `count` items in bands on `threads` plain threads.
void Bands(std::size_t count, int threads, const std::function<void(std::size_t, std::size_t)>& f) {
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) {
    const std::size_t first = count * static_cast<std::size_t>(t) / static_cast<std::size_t>(threads);
    const std::size_t end = count * static_cast<std::size_t>(t + 1) / static_cast<std::size_t>(threads);
    pool.emplace_back([&f, first, end] { f(first, end); });
  }
  for (std::thread& thread : pool) thread.join();
}

// The library's bytes, counted by its memory monitor.
std::atomic<long long> LibraryBytes{0};
std::atomic<long long> LibraryPeak{0};

bool CountBytes(void*, ssize_t bytes, bool) {
  const long long now = LibraryBytes += bytes;
  long long peak = LibraryPeak.load();
  while (now > peak && !LibraryPeak.compare_exchange_weak(peak, now)) {
  }
  return true;
}

// The bare loop of a binary PLY of float vertices and 3-index faces: the
// bytes read, the records copied into flat arrays on every thread, the
// ray library's robust build (compact too when asked) on those arrays.
// Returns the seconds of each step; the library's bytes at its peak.
struct BareFigures {
  double Read = 0, Copy = 0, Build = 0;
  long long LibraryPeakBytes = 0;
  std::size_t Triangles = 0;
};

BareFigures BareReadAndBuild(const std::string& path, int threads, bool compact) {
  BareFigures figures;
  Clock::time_point start = Clock::now();
  const std::vector<char> bytes = ReadBytes(path);
  figures.Read = Seconds(start);
  start = Clock::now();
  const std::string text(bytes.data(), std::min<std::size_t>(bytes.size(), 400));
  const std::size_t header = text.find("end_header\n") + 11;
  const std::size_t vertexCount = std::stoull(text.substr(text.find("element vertex ") + 15));
  const std::size_t faceCount = std::stoull(text.substr(text.find("element face ") + 13));
  std::vector<float> vertices(3 * vertexCount + 1);
  std::vector<uint32_t> triangles(3 * faceCount);
  const char* faces = bytes.data() + header + 12 * vertexCount;
  Bands(vertexCount, threads, [&](std::size_t first, std::size_t end) {
    std::memcpy(vertices.data() + 3 * first, bytes.data() + header + 12 * first, 12 * (end - first));
  });
  Bands(faceCount, threads, [&](std::size_t first, std::size_t end) {
    for (std::size_t f = first; f < end; ++f) std::memcpy(&triangles[3 * f], faces + 13 * f + 1, 12);
  });
  figures.Copy = Seconds(start);
  start = Clock::now();
  LibraryBytes = 0;
  LibraryPeak = 0;
  const std::string config = "threads=" + std::to_string(threads) + ",verbose=0";
  RTCDevice device = rtcNewDevice(config.c_str());
  rtcSetDeviceMemoryMonitorFunction(device, CountBytes, nullptr);
  RTCScene scene = rtcNewScene(device);
  rtcSetSceneFlags(scene, compact ? RTC_SCENE_FLAG_ROBUST | RTC_SCENE_FLAG_COMPACT : RTC_SCENE_FLAG_ROBUST);
  RTCGeometry geometry = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_TRIANGLE);
  rtcSetSharedGeometryBuffer(geometry, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, vertices.data(), 0, 12,
                             vertexCount);
  rtcSetSharedGeometryBuffer(geometry, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3, triangles.data(), 0, 12,
                             faceCount);
  rtcCommitGeometry(geometry);
  rtcAttachGeometry(scene, geometry);
  rtcReleaseGeometry(geometry);
  rtcCommitScene(scene);
  figures.Build = Seconds(start);
  figures.LibraryPeakBytes = LibraryPeak.load();
  figures.Triangles = faceCount;
  rtcReleaseScene(scene);
  rtcReleaseDevice(device);
  return figures;
}

// What a render must hold at its peak and no more: the mesh as read, the
// ray scene on it, the film (3 floats a pixel) and the 8-bit picture, all
// written once. Run as a process of its own (--floor) for its peak.
// The resident bytes of this process now.
double ResidentBytes() {
  std::ifstream statm("/proc/self/statm");
  long long size = 0, resident = 0;
  statm >> size >> resident;
  return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE));
}

// What a render must hold at its peak and no more: the mesh as read, the
// ray scene on it, the film (3 floats a pixel) and the 8-bit picture, all
// written once. Run as a process of its own (--floor) for its peak; it
// writes to `report` the resident bytes that the mesh and the ray scene
// added.
int FloorProcess(const std::string& ply, int32_t width, int32_t height, const std::string& report) {
  WorkerPool pool(HardwareThreads());
  const double before = ResidentBytes();
  Mesh mesh = ReadMesh(ply, &pool);
  const double read = ResidentBytes();
  const std::unique_ptr<RayScene> scene = BuildRaySceneOn(mesh, HardwareThreads());
  const double built = ResidentBytes();
  std::ofstream(report) << read - before << " " << built - read << "\n";
  const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  std::unique_ptr<float[]> film(new float[3 * pixels]);
  std::unique_ptr<uint8_t[]> picture(new uint8_t[3 * pixels]);
  Bands(3 * pixels, HardwareThreads(), [&](std::size_t first, std::size_t end) {
    for (std::size_t k = first; k < end; ++k) film[k] = 0.5f;
    std::memset(picture.get() + first, 128, end - first);
  });
  return film[pixels] > 0 && picture[pixels] == 128 && scene != nullptr ? 0 : 1;
}

// The floor process of a mesh and a picture size: its peak (MB) and the
// resident bytes of the mesh and of the ray scene.
struct Floor {
  double PeakMB = 0, MeshBytes = 0, SceneBytes = 0;
};

std::string SelfPath() { return fs::read_symlink("/proc/self/exe").string(); }

Floor FloorOf(const std::string& ply, int32_t width, int32_t height, const fs::path& work) {
  const std::string report = (work / "floor.txt").string();
  Floor floor;
  floor.PeakMB =
      Run({SelfPath(), "--floor", ply, std::to_string(width), std::to_string(height), report}).PeakMB;
  std::ifstream(report) >> floor.MeshBytes >> floor.SceneBytes;
  return floor;
}

// The render scene of a sheet: the viewer and one projector (of a 64 x 48
// picture) below it, `samples` a pixel.
void WriteSheetScene(const fs::path& folder, const std::string& name, const std::string& ply, int32_t width,
                     int32_t height, int samples) {
  std::ofstream(folder / "picture.ppm", std::ios::binary) << "P6\n64 48\n255\n"
                                                          << std::string(64 * 48 * 3, 'x');
  std::ofstream scene(folder / name);
  scene
      << "[surface]\nfile = \"" << ply
      << "\"\n[projector]\nposition = [1.5, 0.0, -0.5]\nimage = \"picture.ppm\"\nlook_at = [0.0, 6.0, 0.0]\n"
         "fov = 80.0\n[viewer]\nposition = [-1.0, 0.0, 0.5]\nlook_at = [0.0, 6.0, 0.0]\nfov = 70.0\n"
         "[output]\nfile = \"out.png\"\nwidth = "
      << width << "\nheight = " << height << "\nsamples = " << samples << "\n";
}

// The library's calls of `surfproj render` from the scene file to the
// picture as written, in this process.
double LibraryRender(const std::string& scene, int threads) {
  const Clock::time_point start = Clock::now();
  const DesignScene design = ReadSceneFile(scene);
  TraceRequest request;
  request.Files = false;
  Host host(threads);
  const TraceResult result = TraceScene(design, Inputs{}, request, host);
  const Picture picture = EncodedPicture(result, 0, &host.Pool());
  return picture.Width > 0 ? Seconds(start) : -1;
}

// 1. The dialogue at 50000 faces, Accuracy 4, 2000 px, in a child process
// (RunProjection with RunOptions::Threads) on one thread and on all.
ChildRun Dialogue(const std::string& dir, int threads) {
  if (FILE* f = std::fopen((dir + "/answers.txt").c_str(), "wb")) {
    std::fputs("params.txt\n\n\n\n\n\n\n\n", f);
    std::fclose(f);
  }
  std::fflush(stdout);
  const Clock::time_point start = Clock::now();
  const pid_t child = ::fork();
  if (child == 0) {
    if (::chdir(dir.c_str()) != 0) ::_exit(127);
    const int in = ::open("answers.txt", O_RDONLY);
    const int out = ::open("console.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0) ::_exit(127);
    ::dup2(in, 0);
    ::dup2(out, 1);
    RunOptions options;
    options.Threads = threads;
    int code = 0;
    try {
      RunProjection(options);
    } catch (const RunStop& stop) {
      code = stop.ExitCode;
    }
    std::fflush(stdout);
    ::_exit(code);
  }
  return Finish(child, start);
}

void BenchDialogue(const fs::path& work, bool quick, int cores) {
  const std::string dir = (work / "dialogue-vault").string();
  if (!GenerateScene(SURFPROJ_SCENEGEN, "vault", dir, quick ? 2000 : 50000, quick ? 32 : 256, 4,
                     quick ? 400 : 2000)) {
    std::printf("ERROR: the scene generator failed\n");
    return;
  }
  std::vector<double> one, all, busy;
  std::vector<char> first;
  bool same = true;
  const int rounds = quick ? 2 : 7;
  for (int round = 0; round < rounds; ++round) {
    one.push_back(Dialogue(dir, 1).Seconds);
    if (round == 0) first = ReadBytes(dir + "/output.ppm");
    const ChildRun run = Dialogue(dir, cores);
    all.push_back(run.Seconds);
    busy.push_back(run.Cpu / run.Seconds);
    same = same && ReadBytes(dir + "/output.ppm") == first;
  }
  const double a = Median(one), b = Median(all);
  std::printf(
      "dialogue, vault of %d faces, Accuracy 4, %d px: 1 thread %.3f s, %d threads %.3f s: %.2f x = %.2f x "
      "cores (goal >= 0.73); the same output: %s; CPU time / wall time on %d threads %.1f\n",
      quick ? 2000 : 50000, quick ? 400 : 2000, a, cores, b, a / b, a / b / cores,
      same && !first.empty() ? "yes" : "NO", cores, Median(busy));
}

// 2. The render's serial prefix, its threads and its peak memory.
void BenchPrefix(const fs::path& work, bool quick, int cores) {
  const int side = quick ? 224 : 708;  // 2 x 708^2 = 1.0M triangles
  const int32_t width = quick ? 1000 : 4000;
  const int32_t height = width * 3 / 4;
  const std::string ply = (work / "prefix.ply").string();
  WriteSheetPly(side, ply);
  WriteSheetScene(work, "prefix-whole.toml", ply, width, height, 4);
  WriteSheetScene(work, "prefix-tiny.toml", ply, 8, 6, 1);
  const std::string exe = SURFPROJ_EXE;
  const std::string whole = (work / "prefix-whole.toml").string();
  const std::string tiny = (work / "prefix-tiny.toml").string();
  std::vector<double> wholeAll, wholeOne, prefix, inProcess, peaks, floors, busy;
  const int rounds = quick ? 2 : 5;
  for (int round = 0; round < rounds; ++round) {
    const ChildRun all = Run({exe, "render", whole, "--quiet"});
    wholeAll.push_back(all.Seconds);
    busy.push_back(all.Cpu / all.Seconds);
    peaks.push_back(all.PeakMB);
    if (round < 3) wholeOne.push_back(Run({exe, "render", whole, "--quiet", "--threads", "1"}).Seconds);
    prefix.push_back(Run({exe, "render", tiny, "--quiet"}).Seconds);
    WorkerPool pool(cores);
    Clock::time_point start = Clock::now();
    {
      Mesh mesh = ReadMesh(ply, &pool);
      const std::unique_ptr<RayScene> scene = BuildRaySceneOn(mesh, cores);
    }
    inProcess.push_back(Seconds(start));
    floors.push_back(FloorOf(ply, width, height, work).PeakMB);
  }
  const double w = Median(wholeAll), s = Median(wholeOne), p = Median(prefix), r = Median(inProcess);
  std::printf(
      "render, %d triangles to %d x %d at 4 samples: %d threads %.3f s, 1 thread %.2f s: %.1f x = %.2f x "
      "cores (goal >= 0.8); CPU time / wall time on %d threads %.1f\n",
      2 * side * side, width, height, cores, w, s, s / w, s / w / cores, cores, Median(busy));
  std::printf(
      "  its prefix (the same scene at 8 x 6: start, read, decode, build, a tiny PNG) %.3f s = %.1f %% of "
      "the whole; the read and build alone in this process %.3f s: prefix / read and build %.2f\n",
      p, 100 * p / w, r, p / r);
  std::printf(
      "  peak memory %.0f MB against %.0f MB for a process holding the mesh, the ray scene, the film and "
      "the picture: %.2f (goal <= 1.2)\n",
      Median(peaks), Median(floors), Median(peaks) / Median(floors));
  fs::remove(ply);
}

// 3. Start-up: a tiny render against a process that only starts; Python's
// import and its render() of a 1M mesh against the library's own calls.
void BenchStartup(const fs::path& work, bool quick, int cores) {
  {
    std::ofstream(work / "tiny.obj") << "v -5 6 -5\nv 5 6 -5\nv 0 6 5\nf 1 2 3\nv -5 6.5 -5\nv 5 6.5 -5\nv 0 "
                                        "6.5 5\nf 4 5 6\n";
  }
  WriteSheetScene(work, "tiny.toml", "tiny.obj", 8, 6, 1);
  const std::string exe = SURFPROJ_EXE;
  const std::string tiny = (work / "tiny.toml").string();
  std::vector<double> bare, version, render;
  for (int round = 0; round < (quick ? 5 : 31); ++round) {
    bare.push_back(Run({"/bin/true"}).Seconds);
    version.push_back(Run({exe, "--version"}).Seconds);
    render.push_back(Run({exe, "render", tiny, "--quiet"}).Seconds);
  }
  const double b = Median(bare), v = Median(version), r = Median(render);
  std::printf(
      "start-up: /bin/true %.1f ms, surfproj --version %.1f ms, a tiny render (2 triangles, 8 x 6) %.1f ms: "
      "tiny render / --version %.2f, %.1f ms above a bare process\n",
      1e3 * b, 1e3 * v, 1e3 * r, r / v, 1e3 * (r - b));
#ifdef SURFPROJ_PYTHON_DIR
  const int side = quick ? 224 : 708;
  const std::string ply = (work / "startup.ply").string();
  WriteSheetPly(side, ply);
  WriteSheetScene(work, "startup.toml", ply, 8, 6, 1);
  const std::string scene = (work / "startup.toml").string();
  const int rounds = quick ? 3 : 9;
  // Each Python process: the import's time, then `rounds` renders, one a line.
  const std::string script = (work / "startup.py").string();
  std::ofstream(script) << "import sys, time\nt = time.perf_counter()\nimport surfproj\n"
                           "print(time.perf_counter() - t)\n"
                           "for k in range(int(sys.argv[2])):\n"
                           "    t = time.perf_counter()\n"
                           "    surfproj.render(surfproj.load_scene(sys.argv[1]), threads=int(sys.argv[3]), "
                           "encoding='srgb')\n"
                           "    print(time.perf_counter() - t)\n";
  const std::string out = (work / "startup.txt").string();
  const std::string command = "PYTHONPATH='" + std::string(SURFPROJ_PYTHON_DIR) + "' /usr/bin/python3 '" +
                              script + "' '" + scene + "' " + std::to_string(rounds) + " " +
                              std::to_string(cores) + " > '" + out + "'";
  std::vector<double> python, library, imports, bareImports;
  for (int round = 0; round < 3; ++round) {
    if (std::system(command.c_str()) != 0) {
      std::printf("ERROR: %s\n", command.c_str());
      return;
    }
    std::ifstream in(out);
    double seconds = 0;
    in >> seconds;
    imports.push_back(seconds);
    for (int k = 0; in >> seconds; ++k) {
      if (k > 0) python.push_back(seconds);  // the first loads the mesh's pages too
    }
    bareImports.push_back(Run({"/usr/bin/python3", "-c", "pass"}).Seconds);
    for (int k = 0; k < rounds; ++k) {
      const double seconds = LibraryRender(scene, cores);
      if (k > 0) library.push_back(seconds);
    }
  }
  const double py = Median(python), lib = Median(library);
  std::printf(
      "Python: import surfproj %.1f ms (python3 -c pass %.1f ms as a whole process); render() of %d "
      "triangles at 8 x 6 %.1f ms against the library's calls in one process %.1f ms: %.2f, %.1f ms "
      "fixed\n",
      1e3 * Median(imports), 1e3 * Median(bareImports), 2 * side * side, 1e3 * py, 1e3 * lib, py / lib,
      1e3 * (py - lib));
  fs::remove(ply);
#endif
}

// 4. A mesh of tens of millions of triangles.
void BenchScale(const fs::path& work, bool quick, int cores, long long triangles) {
  const int bigSide = static_cast<int>(std::lround(std::sqrt(static_cast<double>(triangles) / 2)));
  const int smallSide = bigSide / 2;  // a quarter of the triangles
  const std::string big = (work / "scale-big.ply").string();
  const std::string small = (work / "scale-small.ply").string();
  Clock::time_point start = Clock::now();
  WriteSheetPly(bigSide, big);
  WriteSheetPly(smallSide, small);
  std::printf("scale: wrote %s (%.0f MB) and a quarter of it in %.1f s\n", big.c_str(),
              static_cast<double>(fs::file_size(big)) / 1e6, Seconds(start));
  struct Ours {
    double Read = 0, Build = 0, MeshBytes = 0;
  };
  const auto ours = [cores](const std::string& path) {
    Ours figures;
    WorkerPool pool(cores);
    Clock::time_point start = Clock::now();
    Mesh mesh = ReadMesh(path, &pool);
    figures.Read = Seconds(start);
    start = Clock::now();
    const std::unique_ptr<RayScene> scene = BuildRaySceneOn(mesh, cores);
    figures.Build = Seconds(start);
    figures.MeshBytes = static_cast<double>(mesh.Vertices.capacity() * sizeof(float) +
                                            mesh.Triangles.capacity() * sizeof(uint32_t) +
                                            mesh.CornerUv.capacity() * sizeof(float));
    return figures;
  };
  // Ours and the bare loop at both sizes, round after round.
  struct Times {
    std::vector<double> Read, Build, Bytes, Copy, BareBuild;
  };
  Times times[2];
  Ours last;
  BareFigures bareLast;
  for (int round = 0; round < (quick ? 1 : 5); ++round) {
    for (int size = 0; size < 2; ++size) {
      const std::string& path = size == 0 ? big : small;
      const Ours o = ours(path);
      const BareFigures b = BareReadAndBuild(path, cores, false);
      times[size].Read.push_back(o.Read);
      times[size].Build.push_back(o.Build);
      times[size].Bytes.push_back(b.Read);
      times[size].Copy.push_back(b.Copy);
      times[size].BareBuild.push_back(b.Build);
      if (size == 0) last = o;
      if (size == 0) bareLast = b;
    }
  }
  const double n = static_cast<double>(bareLast.Triangles);
  const double counts[2] = {n, 2.0 * smallSide * smallSide};
  double oursTotal[2], bareTotal[2];
  for (int size = 0; size < 2; ++size) {
    const Times& t = times[size];
    oursTotal[size] = Median(t.Read) + Median(t.Build);
    bareTotal[size] = Median(t.Bytes) + Median(t.Copy) + Median(t.BareBuild);
    std::printf(
        "  %.1fM triangles on %d threads: ReadMesh %.3f s + build %.3f s = %.3f s; the bare loop: bytes %.3f "
        "s "
        "+ records copied %.3f s + build %.3f s = %.3f s; ours / bare %.2f (goal <= 1.3), build / bare build "
        "%.2f\n",
        counts[size] / 1e6, cores, Median(t.Read), Median(t.Build), oursTotal[size], Median(t.Bytes),
        Median(t.Copy), Median(t.BareBuild), bareTotal[size], oursTotal[size] / bareTotal[size],
        Median(t.Build) / Median(t.BareBuild));
  }
  std::printf(
      "  a triangle at %.1fM against %.1fM: ours %.1f against %.1f ns (%.2f), ReadMesh alone %.2f; the bare "
      "loop %.1f against %.1f ns (%.2f)\n",
      counts[0] / 1e6, counts[1] / 1e6, 1e9 * oursTotal[0] / counts[0], 1e9 * oursTotal[1] / counts[1],
      (oursTotal[0] / counts[0]) / (oursTotal[1] / counts[1]),
      (Median(times[0].Read) / counts[0]) / (Median(times[1].Read) / counts[1]),
      1e9 * bareTotal[0] / counts[0], 1e9 * bareTotal[1] / counts[1],
      (bareTotal[0] / counts[0]) / (bareTotal[1] / counts[1]));
  // On one thread against all (the quarter mesh): what stays serial.
  {
    const auto start = Clock::now();
    WorkerPool one(1);
    Mesh mesh = ReadMesh(small, &one);
    const double read = Seconds(start);
    const auto built = Clock::now();
    const std::unique_ptr<RayScene> scene = BuildRaySceneOn(mesh, 1);
    std::printf(
        "  %.1fM triangles on 1 thread: ReadMesh %.3f s + build %.3f s: %.1f x and %.1f x on %d threads\n",
        counts[1] / 1e6, read, Seconds(built), read / Median(times[1].Read),
        Seconds(built) / Median(times[1].Build), cores);
  }
  const BareFigures compact = BareReadAndBuild(big, cores, true);
  const double mesh = last.MeshBytes / n;
  const double robust = static_cast<double>(bareLast.LibraryPeakBytes) / n;
  const double packed = static_cast<double>(compact.LibraryPeakBytes) / n;
  std::printf(
      "  bytes a triangle: the mesh %.1f; the library's structure, as it counts what it allocates, %.1f "
      "robust, %.1f robust and compact (build %.2f s against %.2f s)\n",
      mesh, robust, packed, compact.Build, bareLast.Build);
  fs::remove(small);

  const int32_t width = quick ? 1000 : 4000;
  const int32_t height = width * 3 / 4;
  WriteSheetScene(work, "scale.toml", big, width, height, 1);
  const std::string exe = SURFPROJ_EXE;
  std::vector<double> wall, peak, floorPeak;
  Floor floor;
  for (int round = 0; round < (quick ? 1 : 2); ++round) {
    const ChildRun render = Run({exe, "render", (work / "scale.toml").string(), "--quiet"});
    wall.push_back(render.Seconds);
    peak.push_back(render.PeakMB);
    floor = FloorOf(big, width, height, work);
    floorPeak.push_back(floor.PeakMB);
  }
  std::printf(
      "  surfproj render to %d x %d, 1 sample: %.2f s, peak memory %.0f MB against %.0f MB for a process "
      "holding the mesh, the ray scene, the film and the picture: %.2f (goal <= 1.2)\n",
      width, height, Median(wall), Median(peak), Median(floorPeak), Median(peak) / Median(floorPeak));
  const double resident = (floor.MeshBytes + floor.SceneBytes) / n;
  std::printf(
      "  resident a triangle: the mesh %.1f bytes, the ray scene %.1f; 100M triangles: %.1f GB resident "
      "(robust), about %.1f GB with the compact build, and %.0f MB of pictures at %d x %d\n",
      floor.MeshBytes / n, floor.SceneBytes / n, resident * 1e8 / 1e9,
      (floor.MeshBytes / n + floor.SceneBytes / n * packed / robust) * 1e8 / 1e9, 15.0 * width * height / 1e6,
      width, height);
  fs::remove(big);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--write-ply") == 0) {
    WriteSheetPly(static_cast<int>(std::lround(std::sqrt(std::atof(argv[2]) / 2))), argv[3]);
    return 0;
  }
  if (argc > 1 && std::strcmp(argv[1], "--floor") == 0) {
    if (argc != 6) {
      std::fprintf(stderr, "usage: speed_bench --floor PLY WIDTH HEIGHT REPORT\n");
      return 2;
    }
    return FloorProcess(argv[2], std::atoi(argv[3]), std::atoi(argv[4]), argv[5]);
  }
  fs::path work = "speed-scenes";
  bool quick = false;
  std::string only;
  long long triangles = 20000000;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--work") == 0 && i + 1 < argc) work = argv[++i];
    if (std::strcmp(argv[i], "--quick") == 0) quick = true;
    if (std::strcmp(argv[i], "--only") == 0 && i + 1 < argc) only = argv[++i];
    if (std::strcmp(argv[i], "--triangles") == 0 && i + 1 < argc) triangles = std::atoll(argv[++i]);
  }
  if (quick && triangles == 20000000) triangles = 500000;
  fs::create_directories(work);
  work = fs::absolute(work);
  const int cores = HardwareThreads();
  if (only.empty() || only == "dialogue") BenchDialogue(work, quick, cores);
  if (only.empty() || only == "prefix") BenchPrefix(work, quick, cores);
  if (only.empty() || only == "startup") BenchStartup(work, quick, cores);
  if (only.empty() || only == "scale") BenchScale(work, quick, cores, triangles);
  return 0;
}
