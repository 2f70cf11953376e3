// The designer's render against its own ray queries: the cost per sample of
// the render kernel next to the same ray queries (the first hit from the
// viewer and the shadow ray to the projector) in bare loops, one ray at a
// time and in packets of 16, measured side by side on surfaces of 10k, 1M
// and 5M triangles at 1600 px and 4 samples a pixel; the speed-up of all
// cores over one; the peak memory of a whole
// `surfproj render` of a 2M-triangle mesh to a 4000 px picture; the PNG
// encoder on every core against stb_image_write on one, on a 4000 x 3000
// photo-like picture and on the gallery's vault rendered at that size; and
// the reading of a 5M-triangle binary PLY: ReadMesh against reading the
// file's bytes and against the general importer, side by side.
// Several projectors: render and prewarp of the gallery's dome at 1600 x
// 1200 and 4 samples lit by 1, 2, 4 and 8 projectors, the time per output
// sample against the projectors that reach it.
//   designer_bench [--work DIR] [--quick] [--reading-only] [--png-only] [--whole-only]
//                  [--projectors-only] [--kernel-only] [--threads N]
#include <fcntl.h>
#include <stb_image.h>
#include <stb_image_write.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <algorithm>
#include <memory>

#include "base/workers.h"
#include "designer/host.h"
#include "designer/inputs.h"
#include "designer/render.h"
#include "media/mesh.h"
#include "media/png_encoder.h"
#include "optics/camera.h"
#include "rig/ray_library.h"
#include "rig/ray_scene.h"
#include "trace/finish.h"
#include "trace/kernel.h"

using namespace surfproj;

namespace {

namespace fs = std::filesystem;

// A wavy sheet of n x n quads (2 n^2 triangles) over x, z in -5 .. 5 at
// y around 6: every ray of the scene below meets it once, and its waves
// throw shadows.
Mesh WavySheet(int n) {
  Mesh mesh;
  for (int j = 0; j <= n; ++j) {
    for (int i = 0; i <= n; ++i) {
      const float x = -5.0f + 10.0f * i / n;
      const float z = -5.0f + 10.0f * j / n;
      const float y = 6.0f + 0.4f * std::sin(3 * x) * std::cos(2 * z);
      mesh.Vertices.insert(mesh.Vertices.end(), {x, y, z});
    }
  }
  for (int j = 0; j < n; ++j) {
    for (int i = 0; i < n; ++i) {
      const auto a = static_cast<uint32_t>(j * (n + 1) + i);
      const auto b = a + static_cast<uint32_t>(n + 1);
      mesh.Triangles.insert(mesh.Triangles.end(), {a, a + 1, b + 1, a, b + 1, b});
    }
  }
  return mesh;
}

CameraSettings Aimed(Point3 position, Point3 lookAt, double fov) {
  return AimedCamera(position, lookAt, {0, 0, 1}, fov);
}

double Seconds(const std::chrono::steady_clock::time_point& since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// The same queries as the kernel, one thread, nothing else: returns a
// count of hits so that nothing is optimised away.
uint64_t BareLoop(const TraceJob& job) {
  const int k = job.Samples.SamplesPerSide;
  const Point3 b = job.Output.View.Eye;
  const Point3 a = job.Sources[0].Space.View.Eye;
  uint64_t lit = 0;
  RTCIntersectContext context;
  rtcInitIntersectContext(&context);
  for (int32_t row = 0; row < job.Height; ++row) {
    for (int32_t column = 0; column < job.Width; ++column) {
      for (int sb = 0; sb < k; ++sb) {
        for (int sa = 0; sa < k; ++sa) {
          Point3 s;
          if (!CameraPoint(job.Output.View, (column + (sa + 0.5) / k) / job.Width,
                           (row + (sb + 0.5) / k) / job.Height, s)) {
            continue;
          }
          const Point3 d = s - b;
          RTCRayHit hit{};
          hit.ray = RTCRay{static_cast<float>(b.x),
                           static_cast<float>(b.y),
                           static_cast<float>(b.z),
                           0.0f,
                           static_cast<float>(d.x),
                           static_cast<float>(d.y),
                           static_cast<float>(d.z),
                           0.0f,
                           INFINITY,
                           0xFFFFFFFFu,
                           0,
                           0};
          hit.hit.geomID = RTC_INVALID_GEOMETRY_ID;
          rtcIntersect1(job.Surface->Library->Handle, &context, &hit);
          if (hit.hit.geomID == RTC_INVALID_GEOMETRY_ID) continue;
          const Point3 p = b + static_cast<double>(hit.ray.tfar) * d;
          const Point3 toPoint = p - a;
          const double distance = Length(toPoint);
          RTCRay shadow{static_cast<float>(a.x),
                        static_cast<float>(a.y),
                        static_cast<float>(a.z),
                        0.0f,
                        static_cast<float>(toPoint.x),
                        static_cast<float>(toPoint.y),
                        static_cast<float>(toPoint.z),
                        0.0f,
                        static_cast<float>(1.0 - ShadowTolerance(p, distance) / distance),
                        0xFFFFFFFFu,
                        0,
                        0};
          rtcOccluded1(job.Surface->Library->Handle, &context, &shadow);
          if (shadow.tfar >= 0.0f) ++lit;
        }
      }
    }
  }
  return lit;
}

// The same queries in packets of 16 consecutive samples (primary, then
// shadow), one thread, nothing else: the floor of a packet kernel. The
// packets are queried as coherent ones, as the kernel queries them, or
// (`coherent` false) as the library takes them by default.
uint64_t BarePacketLoop(const TraceJob& job, int32_t firstRow = 0, int32_t endRow = -1,
                        bool coherent = true) {
  const int k = job.Samples.SamplesPerSide;
  const Point3 b = job.Output.View.Eye;
  const Point3 a = job.Sources[0].Space.View.Eye;
  uint64_t lit = 0;
  RTCIntersectContext context;
  rtcInitIntersectContext(&context);
  if (coherent) context.flags = RTC_INTERSECT_CONTEXT_FLAG_COHERENT;
  const int64_t perRow = static_cast<int64_t>(job.Width) * k * k;
  for (int32_t row = firstRow; row < (endRow < 0 ? job.Height : endRow); ++row) {
    for (int64_t first = 0; first < perRow; first += 16) {
      alignas(64) int valid[16];
      alignas(64) RTCRayHit16 hits;
      Point3 dirs[16];
      for (int i = 0; i < 16; ++i) {
        const int64_t n = std::min(first + i, perRow - 1);
        const int64_t column = n / (k * k);
        const int64_t sb = (n % (k * k)) / k;
        const int64_t sa = n % k;
        Point3 s;
        const bool ray = CameraPoint(job.Output.View, (column + (sa + 0.5) / k) / job.Width,
                                     (row + (sb + 0.5) / k) / job.Height, s);
        dirs[i] = ray ? s - b : Point3{1, 0, 0};
        valid[i] = first + i < perRow && ray ? -1 : 0;
        hits.ray.org_x[i] = static_cast<float>(b.x);
        hits.ray.org_y[i] = static_cast<float>(b.y);
        hits.ray.org_z[i] = static_cast<float>(b.z);
        hits.ray.dir_x[i] = static_cast<float>(dirs[i].x);
        hits.ray.dir_y[i] = static_cast<float>(dirs[i].y);
        hits.ray.dir_z[i] = static_cast<float>(dirs[i].z);
        hits.ray.tnear[i] = 0.0f;
        hits.ray.tfar[i] = INFINITY;
        hits.ray.time[i] = 0.0f;
        hits.ray.mask[i] = 0xFFFFFFFFu;
        hits.ray.id[i] = 0;
        hits.ray.flags[i] = 0;
        hits.hit.geomID[i] = RTC_INVALID_GEOMETRY_ID;
        hits.hit.instID[0][i] = RTC_INVALID_GEOMETRY_ID;
      }
      rtcIntersect16(valid, job.Surface->Library->Handle, &context, &hits);
      alignas(64) int shadowValid[16];
      alignas(64) RTCRay16 shadows;
      for (int i = 0; i < 16; ++i) {
        const bool hit = valid[i] != 0 && hits.hit.geomID[i] != RTC_INVALID_GEOMETRY_ID;
        const Point3 p = hit ? b + static_cast<double>(hits.ray.tfar[i]) * dirs[i] : a + Point3{1, 0, 0};
        const Point3 toPoint = p - a;
        const double distance = Length(toPoint);
        shadowValid[i] = hit ? -1 : 0;
        shadows.org_x[i] = static_cast<float>(a.x);
        shadows.org_y[i] = static_cast<float>(a.y);
        shadows.org_z[i] = static_cast<float>(a.z);
        shadows.dir_x[i] = static_cast<float>(toPoint.x);
        shadows.dir_y[i] = static_cast<float>(toPoint.y);
        shadows.dir_z[i] = static_cast<float>(toPoint.z);
        shadows.tnear[i] = 0.0f;
        shadows.tfar[i] = static_cast<float>(1.0 - ShadowTolerance(p, distance) / distance);
        shadows.time[i] = 0.0f;
        shadows.mask[i] = 0xFFFFFFFFu;
        shadows.id[i] = 0;
        shadows.flags[i] = 0;
      }
      rtcOccluded16(shadowValid, job.Surface->Library->Handle, &context, &shadows);
      for (int i = 0; i < 16; ++i) lit += shadowValid[i] != 0 && shadows.tfar[i] >= 0.0f ? 1 : 0;
    }
  }
  return lit;
}

// The render's kernel as the command runs it: the trace into a film on a
// pool of `threads`, then the picture as written (8-bit sRGB) on that pool.
struct Rendered {
  Film Trace;
  Picture Output;
};
Rendered RenderKernel(const TraceJob& job, int threads) {
  WorkerPool pool(threads);
  Rendered rendered;
  rendered.Trace = Trace(job, FilmLayers{}, pool);
  rendered.Output = EncodeSrgb(FilmPicture(rendered.Trace), 8, &pool);
  return rendered;
}

// 1. The kernel against the bare queries on one thread (one ray at a time,
// and in packets of 16), and its speed-up on every core, on a wavy sheet of
// 2 x side^2 triangles.
void BenchKernel(int side, int32_t width, int cores) {
  const int32_t height = width * 3 / 4;
  const Mesh sheet = WavySheet(side);
  const std::unique_ptr<RayScene> surface = BuildRayScene(sheet, HardwareThreads());
  const LinearImage picture{64, 48, 3, std::vector<uint16_t>(64 * 48 * 3, 30000)};
  TraceJob job;
  job.Surface = surface.get();
  const CameraSettings viewer = Aimed({-1, 0, 0.5}, {0, 6, 0}, 70);
  const CameraSettings projector = Aimed({1.5, 0, -0.5}, {0, 6, 0}, 80);
  job.Output = MakeCamera(viewer, static_cast<double>(width) / height);
  job.Sources = {TraceSource{MakeCamera(projector, 64.0 / 48.0), &picture, {}}};
  job.Width = width;
  job.Height = height;
  job.Samples.SamplesPerSide = 2;
  const double samples = static_cast<double>(width) * height * 4;

  auto start = std::chrono::steady_clock::now();
  const uint64_t bareLit = BareLoop(job);
  const double bare = Seconds(start);
  start = std::chrono::steady_clock::now();
  const uint64_t packetLit = BarePacketLoop(job);
  const double barePackets = Seconds(start);
  start = std::chrono::steady_clock::now();
  BarePacketLoop(job, 0, -1, false);
  const double incoherent = Seconds(start);
  start = std::chrono::steady_clock::now();
  const Rendered one = RenderKernel(job, 1);
  const double kernel = Seconds(start);
  start = std::chrono::steady_clock::now();
  const Rendered all = RenderKernel(job, cores);
  const double kernelAll = Seconds(start);
  std::printf("surface: %zu triangles; output %d x %d, 4 samples a pixel (%.1f M samples)\n",
              TriangleCount(sheet), width, height, samples / 1e6);
  std::printf("  samples: lit by the kernel %llu, unshadowed in the bare loops %llu and %llu\n",
              static_cast<unsigned long long>(one.Trace.Samples[0]), static_cast<unsigned long long>(bareLit),
              static_cast<unsigned long long>(packetLit));
  std::printf(
      "  one thread: bare single rays %.1f ns/sample, bare 16-ray packets %.1f ns/sample (%.1f not flagged "
      "coherent), render kernel %.1f ns/sample: kernel / packets %.2f (target <= 1.3), kernel / single rays "
      "%.2f\n",
      bare / samples * 1e9, barePackets / samples * 1e9, incoherent / samples * 1e9, kernel / samples * 1e9,
      kernel / barePackets, kernel / bare);
  std::printf("  %d threads: render kernel %.1f ns/sample: speed-up %.1f x = %.2f x cores (target >= 0.8)\n",
              cores, kernelAll / samples * 1e9, kernel / kernelAll, kernel / kernelAll / cores);
  if (all.Output.Samples != one.Output.Samples)
    std::printf("ERROR: the outputs of 1 and %d threads differ\n", cores);
}

// A binary PLY of the mesh, as a designer's exporter writes one.
void WritePly(const Mesh& mesh, const fs::path& path) {
  std::ofstream out(path, std::ios::binary);
  out << "ply\nformat binary_little_endian 1.0\nelement vertex " << mesh.Vertices.size() / 3
      << "\nproperty float x\nproperty float y\nproperty float z\nelement face " << TriangleCount(mesh)
      << "\nproperty list uchar int vertex_indices\nend_header\n";
  out.write(reinterpret_cast<const char*>(mesh.Vertices.data()),
            static_cast<std::streamsize>(mesh.Vertices.size() * sizeof(float)));
  for (std::size_t t = 0; t < mesh.Triangles.size(); t += 3) {
    const unsigned char three = 3;
    out.write(reinterpret_cast<const char*>(&three), 1);
    out.write(reinterpret_cast<const char*>(&mesh.Triangles[t]), 3 * sizeof(uint32_t));
  }
}

// Runs surfproj with the arguments; its peak resident memory in MB, or -1.
double PeakMemoryOf(const std::vector<std::string>& arguments) {
  const pid_t child = ::fork();
  if (child == 0) {
    std::vector<char*> argv;
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  struct rusage usage;
  if (::wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return -1;
  return usage.ru_maxrss / 1024.0;
}

// A photo-like picture: a smooth gradient in each channel plus noise of up
// to 6 levels, which no filter predicts.
Picture PhotoLike(int32_t width, int32_t height) {
  Picture picture{width, height, 3, {}, 8, {}};
  picture.Samples.reserve(static_cast<std::size_t>(width) * height * 3);
  uint64_t state = 1;
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      const double gradient[3] = {30.0 + 190.0 * x / width, 20.0 + 200.0 * y / height,
                                  120.0 + 80.0 * std::sin(6.0 * (x + y) / (width + height))};
      for (const double g : gradient) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        const int noise = static_cast<int>((state >> 33) % 13) - 6;
        picture.Samples.push_back(static_cast<uint8_t>(std::clamp(static_cast<int>(g) + noise, 0, 255)));
      }
    }
  }
  return picture;
}

void AppendBytes(void* context, void* data, int size) {
  auto* bytes = static_cast<std::vector<uint8_t>*>(context);
  bytes->insert(bytes->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
}

// The encoder that wrote the pictures before: stb_image_write, one thread.
std::vector<uint8_t> StbPng(const Picture& picture) {
  std::vector<uint8_t> bytes;
  stbi_write_png_to_func(AppendBytes, &bytes, picture.Width, picture.Height, picture.Channels,
                         picture.Samples.data(), picture.Width * picture.Channels);
  return bytes;
}

// The best of three timings of each encoder, taken in turn; the new file is
// decoded again and compared with the picture.
void ComparePngEncoders(const char* what, const Picture& picture, int cores) {
  double old = 1e9;
  double all = 1e9;
  double one = 1e9;
  std::size_t oldSize = 0;
  std::vector<uint8_t> png;
  WorkerPool pool(cores);
  for (int pass = 0; pass < 3; ++pass) {
    auto start = std::chrono::steady_clock::now();
    oldSize = StbPng(picture).size();
    old = std::min(old, Seconds(start));
    start = std::chrono::steady_clock::now();
    png = EncodePng(picture, &pool);
    all = std::min(all, Seconds(start));
    start = std::chrono::steady_clock::now();
    EncodePng(picture);
    one = std::min(one, Seconds(start));
  }
  std::printf(
      "PNG of %s, %d x %d: stb_image_write %.3f s, %.2f MB; new encoder on %d threads %.4f s, %.2f MB: "
      "%.1f x faster (target >= 10), %.2f x the size (target <= 1.3); on one thread %.3f s (%.1f x)\n",
      what, picture.Width, picture.Height, old, oldSize / 1e6, cores, all, png.size() / 1e6, old / all,
      static_cast<double>(png.size()) / oldSize, one, old / one);
  int width = 0;
  int height = 0;
  int channels = 0;
  stbi_uc* back =
      stbi_load_from_memory(png.data(), static_cast<int>(png.size()), &width, &height, &channels, 0);
  if (back == nullptr || width != picture.Width || height != picture.Height || channels != picture.Channels ||
      !std::equal(picture.Samples.begin(), picture.Samples.end(), back)) {
    std::printf("ERROR: the new PNG of %s does not decode to the picture\n", what);
  }
  stbi_image_free(back);
}

// The vault of the designer's gallery rendered `width` pixels wide (to a PPM
// file, so that no PNG encoder is in it), read back; no pixels on a failure.
Picture RenderedVault(const fs::path& work, int32_t width) {
  const fs::path vault = fs::path(SURFPROJ_EXAMPLES) / "designer" / "vault";
  for (const char* file : {"vault.obj", "picture.png"})
    fs::copy_file(vault / file, work / file, fs::copy_options::overwrite_existing);
  std::ifstream in(vault / "vault.toml");
  std::string scene((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string height = std::to_string(width * 3 / 4);
  scene.replace(scene.find("width = 800"), 11, "width = " + std::to_string(width));
  scene.replace(scene.find("height = 600"), 12, "height = " + height);
  std::ofstream(work / "vault.toml") << scene;
  Picture picture{0, 0, 3, {}, 8, {}};
  if (PeakMemoryOf({SURFPROJ_EXE, "render", (work / "vault.toml").string(), "-o",
                    (work / "vault.ppm").string(), "--quiet"}) < 0)
    return picture;
  std::ifstream ppm(work / "vault.ppm", std::ios::binary);
  std::string magic;
  int maxValue = 0;
  ppm >> magic >> picture.Width >> picture.Height >> maxValue;
  ppm.get();
  picture.Samples.resize(static_cast<std::size_t>(picture.Width) * picture.Height * 3);
  ppm.read(reinterpret_cast<char*>(picture.Samples.data()),
           static_cast<std::streamsize>(picture.Samples.size()));
  return picture;
}

// Reads the file's bytes into memory, as ReadMesh does first; the byte
// count, so that nothing is optimised away.
std::size_t ReadBytes(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY);
  struct stat info;
  if (fd < 0 || ::fstat(fd, &info) != 0) return 0;
  const auto size = static_cast<std::size_t>(info.st_size);
  std::unique_ptr<char[]> data(new char[size]);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::read(fd, data.get() + done, size - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return done + static_cast<unsigned char>(data[size / 2]);
}

// The best of `runs` timings of `work`, in seconds.
template <typename Work>
double BestOf(int runs, Work work) {
  double best = 1e30;
  for (int r = 0; r < runs; ++r) {
    const auto start = std::chrono::steady_clock::now();
    work();
    best = std::min(best, Seconds(start));
  }
  return best;
}

// 2. The PNG encoders on a photo-like picture and on a render.
void BenchPngEncoders(const fs::path& work, bool quick, int cores) {
  ComparePngEncoders("a photo-like picture", PhotoLike(quick ? 1000 : 4000, quick ? 750 : 3000), cores);
  const Picture vault = RenderedVault(work, quick ? 1000 : 4000);
  if (vault.Width == 0) std::printf("ERROR: the vault could not be rendered\n");
  if (vault.Width > 0) ComparePngEncoders("the gallery's vault rendered", vault, cores);
}

// 4. Reading a binary PLY of 5M triangles (2.5M vertices): the reader of
// our own, the bytes alone, and the importer as ReadMesh used it before,
// each the best of three runs from the page cache.
void BenchReading(const fs::path& work, bool quick) {
  const int side = quick ? 500 : 1581;  // 2 x 1581^2 = 5.0M triangles
  const std::string path = (work / "reading.ply").string();
  WritePly(WavySheet(side), path);
  std::size_t sink = ReadBytes(path);
  const int runs = 3;
  const double bytes = BestOf(runs, [&] { sink += ReadBytes(path); });
  Mesh ours;
  const double reader = BestOf(runs, [&] { ours = ReadMesh(path); });
  Mesh theirs;
  const double importer = BestOf(runs, [&] {
    theirs = ImportMeshInProcess(path);
    DropUnusableVertices(theirs);
  });
  std::printf("reading %s, %zu triangles, %.0f MB: bytes %.0f ms, ReadMesh %.0f ms, importer %.0f ms\n",
              path.c_str(), TriangleCount(ours), static_cast<double>(fs::file_size(path)) / 1e6, bytes * 1e3,
              reader * 1e3, importer * 1e3);
  std::printf("  ReadMesh / bytes %.2f, importer / bytes %.2f, importer / ReadMesh %.1f (%s)\n",
              reader / bytes, importer / bytes, importer / reader,
              ours.Vertices == theirs.Vertices && ours.Triangles == theirs.Triangles
                  ? "the same mesh"
                  : "ERROR: the meshes differ");
  if (sink == 0) std::printf("(no bytes read)\n");
}

}  // namespace

// Runs surfproj with the arguments; its wall time in seconds, or -1.
double WallTimeOf(const std::vector<std::string>& arguments) {
  const auto start = std::chrono::steady_clock::now();
  return PeakMemoryOf(arguments) < 0 ? -1 : Seconds(start);
}

// The bare packet loop on `threads` threads, rows dealt out in turn.
double BarePacketsOnThreads(const TraceJob& job, int threads) {
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> pool;
  std::atomic<int32_t> next{0};
  std::atomic<uint64_t> lit{0};
  for (int t = 0; t < threads; ++t) {
    pool.emplace_back([&] {
      for (int32_t row = next++; row < job.Height; row = next++) lit += BarePacketLoop(job, row, row + 1);
    });
  }
  for (std::thread& thread : pool) thread.join();
  return lit.load() == 0 ? -1 : Seconds(start);
}

// 5. A whole `surfproj render` of a 1M-triangle binary PLY to 4000 x 3000 at
// 4 samples against the sum of its parts' floors, measured in this run:
// reading the file's bytes, the ray library's build, the bare packet trace
// on every core and the encoding of the picture; and the whole command on
// one thread against every core.
void BenchWholeRender(const fs::path& work, bool quick, int cores) {
  const int side = quick ? 224 : 708;  // 2 x 708^2 = 1.0M triangles
  const int32_t width = quick ? 1000 : 4000;
  const int32_t height = width * 3 / 4;
  const Mesh sheet = WavySheet(side);
  WritePly(sheet, work / "whole.ply");
  std::ofstream(work / "picture.ppm", std::ios::binary) << "P6\n64 48\n255\n"
                                                        << std::string(64 * 48 * 3, 'x');
  {
    std::ofstream scene(work / "whole.toml");
    scene << "[surface]\nfile = \"whole.ply\"\n[projector]\nposition = [1.5, 0.0, -0.5]\nimage = "
             "\"picture.ppm\"\nlook_at = [0.0, 6.0, 0.0]\nfov = 80.0\n[viewer]\nposition = [-1.0, 0.0, 0.5]\n"
             "look_at = [0.0, 6.0, 0.0]\nfov = 70.0\n[output]\nfile = \"whole.png\"\nwidth = "
          << width << "\nheight = " << height << "\nsamples = 4\n";
  }
  const std::string scene = (work / "whole.toml").string();
  const int runs = 3;
  const double whole = BestOf(runs, [&] { WallTimeOf({SURFPROJ_EXE, "render", scene, "--quiet"}); });
  const double serial = BestOf(1, [&] {
    WallTimeOf({SURFPROJ_EXE, "render", scene, "--quiet", "--threads", "1"});
  });
  std::size_t sink = 0;
  const double bytes = BestOf(runs, [&] { sink += ReadBytes((work / "whole.ply").string()); });
  std::unique_ptr<RayScene> surface;
  const double build = BestOf(runs, [&] { surface = BuildRayScene(sheet, cores); });
  const LinearImage picture{64, 48, 3, std::vector<uint16_t>(64 * 48 * 3, 30000)};
  TraceJob job;
  job.Surface = surface.get();
  job.Output = MakeCamera(Aimed({-1, 0, 0.5}, {0, 6, 0}, 70), static_cast<double>(width) / height);
  job.Sources = {TraceSource{MakeCamera(Aimed({1.5, 0, -0.5}, {0, 6, 0}, 80), 64.0 / 48.0), &picture, {}}};
  job.Width = width;
  job.Height = height;
  job.Samples.SamplesPerSide = 2;
  const double trace = BestOf(runs, [&] { BarePacketsOnThreads(job, cores); });
  const Rendered result = RenderKernel(job, cores);
  WorkerPool encoders(cores);
  const double encode = BestOf(runs, [&] { sink += EncodePng(result.Output, &encoders).size(); });
  const double floors = bytes + build + trace + encode;
  std::printf(
      "surfproj render, %zu triangles to %d x %d at 4 samples: %.0f ms; its floors: bytes %.0f ms, "
      "build %.0f ms, bare packet trace on %d threads %.0f ms, encode %.0f ms, sum %.0f ms\n",
      TriangleCount(sheet), width, height, whole * 1e3, bytes * 1e3, build * 1e3, cores, trace * 1e3,
      encode * 1e3, floors * 1e3);
  std::printf(
      "  whole / floors %.2f (target <= 1.5); one thread %.0f ms: speed-up %.1f x on %d threads = %.2f x "
      "cores (target >= 0.8)\n",
      whole / floors, serial * 1e3, serial / whole, cores, serial / whole / cores);
  if (sink == 0) std::printf("(nothing read)\n");
}

// The dome of the gallery lit by n projectors spread along an arc below
// its crown, each aimed at its own part of what the viewer sees.
std::string DomeScene(int n, int32_t width) {
  const std::string dome = std::string(SURFPROJ_EXAMPLES) + "/designer/dome/";
  std::string text = "[surface]\nfile = \"" + dome + "dome.stl\"\n";
  for (int k = 0; k < n; ++k) {
    const double s = n == 1 ? 0.0 : -1.0 + 2.0 * k / (n - 1);  // -1 .. 1 across the arc
    char table[512];
    std::snprintf(table, sizeof table,
                  "[[projector]]\nposition = [%.3f, -1.0, 0.8]\nlook_at = [%.3f, 2.0, 4.2]\nfov = %.1f\n"
                  "image = \"%starget.png\"\n",
                  1.5 * s, -2.5 * s, n == 1 ? 85.0 : 60.0, dome.c_str());
    text += table;
  }
  text += "[viewer]\nposition = [0.0, -2.5, 1.7]\nlook_at = [0.0, 1.5, 4.0]\nfov = 70.0\nimage = \"" + dome +
          "target.png\"\n[output]\nfile = \"out-{name}.png\"\nwidth = " + std::to_string(width) +
          "\nheight = " + std::to_string(width * 3 / 4) + "\nsamples = 4\n";
  return text;
}

// 6. Render and prewarp with 1, 2, 4 and 8 projectors, side by side.
void BenchProjectors(const fs::path& work, bool quick, int cores) {
  const int32_t width = quick ? 400 : 1600;
  std::printf("Several projectors, the dome at %d x %d, 4 samples, %d threads:\n", width, width * 3 / 4,
              cores);
  std::printf("  %-3s %-9s %-9s %-24s %-13s %-10s %-16s\n", "n", "render", "ns/sample", "lit by 1 / 2 / 3+",
              "ns/reaching", "prewarp", "ns/output sample");
  double first = 0;
  double firstPrewarp = 0;
  for (const int n : {1, 2, 4, 8}) {
    const DesignScene scene = ParseScene(DomeScene(n, width), (work / "projectors.toml").string());
    // The surface and the pictures read once, outside the timing: each
    // run traces the scene through the command's pipeline on them, to the
    // pictures as written.
    Inputs inputs;
    inputs.HasSurface = true;
    inputs.Surface = ReadMesh(ResolveName(scene, scene.SurfaceFile));
    for (const SceneCentre& centre : scene.Centres) {
      inputs.Pictures.push_back(std::make_shared<const LinearImage>(
          ReadImage(ResolveName(scene, centre.Image), scene.Output.Background)));
    }
    TraceRequest request;
    request.Files = false;
    TraceResult traced;
    const auto traceAndEncode = [&] {
      Host host(cores);
      traced = TraceScene(scene, inputs, request, host);
      for (std::size_t k = 0; k < traced.Outputs.size(); ++k) EncodedPicture(traced, k, &host.Pool());
    };
    const double renderTime = BestOf(3, traceAndEncode);
    const LitByCounts by = traced.Outputs.front().Trace.LitBy;
    const double samples = 4.0 * width * (width * 3 / 4);
    // At least the projectors that reach a sample (3 for "3 or more").
    const double reaching = static_cast<double>(by[0] + 2 * by[1] + 3 * by[2]) / samples;
    request.Mode = TraceMode::Prewarp;
    const double prewarpTime = BestOf(1, traceAndEncode);
    const double perOutputSample = prewarpTime * 1e9 * cores / (samples * n);
    if (n == 1) first = renderTime;
    if (n == 1) firstPrewarp = perOutputSample;
    std::printf("  %-3d %6.0f ms %6.1f    %5.1f%% %5.1f%% %5.1f%%      %6.1f        %6.0f ms %8.1f  %.2fx\n",
                n, renderTime * 1e3, renderTime * 1e9 * cores / samples, 100 * by[0] / samples,
                100 * by[1] / samples, 100 * by[2] / samples,
                renderTime * 1e9 * cores / (samples * std::max(reaching, 1e-9)), prewarpTime * 1e3,
                perOutputSample, perOutputSample / firstPrewarp);
  }
  std::printf(
      "  (ns are per thread: time x threads / count; render time / the one projector's: see the "
      "render column, %.0f ms for one; the last column: an output sample's cost against one projector's "
      "prewarp, target <= 1.25 for 8)\n",
      first * 1e3);
}

int main(int argc, char** argv) {
  fs::path work = "designer-scenes";
  bool quick = false;
  bool readingOnly = false;
  bool pngOnly = false;
  bool wholeOnly = false;
  bool projectorsOnly = false;
  bool kernelOnly = false;
  int threads = 0;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--work") == 0 && i + 1 < argc) work = argv[++i];
    if (std::strcmp(argv[i], "--quick") == 0) quick = true;
    if (std::strcmp(argv[i], "--reading-only") == 0) readingOnly = true;
    if (std::strcmp(argv[i], "--png-only") == 0) pngOnly = true;
    if (std::strcmp(argv[i], "--whole-only") == 0) wholeOnly = true;
    if (std::strcmp(argv[i], "--projectors-only") == 0) projectorsOnly = true;
    if (std::strcmp(argv[i], "--kernel-only") == 0) kernelOnly = true;
    if (std::strcmp(argv[i], "--threads") == 0 && i + 1 < argc) threads = std::atoi(argv[++i]);
  }
  fs::create_directories(work);
  if (readingOnly) {
    BenchReading(work, quick);
    return 0;
  }
  // The threads of "all cores" (--threads N on a busy machine).
  const int cores = threads > 0 ? threads : static_cast<int>(std::thread::hardware_concurrency());
  if (pngOnly) {
    BenchPngEncoders(work, quick, cores);
    return 0;
  }
  if (wholeOnly) {
    BenchWholeRender(work, quick, cores);
    return 0;
  }
  if (projectorsOnly) {
    BenchProjectors(work, quick, cores);
    return 0;
  }

  // 1. The kernel against the bare queries: 10k, 1M and 5M triangles.
  for (const int side : quick ? std::vector<int>{71, 224} : std::vector<int>{71, 708, 1581}) {
    BenchKernel(side, quick ? 400 : 1600, cores);
  }
  if (kernelOnly) return 0;

  // 2. The PNG encoders, side by side.
  BenchPngEncoders(work, quick, cores);

  // 3. The peak memory of a whole render of a 2M-triangle mesh at 4000 px.
  const int bigSide = quick ? 300 : 1000;  // 2 x 1000^2 = 2M triangles
  const int32_t bigWidth = quick ? 1000 : 4000;
  WritePly(WavySheet(bigSide), work / "sheet.ply");
  {
    std::ofstream(work / "picture.ppm", std::ios::binary) << "P6\n64 48\n255\n"
                                                          << std::string(64 * 48 * 3, 'x');
    std::ofstream scene(work / "sheet.toml");
    scene << "[surface]\nfile = \"sheet.ply\"\n[projector]\nposition = [1.5, 0.0, -0.5]\nimage = "
             "\"picture.ppm\"\n"
             "look_at = [0.0, 6.0, 0.0]\nfov = 80.0\n[viewer]\nposition = [-1.0, 0.0, 0.5]\n"
             "look_at = [0.0, 6.0, 0.0]\nfov = 70.0\n[output]\nfile = \"view.png\"\nwidth = "
          << bigWidth << "\nheight = " << bigWidth * 3 / 4 << "\nsamples = 1\n";
  }
  auto start = std::chrono::steady_clock::now();
  const double peak = PeakMemoryOf({SURFPROJ_EXE, "render", (work / "sheet.toml").string(), "--quiet"});
  std::printf("surfproj render, %d triangles to %d x %d: peak memory %.0f MB (target <= 600), %.1f s\n",
              2 * bigSide * bigSide, bigWidth, bigWidth * 3 / 4, peak, Seconds(start));

  // 4. Reading a mesh.
  BenchReading(work, quick);

  // 5. A whole render against its floors.
  BenchWholeRender(work, quick, cores);

  // 6. Several projectors.
  BenchProjectors(work, quick, cores);
  return 0;
}
