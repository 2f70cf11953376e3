// Meshes written by a real exporter (meshio) in every format it shares with
// the importer, DXF through the dialogue's reader, and the meshes that are
// refused or mended.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>

#include "media/design_error.h"
#include "media/mesh.h"
#include "support/scratch_folder.h"

namespace surfproj {

namespace {

// Reads fixture and scratch files through ReadMesh and judges the result by measures that do not
// depend on the format: triangle count, bounding box, total area and number of dropped vertices.
// This suits STL, which repeats corners, as well as formats that share vertices between faces.
// BoxOf and Area compute the measures from the flat arrays of Mesh, and ErrorOf turns a refusal
// into text for the cases that must fail.
const std::string Fixtures = std::string(SURFPROJ_FIXTURES) + "/";

struct Box {
  float low[3];
  float high[3];
};

Box BoxOf(const Mesh& mesh) {
  // The starting values lie beyond the 1e18 that the reader accepts, so the first vertex replaces
  // them. A mesh without vertices returns the box inside out, low above high.
  Box box{{1e30f, 1e30f, 1e30f}, {-1e30f, -1e30f, -1e30f}};
  for (std::size_t i = 0; i < mesh.Vertices.size(); ++i) {
    // The remainder of the flat index is the axis: element 7 is the y of vertex 2. Vertices that
    // no triangle uses count as well.
    box.low[i % 3] = std::min(box.low[i % 3], mesh.Vertices[i]);
    box.high[i % 3] = std::max(box.high[i % 3], mesh.Vertices[i]);
  }
  return box;
}

// The area of every triangle, summed: the same shape in every format.
double Area(const Mesh& mesh) {
  double area = 0;
  for (std::size_t t = 0; t < mesh.Triangles.size(); t += 3) {
    const float* a = &mesh.Vertices[3 * mesh.Triangles[t]];
    const float* b = &mesh.Vertices[3 * mesh.Triangles[t + 1]];
    const float* c = &mesh.Vertices[3 * mesh.Triangles[t + 2]];
    const double u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    const double v[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    // The cross product of two edges; half its length is the triangle's area. Its sign is lost in
    // the root, so winding does not matter, and a triangle with repeated corners adds 0.
    const double n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
    area += 0.5 * std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  }
  return area;
}

class ExportedMesh : public testing::TestWithParam<const char*> {};

TEST_P(ExportedMesh, ReadsTheShape) {
  const Mesh mesh = ReadMesh(Fixtures + "designer/" + GetParam());
  ASSERT_EQ(TriangleCount(mesh), 4u);
  const Box box = BoxOf(mesh);
  // Exact comparison works because 0, 1 and 2 are held exactly by a float and by the text formats.
  for (int k = 0; k < 3; ++k) EXPECT_EQ(box.low[k], 0.0f);
  EXPECT_EQ(box.high[0], 2.0f);
  EXPECT_EQ(box.high[1], 1.0f);
  EXPECT_EQ(box.high[2], 1.0f);
  // The rectangle (2) and two right triangles of legs 2, 1 and 1, sqrt(5).
  EXPECT_NEAR(Area(mesh), 2.0 + 1.0 + std::sqrt(5.0) / 2.0, 1e-5);
  EXPECT_EQ(mesh.DroppedVertices, 0);
}

INSTANTIATE_TEST_SUITE_P(Meshio, ExportedMesh,
                         testing::Values("shape_text.stl", "shape_binary.stl", "shape.obj", "shape_text.ply",
                                         "shape_binary.ply", "shape.off"),
                         [](const testing::TestParamInfo<const char*>& info) {
                           std::string name = info.param;
                           // Test names allow no dots, so "shape_text.stl" becomes
                           // "shape_text_stl". The cast is needed because isalnum is undefined for
                           // negative char values.
                           for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           return name;
                         });

TEST(Mesh, DxfThroughTheDialoguesReader) {
  // A 4 x 3 rectangle (two triangles) and a triangle with its third corner repeated.
  for (const char* name : {"formats/ezdxf_r12.dxf", "formats/ezdxf_r2000.dxf"}) {
    const Mesh mesh = ReadMesh(Fixtures + name);
    // The count shows that the repeated corner gives one triangle and not a second, flat one; the
    // area of 12 + 0.625 could not reveal that.
    EXPECT_EQ(TriangleCount(mesh), 3u) << name;
    EXPECT_NEAR(Area(mesh), 12.0 + 0.5 * std::sqrt(1.0 + 0.75 * 0.75), 1e-5) << name;
  }
}

// Faces 1 2 3 and 1 3 4 form the unit square of area 1 and survive; only the face using vertex 5
// goes.
TEST(Mesh, NonFiniteVerticesAreDroppedWithTheirTriangles) {
  const ScratchFolder scratch;
  const std::string file =
      scratch.Write("nan.obj", "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv nan 0 0\nf 1 2 3\nf 1 3 4\nf 1 2 5\n");
  const Mesh mesh = ReadMesh(file);
  EXPECT_EQ(mesh.DroppedVertices, 1);
  ASSERT_EQ(TriangleCount(mesh), 2u);
  EXPECT_NEAR(Area(mesh), 1.0, 1e-6);
}

std::string ErrorOf(const std::string& path) {
  try {
    ReadMesh(path);
  } catch (const DesignError& error) {
    return error.what();
  }
  // Empty means the file was read, which no expected message matches because each begins with the
  // path.
  return "";
}

TEST(Mesh, RefusedMeshesNameTheirCause) {
  const ScratchFolder scratch;
  const std::string empty = scratch.Write("empty.obj", "# nothing\nv 0 0 0\n");
  EXPECT_EQ(ErrorOf(empty).substr(0, empty.size() + 2), empty + ": ");
  const std::string lines = scratch.Write("lines.obj", "v 0 0 0\nv 1 0 0\nv 1 1 0\nl 1 2\nl 2 3\n");
  EXPECT_EQ(ErrorOf(lines), lines + ": the mesh holds no triangle");
  // The only triangle loses a corner, so the message differs from that of a file without faces and
  // counts the lost vertices.
  const std::string allNan = scratch.Write("nan.off", "OFF\n3 1 0\nnan 0 0\n1 0 0\n0 1 0\n3 0 1 2\n");
  EXPECT_EQ(
      ErrorOf(allNan),
      allNan +
          ": the mesh holds no triangle with usable corners (1 vertices were not finite or beyond 1e18)");
  const std::string unknown = scratch.Write("shape.xyz123", "whatever");
  EXPECT_EQ(ErrorOf(unknown), unknown + ": not a mesh format that is read (" + ReadableMeshFormats + ")");
  const std::string noFaces = scratch.Write("noface.dxf", "0\r\nSECTION\r\n0\r\nEOF\r\n");
  EXPECT_EQ(ErrorOf(noFaces), noFaces + ": the mesh holds no triangle");
  const std::string badNumber = scratch.Write("bad.dxf", "0\r\n3DFACE\r\n10\r\n1.x\r\n");
  EXPECT_EQ(ErrorOf(badNumber), badNumber + ": a number of a 3DFACE is malformed");
  EXPECT_EQ(ErrorOf("/nonexistent.obj"), "/nonexistent.obj: cannot open: No such file or directory");
  EXPECT_EQ(ErrorOf("/tmp"), "/tmp: cannot open: it is a folder");
  // Opening a FIFO for reading normally waits for a writer, and none comes here, so a reader that
  // opened it that way would hang the test.
  const std::string fifo = scratch / "fifo.ply";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(ErrorOf(fifo), fifo + ": cannot open: not a regular file");
}

}  // namespace

}  // namespace surfproj
