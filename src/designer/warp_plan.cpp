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
      if (TraceSample(job, u, v, rgb, uv.data()) != Fate::Lit) continue;
      const std::size_t p = static_cast<std::size_t>(row) * static_cast<std::size_t>(job.Width) +
                            static_cast<std::size_t>(column);
      map.U[p] = uv[0];
      map.V[p] = uv[1];
      map.Weight[p] = 1.0f;
    }
    const int32_t done = rowsDone.fetch_add(1) + 1;
    if (progress && std::this_thread::get_id() == caller) progress(done);
  });
  if (progress) progress(job.Height);
  return map;
}

}  // namespace surfproj
