// The preview of a scene: the surface ray-traced from the preview's camera,
// shaded grey by its normal (or wearing a content on its texture) and
// showing the projectors' pictures added in light where they light it, with
// the centres (each projector in a colour of its own), their fields (a
// rectangle, a distorted lens's curved outline, a fisheye's cone, an
// equirectangular lens's part of a sphere) and the rays along their edges
// drawn over it (Cairo), and a legend.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "media/image.h"
#include "optics/camera.h"
#include "preview/camera.h"
#include "rig/ray_scene.h"
#include "rig/rig.h"

namespace surfproj {

// A centre as the preview marks it: its label and where the rays from its
// eye through its camera's corners (MarkPoints) meet the surface.
struct CentreMarks {
  std::string Label;                  // "projector" or "viewer", a projector's name when there are several
  std::array<bool, 4> Hits{};         // whether the ray through each corner meets the surface ...
  std::array<Point3, 4> HitPoints{};  // ... and where
};

// The preview of a rig: its centres' marks, one a centre (the projectors,
// then the viewer), and the title. A projector's light is its picture (or,
// without one, its colour's plain light) as the trace lights the surface
// with it, its light model's factor included.
struct PreviewScene {
  const surfproj::Rig* Rig = nullptr;
  std::vector<CentreMarks> Marks;
  std::string Title;  // written in the top-left corner
};

// The marks of the camera: the rays through its corners traced.
CentreMarks TraceCorners(const RayScene& surface, const Camera& camera, std::string label);

// The points on the four rays that the preview marks of a camera: an image
// plane's corners; a distorted lens's the same pixels' real rays; a
// fisheye's where the rays to the picture's corners leave its image circle
// (or the picture); an equirectangular lens's corner pixels.
std::array<Point3, 4> MarkPoints(const Camera& camera);

// The outline that the preview draws of a camera's field, as lines
// through points (on its image plane, or at Wide.Scale from its eye): a
// distorted lens's border, a fisheye's rim, an equirectangular lens's
// border and middle lines on its sphere; the top ones (drawn thick) first.
// Empty for an undistorted perspective lens (its rectangle).
struct FieldOutline {
  std::vector<std::vector<Point3>> Lines;
  std::size_t Thick = 0;  // how many of the first lines are its top
  Point3 Top;             // the dot: the picture's top-left corner, or the middle of its top
};
FieldOutline OutlineOf(const Camera& camera);

// Every point the preview must show: the centres (in their order), the
// corners of their cameras' pictures, the corner rays' hits and the
// surface's sample (or its bounding box's corners).
std::vector<Point3> PointsToShow(const PreviewScene& scene);

// The surface nearer the camera than this depth is cut away in the
// preview (so that a room, a vault or a dome is seen from inside): a
// little nearer than the nearest centre.
double CutDepth(const PreviewScene& scene, const PreviewCamera& camera);

// Of the cameras that CandidateCameras places, the one that sees most of
// what the projectors light (on the lit side, inside the picture) and, as a
// lesser aim, shows the first projector and the viewer well apart.
PreviewCamera PlacePreviewCamera(const PreviewScene& scene, Point3 up, int32_t width, int32_t height);

// The number of projectors of the preview's scene.
int32_t ProjectorCount(const PreviewScene& scene);

// The height of the legend's strip under the picture of the scene: taller
// by the rows that list the projectors when there are several.
int32_t LegendHeight(int32_t width, int32_t projectors = 1);

// The colour of the k-th projector (from 0, in the scene's order) in the
// preview, 0 .. 255 sRGB: a fixed palette of distinct colours, repeated
// after its end.
Rgb8 ProjectorColourOf(int32_t k);
// The number of colours of that palette.
constexpr int32_t ProjectorPaletteSize = 8;

// The light the k-th projector throws in the preview when it has no
// picture, in linear light: its colour's plain light.
std::array<float, 3> ProjectorPlainLight(int32_t k);

// The viewer's colour in the preview, 0 .. 255 sRGB.
Rgb8 ViewerColourOf();

// The preview: camera.Width x (camera.Height + LegendHeight), in colour,
// drawn on the pool. Where several projectors light a point, their light
// adds up.
Picture DrawPreview(const PreviewScene& scene, const PreviewCamera& camera, WorkerPool& pool);

// Lets go of the font caches that drawing text filled (process-wide state:
// for a program that ends after drawing, so that it ends holding nothing).
void ReleaseDrawingCaches();

// True when the point is inside the surface's bounding box and every ray
// from it, in directions spread over the sphere, meets the back of a face
// first: it sits inside a closed part of the surface whose faces face away
// from it.
bool InsideClosedSurface(const RayScene& surface, Point3 p);

}  // namespace surfproj
