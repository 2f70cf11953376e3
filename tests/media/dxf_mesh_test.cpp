// convert-mesh's DXF: the exact layout the dialogue's reader takes, and the
// round trip, in which the dialogue's own loader reads back exactly the
// faces that were written.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "formats/dxf.h"
#include "formats/face_table.h"
#include "geometry/vector.h"
#include "media/design_error.h"
#include "media/dxf_mesh.h"
#include "media/mesh.h"
#include "support/scratch_folder.h"

namespace surfproj {

namespace {

Mesh Triangles(std::initializer_list<float> corners) {
  Mesh mesh;
  mesh.Vertices = corners;
  for (uint32_t v = 0; v < mesh.Vertices.size() / 3; ++v) mesh.Triangles.push_back(v);
  return mesh;
}

TEST(DxfMesh, OneTriangleIsOne3dfaceWithItsThirdCornerRepeated) {
  const DxfFaces dxf = DxfOfMesh(Triangles({0, 0, 0, 1.5f, 0, 0, 0, -2, 1e-5f}));
  EXPECT_EQ(dxf.Faces, 1);
  EXPECT_EQ(dxf.Degenerate, 0);
  EXPECT_EQ(dxf.Text,
            "0\r\nSECTION\r\n2\r\nENTITIES\r\n"
            "0\r\n3DFACE\r\n8\r\n0\r\n"
            "10\r\n0\r\n20\r\n0\r\n30\r\n0\r\n"
            "11\r\n1.5\r\n21\r\n0\r\n31\r\n0\r\n"
            "12\r\n0\r\n22\r\n-2\r\n32\r\n1e-05\r\n"
            "13\r\n0\r\n23\r\n-2\r\n33\r\n1e-05\r\n"
            "0\r\nENDSEC\r\n0\r\nEOF\r\n");
}

// Writes the mesh, loads it with the dialogue's loader and checks that each
// face is the triangle written, in order, to the last bit of its floats.
void ExpectRoundTrip(const Mesh& mesh, int64_t degenerate) {
  const DxfFaces dxf = DxfOfMesh(mesh);
  ASSERT_EQ(dxf.Degenerate, degenerate);
  const ScratchFolder folder;
  folder.Write("mesh.dxf", dxf.Text);
  auto table = std::make_unique<FaceTable>();
  LoadSurfaceFaces(folder / "mesh.dxf", *table);
  EXPECT_FALSE(table->TooManyFaces);
  ASSERT_EQ(table->FaceCount, dxf.Faces);
  int32_t face = 0;
  for (std::size_t t = 0; t < mesh.Triangles.size(); t += 3) {
    const float* c[3];
    for (std::size_t k = 0; k < 3; ++k)
      c[k] = &mesh.Vertices[3 * static_cast<std::size_t>(mesh.Triangles[t + k])];
    Vec3 corners[3];
    for (std::size_t k = 0; k < 3; ++k) corners[k] = Vec3{c[k][0], c[k][1], c[k][2]};
    if (IsDegenerateTriangle(corners[0], corners[1], corners[2])) continue;
    ASSERT_LT(face, table->FaceCount);
    const Face& loaded = FaceAt(*table, ++face);
    const Vec3* got[3] = {&loaded.A, &loaded.B, &loaded.C};
    for (std::size_t k = 0; k < 3; ++k) {
      EXPECT_EQ(static_cast<float>(got[k]->x), c[k][0]) << "face " << face << " corner " << k;
      EXPECT_EQ(static_cast<float>(got[k]->y), c[k][1]) << "face " << face << " corner " << k;
      EXPECT_EQ(static_cast<float>(got[k]->z), c[k][2]) << "face " << face << " corner " << k;
    }
  }
  EXPECT_EQ(face, table->FaceCount);
}

TEST(DxfMesh, TheDialogueLoadsExactlyTheFacesWritten) {
  // Awkward values: tiny, huge, negative zero, many digits; a collinear
  // triangle that the dialogue would drop is left out and counted.
  ExpectRoundTrip(Triangles({0.1f, 0.2f, 0.3f, -1e-7f, 2.5e6f, -0.0f, 12345.678f, 1.0f / 3,  7,  //
                             0,    0,    0,    1,      1,      1,     2,          2,         2,  //
                             -5,   4,    3,    5,      4,      3,     5,          4.000001f, 9}),
                  1);
}

// The reader's fault decides the message: a malformed number is named, any
// other failure gives the reader's error number.
TEST(DxfMesh, ReadFailuresAreWordedFromTheirFault) {
  const ScratchFolder folder;
  const struct {
    std::string path;
    std::string message;
  } cases[] = {
      {folder.Write("bad.dxf", "0\r\n3DFACE\r\n10\r\n1.x\r\n"), ": a number of a 3DFACE is malformed"},
      {folder.Path(), ": cannot read the DXF file (error 5)"},
      {folder / "missing.dxf", ": cannot read the DXF file (error 2)"},
  };
  for (const auto& c : cases) {
    try {
      ReadDxfMesh(c.path);
      ADD_FAILURE() << c.path << ": read";
    } catch (const DesignError& error) {
      EXPECT_EQ(error.what(), c.path + c.message);
    }
  }
}

TEST(DxfMesh, AMeshFromAnExporterRoundTrips) {
  const Mesh mesh = ReadMesh(std::string(SURFPROJ_FIXTURES) + "/designer/shape_binary.stl");
  ASSERT_GE(TriangleCount(mesh), 4u);
  ExpectRoundTrip(mesh, 0);
}

}  // namespace

}  // namespace surfproj
