#include "media/dxf_mesh.h"

#include "base/stop.h"
#include "formats/dxf.h"
#include "geometry/vector.h"
#include "media/input_error.h"

namespace {

void AddTriangle(Mesh& mesh, const Vec3& a, const Vec3& b, const Vec3& c) {
  if (IsDegenerateTriangle(a, b, c)) return;
  const auto first = static_cast<uint32_t>(mesh.Vertices.size() / 3);
  for (const Vec3* p : {&a, &b, &c}) {
    mesh.Vertices.insert(mesh.Vertices.end(),
                         {static_cast<float>(p->x), static_cast<float>(p->y), static_cast<float>(p->z)});
  }
  mesh.Triangles.insert(mesh.Triangles.end(), {first, first + 1, first + 2});
}

}  // namespace

Mesh ReadDxfMesh(const std::string& path) {
  Mesh mesh;
  try {
    VisitFaceCorners(path, [&mesh](const FaceCorners& c) {
      AddTriangle(mesh, c.C1, c.C2, c.C3);
      AddTriangle(mesh, c.C3, c.C4, c.C1);
      return true;
    });
  } catch (const RunStop& stop) {
    if (stop.ExitCode == 106) throw InputError(path + ": a number of a 3DFACE is malformed");
    throw InputError(path + ": cannot read the DXF file (error " + std::to_string(stop.ExitCode) + ")");
  }
  return mesh;
}
