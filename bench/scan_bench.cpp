// scan decode's speed: 42 photos of 1920 x 1080 (the frames of a 1024 x 768
// projector, seen through a smooth warp) read and decoded on every core,
// against reading them alone, side by side in one run.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "base/workers.h"
#include "calibration/structured_light.h"
#include "media/image.h"
#include "media/picture_file.h"

using namespace surfproj;

int main() {
  const PixelSize projector{1024, 768};
  const int w = 1920;
  const int h = 1080;
  const std::vector<PatternFrame> frames = GrayCodeFrames(projector);
  const std::string folder = (std::filesystem::temp_directory_path() / "surfproj-scan-bench").string();
  std::filesystem::create_directories(folder);
  WorkerPool pool(HardwareThreads());
  std::vector<std::string> names;
  for (std::size_t f = 0; f < frames.size(); ++f) {
    const Picture pattern = PatternPicture(projector, frames[f]);
    Picture photo;
    photo.Width = w;
    photo.Height = h;
    photo.Channels = 1;
    photo.Samples.resize(static_cast<std::size_t>(w) * h);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const double u = 0.1 + 0.8 * x / w + 0.02 * std::sin(y * 0.003);
        const double v = 0.1 + 0.8 * y / h + 0.02 * std::sin(x * 0.002);
        const int px = static_cast<int>(u * projector.Width);
        const int py = static_cast<int>(v * projector.Height);
        const uint8_t on = pattern.Samples[static_cast<std::size_t>(py) * projector.Width + px];
        photo.Samples[static_cast<std::size_t>(y) * w + x] = static_cast<uint8_t>(on ? 220 : 20);
      }
    }
    names.push_back(folder + "/" + FrameStem(f) + ".png");
    WritePicture(names.back(), photo, &pool);
  }
  std::vector<StoredGrey> photos(names.size());
  const auto read = [&] {
    ParallelFor(pool, static_cast<int32_t>(names.size()),
                [&](int32_t f) { photos[static_cast<std::size_t>(f)] = ReadStoredGrey(names[f]); });
  };
  const auto time = [](const auto& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  double reading = 0;
  double whole = 0;
  for (int round = 0; round < 3; ++round) {
    reading += time(read);
    whole += time([&] {
      read();
      std::vector<const StoredGrey*> held;
      for (const StoredGrey& p : photos) held.push_back(&p);
      const DecodedMap map = DecodeGrayCode(frames, held, projector, DecodeThresholds{}, &pool);
      const std::vector<Correspondence> points = SampleCorrespondences(map, 4, 8, &pool);
      if (points.empty()) std::printf("nothing decoded\n");
    });
  }
  std::printf(
      "scan decode of %zu photos of %d x %d on %d threads: %.3f s (reading them alone %.3f s; "
      "decoding and the points %.2f of the whole)\n",
      names.size(), w, h, pool.Threads, whole / 3, reading / 3, (whole - reading) / whole);
  std::filesystem::remove_all(folder);
  return 0;
}
