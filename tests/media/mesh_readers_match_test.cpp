// The readers of our own give what the general importer gave, triangle by
// triangle and corner by corner, bit for bit: on the gallery's meshes and
// on files written by real exporters (tests/fixtures/designer/meshes,
// made by make-corpus.sh there), so that renders stay the same.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "media/mesh.h"

namespace surfproj {

namespace {

// The corners of every triangle, x, y, z each, in order.
std::vector<float> Corners(const Mesh& mesh) {
  std::vector<float> corners;
  for (const uint32_t v : mesh.Triangles)
    corners.insert(corners.end(), &mesh.Vertices[3 * v], &mesh.Vertices[3 * v] + 3);
  return corners;
}

// The first triangle that differs, or "" when all are the same.
std::string FirstDifference(const Mesh& ours, const Mesh& theirs) {
  const std::vector<float> a = Corners(ours);
  const std::vector<float> b = Corners(theirs);
  if (a.size() != b.size())
    return std::to_string(a.size() / 9) + " triangles, the importer's " + std::to_string(b.size() / 9);
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::memcmp(&a[i], &b[i], sizeof(float)) != 0) {
      return "triangle " + std::to_string(i / 9) + " corner " + std::to_string(i / 3 % 3) + ": " +
             std::to_string(a[i]) + " against the importer's " + std::to_string(b[i]);
    }
  }
  return "";
}

class ReadersMatchTheImporter : public testing::TestWithParam<const char*> {};

TEST_P(ReadersMatchTheImporter, TriangleByTriangle) {
  const std::string path = std::string(SURFPROJ_SOURCE_DIR) + "/" + GetParam();
  const Mesh ours = ReadMesh(path);
  const Mesh theirs = ImportMeshInProcess(path);
  ASSERT_GT(TriangleCount(ours), 0u);
  EXPECT_EQ(FirstDifference(ours, theirs), "");
  EXPECT_EQ(ours.DroppedVertices, 0);
}

#define MESHES "tests/fixtures/designer/meshes/"
INSTANTIATE_TEST_SUITE_P(
    GalleryAndExporters, ReadersMatchTheImporter,
    testing::Values("examples/designer/vault/vault.obj", "examples/designer/corner/corner.ply",
                    "examples/designer/dome/dome.stl", MESHES "meshio_quads.obj",
                    MESHES "meshio_triangles.obj", MESHES "meshio_dart.obj", MESHES "meshio_quads_text.ply",
                    MESHES "meshio_quads_binary.ply", MESHES "meshio_triangles_text.ply",
                    MESHES "meshio_triangles_binary.ply", MESHES "meshio_dart_text.ply",
                    MESHES "meshio_dart_binary.ply", MESHES "meshio_triangles.off",
                    MESHES "meshio_triangles_text.stl", MESHES "meshio_triangles_binary.stl",
                    MESHES "numpy_stl_text.stl", MESHES "numpy_stl_binary.stl", MESHES "admesh_text.stl",
                    MESHES "admesh_binary.stl", MESHES "admesh.off", MESHES "assimp.obj",
                    MESHES "assimp_text.stl", MESHES "assimp_binary.stl", MESHES "assimp_text.ply",
                    MESHES "assimp_binary.ply", MESHES "assimp.gltf", MESHES "assimp.glb",
                    MESHES "assimp_placed.gltf", MESHES "assimp_placed.glb",
                    MESHES "handmade_trs_strip_fan.gltf", MESHES "assimp.dae", MESHES "placed.dae",
                    "tests/fixtures/designer/shape.obj", "tests/fixtures/designer/shape.off",
                    "tests/fixtures/designer/shape_text.ply", "tests/fixtures/designer/shape_binary.ply",
                    "tests/fixtures/designer/shape_text.stl", "tests/fixtures/designer/shape_binary.stl"),
    [](const testing::TestParamInfo<const char*>& info) {
      std::string name = info.param;
      name = name.substr(name.find_last_of('/') + 1);
      for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return name;
    });

}  // namespace

}  // namespace surfproj
