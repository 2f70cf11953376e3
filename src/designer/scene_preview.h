// preview: the pipeline from a scene to a picture of its set-up, drawn even
// when the scene has mistakes, which come back as warnings. The command
// line and the Python module fill one PreviewRequest.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "designer/build_rig.h"
#include "designer/host.h"
#include "designer/inputs.h"
#include "media/image.h"
#include "preview/camera.h"
#include "preview/preview.h"
#include "rig/rig.h"
#include "scene/scene.h"

namespace surfproj {

// What a preview is asked for.
struct PreviewRequest {
  bool Files = true;   // without: nothing is named or checked for writing
  std::string Output;  // empty: SCENE-preview.png beside the scene file
  int32_t Width = 1200;
  bool HasFrom = false;  // the camera at From, aimed at the scene's middle
  Point3 From;
  std::string FromItem = "--from";  // how the messages name From
};

struct PreviewPlan {
  std::string Output;  // with files
  RigPlan Rig;         // the cameras at their pictures' aspects, or stand-ins
  int32_t Width = 0;   // the picture of the scene, without the legend
  int32_t Height = 0;
};

// The scene checked for a preview: the output, the pictures that are
// given, each centre's aspect (a projector's picture's, the viewer's output
// size's; else the other's; else 4:3).
PreviewPlan PlanPreview(const DesignScene& scene, const PreviewRequest& request, const Inputs& inputs = {});

struct PreviewResult {
  PreviewPlan Plan;
  std::shared_ptr<const surfproj::Rig> Rig;  // what was drawn (see Host on when to release it)
  Picture Drawn;
  Point3 From;  // where the preview's camera stands
};

// The scene's up: the viewer's up when it is aimed (a perspective lens's),
// else the first aimed projector's, else +z.
Point3 SceneUp(const DesignScene& scene);

// The preview's scene of a rig: each centre's marks (labelled by name when
// there are several projectors) and the title.
PreviewScene PreviewOf(const DesignScene& scene, const Rig& rig);

// The warnings of the set-up (told through the host): a camera behind its
// centre, a centre inside the surface, nothing that the viewer (a camera
// of that aspect) sees lit.
void CheckSetUp(const Rig& rig, double viewerAspect, Host& host);

// The aspect that CheckSetUp's trial is made at: the viewer's frame's,
// else (a content on the texture without a viewer) the texture's.
double SetUpAspect(const DesignScene& scene, const RigPlan& plan, const Rig& rig);

// The pipeline: plan, rig, the set-up's warnings (told through the host: a
// camera behind its centre, a centre inside the surface, nothing that the
// viewer sees lit, a centre behind the preview's camera), the camera
// placed, the picture drawn.
PreviewResult MakePreview(const DesignScene& scene, const Inputs& inputs, const PreviewRequest& request,
                          Host& host);

}  // namespace surfproj
