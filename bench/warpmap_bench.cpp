// apply's speed at 1920 x 1080 on every core: frames per second of the
// lookups alone, their time per frame against a plain copy of the bytes
// they touch (the prepared map, the frame in, the frame out) on the same
// threads, and whole runs of `surfproj apply --raw` against ffmpeg's remap
// filter on the same frames; then the map container's encoding against
// the PFM's, at its deflate level and at the highest, and whole warpmap
// runs in every format against the prewarp of the same projectors at one
// sample (--maps-only: these alone); the lookups of a map of light against
// a plain one's; video files through apply against ffmpeg's remap with the same
// encoder, for one projector and for three. Every figure is a ratio or a
// side-by-side pair taken in one run, the two timed in alternating rounds.
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/workers.h"
#include "warpmap/apply.h"
#include "warpmap/map_formats.h"
#include "warpmap/mpcdi.h"

namespace fs = std::filesystem;
using namespace surfproj;

namespace {

constexpr int32_t Width = 1920;
constexpr int32_t Height = 1080;

double Seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A curved warp with a dark border, as a projector on a dome gives.
ProjectorMap BenchMap() {
  ProjectorMap map;
  map.Name = "bench";
  map.Width = Width;
  map.Height = Height;
  for (int32_t y = 0; y < Height; ++y) {
    for (int32_t x = 0; x < Width; ++x) {
      const double s = (x + 0.5) / Width - 0.5;
      const double t = (y + 0.5) / Height - 0.5;
      const double r = 1 + 0.3 * (s * s + t * t);
      const double u = 0.5 + s * r;
      const double v = 0.5 + t * r + 0.05 * std::sin(6 * s);
      const bool shows = u >= 0 && u <= 1 && v >= 0 && v <= 1;
      map.U.push_back(shows ? u : NAN);
      map.V.push_back(shows ? v : NAN);
      map.Weight.push_back(shows ? static_cast<float>(std::min(1.0, 4 * (0.5 - std::abs(s)))) : 0.0f);
    }
  }
  return map;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double RunSeconds(const std::string& command) {
  const auto start = std::chrono::steady_clock::now();
  const int status = std::system(command.c_str());
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "failed: %s\n", command.c_str());
    std::exit(1);
  }
  return Seconds(start);
}

}  // namespace

// The gallery's dome of three projectors, each 1920 x 1080, its files
// named from the gallery's folder.
std::string DomeAtFullHd() {
  const std::string gallery = std::string(SURFPROJ_EXAMPLES) + "/designer/warpmap/";
  std::ifstream in(gallery + "dome-maps.toml");
  std::string scene((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto replace = [&scene](const std::string& from, const std::string& to) {
    const std::size_t at = scene.find(from);
    if (at == std::string::npos) {
      std::fprintf(stderr, "the gallery's dome-maps.toml has no %s\n", from.c_str());
      std::exit(1);
    }
    scene.replace(at, from.size(), to);
  };
  replace("file = \"dome.stl\"", "file = \"" + gallery + "dome.stl\"");
  replace("image = \"target.png\"", "image = \"" + gallery + "target.png\"");
  replace("width = 320\nheight = 240", "width = 1920\nheight = 1080");
  return scene;
}

// Whole warpmap runs on the gallery's dome at 1920 x 1080 a projector, one
// sample a pixel, in each format against the prewarp of the same
// projectors (their three PNGs), and the container against its PFM; all in
// alternating rounds, medians.
void WarpmapAgainstPrewarp(const fs::path& work, int rounds) {
  std::ofstream(work / "dome-full-hd.toml") << DomeAtFullHd();
  const std::string scene = "'" + (work / "dome-full-hd.toml").string() + "' --quiet -o '";
  const std::string prewarp =
      std::string("'") + SURFPROJ_EXE + "' prewarp " + scene + (work / "prewarp-{name}.png").string() + "'";
  const std::string warpmap =
      std::string("'") + SURFPROJ_EXE + "' warpmap " + scene + (work / "dome-maps").string() + "' --format ";
  const std::vector<std::string> formats = {"pfm", "ffmpeg", "stmap", "bourke", "mpcdi"};
  std::vector<double> prewarps;
  std::vector<std::vector<double>> maps(formats.size());
  for (int round = 0; round < rounds; ++round) {
    prewarps.push_back(RunSeconds(prewarp));
    for (std::size_t f = 0; f < formats.size(); ++f) maps[f].push_back(RunSeconds(warpmap + formats[f]));
  }
  const double base = Median(prewarps);
  std::printf("three 1920 x 1080 projectors, 1 sample: prewarp %.3f s; warpmap", base);
  for (std::size_t f = 0; f < formats.size(); ++f) {
    std::printf("%s --format %s %.3f s (%.2f)", f == 0 ? "" : ",", formats[f].c_str(), Median(maps[f]),
                Median(maps[f]) / base);
  }
  std::printf(" (warpmap / prewarp, goal <= 1.3); mpcdi / pfm %.2f (goal < 1.5)\n",
              Median(maps.back()) / Median(maps.front()));
  fs::remove_all(work / "dome-maps");
  for (const char* name : {"left", "middle", "right"})
    fs::remove(work / ("prewarp-" + std::string(name) + ".png"));
}

// 4. Video files, decoded and encoded by FFmpeg's libraries: `surfproj
// apply` on an h264 show with audio, for one projector and for three at
// once (decoded once), against ffmpeg's remap filter with the same encoder
// and the audio copied (for three, one ffmpeg whose graph splits the show
// into three remaps and three files). Alternating rounds, medians.
void VideoFiles(const fs::path& work, int frames) {
  const std::string show = (work / "show.mp4").string();
  RunSeconds("ffmpeg -v error -y -f lavfi -i testsrc2=size=" + std::to_string(Width) + "x" +
             std::to_string(Height) + ":rate=30 -f lavfi -i sine=sample_rate=48000 -frames:v " +
             std::to_string(frames) + " -c:v libx264 -preset fast -pix_fmt yuv420p -c:a aac -shortest '" +
             show + "'");
  fs::create_directories(work / "three");
  for (const char* name : {"a", "b", "c"}) {
    fs::copy_file(work / "bench.pfm", work / "three" / (std::string(name) + ".pfm"),
                  fs::copy_options::overwrite_existing);
  }
  const std::string xmap = "'" + (work / "bench-xmap.pgm").string() + "'";
  const std::string ymap = "'" + (work / "bench-ymap.pgm").string() + "'";
  for (const char* codec : {"libx264", "ffv1"}) {
    for (const int projectors : {1, 3}) {
      const std::string c = codec;
      std::string ours = std::string("'") + SURFPROJ_EXE + "' apply '" +
                         (projectors == 1 ? (work / "bench.pfm").string() : (work / "three").string()) +
                         "' '" + show + "' '" +
                         (work / (projectors == 1 ? "ours.mkv" : "ours-{name}.mkv")).string() + "' --codec " +
                         c + " --quiet";
      std::string theirs = "ffmpeg -v error -y -i '" + show + "' -i " + xmap + " -i " + ymap;
      if (projectors == 1) {
        theirs += " -lavfi remap -c:v " + c + " -c:a copy '" + (work / "theirs.mkv").string() + "'";
      } else {
        theirs +=
            " -filter_complex '[0:v]split=3[a][b][c];[1]split=3[x1][x2][x3];[2]split=3[y1][y2][y3];"
            "[a][x1][y1]remap[o1];[b][x2][y2]remap[o2];[c][x3][y3]remap[o3]'";
        for (int k = 1; k <= 3; ++k) {
          theirs += " -map '[o" + std::to_string(k) + "]' -map 0:a -c:v " + c + " -c:a copy '" +
                    (work / ("theirs-" + std::to_string(k) + ".mkv")).string() + "'";
        }
      }
      std::vector<double> oursTimes, theirsTimes;
      for (int round = 0; round < 3; ++round) {
        oursTimes.push_back(RunSeconds(ours));
        theirsTimes.push_back(RunSeconds(theirs));
      }
      const double a = Median(oursTimes), b = Median(theirsTimes);
      std::printf(
          "%d frames of %d x %d h264 with audio to %d projector%s, %s: surfproj apply (bilinear, in linear "
          "light) "
          "%.2f s, %.0f frames/s; ffmpeg remap (nearest) %.2f s, %.0f frames/s; ffmpeg / surfproj = %.2f "
          "(goal "
          ">= 1)\n",
          frames, Width, Height, projectors, projectors == 1 ? "" : "s", codec, a, frames / a, b, frames / b,
          b / a);
    }
  }
  fs::remove_all(work / "three");
  for (const auto& entry : fs::directory_iterator(work)) {
    const std::string name = entry.path().filename().string();
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".mkv") == 0) fs::remove(entry.path());
  }
  fs::remove(show);
}

int main(int argc, char** argv) {
  fs::path work = "warpmap-bench";
  int frames = 120;
  bool mapsOnly = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--work") == 0 && i + 1 < argc) work = argv[++i];
    if (std::strcmp(argv[i], "--quick") == 0) frames = 30;
    if (std::strcmp(argv[i], "--maps-only") == 0) mapsOnly = true;
  }
  fs::create_directories(work);
  if (mapsOnly) {
    WarpmapAgainstPrewarp(work, 5);
    return 0;
  }
  const int cores = HardwareThreads();
  const ProjectorMap map = BenchMap();
  const PreparedMap prepared = PrepareMap(map, Width, Height);
  std::vector<uint8_t> in(3 * static_cast<std::size_t>(Width) * Height);
  for (std::size_t k = 0; k < in.size(); ++k) in[k] = static_cast<uint8_t>((k * 2654435761u) >> 24);
  std::vector<uint8_t> out(in.size());

  // 1. The lookups against a copy of the bytes they touch, on one pool.
  WorkerPool pool(cores);
  const std::size_t mapBytes = prepared.Taps.size() * sizeof(MapTap);
  std::vector<uint8_t> mapCopy(mapBytes), inCopy(in.size()), outCopy(out.size());
  const auto* mapSource = reinterpret_cast<const uint8_t*>(prepared.Taps.data());
  static constexpr int32_t Bands = 135;  // rows of 8, as apply's tasks
  const auto copyAll = [&]() {
    ParallelFor(pool, Bands, [&](int32_t band) {
      const auto part = [band](std::size_t total, std::size_t& first, std::size_t& size) {
        first = total * static_cast<std::size_t>(band) / Bands;
        size = total * static_cast<std::size_t>(band + 1) / Bands - first;
      };
      std::size_t first = 0, size = 0;
      part(mapBytes, first, size);
      std::memcpy(mapCopy.data() + first, mapSource + first, size);
      part(in.size(), first, size);
      std::memcpy(inCopy.data() + first, in.data() + first, size);
      std::memcpy(outCopy.data() + first, out.data() + first, size);
    });
  };
  std::vector<double> applyTimes, copyTimes;
  for (int round = 0; round < frames; ++round) {
    auto start = std::chrono::steady_clock::now();
    ApplyMap(prepared, in.data(), out.data(), pool);
    applyTimes.push_back(Seconds(start));
    start = std::chrono::steady_clock::now();
    copyAll();
    copyTimes.push_back(Seconds(start));
  }
  const double apply = Median(applyTimes);
  const double copy = Median(copyTimes);
  std::printf("apply's lookups, %d x %d on %d threads: %.2f ms a frame, %.0f frames/s (median of %d)\n",
              Width, Height, cores, 1e3 * apply, 1 / apply, frames);
  std::printf(
      "a copy of the bytes they touch (map %.1f MB, frame in and out %.1f MB each): %.2f ms; "
      "apply / copy = %.2f (goal <= 3)\n",
      mapBytes / 1e6, in.size() / 1e6, 1e3 * copy, apply / copy);
  // The fastest rounds of each, the least disturbed by other work on the machine.
  const double fastestApply = *std::min_element(applyTimes.begin(), applyTimes.end());
  const double fastestCopy = *std::min_element(copyTimes.begin(), copyTimes.end());
  std::printf("fastest rounds: apply %.2f ms, copy %.2f ms, apply / copy = %.2f\n", 1e3 * fastestApply,
              1e3 * fastestCopy, fastestApply / fastestCopy);

  // How the lookups scale with the threads.
  for (const int threads : {1, 2, 4, 8, cores}) {
    WorkerPool some(threads);
    std::vector<double> times;
    for (int round = 0; round < std::max(5, frames / 4); ++round) {
      const auto start = std::chrono::steady_clock::now();
      ApplyMap(prepared, in.data(), out.data(), some);
      times.push_back(Seconds(start));
    }
    std::printf("  on %2d threads: %.2f ms a frame\n", threads, 1e3 * Median(times));
  }

  // The lookups of a map of light (gains in colour, a black lift's offset,
  // a projector's levels: mixed in floats) against the plain map's, on the
  // same pool in alternating rounds.
  {
    ProjectorMap lit = map;
    lit.Channels = 3;
    lit.Weight.clear();
    for (const float gain : map.Weight) lit.Weight.insert(lit.Weight.end(), {gain, 0.9f * gain, 0.8f * gain});
    lit.Offset.assign(lit.Weight.size(), 0.01f);
    for (int k = 0; k < 65536; ++k) lit.Levels.push_back(static_cast<float>(std::pow(k / 65535.0, 1 / 2.2)));
    const PreparedMap light = PrepareMap(lit, Width, Height);
    std::vector<double> plainTimes, lightTimes;
    for (int round = 0; round < frames; ++round) {
      auto start = std::chrono::steady_clock::now();
      ApplyMap(prepared, in.data(), out.data(), pool);
      plainTimes.push_back(Seconds(start));
      start = std::chrono::steady_clock::now();
      ApplyMap(light, in.data(), out.data(), pool);
      lightTimes.push_back(Seconds(start));
    }
    std::printf(
        "a map of light (gains in colour, an offset, levels): %.2f ms a frame against %.2f ms; "
        "light / plain = %.2f\n",
        1e3 * Median(lightTimes), 1e3 * Median(plainTimes), Median(lightTimes) / Median(plainTimes));
  }

  // 2. Whole runs on the same frames: surfproj apply --raw against ffmpeg's
  // remap, frames from a file to a file, in alternating rounds.
  const fs::path frameFile = work / "frames.rgb";
  {
    std::ofstream file(frameFile, std::ios::binary);
    for (int k = 0; k < frames; ++k) {
      in[static_cast<std::size_t>(k)] ^= 0xFF;  // frames that differ
      file.write(reinterpret_cast<const char*>(in.data()), static_cast<std::streamsize>(in.size()));
    }
    const FfmpegMaps maps = EncodeFfmpegMaps(map, Width, Height);
    std::ofstream(work / "bench-xmap.pgm", std::ios::binary)
        .write(reinterpret_cast<const char*>(maps.X.data()), static_cast<std::streamsize>(maps.X.size()));
    std::ofstream(work / "bench-ymap.pgm", std::ios::binary)
        .write(reinterpret_cast<const char*>(maps.Y.data()), static_cast<std::streamsize>(maps.Y.size()));
    const std::vector<uint8_t> pfm = EncodePfm(map, PfmRows::TopFirst);
    std::ofstream(work / "bench.pfm", std::ios::binary)
        .write(reinterpret_cast<const char*>(pfm.data()), static_cast<std::streamsize>(pfm.size()));
  }
  const std::string size = std::to_string(Width) + "x" + std::to_string(Height);
  const std::string ours = std::string("'") + SURFPROJ_EXE + "' apply '" + (work / "bench.pfm").string() +
                           "' --raw " + size + " '" + frameFile.string() + "' '" +
                           (work / "ours.rgb").string() + "' --quiet";
  const std::string theirs =
      "ffmpeg -v error -y -f rawvideo -pix_fmt rgb24 -s " + size + " -i '" + frameFile.string() + "' -i '" +
      (work / "bench-xmap.pgm").string() + "' -i '" + (work / "bench-ymap.pgm").string() +
      "' -lavfi remap -f rawvideo -pix_fmt rgb24 '" + (work / "theirs.rgb").string() + "'";
  std::vector<double> oursTimes, theirsTimes;
  for (int round = 0; round < 3; ++round) {
    oursTimes.push_back(RunSeconds(ours));
    theirsTimes.push_back(RunSeconds(theirs));
  }
  const double a = Median(oursTimes), b = Median(theirsTimes);
  std::printf(
      "%d frames from a file to a file: surfproj apply --raw (bilinear, in linear light) %.1f s, %.0f "
      "frames/s; "
      "ffmpeg remap (nearest) %.1f s, %.0f frames/s\n",
      frames, a, frames / a, b, frames / b);
  fs::remove(frameFile);
  fs::remove(work / "ours.rgb");
  fs::remove(work / "theirs.rgb");

  // 3. The map container: its members deflated at its level and at the
  // highest (libzip's default, the level it had before), against the PFM of
  // the same map.
  std::vector<double> pfmTimes, fastTimes, bestTimes;
  std::size_t pfmBytes = 0, fastBytes = 0, bestBytes = 0;
  for (int round = 0; round < 3; ++round) {
    auto start = std::chrono::steady_clock::now();
    pfmBytes = EncodePfm(map, PfmRows::TopFirst).size();
    pfmTimes.push_back(Seconds(start));
    start = std::chrono::steady_clock::now();
    fastBytes = EncodeMpcdi({map}, Width, Height).size();
    fastTimes.push_back(Seconds(start));
    start = std::chrono::steady_clock::now();
    bestBytes = EncodeMpcdi({map}, Width, Height, 9).size();
    bestTimes.push_back(Seconds(start));
  }
  std::printf(
      "one %d x %d map: the PFM %.3f s (%.1f MB); the container at deflate level %d %.3f s (%.1f MB), at "
      "level 9 %.3f s (%.1f MB): level 9 / level %d = %.1f in time, %.3f in size\n",
      Width, Height, Median(pfmTimes), pfmBytes / 1e6, MpcdiDeflateLevel, Median(fastTimes), fastBytes / 1e6,
      Median(bestTimes), bestBytes / 1e6, MpcdiDeflateLevel, Median(bestTimes) / Median(fastTimes),
      static_cast<double>(bestBytes) / static_cast<double>(fastBytes));

  WarpmapAgainstPrewarp(work, 3);

  VideoFiles(work, frames);
  return 0;
}
