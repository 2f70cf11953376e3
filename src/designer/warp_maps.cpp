// The warp maps of a prewarp's projectors: their white maps, one sample at
// each pixel's centre, with the show's light in their gains.
#include "designer/warp_maps.h"

#include <utility>

#include "base/workers.h"

namespace surfproj {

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
  setUp.Light = scene.Light;
  setUp.LiftItem = Locate(scene, scene.Light.BlackWhere);
  setUp.CompensateItem = Locate(scene, scene.Light.CompensateWhere);
  return setUp;
}

std::vector<float> LevelsOf(const ProjectorResponse& response) {
  if (IsSrgb(response)) return {};
  std::vector<float> levels(LevelSteps);
  for (int k = 0; k < LevelSteps; ++k) {
    levels[static_cast<std::size_t>(k)] =
        static_cast<float>(ResponseLevel(response, static_cast<double>(k) / (LevelSteps - 1)));
  }
  return levels;
}

std::vector<ProjectorMap> TraceWarpMaps(const WarpMapSetUp& setUp, Host& host, ShowLight* show) {
  const Rig& rig = setUp.Rig;
  const BlendContext blend = BlendOf(rig, host.Pool());
  WhiteMaps white = TraceWhite(rig, blend, setUp.Light.Lift, host, 0, TotalRows(setUp.Plan));
  const ShowLight light = ShowLightOf(setUp.Light, setUp.LiftItem, white);
  if (light.Mode == Compensation::Picture) {
    Warn(host,
         setUp.CompensateItem +
             ": \"picture\" takes each picture's own factor, which maps for any content cannot: the maps "
             "are not compensated (\"uniform\" gives the show's one factor)");
  }
  std::vector<ProjectorMap> maps = ShowMaps(std::move(white), light);
  for (std::size_t k = 0; k < maps.size(); ++k) maps[k].Levels = LevelsOf(rig.Projectors[k].Light.Response);
  if (show != nullptr) *show = light;
  return maps;
}

}  // namespace surfproj
