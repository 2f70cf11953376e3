// The surface's texture coordinates as a space that a picture lies in: a
// point of the surface finds its texture coordinates from its triangle, a
// point of the texture finds the surface point that wears it, and the
// texture is sampled within the chart of the sample's triangle, so that
// nothing of another chart (across a seam) or of the ground between the
// charts runs into it.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "media/image.h"
#include "media/mesh.h"
#include "optics/point3.h"
#include "rig/ray_scene.h"

namespace surfproj {

// A triangle of no chart (it has no texture coordinates), and a texel that
// lies in more than one chart.
constexpr uint32_t NoChart = std::numeric_limits<uint32_t>::max();
constexpr uint32_t SharedTexel = NoChart - 1;

struct TextureSpace {
  // From the placed mesh, one entry a triangle in its order: the corners'
  // texture coordinates (six, the mesh's CornerUv), their places (nine),
  // and its chart: the triangles joined by edges whose two ends have the
  // same coordinates on both sides are one chart.
  std::vector<float> CornerUv;
  std::vector<float> Corners;
  std::vector<uint32_t> Chart;
  uint32_t Charts = 0;
  bool Repeat = true;  // coordinates outside 0 .. 1 repeat the texture; else its edge is held
  // The texture's pixels and the chart of each, by the triangles that hold
  // its centre (NoChart, a chart, or SharedTexel).
  int32_t Width = 0;
  int32_t Height = 0;
  std::vector<uint32_t> TexelChart;
  // A grid over the triangles' coordinates, each cell listing the
  // triangles that reach it, in the mesh's order.
  double Low[2] = {0, 0};
  double Step[2] = {1, 1};
  int32_t Cells[2] = {0, 0};
  std::vector<uint32_t> CellFirst;  // Cells[0] x Cells[1] + 1
  std::vector<uint32_t> CellTriangles;
};

// The texture space of a placed mesh with texture coordinates, for a
// texture of `width` x `height` pixels.
std::shared_ptr<const TextureSpace> BuildTextureSpace(const Mesh& placed, int32_t width, int32_t height,
                                                      bool repeat);

// True when the triangle has texture coordinates.
inline bool TriangleTextured(const TextureSpace& space, uint32_t triangle) {
  return triangle < space.Chart.size() && space.Chart[triangle] != NoChart;
}

// The texture coordinates where a ray met the surface (as given, not
// wrapped); false on a triangle without them.
bool TextureAt(const TextureSpace& space, const HitFace& face, double& u, double& v);

// The coordinates as a picture's image coordinates: repeated into 0 .. 1,
// or held to it.
void WrapTexture(const TextureSpace& space, double& u, double& v);

// The surface point that wears the texture at (u, v) (image coordinates of
// the texture, in 0 .. 1): on the first triangle, in the mesh's order,
// whose texture holds it (a repeated texture's copies too); false where
// none does. With its face's unit normal and where on it the point lies.
bool TexturePoint(const TextureSpace& space, double u, double v, Point3& p, Point3& normal, HitFace& face);

// True when the centre of the texel (x, y), counted from the texture's
// top-left pixel without wrapping (a repeated texture's copies beyond it
// too), lies in the chart.
bool TexelInChart(const TextureSpace& space, int64_t x, int64_t y, uint32_t chart);

}  // namespace surfproj
