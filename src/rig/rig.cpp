#include "rig/rig.h"

#include <algorithm>
#include <cmath>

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

LinearImage ResponseOfPicture(const LinearImage& picture, const ProjectorResponse& response) {
  std::vector<uint16_t> light(65536);
  for (std::size_t k = 0; k < light.size(); ++k) {
    const double level = LinearToSrgb16(static_cast<float>(k) / 65535.0f) / 65535.0;
    light[k] = static_cast<uint16_t>(std::lround(ResponseLight(response, level) * 65535.0));
  }
  LinearImage thrown{picture.Width, picture.Height, picture.Channels, picture.Samples};
  for (uint16_t& sample : thrown.Samples) sample = light[sample];
  return thrown;
}

}  // namespace surfproj
