// What the view's page and the rig's glTF file show of a set-up: the rig,
// its centres as the preview marks them (label, colour, where the rays
// through their corners meet the surface), the light baked onto the
// surface (trace/light_bake.h), where the page's orbit starts, and the
// frame the files are written in.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "media/image.h"
#include "media/mesh.h"
#include "optics/camera.h"
#include "preview/camera.h"
#include "preview/preview.h"
#include "rig/rig.h"
#include "trace/light_bake.h"

namespace surfproj {

// A centre as the view shows it.
struct ViewCentre {
  std::string Name;   // the scene's name ("left", "viewer")
  std::string Label;  // as the preview labels it ("projector" alone, else the name; "viewer")
  bool Projector = true;
  bool IsCamera = false;  // a camera that photographs the surface, neither projector nor viewer
  Rgb8 Colour{0, 0, 0};   // the preview's, sRGB
  PixelSize Pixels;       // of its picture: a pick's pixel is (u Width, v Height)
  CentreMarks Marks;      // the rays through its corners
};

// The page's coarse stand-in of a large surface (view/stand_in.h), drawn
// while its view moves, wearing the surface's light.
struct ViewStandIn {
  Mesh Surface;      // in the rig's frame
  BakedLight Light;  // when the view's light is baked: on an atlas of its own (BakeLightOnto)
};

struct SceneView {
  std::shared_ptr<const surfproj::Rig> Rig;
  std::vector<ViewCentre> Centres;  // the projectors, then the viewer
  bool Baked = false;               // Light holds the baked light
  BakedLight Light;
  bool HasStandIn = false;  // StandIn holds one (pages of large surfaces)
  ViewStandIn StandIn;
  PreviewCamera Start;   // where the page's orbit starts: the preview's camera
  Point3 Target;         // what it looks at
  Point3 Up{0, 0, 1};    // the scene's up
  double StartFov = 50;  // the start's vertical field of view, in degrees
  Point3 Origin;         // subtracted from every point the files hold in single precision
  double Size = 1;       // the diagonal of what the preview shows
  int32_t Width = 0;     // the page's view, in pixels: the viewer's aspect
  int32_t Height = 0;
  std::string Title;
};

}  // namespace surfproj
