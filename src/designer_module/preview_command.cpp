// preview: a picture of the scene's set-up, drawn even when the scene has
// mistakes, which are listed as warnings.
#include <cstdio>
#include <string>

#include "designer/scene_files.h"
#include "designer/scene_preview.h"
#include "designer_module/design.h"
#include "designer_module/design_support.h"
#include "media/design_error.h"
#include "media/picture_file.h"
#include "preview/preview.h"

namespace surfproj {

int RunPreview(const DesignOptions& options) {
  const DesignScene scene = ReadSceneFile(options.SceneFile);
  PreviewResult preview;  // released after the host's pool
  CommandHost host(options.Threads, false);
  preview = MakePreview(scene, Inputs{}, options.Preview, host.Tells);
  ReleaseDrawingCaches();
  const std::string& output = preview.Plan.Output;
  WritePicture(output, preview.Drawn, &host.Tells.Pool());
  std::fprintf(stderr, "%s: %d x %d pixels, the scene seen from %s\n", ShownName(output).c_str(),
               preview.Drawn.Width, preview.Drawn.Height, PointText(preview.From).c_str());
  return 0;
}

}  // namespace surfproj
