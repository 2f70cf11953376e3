// The command's trace without its printing and writing: the library's calls
// of `surfproj render` from the scene file to the traced picture, timed in
// this process, for the Python module's call to be measured against.
//   trace_steps SCENE.toml THREADS RUNS
// prints the seconds of each run, one a line.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "designer/designer.h"

using namespace surfproj;

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: trace_steps SCENE.toml THREADS RUNS\n");
    return 2;
  }
  const std::string path = argv[1];
  const int threads = std::atoi(argv[2]);
  const int runs = std::atoi(argv[3]);
  for (int run = 0; run < runs; ++run) {
    const auto start = std::chrono::steady_clock::now();
    const DesignScene scene = ReadSceneFile(path);
    TraceRequest request;
    request.Files = false;
    const TracePlan plan = PlanTrace(scene, request);
    SceneAssets assets = LoadSurface(scene, plan.MeshFile, threads);
    LoadPictures(scene, plan.Pictures, assets);
    Warnings warned;
    const TraceJob job = BuildTraceJob(scene, plan, assets, warned);
    TraceOptions options;
    options.Threads = threads;
    const TraceResult result = Trace(job, options);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%.6f %d\n", seconds, result.Output.Width);
  }
  return 0;
}
