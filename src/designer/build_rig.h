// The one place where a scene's records and its inputs become the rig
// (rig/rig.h): the surface read, placed and made ready for ray queries, the
// pictures read, every centre's camera made at the aspect of the picture it
// is traced on, each projector's light and blend width. A mistake names the
// scene's item (file, line, column); the rig itself knows no items.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "designer/host.h"
#include "designer/inputs.h"
#include "media/mesh.h"
#include "rig/rig.h"
#include "scene/scene.h"

namespace surfproj {

// The number of the mesh's vertices that the preview's camera is placed to
// hold in view.
constexpr std::size_t SurfaceSampleSize = 4096;

// A picture to read for a centre, and the item that names it; an empty file
// for a picture given in the inputs.
struct PictureToRead {
  std::size_t Centre = 0;  // in DesignScene::Centres
  std::string File;
  ItemPlace Where;
};

// What a centre is built for: the aspect of its camera's picture (0: the
// aspect of its own picture, which is then read), unless its resolution
// sets it, and the pixels of the picture it is traced on or throws.
struct CentreFrame {
  double Aspect = 0;
  PixelSize Pixels;
};

// The index that stands for the content's texture in a PictureToRead.
constexpr std::size_t ContentPictureIndex = static_cast<std::size_t>(-1);

// A rig to build: the mesh's file, one frame a centre (the projectors, then
// the viewer), and the pictures to read (the content's texture among them,
// at ContentPictureIndex, when a prewarp samples it); for a content on the
// texture, the pixels of its frame when its texture is not read.
struct RigPlan {
  std::string MeshFile;
  std::vector<CentreFrame> Frames;
  std::vector<PictureToRead> Pictures;
  PixelSize ContentPixels;
};

// The rig of a plan. The surface's notes, then its warnings, are told
// before any picture is read (which may fail); a field of view that looks
// like radians once every camera is made. DesignError for a mesh or a
// picture that cannot be read, a mesh (or a placed mesh) without a face
// with area, a camera too small to be one at its aspect, a lens that folds
// within the middle of its picture, a content on the texture of a mesh
// without texture coordinates.
Rig BuildRig(const DesignScene& scene, const RigPlan& plan, const Inputs& inputs, Host& host);

// The warnings of the pictures of the given centres that are of another
// shape than their centre's resolution: they are stretched onto it.
Warnings StretchWarnings(const DesignScene& scene, const Rig& rig, const std::vector<std::size_t>& centres);

// The surface's mesh, read (or given) and placed by the scene's up, scale
// and transform, with the warnings and notes of its reading: for calibrate,
// which needs no ray queries.
Mesh PlacedMesh(const DesignScene& scene, const std::string& meshFile, const Inputs& inputs, Warnings& warned,
                Warnings& notes, WorkerPool* pool = nullptr);

// The camera of a centre at `aspect`; one too small to be one at that
// aspect is refused with its item.
Camera CheckedCamera(const DesignScene& scene, const SceneCentre& centre, double aspect);

// The mesh of the file `name`, a regular file (a device, a pipe or a
// socket is refused before it is read); the vertices dropped as not finite
// are told, and a mesh whose every triangle has no area is refused, for
// render and convert-mesh alike. A pool, when given, reads it in bands
// (media/mesh.h).
Mesh ReadMeshNotingDrops(const std::string& name, Warnings& warned, WorkerPool* pool = nullptr);

// The note that a glTF mesh was turned from Y up, with what keeps its axes.
std::string YUpNote(const std::string& meshFile, const char* keep);

// The warnings of a scale that looks wrong, naming surface.scale: a box
// smaller than 1/1000 of the distance between the centres farthest apart;
// else each centre farther from the surface's box than 100 times the box's
// size; else (centres inside a room or a dome) the longest distance along
// a centre's axis to the surface when it is more than 1000 times the
// centres' spacing, or than the 2000 metres that a room, dome or facade
// reaches at most.
Warnings ScaleWarnings(const DesignScene& scene, const MeshBox& box, const RayScene& surface);

// The warnings of a field of view given in degrees below 3.2: it reads as
// one in radians.
Warnings FovWarnings(const DesignScene& scene);

}  // namespace surfproj
