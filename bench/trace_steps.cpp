// The command's trace without its printing and writing: the library's calls
// of `surfproj render` from the scene file to the picture as written
// (traced, finished and encoded, on the command's pool), timed in this
// process, for the Python module's call to be measured against.
//   trace_steps SCENE.toml THREADS RUNS
// prints the seconds of each run, one a line.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "designer/host.h"
#include "designer/render.h"
#include "media/design_error.h"

using namespace surfproj;

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: trace_steps SCENE.toml THREADS RUNS\n");
    return 2;
  }
  const std::string path = argv[1];
  const int threads = std::atoi(argv[2]);
  const int runs = std::atoi(argv[3]);
  try {
    for (int run = 0; run < runs; ++run) {
      const auto start = std::chrono::steady_clock::now();
      const DesignScene scene = ReadSceneFile(path);
      TraceRequest request;
      request.Files = false;
      Host host(threads);
      const TraceResult result = TraceScene(scene, Inputs{}, request, host);
      const Picture picture = EncodedPicture(result, 0, &host.Pool());
      const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      std::printf("%.6f %d\n", seconds, picture.Width);
    }
  } catch (const DesignError& error) {
    std::fprintf(stderr, "trace_steps: %s\n", error.what());
    return 1;
  }
  return 0;
}
