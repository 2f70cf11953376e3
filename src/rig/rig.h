// The runtime model of a set-up: the surface beside its ray queries, the
// projectors and the viewer, each a camera with its picture and light, and
// the content: the picture the show must put on the surface, in a space of
// its own (what the viewer sees through its lens, or the surface's texture
// coordinates). It is built once from a scene's records and its inputs
// (designer/build_rig.h) for one use (render, prewarp, preview, the maps),
// and read by the trace, the blend, the preview and the maps alike.
// Nothing here knows where in a file a value was written; the building
// step speaks of that.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "media/image.h"
#include "media/mesh.h"
#include "optics/camera.h"
#include "optics/light.h"
#include "optics/point3.h"
#include "rig/ray_scene.h"
#include "rig/texture_space.h"

namespace surfproj {

// The surface: the mesh placed in the scene's frame, kept beside the ray
// queries' scene built from it. The scene reads the mesh's own storage
// (BuildRaySceneOn): declared after it, it is released first.
struct Surface {
  Mesh Placed;
  std::unique_ptr<RayScene> Rays;
  std::vector<Point3> Sample;  // some of the mesh's vertices, evenly spread
};

// A projector: its camera, the picture it throws (none: it is the picture a
// prewarp makes, or a preview's plain light) as the light of its response
// (the picture as read for the sRGB response: ResponseOfPicture), how its
// values become light, and the pixels of its picture.
struct Projector {
  std::string Name;    // "left"; "p1", "p2" ... when the scene names none
  std::string Phrase;  // how sentences name it: "projector", or "projector left" among several
  Camera View;
  std::shared_ptr<const LinearImage> Picture;
  ProjectorLight Light;
  PixelSize Pixels;       // of the picture it throws (a prewarp's output)
  double BlendWidth = 1;  // in its pixels: how far from an edge its share of a point's light ramps up
  BlendShape Curve;       // how its share ramps up over that width
};

// The viewer: its camera and the picture it must see (a prewarp's target,
// when the content is what the viewer sees; none when it stands for
// content of its pixels' size, for warp maps).
struct Viewer {
  std::string Phrase = "viewer";
  Camera View;
  std::shared_ptr<const LinearImage> Picture;
  PixelSize Pixels;  // of the picture it sees (a render's output)
};

// A camera of the scene: a centre without a picture, whose photos a scan
// reads; its camera is the one model of every centre.
struct CameraCentre {
  std::string Name;
  std::string Phrase;  // "camera NAME"
  Camera View;
  PixelSize Pixels;  // of its photos: its resolution
};

// The space that a picture lies in on the surface: what a centre sees
// through its lens (a projector's, the viewer's: View), or the surface's
// texture coordinates (Texture). Both ways: a point of the surface has the
// picture's image coordinates there (CameraCoordinates; TextureAt), and
// the picture's coordinates have their point of the surface (the ray of
// CameraPoint traced; TexturePoint).
struct PictureSpace {
  Camera View;
  std::shared_ptr<const TextureSpace> Texture;  // null for a view
  // A view whose picture runs on across its left and right edges (an
  // equirectangular lens of a full turn): sampled across them.
  bool AcrossEdges = false;

  PictureSpace() = default;
  // A centre's view.
  PictureSpace(const Camera& view)  // NOLINT(google-explicit-constructor): every camera is one
      : View(view), AcrossEdges(view.Kind == LensKind::Equirectangular && view.Wide.Across >= 2 * DoublePi) {}
};

// True for the surface's texture coordinates.
inline bool OnTexture(const PictureSpace& space) { return space.Texture != nullptr; }

// The content: what the projectors together must put on the surface, its
// picture in its space (the viewer's view, or the texture).
struct Content {
  std::string Phrase = "viewer";  // how sentences name it: "viewer", or "content" on the texture
  PictureSpace Space;
  std::shared_ptr<const LinearImage> Picture;
};

// How pictures are sampled and what a sample that shows nothing shows.
struct Sampling {
  surfproj::Filter Filter = surfproj::Filter::Bilinear;
  int32_t SamplesPerSide = 1;  // a k x k grid of samples in each output pixel
  Rgb8 Background{0, 0, 0};    // sRGB
};

struct Rig {
  surfproj::Surface Surface;
  std::vector<Projector> Projectors;  // in the scene's order
  bool HasViewer = true;              // a content on the texture may go without one
  surfproj::Viewer Viewer;
  surfproj::Content Content;
  std::vector<CameraCentre> Cameras;  // in the scene's order, after the viewer (or the projectors)
  surfproj::Sampling Sampling;
};

// A picture as read (linear light through the sRGB curve) as the light that
// a projector of that response gives for each of its values: every sample's
// level found again, then its response's light.
LinearImage ResponseOfPicture(const LinearImage& picture, const ProjectorResponse& response);

// Up to `count` of the mesh's vertices, evenly spread through its list.
std::vector<Point3> SampleVertices(const Mesh& mesh, std::size_t count);

// The number of the rig's centres: its projectors, then the viewer (when
// it has one), then its cameras. A centre's index is its place in the
// scene's list of centres.
inline std::size_t CentreCount(const Rig& rig) {
  return rig.Projectors.size() + (rig.HasViewer ? 1 : 0) + rig.Cameras.size();
}

// The index among the cameras of centre k, which is past the projectors
// and the viewer.
inline std::size_t CameraIndex(const Rig& rig, std::size_t k) {
  return k - rig.Projectors.size() - (rig.HasViewer ? 1 : 0);
}

// True when centre k is the viewer.
inline bool IsViewer(const Rig& rig, std::size_t k) { return rig.HasViewer && k == rig.Projectors.size(); }

// The camera of centre k (a projector, the viewer, or a camera).
inline const Camera& ViewOf(const Rig& rig, std::size_t k) {
  if (k < rig.Projectors.size()) return rig.Projectors[k].View;
  return IsViewer(rig, k) ? rig.Viewer.View : rig.Cameras.at(CameraIndex(rig, k)).View;
}

// How sentences name centre k.
inline const std::string& PhraseOf(const Rig& rig, std::size_t k) {
  if (k < rig.Projectors.size()) return rig.Projectors[k].Phrase;
  return IsViewer(rig, k) ? rig.Viewer.Phrase : rig.Cameras.at(CameraIndex(rig, k)).Phrase;
}

}  // namespace surfproj
