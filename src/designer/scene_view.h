// view and export: the pipeline from a scene to its set-up in 3D. The rig
// is built as the preview builds it (a projector without a picture throws
// its preview colour's plain light), its light baked onto the surface
// (trace/light_bake.h) with the blend's shares a prewarp would give; view
// writes the page (view/page.h), export the glTF file (view/gltf_rig.h).
// The command line and the Python module fill one ViewRequest.
#pragma once

#include <cstdint>
#include <string>

#include "designer/build_rig.h"
#include "designer/host.h"
#include "designer/inputs.h"
#include "scene/scene.h"
#include "trace/light_bake.h"
#include "view/stand_in.h"
#include "view/view_model.h"

namespace surfproj {

enum class ViewKind {
  Page,  // an HTML page: .html
  Gltf,  // a glTF binary file: .glb
};

struct ViewRequest {
  ViewKind Kind = ViewKind::Page;
  bool Files = true;   // without: nothing is named or checked for writing
  std::string Output;  // empty: STEM.html beside the scene file (a page), required for glTF
  std::string OutputItem = "-o";
  int32_t Width = 1200;  // the page's view, in pixels across (the viewer's aspect sets its height)
  bool Light = true;     // false: the bare surface, no light baked
  AtlasOptions Atlas;
  // A page's stand-in of a large surface, and the atlas it wears the light
  // on (at most a quarter of the surface's texels).
  StandInOptions StandIn;
  AtlasOptions StandInAtlas{2.0, int64_t{1} << 22, 4096};
};

// The largest and smallest page width.
constexpr int32_t MinViewWidth = 64;
constexpr int32_t MaxViewWidth = 8000;

struct ViewPlan {
  std::string Output;  // with files
  RigPlan Rig;
};

// The scene checked for a view: the output's name (its kind's extension,
// its folder, not an input), the pictures that are given, each centre's
// aspect as the preview takes it, each projector's pixels as a prewarp's
// (its resolution, its own width and height, its picture's, the output's).
ViewPlan PlanView(const DesignScene& scene, const ViewRequest& request, const Inputs& inputs = {});

struct ViewResult {
  ViewPlan Plan;
  SceneView View;  // holds the rig (see Host on when to release it)
};

// The pipeline: plan, rig, the set-up's warnings (told through the host as
// the preview tells them), the atlas, the light baked (unless not asked),
// the start of the orbit placed as the preview's camera.
ViewResult MakeView(const DesignScene& scene, const Inputs& inputs, const ViewRequest& request, Host& host);

// The file's bytes: the page or the glTF file, by the request's kind.
std::vector<uint8_t> ViewBytes(const ViewResult& result, ViewKind kind, WorkerPool& pool);

}  // namespace surfproj
