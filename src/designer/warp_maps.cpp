// The warp maps of a prewarp's projectors: each one's trace, one sample at
// each pixel's centre, kept as the point of the target picture it shows.
#include "designer/warp_maps.h"

#include <cmath>

#include "base/workers.h"

namespace surfproj {

ProjectorMap WarpMapOf(const TraceJob& job, const std::string& name, WorkerPool& pool,
                       const RowProgress& progress, const StopFlag* stop) {
  ProjectorMap map;
  map.Name = name;
  map.Width = job.Width;
  map.Height = job.Height;
  const std::size_t pixels = static_cast<std::size_t>(job.Width) * static_cast<std::size_t>(job.Height);
  map.U.assign(pixels, NAN);
  map.V.assign(pixels, NAN);
  map.Weight.assign(pixels, 0.0f);
  TraceRows(pool, job.Height, progress, stop, [&](int32_t row) {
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
  });
  return map;
}

WarpMapSetUp SetUpWarpMaps(const DesignScene& scene, const Inputs& inputs, Host& host, PixelSize content) {
  TraceRequest request;
  request.Mode = TraceMode::Prewarp;
  request.Files = false;
  request.Content = content;
  WarpMapSetUp setUp;
  setUp.Plan = PlanTrace(scene, request, inputs);
  setUp.Rig = BuildRig(scene, setUp.Plan.Rig, inputs, host);
  Warn(host, CameraWarnings(scene, setUp.Plan, setUp.Rig));
  // Without a picture the viewer stands for content of its pixels' size.
  const LinearImage* picture = setUp.Rig.Content.Picture.get();
  setUp.Target = picture != nullptr ? PixelSize{picture->Width, picture->Height} : setUp.Rig.Viewer.Pixels;
  return setUp;
}

std::vector<ProjectorMap> TraceWarpMaps(const WarpMapSetUp& setUp, Host& host) {
  const Rig& rig = setUp.Rig;
  const BlendContext blend = BlendOf(rig, host.Pool());
  const int64_t rows = TotalRows(setUp.Plan);
  int64_t rowsBefore = 0;
  std::vector<ProjectorMap> maps;
  maps.reserve(rig.Projectors.size());
  for (std::size_t k = 0; k < rig.Projectors.size(); ++k) {
    RowProgress each;
    if (host.Progress)
      each = [&host, rowsBefore, rows](int32_t done) { host.Progress(rowsBefore + done, rows); };
    maps.push_back(
        WarpMapOf(PrewarpJob(rig, k, &blend), rig.Projectors[k].Name, host.Pool(), each, &host.Stop));
    rowsBefore += setUp.Plan.Outputs[k].Size.Height;
  }
  return maps;
}

}  // namespace surfproj
