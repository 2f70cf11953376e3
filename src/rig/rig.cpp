#include "rig/rig.h"

#include <algorithm>

namespace surfproj {

std::vector<Point3> SampleVertices(const Mesh& mesh, std::size_t count) {
  const std::size_t vertices = mesh.Vertices.size() / 3;
  std::vector<Point3> sample;
  if (vertices == 0 || count == 0) return sample;
  const std::size_t step = std::max<std::size_t>(1, vertices / count);
  for (std::size_t v = 0; v < vertices; v += step) {
    sample.push_back(Point3{mesh.Vertices[3 * v], mesh.Vertices[3 * v + 1], mesh.Vertices[3 * v + 2]});
  }
  return sample;
}

}  // namespace surfproj
