#include "view/stand_in.h"

#include <meshoptimizer.h>

#include <cstdint>
#include <limits>
#include <vector>

namespace surfproj {

namespace {

// The simplifier's bound on the error, relative to the surface's extent: a
// million times it, none in effect (its square stays finite): the count
// alone stops it.
constexpr float NoErrorBound = 1e6F;

}  // namespace

bool WantsStandIn(const Mesh& surface, const StandInOptions& options) {
  return options.Triangles > 0 && TriangleCount(surface) > options.Above;
}

Mesh StandInMesh(const Mesh& surface, std::size_t triangles) {
  const std::size_t vertices = surface.Vertices.size() / 3;
  const std::size_t corners = 3 * TriangleCount(surface);
  // One vertex a point, those the triangles use and no other: the
  // simplifier takes two vertices at one point for a seam, which it keeps,
  // and so would keep the edges of a mesh read as separate triangles.
  std::vector<uint32_t> remap(vertices);
  const std::size_t points = meshopt_generateVertexRemap(
      remap.data(), surface.Triangles.data(), corners, surface.Vertices.data(), vertices, 3 * sizeof(float));
  std::vector<float> at(3 * points);
  meshopt_remapVertexBuffer(at.data(), surface.Vertices.data(), vertices, 3 * sizeof(float), remap.data());
  std::vector<uint32_t> welded(corners);
  meshopt_remapIndexBuffer(welded.data(), surface.Triangles.data(), corners, remap.data());

  const std::size_t wanted = 3 * triangles;
  std::vector<uint32_t> kept(corners);
  std::size_t count = corners;
  if (count > wanted) {
    count = meshopt_simplify(kept.data(), welded.data(), corners, at.data(), points, 3 * sizeof(float),
                             wanted, NoErrorBound, 0, nullptr);
  } else {
    kept = welded;
  }
  if (count > wanted) {
    std::vector<uint32_t> coarser(count);
    count = meshopt_simplifySloppy(coarser.data(), kept.data(), count, at.data(), points, 3 * sizeof(float),
                                   wanted, NoErrorBound, nullptr);
    kept.swap(coarser);
  }
  kept.resize(count);
  // The points used, in the order the surface first uses them.
  constexpr uint32_t Unused = std::numeric_limits<uint32_t>::max();
  std::vector<uint32_t> number(points, Unused);
  for (const uint32_t v : kept) number[v] = 0;
  Mesh out;
  uint32_t next = 0;
  for (std::size_t v = 0; v < points; ++v) {
    if (number[v] == Unused) continue;
    number[v] = next++;
    out.Vertices.insert(out.Vertices.end(), &at[3 * v], &at[3 * v] + 3);
  }
  out.Triangles.reserve(count);
  for (const uint32_t v : kept) out.Triangles.push_back(number[v]);
  return out;
}

}  // namespace surfproj
