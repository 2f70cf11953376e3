#include "media/mesh_placement.h"

#include <algorithm>
#include <cmath>

#include "media/file_name.h"

namespace surfproj {

bool DeclaresYUp(const std::string& path) {
  const std::string extension = LowerExtension(path);
  return extension == ".gltf" || extension == ".glb";
}

void PlacePoint(const MeshPlacement& placement, const double in[3], double out[3]) {
  double p[3] = {in[0], in[1], in[2]};
  if (placement.Up == MeshUp::Y) {
    const double y = p[1];
    p[1] = 0.0 - p[2];  // not -p[2]: a 0 stays +0, never -0
    p[2] = y;
  }
  for (double& c : p) c *= placement.Scale;
  if (placement.HasTransform) {
    const std::array<double, 16>& m = placement.Transform;
    double q[3];
    for (std::size_t r = 0; r < 3; ++r) {
      q[r] = m[4 * r] * p[0] + m[4 * r + 1] * p[1] + m[4 * r + 2] * p[2] + m[4 * r + 3];
    }
    std::copy(q, q + 3, p);
  }
  std::copy(p, p + 3, out);
}

void PlaceMesh(Mesh& mesh, const MeshPlacement& placement) {
  if (placement.Up == MeshUp::Z && placement.Scale == 1 && !placement.HasTransform) return;
  for (std::size_t v = 0; v + 2 < mesh.Vertices.size(); v += 3) {
    const double in[3] = {mesh.Vertices[v], mesh.Vertices[v + 1], mesh.Vertices[v + 2]};
    double out[3];
    PlacePoint(placement, in, out);
    for (int k = 0; k < 3; ++k) {
      // A coordinate beyond the single-precision range becomes infinite
      // here and is dropped below with the others out of bounds.
      const double c = out[k];
      mesh.Vertices[v + k] = std::fabs(c) <= MeshCoordinateBound ? static_cast<float>(c) : HUGE_VALF;
    }
  }
  DropUnusableVertices(mesh);
}

std::string TransformFault(const std::array<double, 16>& m) {
  if (m[12] != 0 || m[13] != 0 || m[14] != 0 || m[15] != 1) {
    return "the last row must be [0, 0, 0, 1] (an affine map)";
  }
  // The determinant of the 3 x 3 part over its largest entry, so that a
  // large or a small scale (1e200, 1e-200) neither overflows nor
  // underflows it: only the part's shape decides.
  double largest = 0;
  for (std::size_t r = 0; r < 3; ++r) {
    for (std::size_t c = 0; c < 3; ++c) largest = std::max(largest, std::fabs(m[4 * r + c]));
  }
  if (!(largest > 0)) return "the 3 x 3 part is singular: it flattens the mesh";
  double a[9];
  for (std::size_t r = 0; r < 3; ++r) {
    for (std::size_t c = 0; c < 3; ++c) a[3 * r + c] = m[4 * r + c] / largest;
  }
  const double det = a[0] * (a[4] * a[8] - a[5] * a[7]) - a[1] * (a[3] * a[8] - a[5] * a[6]) +
                     a[2] * (a[3] * a[7] - a[4] * a[6]);
  if (!(std::fabs(det) > 1e-12)) return "the 3 x 3 part is singular: it flattens the mesh";
  return "";
}

MeshBox BoxOf(const Mesh& mesh) {
  MeshBox box;
  if (mesh.Vertices.size() < 3) return box;
  for (int k = 0; k < 3; ++k) box.Low[k] = box.High[k] = mesh.Vertices[static_cast<std::size_t>(k)];
  for (std::size_t v = 0; v + 2 < mesh.Vertices.size(); v += 3) {
    for (std::size_t k = 0; k < 3; ++k) {
      box.Low[k] = std::min<double>(box.Low[k], mesh.Vertices[v + k]);
      box.High[k] = std::max<double>(box.High[k], mesh.Vertices[v + k]);
    }
  }
  return box;
}

}  // namespace surfproj
