// surfproj_bench: the speed and memory figures of surfproj on generated
// scenes, one table per scene and a summary against the targets.
//
//   surfproj_bench [--quick] [--work DIR] [benchmark flags]
//
// Per scene: the face search per projected point, literal scan and index on
// the same points (Google Benchmark), and whether they agree bit for bit;
// the painting of the same projected footprints, literal per-pixel test and
// row spans, and whether the rasters agree; the PPM writer against one fwrite
// of the bytes it wrote (with every thread formatting); the whole run of the
// surfproj executable, wall time and peak resident memory; the surface
// reader and the index build on one thread and on every thread. Then whole
// runs at 1, 2 and every hardware thread, side by side, round after round
// (the run in a child process, RunProjection with RunOptions::Threads): the
// largest settings, the gallery scenes, the 50000-face vault at Accuracy 4,
// each speed-up a ratio of two runs of this bench run. --quick runs small
// scenes (a check that the bench works, not figures).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/stop.h"
#include "base/workers.h"
#include "formats/dxf.h"
#include "formats/files.h"
#include "formats/ppm.h"
#include "geometry/vector.h"
#include "projection/face_index.h"
#include "projection/face_search.h"
#include "projection/forms.h"
#include "projection/rasteriser.h"
#include "run/run.h"
#include "run/run_state.h"
#include "scene_support/scene_command.h"
#include "scene_support/scene_folder.h"

using namespace surfproj;

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

struct ScenePlan {
  const char* Name;  // scenegen scene
  long Faces;
  long Size;  // source width in pixels
  long Accuracy;
  long Major;
};

struct Direction {
  Real x, y, z;
};

// Collects the real time per iteration of every benchmark run, by name.
class Collector : public benchmark::BenchmarkReporter {
 public:
  bool ReportContext(const Context&) override { return true; }
  void ReportRuns(const std::vector<Run>& runs) override {
    // The run's name is the registered name followed by its settings
    // ("/min_time:..."); it is kept under the registered name.
    for (const Run& run : runs) {
      std::string name = run.benchmark_name();
      const std::string::size_type settings = name.find("/min_time");
      if (settings != std::string::npos) name.erase(settings);
      Seconds[name] = run.GetAdjustedRealTime() * 1e-9;  // unit: ns
    }
  }
  std::map<std::string, double> Seconds;
};

bool SameBits(const Real& a, const Real& b) { return std::memcmp(&a, &b, 10) == 0; }

bool SameHit(const FaceHit& a, const FaceHit& b) {
  return a.Face == b.Face && SameBits(a.Point.x, b.Point.x) && SameBits(a.Point.y, b.Point.y) &&
         SameBits(a.Point.z, b.Point.z);
}

// A deterministic spread of source pixels: (column, row) pairs.
std::vector<std::pair<int32_t, int32_t>> SpreadPixels(int32_t width, int32_t height, size_t count) {
  std::vector<std::pair<int32_t, int32_t>> pixels;
  uint64_t s = 0x9E3779B97F4A7C15ULL;
  const uint64_t total = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
  for (size_t i = 0; i < count && i < total; ++i) {
    s = s * 6364136223846793005ULL + 1442695040888963407ULL;
    const uint64_t k = (s >> 16) % total;
    pixels.emplace_back(static_cast<int32_t>(k % width) + 1, static_cast<int32_t>(k / width) + 1);
  }
  return pixels;
}

Pixel ColourOf(int32_t column, int32_t row) {
  return Pixel{static_cast<uint8_t>(column * 37 + row * 11), static_cast<uint8_t>(column * 5 + row * 91),
               static_cast<uint8_t>(column * 13 + row * 7 + 1)};
}

void ClearOutput(RunState& state) {
  for (int32_t x = 1; x <= state.Grid.OutputWidth && x <= RasterSide; ++x) {
    std::fill(&state.Raster.Pixels[x - 1][0],
              &state.Raster.Pixels[x - 1][0] + std::min(state.Grid.OutputHeight, RasterSide), Pixel{0, 0, 0});
  }
}

std::vector<Pixel> CopyOutput(const RunState& state) {
  std::vector<Pixel> copy;
  for (int32_t x = 1; x <= state.Grid.OutputWidth && x <= RasterSide; ++x) {
    copy.insert(copy.end(), &state.Raster.Pixels[x - 1][0],
                &state.Raster.Pixels[x - 1][0] + std::min(state.Grid.OutputHeight, RasterSide));
  }
  return copy;
}

bool SamePixels(const std::vector<Pixel>& a, const std::vector<Pixel>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(Pixel)) == 0;
}

struct WholeRun {
  double Seconds = 0;
  double PeakMB = 0;
  int Status = -1;
};

// Runs surfproj in dir, answering the prompt and every pause; the console
// goes to console.txt there.
WholeRun RunExecutable(const std::string& dir) {
  const std::string answers = dir + "/answers.txt";
  if (FILE* f = std::fopen(answers.c_str(), "wb")) {
    std::fputs("params.txt\n\n\n\n\n\n\n\n", f);
    std::fclose(f);
  }
  WholeRun result;
  const Clock::time_point start = Clock::now();
  const pid_t child = fork();
  if (child == 0) {
    if (chdir(dir.c_str()) != 0) _exit(127);
    const int in = open("answers.txt", O_RDONLY);
    const int out = open("console.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0) _exit(127);
    dup2(in, 0);
    dup2(out, 1);
    execl(SURFPROJ_EXE, SURFPROJ_EXE, static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  struct rusage usage;
  std::memset(&usage, 0, sizeof usage);
  wait4(child, &status, 0, &usage);
  result.Seconds = SecondsSince(start);
  result.PeakMB = usage.ru_maxrss / 1024.0;  // ru_maxrss is in KiB
  result.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// Runs the dialogue in a child process in dir at `threads` threads, with the
// answers of RunExecutable; wall time and the child's peak memory.
WholeRun RunInProcess(const std::string& dir, int threads) {
  const std::string answers = dir + "/answers.txt";
  if (FILE* f = std::fopen(answers.c_str(), "wb")) {
    std::fputs("params.txt\n\n\n\n\n\n\n\n", f);
    std::fclose(f);
  }
  std::fflush(stdout);
  WholeRun result;
  const Clock::time_point start = Clock::now();
  const pid_t child = fork();
  if (child == 0) {
    if (chdir(dir.c_str()) != 0) _exit(127);
    const int in = open("answers.txt", O_RDONLY);
    const int out = open("console.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0) _exit(127);
    dup2(in, 0);
    dup2(out, 1);
    RunOptions options;
    options.Threads = threads;
    int code = 0;
    try {
      RunProjection(options);
    } catch (const RunStop& stop) {
      code = stop.ExitCode;
    }
    std::fflush(stdout);
    _exit(code);
  }
  int status = 0;
  struct rusage usage;
  std::memset(&usage, 0, sizeof usage);
  wait4(child, &status, 0, &usage);
  result.Seconds = SecondsSince(start);
  result.PeakMB = usage.ru_maxrss / 1024.0;
  result.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

std::vector<char> ReadAll(const std::string& path);

// The size of a file and its 64-bit FNV-1a hash.
struct FileDigest {
  uint64_t Size = 0;
  uint64_t Hash = 0;
  bool operator==(const FileDigest& other) const { return Size == other.Size && Hash == other.Hash; }
};

FileDigest DigestOf(const std::string& path) {
  FileDigest digest;
  digest.Hash = 0xcbf29ce484222325ULL;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    unsigned char buffer[1 << 16];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0) {
      for (size_t i = 0; i < got; ++i) digest.Hash = (digest.Hash ^ buffer[i]) * 0x100000001b3ULL;
      digest.Size += got;
    }
    std::fclose(f);
  }
  return digest;
}

// A scene run at 1, 2 and every thread: best of `repeats` each, and whether
// the three wrote the same image.
struct ThreadFigures {
  std::string Name;
  WholeRun One, Two, All;
  bool SameImage = false;
  // The speed-up that all threads must reach over one; 0 for a scene that
  // must only be no slower on any thread count than on one (the serial path).
  double Goal = 0;
};

ThreadFigures MeasureThreads(const std::string& name, const std::string& dir, int all, int repeats) {
  ThreadFigures t;
  t.Name = name;
  t.One.Seconds = t.Two.Seconds = t.All.Seconds = 1e300;
  auto keepBest = [](WholeRun& best, const WholeRun& r) {
    if (r.Seconds < best.Seconds) best = r;
  };
  // Side by side: one run of each count, then the next round, so that a
  // busy spell of the machine weighs on all of them alike. The images are
  // compared by their digests: a copy of one would swell this process and
  // every child forked from it.
  FileDigest one;
  bool same = true;
  for (int i = 0; i < repeats; ++i) {
    keepBest(t.One, RunInProcess(dir, 1));
    if (i == 0) one = DigestOf(dir + "/output.ppm");
    keepBest(t.Two, RunInProcess(dir, 2));
    same = same && DigestOf(dir + "/output.ppm") == one;
    keepBest(t.All, RunInProcess(dir, all));
    same = same && DigestOf(dir + "/output.ppm") == one;
  }
  t.SameImage = same && one.Size > 0;
  return t;
}

struct SceneFigures {
  std::string Name;
  int32_t Faces = 0;
  int32_t SourceWidth = 0, SourceHeight = 0, Accuracy = 0;
  int32_t OutputWidth = 0, OutputHeight = 0;
  long long RunPoints = 0;
  size_t SearchPoints = 0;
  double IndexBuild = 0, IndexBuildPool = 0;
  double SurfaceRead = 0, SurfaceReadPool = 0;
  bool PoolSame = false;
  double LiteralPerPoint = 0, IndexPerPoint = 0;
  bool SearchSame = false;
  size_t PaintedFootprints = 0;
  double PaintLiteral = 0, PaintFast = 0;
  bool PaintSame = false;
  double Writer = 0, Fwrite = 0, WrittenMB = 0, WriterFormatOnly = 0, WriterOneThread = 0;
  bool WriterMatchesRun = false;
  WholeRun Run;
};

void PrintScene(const SceneFigures& f) {
  std::printf("\n== %s: %d faces, source %dx%d, Accuracy %d, output %dx%d\n", f.Name.c_str(), f.Faces,
              f.SourceWidth, f.SourceHeight, f.Accuracy, f.OutputWidth, f.OutputHeight);
  std::printf("  projected points in the run        %12lld\n", f.RunPoints);
  std::printf("  surface reader, 1 thread           %12.2f ms\n", f.SurfaceRead * 1e3);
  std::printf("  surface reader, every thread       %12.2f ms  (%.1f x; the same table and index: %s)\n",
              f.SurfaceReadPool * 1e3, f.SurfaceRead / f.SurfaceReadPool, f.PoolSame ? "yes" : "NO");
  std::printf("  index build, 1 thread              %12.2f ms\n", f.IndexBuild * 1e3);
  std::printf("  index build, every thread          %12.2f ms  (%.1f x)\n", f.IndexBuildPool * 1e3,
              f.IndexBuild / f.IndexBuildPool);
  std::printf("  face search per point (%zu points, same answers bit for bit: %s)\n", f.SearchPoints,
              f.SearchSame ? "yes" : "NO");
  std::printf("    literal scan                     %12.3f us\n", f.LiteralPerPoint * 1e6);
  std::printf("    index                            %12.3f us\n", f.IndexPerPoint * 1e6);
  std::printf("    literal / index                  %12.0f x\n", f.LiteralPerPoint / f.IndexPerPoint);
  std::printf("  painting %zu footprints (same raster: %s)\n", f.PaintedFootprints,
              f.PaintSame ? "yes" : "NO");
  std::printf("    literal per-pixel test           %12.3f ms  (%.2f us per footprint)\n",
              f.PaintLiteral * 1e3, f.PaintLiteral * 1e6 / std::max<size_t>(1, f.PaintedFootprints));
  std::printf("    row spans                        %12.3f ms  (%.2f us per footprint)\n", f.PaintFast * 1e3,
              f.PaintFast * 1e6 / std::max<size_t>(1, f.PaintedFootprints));
  std::printf("    literal / spans                  %12.1f x\n", f.PaintLiteral / f.PaintFast);
  std::printf("  writer, %.1f MB (the pixels of the run's output: %s)\n", f.WrittenMB,
              f.WriterMatchesRun ? "yes" : "NO");
  std::printf("    WriteRasterImage                 %12.2f ms  (%.0f MB/s)\n", f.Writer * 1e3,
              f.WrittenMB / f.Writer);
  std::printf("    one fwrite of the same bytes     %12.2f ms  (%.0f MB/s)\n", f.Fwrite * 1e3,
              f.WrittenMB / f.Fwrite);
  std::printf("    writer / fwrite                  %12.2f\n", f.Writer / f.Fwrite);
  std::printf("    writer into /dev/null            %12.2f ms  (the formatting alone)\n",
              f.WriterFormatOnly * 1e3);
  std::printf("    writer on one thread             %12.2f ms\n", f.WriterOneThread * 1e3);
  std::printf("  whole run of surfproj              %12.2f s wall, peak %.1f MB, exit code %d\n",
              f.Run.Seconds, f.Run.PeakMB, f.Run.Status);
  std::fflush(stdout);
}

// The best of `repeats` timings of fn.
template <typename Fn>
double BestOf(int repeats, Fn fn) {
  double best = 1e300;
  for (int i = 0; i < repeats; ++i) {
    const Clock::time_point start = Clock::now();
    fn();
    best = std::min(best, SecondsSince(start));
  }
  return best;
}

// Both the writer and the plain fwrite write a new file each time (the old
// one removed untimed), so that neither pays for dropping the other's pages.
double WriteRasterTo(const RunState& state, const std::string& path, int repeats, WorkerPool* pool) {
  double best = 1e300;
  for (int i = 0; i < repeats; ++i) {
    if (path != "/dev/null") std::remove(path.c_str());
    best =
        std::min(best, BestOf(1, [&] {
                   OutputFile out;
                   CreateOutputFile(out, path);
                   WriteRasterImage(out, state.Raster, state.Grid.OutputWidth, state.Grid.OutputHeight, pool);
                   CloseOutputFile(out);
                 }));
  }
  return best;
}

std::vector<char> ReadAll(const std::string& path) {
  std::vector<char> bytes;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    char buffer[1 << 16];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0)
      bytes.insert(bytes.end(), buffer, buffer + got);
    std::fclose(f);
  }
  return bytes;
}

double FwriteTo(const std::vector<char>& bytes, const std::string& path, int repeats) {
  double best = 1e300;
  for (int i = 0; i < repeats; ++i) {
    std::remove(path.c_str());
    best = std::min(best, BestOf(1, [&] {
                      FILE* f = std::fopen(path.c_str(), "wb");
                      if (f == nullptr) return;
                      if (std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size())
                        std::perror("fwrite");
                      std::fclose(f);
                    }));
  }
  return best;
}

std::string SceneDir(const std::string& work, const ScenePlan& plan) { return work + "/" + plan.Name; }

void Generate(const std::string& dir, const ScenePlan& plan) {
  if (!GenerateScene(SURFPROJ_SCENEGEN, plan.Name, dir, plan.Faces, plan.Size, plan.Accuracy, plan.Major)) {
    std::fprintf(stderr, "cannot generate scene %s in %s\n", plan.Name, dir.c_str());
    std::exit(1);
  }
}

// The face search on the outline points of a spread of source pixels: the
// literal scan and the index, timed per point, and whether they agree.
void MeasureSearch(RunState& state, bool quick, SceneFigures& f) {
  const size_t searchPixels = quick ? 40 : 500;
  std::vector<Direction> directions;
  for (const auto& cr : SpreadPixels(state.Source.SourceWidth, state.Source.SourceHeight, searchPixels)) {
    FootprintOutline O;
    WalkSourceOutline(state.Geometry.SourceQuad, state.Sampling, cr.first, cr.second, O);
    for (int32_t k = 1; k <= O.Count; ++k) {
      Direction d{0, 0, 0};
      UnitDirection(state.Geometry.ProjectionCentre, O.Point[k], d.x, d.y, d.z);
      directions.push_back(d);
    }
  }
  f.SearchPoints = directions.size();
  f.SearchSame = true;
  for (const Direction& d : directions) {
    const FaceHit a =
        FindFirstFaceLinear(state.Geometry.Surface, state.Geometry.ProjectionCentre, d.x, d.y, d.z);
    const FaceHit b = FindFirstFaceIndexed(state.Geometry.Surface, state.Geometry.SurfaceIndex,
                                           state.Geometry.ProjectionCentre, d.x, d.y, d.z);
    if (!SameHit(a, b)) f.SearchSame = false;
  }
  const std::string literalName = f.Name + "/literal_scan";
  const std::string indexName = f.Name + "/index";
  benchmark::RegisterBenchmark(
      literalName.c_str(),
      [&](benchmark::State& bs) {
        for (auto _ : bs) {
          for (const Direction& d : directions) {
            benchmark::DoNotOptimize(
                FindFirstFaceLinear(state.Geometry.Surface, state.Geometry.ProjectionCentre, d.x, d.y, d.z));
          }
        }
      })
      ->Unit(benchmark::kNanosecond)
      ->MinTime(quick ? 0.05 : 0.5);
  benchmark::RegisterBenchmark(
      indexName.c_str(),
      [&](benchmark::State& bs) {
        for (auto _ : bs) {
          for (const Direction& d : directions) {
            benchmark::DoNotOptimize(FindFirstFaceIndexed(state.Geometry.Surface, state.Geometry.SurfaceIndex,
                                                          state.Geometry.ProjectionCentre, d.x, d.y, d.z));
          }
        }
      })
      ->Unit(benchmark::kNanosecond)
      ->MinTime(quick ? 0.05 : 0.5);
  Collector collector;
  benchmark::RunSpecifiedBenchmarks(&collector);
  benchmark::ClearRegisteredBenchmarks();
  f.LiteralPerPoint = collector.Seconds[literalName] / static_cast<double>(directions.size());
  f.IndexPerPoint = collector.Seconds[indexName] / static_cast<double>(directions.size());
}

// Painting: the projected footprints of a spread of source pixels, painted
// by both painters; the literal one stops after a time budget, and both are
// timed on the footprints it reached.
void MeasurePainting(RunState& state, bool quick, SceneFigures& f) {
  const size_t paintPixels = quick ? 200 : 4000;
  std::vector<FootprintOutline> outlines;
  std::vector<Pixel> colours;
  for (const auto& cr : SpreadPixels(state.Source.SourceWidth, state.Source.SourceHeight, paintPixels)) {
    outlines.emplace_back();
    TraceFootprint(state.Geometry, state.Sampling, state.Misses, cr.first, cr.second, outlines.back());
    colours.push_back(ColourOf(cr.first, cr.second));
  }
  const double budget = quick ? 0.5 : 4.0;
  ClearOutput(state);
  size_t reached = 0;
  const Clock::time_point start = Clock::now();
  while (reached < outlines.size() && (reached < 10 || SecondsSince(start) < budget)) {
    const Pixel& c = colours[reached];
    PaintFootprintLiteral(state.Grid, state.Raster, outlines[reached], c.R, c.G, c.B);
    ++reached;
  }
  f.PaintLiteral = SecondsSince(start);
  f.PaintedFootprints = reached;
  const std::vector<Pixel> literalRaster = CopyOutput(state);
  ClearOutput(state);
  auto paintFast = [&] {
    for (size_t i = 0; i < reached; ++i)
      PaintFootprint(state.Grid, state.Raster, outlines[i], colours[i].R, colours[i].G, colours[i].B);
  };
  paintFast();
  f.PaintSame = SamePixels(literalRaster, CopyOutput(state));
  int repeats = 1;
  const double once = BestOf(1, paintFast);
  if (once < 0.2) repeats = static_cast<int>(std::min(1000.0, 0.2 / std::max(once, 1e-6)));
  f.PaintFast = BestOf(1,
                       [&] {
                         for (int r = 0; r < repeats; ++r) paintFast();
                       }) /
                repeats;
}

// The writer, on the image of the run: the source painted as the run paints
// it, then written by the writer and, for comparison, by one fwrite.
void MeasureWriter(RunState& state, const std::string& dir, SceneFigures& f) {
  ClearOutput(state);
  InputFile& source = state.InputText;
  OpenInputFile(source, state.Files.SourceImageFile);
  PpmHeader header;
  ReadImageHeader(source, header);
  for (int32_t row = 1; row <= state.Source.SourceHeight; ++row) {
    for (int32_t column = 1; column <= state.Source.SourceWidth; ++column) {
      const uint8_t r = ReadSample(source, state.Source.MaxSampleValue);
      const uint8_t g = ReadSample(source, state.Source.MaxSampleValue);
      const uint8_t b = ReadSample(source, state.Source.MaxSampleValue);
      PaintSourcePixel(state.Geometry, state.Sampling, state.Grid, state.Misses, state.Raster, column, row, r,
                       g, b);
    }
  }
  CloseInputFile(source);
  const std::string written = dir + "/bench-writer.ppm";
  const std::string copied = dir + "/bench-fwrite.ppm";
  WorkerPool pool(HardwareThreads());
  WriteRasterTo(state, written, 1, &pool);
  const std::vector<char> bytes = ReadAll(written);
  f.WrittenMB = bytes.size() / 1e6;
  // The run of the executable wrote the same pixels after its header.
  const std::vector<char> run = ReadAll(dir + "/output.ppm");
  f.WriterMatchesRun = run.size() >= bytes.size() && bytes.size() > 0 &&
                       std::memcmp(run.data() + (run.size() - bytes.size()), bytes.data(), bytes.size()) == 0;
  // Alternating, best of seven each: file writes vary from one to the next.
  f.Writer = 1e300;
  f.Fwrite = 1e300;
  for (int i = 0; i < 7; ++i) {
    f.Writer = std::min(f.Writer, WriteRasterTo(state, written, 1, &pool));
    f.Fwrite = std::min(f.Fwrite, FwriteTo(bytes, copied, 1));
  }
  f.WriterFormatOnly = WriteRasterTo(state, "/dev/null", 3, &pool);
  f.WriterOneThread = WriteRasterTo(state, written, 3, nullptr);
  std::remove(written.c_str());
  std::remove(copied.c_str());
}

bool SameTable(const FaceTable& a, const FaceTable& b) {
  if (a.FaceCount != b.FaceCount || a.TooManyFaces != b.TooManyFaces) return false;
  for (int32_t i = 0; i < a.FaceCount; ++i) {
    const Face& f = a.Faces[i];
    const Face& g = b.Faces[i];
    const Real* fr[] = {&f.A.x, &f.A.y, &f.A.z, &f.B.x,     &f.B.y,    &f.B.z,
                        &f.C.x, &f.C.y, &f.C.z, &f.Plane.a, &f.Plane.d};
    const Real* gr[] = {&g.A.x, &g.A.y, &g.A.z, &g.B.x,     &g.B.y,    &g.B.z,
                        &g.C.x, &g.C.y, &g.C.z, &g.Plane.a, &g.Plane.d};
    for (size_t k = 0; k < sizeof fr / sizeof fr[0]; ++k) {
      if (!SameBits(*fr[k], *gr[k])) return false;
    }
  }
  return true;
}

bool SameIndex(const FaceIndex& a, const FaceIndex& b) {
  return a.ModelledCount == b.ModelledCount && a.NodeCount == b.NodeCount &&
         std::memcmp(a.Order, b.Order, sizeof(int32_t) * a.ModelledCount) == 0 &&
         std::memcmp(a.Nodes, b.Nodes, sizeof(IndexNode) * a.NodeCount) == 0;
}

// The surface reader and the index build of the scene, on one thread and on
// every thread (the run's storage), alternately, best of five each.
void MeasureSurfaceOnPool(RunState& state, SceneFigures& f) {
  const int threads = HardwareThreads();
  WorkerPool pool(threads);
  SurfaceWindow window;
  AllocateSurfaceWindow(window, pool.Threads);
  std::unique_ptr<FaceTable> pooled(new FaceTable());
  std::unique_ptr<FaceIndex> index(new FaceIndex());
  const std::string& file = state.Files.SurfaceFile;
  f.SurfaceRead = f.SurfaceReadPool = f.IndexBuild = f.IndexBuildPool = 1e300;
  for (int i = 0; i < 5; ++i) {
    f.SurfaceRead =
        std::min(f.SurfaceRead, BestOf(1, [&] { LoadSurfaceFaces(file, state.Geometry.Surface); }));
    f.SurfaceReadPool =
        std::min(f.SurfaceReadPool, BestOf(1, [&] { LoadSurfaceFaces(file, *pooled, pool, window); }));
    f.IndexBuild =
        std::min(f.IndexBuild,
                 BestOf(1, [&] { BuildFaceIndex(state.Geometry.Surface, state.Geometry.SurfaceIndex); }));
    f.IndexBuildPool =
        std::min(f.IndexBuildPool, BestOf(1, [&] { BuildFaceIndex(state.Geometry.Surface, *index, &pool); }));
  }
  f.PoolSame = SameTable(state.Geometry.Surface, *pooled) && SameIndex(state.Geometry.SurfaceIndex, *index);
}

SceneFigures MeasureScene(RunState& state, const ScenePlan& plan, const std::string& work, bool quick) {
  SceneFigures f;
  f.Name = plan.Name;
  const std::string dir = SceneDir(work, plan);
  LoadSceneFolder(state, dir);
  MeasureSurfaceOnPool(state, f);
  f.Faces = state.Geometry.Surface.FaceCount;
  f.SourceWidth = state.Source.SourceWidth;
  f.SourceHeight = state.Source.SourceHeight;
  f.Accuracy = state.Sampling.Accuracy;
  f.OutputWidth = state.Grid.OutputWidth;
  f.OutputHeight = state.Grid.OutputHeight;
  f.RunPoints = 2601 + 4LL * state.Sampling.Accuracy * state.Source.SourceWidth * state.Source.SourceHeight;

  MeasureSearch(state, quick, f);
  MeasurePainting(state, quick, f);
  MeasureWriter(state, dir, f);
  return f;
}

// The whole runs by thread count: the largest settings, the four gallery
// scenes and the vault of the scene table (`vault`), each with its goal.
std::vector<ThreadFigures> MeasureThreadCounts(const std::string& work, const ScenePlan& vault, bool quick,
                                               int threads) {
  std::vector<ThreadFigures> threaded;
  const ScenePlan largest{"vault", vault.Faces, vault.Size, quick ? 10 : 50, quick ? 800 : 5000};
  const std::string dir = work + "/vault-largest";
  Generate(dir, largest);
  threaded.push_back(MeasureThreads("vault, Accuracy 50, 5000 px", dir, threads, 2));
  threaded.back().Goal = 11;
  for (const char* name : {"vault", "corner", "wavy", "dome"}) {
    const std::string copy = work + "/gallery-" + name;
    const std::string command =
        "rm -rf '" + copy + "' && cp -r '" + std::string(SURFPROJ_EXAMPLES) + "/" + name + "' '" + copy + "'";
    if (std::system(command.c_str()) != 0) std::exit(1);
    threaded.push_back(MeasureThreads(std::string("gallery ") + name, copy, threads, 7));
  }
  threaded.push_back(MeasureThreads("vault, Accuracy 4, 2000 px", SceneDir(work, vault), threads, 5));
  threaded.back().Goal = 8;
  return threaded;
}

void PrintThreadCounts(const std::vector<ThreadFigures>& threaded) {
  std::printf(
      "\n== whole runs by thread count (round after round, best of 7, 5 at Accuracy 4, 2 the largest)\n");
  std::printf("  %-30s %10s %10s %10s %9s %9s %9s %6s\n", "scene", "1 thread", "2 threads", "all", "2 / 1",
              "all / 1", "peak MB", "same");
  for (const ThreadFigures& t : threaded) {
    std::printf("  %-30s %9.3fs %9.3fs %9.3fs %8.2fx %8.2fx %9.1f %6s\n", t.Name.c_str(), t.One.Seconds,
                t.Two.Seconds, t.All.Seconds, t.One.Seconds / t.Two.Seconds, t.One.Seconds / t.All.Seconds,
                t.All.PeakMB, t.SameImage ? "yes" : "NO");
  }
}

// The summary against the targets, one line each.
struct Targets {
  bool AllMet = true;
  void Check(const std::string& what, bool ok, double value, const char* unit) {
    std::printf("  %-62s %10.2f %-4s %s\n", what.c_str(), value, unit, ok ? "met" : "MISSED");
    AllMet = AllMet && ok;
  }
};

void CheckThreadCounts(Targets& targets, const std::vector<ThreadFigures>& threaded, int threads) {
  for (const ThreadFigures& t : threaded) {
    const double all = t.One.Seconds / t.All.Seconds;
    const double two = t.One.Seconds / t.Two.Seconds;
    if (t.Goal > 0) {
      char goal[16];
      std::snprintf(goal, sizeof goal, "%.0f", t.Goal);
      targets.Check(t.Name + ": " + std::to_string(threads) + " threads / 1 (>= " + goal + ")", all >= t.Goal,
                    all, "x");
      targets.Check(t.Name + ": 2 threads / 1 (>= 1.2)", two >= 1.2, two, "x");
    } else {
      // The serial run of this bench run is the reference: more threads
      // must never make the scene slower.
      targets.Check(t.Name + ": 1 thread / " + std::to_string(threads) + " threads (>= 1, no slower)",
                    all >= 1, all, "x");
      targets.Check(t.Name + ": 1 thread / 2 threads (>= 1, no slower)", two >= 1, two, "x");
    }
    targets.Check(t.Name + ": peak memory, all threads (<= 150 MB + 16 MB per thread)",
                  t.All.PeakMB <= 150 + 16.0 * threads, t.All.PeakMB, "MB");
    targets.Check(t.Name + ": one-thread peak memory (<= 166 MB)", t.One.PeakMB <= 166, t.One.PeakMB, "MB");
    targets.Check(t.Name + ": same image at 1, 2 and all threads, exit 0",
                  t.SameImage && t.One.Status == 0 && t.Two.Status == 0 && t.All.Status == 0, 1, "");
  }
}

// The targets of the scene table; `sourceGrowth` is the peak memory of the
// vault with the large source less that with the small one.
void CheckScenes(Targets& targets, const std::vector<SceneFigures>& figures, int threads,
                 double sourceGrowth) {
  const SceneFigures* plane = nullptr;
  const SceneFigures* misses = nullptr;
  for (const SceneFigures& f : figures) {
    if (f.Name == "plane2") plane = &f;
    if (f.Name == "misses") misses = &f;
  }
  for (const SceneFigures& f : figures) {
    if (&f == plane) continue;
    targets.Check(f.Name + ": index per point / plane2 index per point (<= 3)",
                  f.IndexPerPoint <= 3 * plane->IndexPerPoint, f.IndexPerPoint / plane->IndexPerPoint, "x");
    targets.Check(f.Name + ": literal scan / index, same points (>= 1000)",
                  f.LiteralPerPoint >= 1000 * f.IndexPerPoint, f.LiteralPerPoint / f.IndexPerPoint, "x");
  }
  targets.Check("misses: literal painting / span painting (>= 20)",
                misses->PaintLiteral >= 20 * misses->PaintFast, misses->PaintLiteral / misses->PaintFast,
                "x");
  for (const SceneFigures& f : figures) {
    targets.Check(f.Name + ": writer / one fwrite (<= 2)", f.Writer <= 2 * f.Fwrite, f.Writer / f.Fwrite,
                  "x");
  }
  for (const SceneFigures& f : figures) {
    targets.Check(f.Name + ": peak memory of the run, all threads (<= 150 MB + 16 MB per thread)",
                  f.Run.PeakMB <= 150 + 16.0 * threads, f.Run.PeakMB, "MB");
  }
  // Memory stays flat in the source size, but for the imaging groups, which
  // are bounded per thread.
  targets.Check("vault: peak memory, large source - small source (<= 16 MB per thread)",
                sourceGrowth <= 16.0 * threads, sourceGrowth, "MB");
}

}  // namespace

int main(int argc, char** argv) {
  bool quick = false;
  std::string work = "bench-scenes";
  std::vector<char*> rest{argv[0]};
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--quick") == 0) {
      quick = true;
    } else if (std::strcmp(argv[i], "--work") == 0 && i + 1 < argc) {
      work = argv[++i];
    } else {
      rest.push_back(argv[i]);
    }
  }
  int restCount = static_cast<int>(rest.size());
  benchmark::Initialize(&restCount, rest.data());

  const long faces = quick ? 2000 : 50000;
  const long size = quick ? 32 : 256;
  const long major = quick ? 400 : 2000;
  const std::vector<ScenePlan> scenes = {
      {"vault", faces, size, 4, major},  {"sphere", faces, size, 4, major}, {"wavy", faces, size, 4, major},
      {"misses", faces, size, 4, major}, {"plane2", 2, size, 4, major},
  };

  // The whole runs come first, while this process is small: a child's peak
  // memory counts what it inherits until it starts the program.
  std::printf("generating scenes and running surfproj on each...\n");
  std::fflush(stdout);
  std::vector<WholeRun> runs;
  for (const ScenePlan& plan : scenes) {
    Generate(SceneDir(work, plan), plan);
    runs.push_back(RunExecutable(SceneDir(work, plan)));
  }
  // Peak memory against the source size: the vault at two source widths.
  const long widths[2] = {quick ? 16L : 64L, quick ? 64L : 1024L};
  WholeRun sized[2];
  for (int i = 0; i < 2; ++i) {
    const ScenePlan plan{"vault", faces, widths[i], 1, major};
    const std::string dir = work + "/vault-" + std::to_string(widths[i]);
    Generate(dir, plan);
    sized[i] = RunExecutable(dir);
  }

  // Whole runs at 1, 2 and every thread, still from a small process.
  const int threads = HardwareThreads();
  std::printf("running scenes at 1, 2 and %d threads...\n", threads);
  const std::vector<ThreadFigures> threaded = MeasureThreadCounts(work, scenes[0], quick, threads);

  std::unique_ptr<RunState> state(NewRunState());
  std::vector<SceneFigures> figures;
  for (size_t i = 0; i < scenes.size(); ++i) {
    figures.push_back(MeasureScene(*state, scenes[i], work, quick));
    figures.back().Run = runs[i];
    PrintScene(figures.back());
  }

  std::printf("\n== peak memory against the source size (vault, %ld faces, Accuracy 1)\n", faces);
  for (int i = 0; i < 2; ++i) {
    std::printf("  source width %5ld: %8.2f s wall, peak %.1f MB, exit code %d\n", widths[i],
                sized[i].Seconds, sized[i].PeakMB, sized[i].Status);
  }

  PrintThreadCounts(threaded);

  std::printf("\n== targets\n");
  Targets targets;
  CheckScenes(targets, figures, threads, sized[1].PeakMB - sized[0].PeakMB);
  CheckThreadCounts(targets, threaded, threads);
  for (const SceneFigures& f : figures) {
    targets.Check(f.Name + ": index = scan, spans = per-pixel, writer = run, pool = serial, exit 0",
                  f.SearchSame && f.PaintSame && f.WriterMatchesRun && f.PoolSame && f.Run.Status == 0, 1,
                  "");
  }
  std::printf("\n%s\n", quick ? "(quick scenes: a check of the bench, not figures)"
                              : (targets.AllMet ? "all targets met" : "some targets MISSED"));
  return 0;
}
