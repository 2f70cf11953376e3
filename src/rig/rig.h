// The runtime model of a set-up: the surface beside its ray queries, the
// projectors and the viewer, each a camera with its picture and light. It
// is built once from a scene's records and its inputs (designer/build_rig.h)
// for one use (render, prewarp, preview, the maps), and read by the trace,
// the blend, the preview and the maps alike. Nothing here knows where in a
// file a value was written; the building step speaks of that.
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
// prewarp makes, or a preview's plain light), how its values become light,
// and the pixels of its picture.
struct Projector {
  std::string Name;    // "left"; "p1", "p2" ... when the scene names none
  std::string Phrase;  // how sentences name it: "projector", or "projector left" among several
  Camera View;
  std::shared_ptr<const LinearImage> Picture;
  ProjectorLight Light;
  PixelSize Pixels;       // of the picture it throws (a prewarp's output)
  double BlendWidth = 1;  // in its pixels: how far from an edge its share of a point's light ramps up
};

// The viewer: its camera and the picture it must see (a prewarp's target;
// none when it stands for content of its pixels' size, for warp maps).
struct Viewer {
  std::string Phrase = "viewer";
  Camera View;
  std::shared_ptr<const LinearImage> Picture;
  PixelSize Pixels;  // of the picture it sees (a render's output)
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
  surfproj::Viewer Viewer;
  surfproj::Sampling Sampling;
};

// Up to `count` of the mesh's vertices, evenly spread through its list.
std::vector<Point3> SampleVertices(const Mesh& mesh, std::size_t count);

// The number of the rig's centres: its projectors, then the viewer. A
// centre's index is its place in the scene's list of centres.
inline std::size_t CentreCount(const Rig& rig) { return rig.Projectors.size() + 1; }

// The camera of centre k (a projector, or the viewer for the last).
inline const Camera& ViewOf(const Rig& rig, std::size_t k) {
  return k < rig.Projectors.size() ? rig.Projectors[k].View : rig.Viewer.View;
}

// How sentences name centre k.
inline const std::string& PhraseOf(const Rig& rig, std::size_t k) {
  return k < rig.Projectors.size() ? rig.Projectors[k].Phrase : rig.Viewer.Phrase;
}

}  // namespace surfproj
