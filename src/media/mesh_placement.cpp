#include "media/mesh_placement.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/workers.h"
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

namespace {

// The vertices of a band that one task places or measures.
constexpr std::size_t VerticesPerBand = std::size_t{1} << 18;

// Runs work(first, end) over the vertices v of [first, end) of each band.
template <typename Work>
void ForEachVertexBand(const Mesh& mesh, WorkerPool* pool, Work work) {
  const std::size_t vertices = mesh.Vertices.size() / 3;
  const auto bands = static_cast<int32_t>((vertices + VerticesPerBand - 1) / VerticesPerBand);
  ForEachTask(pool, bands, [&](int32_t band) {
    const std::size_t first = static_cast<std::size_t>(band) * VerticesPerBand;
    work(band, first, std::min(vertices, first + VerticesPerBand));
  });
}

}  // namespace

void PlaceMesh(Mesh& mesh, const MeshPlacement& placement, WorkerPool* pool) {
  if (placement.Up == MeshUp::Z && placement.Scale == 1 && !placement.HasTransform) return;
  ForEachVertexBand(mesh, pool, [&](int32_t, std::size_t first, std::size_t end) {
    for (std::size_t v = 3 * first; v < 3 * end; v += 3) {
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
  });
  DropUnusableVertices(mesh, pool);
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

MeshBox BoxOf(const Mesh& mesh, WorkerPool* pool) {
  MeshBox box;
  if (mesh.Vertices.size() < 3) return box;
  for (int k = 0; k < 3; ++k) box.Low[k] = box.High[k] = mesh.Vertices[static_cast<std::size_t>(k)];
  const std::size_t vertices = mesh.Vertices.size() / 3;
  std::vector<MeshBox> bands((vertices + VerticesPerBand - 1) / VerticesPerBand, box);
  ForEachVertexBand(mesh, pool, [&](int32_t band, std::size_t first, std::size_t end) {
    MeshBox& part = bands[static_cast<std::size_t>(band)];
    for (std::size_t v = 3 * first; v < 3 * end; v += 3) {
      for (std::size_t k = 0; k < 3; ++k) {
        part.Low[k] = std::min<double>(part.Low[k], mesh.Vertices[v + k]);
        part.High[k] = std::max<double>(part.High[k], mesh.Vertices[v + k]);
      }
    }
  });
  // The least and the greatest do not depend on the order they are taken in.
  for (const MeshBox& part : bands) {
    for (std::size_t k = 0; k < 3; ++k) {
      box.Low[k] = std::min(box.Low[k], part.Low[k]);
      box.High[k] = std::max(box.High[k], part.High[k]);
    }
  }
  return box;
}

}  // namespace surfproj
