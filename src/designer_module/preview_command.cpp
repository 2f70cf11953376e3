// preview: a picture of the scene's set-up, drawn even when the scene has
// mistakes, which are listed as warnings.
#include <cstdio>
#include <string>

#include "designer/designer.h"
#include "designer_module/design.h"
#include "designer_module/design_support.h"
#include "media/design_error.h"
#include "media/picture_file.h"
#include "preview/preview.h"

namespace surfproj {

int RunPreview(const DesignOptions& options) {
  const DesignScene scene = ReadSceneFile(options.SceneFile);
  PreviewRequest request;
  request.Output = options.Output;
  request.Width = options.PreviewWidth;
  request.HasFrom = options.HasFrom;
  // From is filled even when HasFrom is false, so the flag has to travel with it.
  request.From = Point3{options.From[0], options.From[1], options.From[2]};
  // The plan comes before loading because it names the mesh file and pictures to load.
  const PreviewPlan plan = PlanPreview(scene, request);

  // Handed to each reporting step in turn, while setUp and placed each hold the warnings of one
  // step.
  Warnings warned;
  const int threads = ThreadCount(options.Threads);
  const SceneAssets assets = LoadTelling(scene, plan.MeshFile, plan.Pictures, threads, warned);
  Warnings setUp;
  const PreviewScene preview = BuildPreview(scene, plan, assets, setUp);
  Warn(setUp, warned);
  Warnings placed;
  // The camera is chosen from the built preview, so this has to follow BuildPreview.
  const PreviewCamera camera = ChoosePreviewCamera(scene, request, plan, preview, placed);
  Warn(placed, warned);

  const Picture picture = DrawPreview(preview, camera, threads);
  // The caches are released only once the drawing is done, before the picture is written.
  ReleaseDrawingCaches();
  WritePicture(plan.Output, picture, threads);
  std::fprintf(stderr, "%s: %d x %d pixels, the scene seen from %s\n", ShownName(plan.Output).c_str(),
               picture.Width, picture.Height, PointText(camera.View.Eye).c_str());
  // Warnings leave the exit status at 0.
  return 0;
}

}  // namespace surfproj
