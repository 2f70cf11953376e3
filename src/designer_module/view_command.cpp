// view and export: the set-up in 3D, as a page that a browser opens from
// disk, or as a glTF binary file for other 3D tools.
#include <cstdio>
#include <string>

#include "designer/scene_files.h"
#include "designer/scene_view.h"
#include "designer_module/design.h"
#include "designer_module/design_support.h"
#include "media/design_error.h"
#include "media/picture_file.h"

namespace surfproj {

int RunView(DesignCommand command, const DesignOptions& options) {
  const DesignScene scene = ReadSceneFile(options.SceneFile);
  ViewRequest request = options.View;
  request.Kind = command == DesignCommand::Export ? ViewKind::Gltf : ViewKind::Page;
  ViewResult result;  // released after the host's pool
  CommandHost host(options.Threads, false);
  result = MakeView(scene, Inputs{}, request, host.Tells);
  const std::string shown = ShownName(result.Plan.Output);
  if (options.Strict && !host.Warned.empty()) {
    std::fprintf(stderr, "surfproj: %s: not written: --strict makes every warning an error\n", shown.c_str());
    return 1;
  }
  const std::vector<uint8_t> bytes = ViewBytes(result, request.Kind, host.Tells.Pool());
  WriteFileSafely(result.Plan.Output, bytes);
  if (!options.Quiet) {
    const SceneView& view = result.View;
    const double megabytes = static_cast<double>(bytes.size()) / (1 << 20);
    if (view.Baked) {
      std::fprintf(stderr, "%s: %.1f MB, %zu triangles, the light baked in %d x %d texels (%.2f a pixel)\n",
                   shown.c_str(), megabytes, view.Light.Atlas.Cells.size(), view.Light.Atlas.Width,
                   view.Light.Atlas.Height, view.Light.Atlas.TexelsPerPixel);
    } else {
      std::fprintf(stderr, "%s: %.1f MB, %zu triangles, no light\n", shown.c_str(), megabytes,
                   TriangleCount(view.Rig->Surface.Placed));
    }
    if (view.HasStandIn) {
      std::fprintf(stderr, "%s: drawn while the view moves as a stand-in of %zu triangles\n", shown.c_str(),
                   TriangleCount(view.StandIn.Surface));
    }
  }
  return 0;
}

}  // namespace surfproj
