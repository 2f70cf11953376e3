// The warp map of prewarp's projector: its trace, one sample at each
// pixel's centre, kept as the point of the target picture it shows.
#include <atomic>
#include <cmath>
#include <thread>

#include "base/workers.h"
#include "designer/designer.h"

namespace surfproj {

ProjectorMap WarpMapOf(const TraceJob& job, const std::string& name, int threads,
                       const std::function<void(int32_t)>& progress) {
  ProjectorMap map;
  map.Name = name;
  map.Width = job.Width;
  map.Height = job.Height;
  const std::size_t pixels = static_cast<std::size_t>(job.Width) * static_cast<std::size_t>(job.Height);
  map.U.assign(pixels, NAN);
  map.V.assign(pixels, NAN);
  map.Weight.assign(pixels, 0.0f);
  std::atomic<int32_t> rowsDone{0};
  const std::thread::id caller = std::this_thread::get_id();
  WorkerPool pool(std::max(1, threads));
  ParallelFor(pool, job.Height, [&](int32_t row) {
    // The sample's coordinates in the source picture in double: a nearest
    // lookup of the target's pixel then takes the one the trace takes.
    std::vector<double> uv(2 * job.Sources.size());
    float rgb[3];
    const double v = (row + 0.5) / job.Height;
    for (int32_t column = 0; column < job.Width; ++column) {
      const double u = (column + 0.5) / job.Width;
      float weight = 1;
      if (TraceSample(job, u, v, rgb, uv.data(), &weight) != Fate::Lit) continue;
      const std::size_t p = static_cast<std::size_t>(row) * static_cast<std::size_t>(job.Width) +
                            static_cast<std::size_t>(column);
      map.U[p] = uv[0];
      map.V[p] = uv[1];
      map.Weight[p] = weight;
    }
    const int32_t done = rowsDone.fetch_add(1) + 1;
    if (progress && std::this_thread::get_id() == caller) progress(done);
  });
  if (progress) progress(job.Height);
  return map;
}

std::vector<ProjectorMap> WarpMapsOf(const DesignScene& scene, const TracePlan& plan,
                                     const SceneAssets& assets, int threads,
                                     const std::function<void(int32_t)>& progress) {
  const PrewarpLight light = PrewarpLightOf(scene, plan, assets, threads);
  std::vector<ProjectorMap> maps;
  maps.reserve(plan.Outputs.size());
  int64_t rowsBefore = 0;
  for (std::size_t k = 0; k < plan.Outputs.size(); ++k) {
    Warnings told;  // by RectangleWarnings
    TraceJob job = BuildTraceJobFor(scene, plan, assets, k, &light.Blend, told);
    job.BlendSelf = k;
    job.OutputLight = &light.Lights[k];
    std::function<void(int32_t)> each;
    if (progress)
      each = [&progress, rowsBefore](int32_t rows) { progress(static_cast<int32_t>(rowsBefore + rows)); };
    maps.push_back(WarpMapOf(job, scene.Centres[plan.Outputs[k].Centre].Name, threads, each));
    rowsBefore += job.Height;
  }
  return maps;
}

}  // namespace surfproj
