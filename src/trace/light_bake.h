// The light of a rig baked onto its surface, for views of it from anywhere
// (the view's page, the rig's glTF file): a texture laid over the mesh, each
// triangle in a cell of its own of an atlas, at about the density of the
// finest projector's pixels on it, and in every texel what the trace gives
// the surface point there: each projector's light (its picture sampled
// through the kernel, times its light model's factor), its fate, and the
// share of the point's light that a prewarp gives it (the blend).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/workers.h"
#include "media/image.h"
#include "rig/rig.h"
#include "trace/kernel.h"

namespace surfproj {

// A triangle's place in the atlas: its corners (in the mesh's order) at
// texel coordinates (x, y from the atlas's top-left corner, texel (i, j)
// covering i .. i + 1, j .. j + 1). Two triangles share a square cell: the
// first has its right angle at the cell's top-left corner, the second at
// its bottom-right one, with a gutter of texels between them, so that the
// bilinear samples of neither reach the other's texels.
struct AtlasCell {
  int32_t X = 0;  // the cell's top-left texel
  int32_t Y = 0;
  int32_t Leg = 1;       // the triangle's two legs, in texels
  int32_t FirstLeg = 1;  // the legs of the cell's first triangle (they set the cell's size)
  bool Second = false;   // the cell's second triangle
  bool Paired = false;   // the cell holds two
};

// The corners' texel coordinates (x0, y0, x1, y1, x2, y2); each is a whole
// or half texel.
std::array<double, 6> CornerTexels(const AtlasCell& cell);

struct SurfaceAtlas {
  int32_t Width = 0;
  int32_t Height = 0;
  std::vector<AtlasCell> Cells;  // one a triangle of the surface, in its order
  double TexelsPerPixel = 0;     // as laid out (less than asked when the budget is short)
};

// How fine the atlas is.
struct AtlasOptions {
  double TexelsPerPixel = 2.0;           // along a triangle's sides, per pixel of the finest projector on it
  int64_t MaxTexels = int64_t{1} << 24;  // the atlas's area, at most
  int32_t MaxSide = 4096;                // its width and height, at most
};

// The pixels of the picture a projector throws: its picture's, else its
// Pixels, else 1024 across at its camera's aspect.
PixelSize ThrownPixels(const Projector& projector);

// The atlas of the rig's surface, measured on the pool. The density is
// lowered, evenly, until the cells fit; DesignError when even one texel a
// leg does not.
SurfaceAtlas LayOutAtlas(const Rig& rig, const AtlasOptions& options, WorkerPool& pool);

// The same for another mesh in the rig's frame (a stand-in of the surface,
// BakeLightOnto), by the projectors' pixels on it.
SurfaceAtlas LayOutAtlas(const Rig& rig, const Mesh& mesh, const AtlasOptions& options, WorkerPool& pool);

// A texel's fate for one projector, one byte: OutsideTexel (also a texel of
// no triangle), HiddenTexel, or LitTexel + the blend share in 0 .. 253.
constexpr uint8_t OutsideTexel = 0;
constexpr uint8_t HiddenTexel = 1;
constexpr uint8_t LitTexel = 2;
constexpr int ShareSteps = 253;

struct BakedLight {
  SurfaceAtlas Atlas;
  // For each projector: its light on every texel, in sRGB with 8 bits a
  // channel (its light in linear light, clipped to 0 .. 1: where it is above
  // 1, so is any sum of lights it is in), 0 where it does not light; and its
  // fate and share, one byte a texel.
  std::vector<Picture> Light;
  std::vector<std::vector<uint8_t>> Reach;
  // Every projector's light added up in linear light and encoded as Light
  // is; `Background` where no projector lights the texel. Whether any does:
  // 1, else 0, a texel.
  Picture Total;
  std::vector<uint8_t> Lit;
  std::vector<uint8_t> TriangleLit;  // a triangle: 1 when any of its texels is lit
};

// What each projector lights: its picture (none: a picture of one pixel of
// `plain[k]`, in linear light) as the trace takes it.
std::vector<TraceSource> ProjectorSources(const Rig& rig, const std::vector<LinearImage>& plain);

// The light of every texel of the atlas, on the pool; the blend, with
// several projectors, BlendOf the rig (else none).
BakedLight BakeLight(const Rig& rig, SurfaceAtlas atlas, const std::vector<TraceSource>& sources,
                     const BlendContext* blend, WorkerPool& pool);

// The light of the surface worn by a mesh that stands in for it, close to
// it (its atlas from LayOutAtlas of that mesh): each texel's point of the
// mesh is carried onto the surface along its face's normal, to the nearer
// point where the surface meets that line within the face's longest side
// (the point as it is when it meets none), and takes the light of that
// surface point, with its face's normal, as BakeLight gives it.
BakedLight BakeLightOnto(const Rig& rig, const Mesh& worn, SurfaceAtlas atlas,
                         const std::vector<TraceSource>& sources, const BlendContext* blend,
                         WorkerPool& pool);

}  // namespace surfproj
