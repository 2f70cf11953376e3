// The readers of STL, PLY, OFF, OBJ and glTF on the variants that real
// files use and on broken ones: each broken file is one line naming the
// file, the line where it helps, and the cause.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "base/workers.h"
#include "media/design_error.h"
#include "media/mesh.h"
#include "support/scratch_folder.h"

namespace surfproj {

namespace {

// The trailing slash lets fixture names be appended directly.
const std::string Corpus = std::string(SURFPROJ_FIXTURES) + "/designer/meshes/";

// Gives the message of the DesignError that ReadMesh throws, or "(read)" when it returns. The
// expected messages start with the path, so "(read)" cannot pass for one of them. An exception of
// another type is not caught here and fails the test.
std::string ErrorOf(const std::string& path) {
  try {
    ReadMesh(path);
  } catch (const DesignError& error) {
    return error.what();
  }
  return "(read)";
}

// Binary mode keeps carriage returns and every other byte as stored, which the cuts at exact
// offsets need. A file that cannot be opened gives an empty string, not an error.
std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The corners of every triangle as text, "x y z" each, in order.
std::vector<std::string> Corners(const Mesh& mesh) {
  std::vector<std::string> corners;
  // Following the indices into the positions makes the result independent of vertex numbering: two
  // meshes that share or repeat vertices differently still compare equal.
  for (const uint32_t v : mesh.Triangles) {
    // Vertices holds three floats per vertex, so vertex 2 starts at element 6.
    const float* p = &mesh.Vertices[3 * v];
    corners.push_back(std::to_string(p[0]) + " " + std::to_string(p[1]) + " " + std::to_string(p[2]));
  }
  return corners;
}

const char* const PlyHeaderOfFloats =
    "ply\nformat ascii 1.0\nelement vertex 4\nproperty float x\nproperty float y\nproperty float z\n";

// One malformed input with the message it must give. The path is known only once the file is
// written, so Cause leaves it out.
struct BrokenFile {
  // The part before the first underscore picks the file's extension, and the whole becomes the
  // test's name. It must therefore be unique and hold only letters, digits and underscores.
  const char* Name;
  std::string Bytes;
  std::string Cause;  // after "PATH: "
};

// GoogleTest finds this by argument-dependent lookup and prints a failing parameter by its name,
// not as a dump of its bytes.
void PrintTo(const BrokenFile& file, std::ostream* os) { *os << file.Name; }

// Keeps the first `bytes` bytes of a file, or all of it when it is shorter.
std::string Cut(const std::string& path, std::size_t bytes) { return FileText(path).substr(0, bytes); }

// Builds the table of malformed files, most of them from the shared PLY pieces below or by cutting
// a corpus file. Changing a shared piece moves the line numbers in several expected messages.
std::vector<BrokenFile> BrokenFiles() {
  const std::string ply = PlyHeaderOfFloats;
  const std::string faces = "element face 2\nproperty list uchar int vertex_indices\nend_header\n";
  const std::string square = "0 0 0\n1 0 0\n1 1 0\n0 1 0\n";
  // Several cases differ only in which check they reach. Two of three OFF vertices in 12 bytes
  // fail the size estimate; the same text with 20 more newlines gets past it and fails while
  // reading. With all OFF vertices on one line, that line counts as one vertex and the face line
  // as the second, hence "2 of 3". For the cut binary STL, 84 header bytes and 60 facets of 50
  // bytes make the 3084 in its message.
  return {
      {"ply_without_end_header", ply + "element face 1\nproperty list uchar int vertex_indices\n",
       "the header has no end_header line"},
      {"ply_without_end_header_before_data",
       ply + "element face 1\nproperty list uchar int vertex_indices\n0 0 0\n",
       "line 9: '0 0 0' is not a header line (is end_header missing?)"},
      {"ply_claiming_300M_vertices",
       "ply\nformat binary_little_endian 1.0\nelement vertex 300000000\nproperty float x\nproperty float y\n"
       "property float z\nend_header\n" +
           std::string(40, '\0'),
       "line 3: the header declares 300000000 vertex records of at least 12 bytes, but only 40 bytes follow "
       "the "
       "header"},
      {"ply_binary_cut_at_1000_bytes", Cut(Corpus + "meshio_triangles_binary.ply", 1000),
       "line 4: the header declares 42 vertex records of at least 24 bytes, but only 763 bytes follow the "
       "header"},
      {"ply_binary_cut_in_faces", Cut(Corpus + "meshio_triangles_binary.ply", 1500),
       "the file ends in face record 20 of 60"},
      {"ply_text_cut", ply + faces + square + "3 0 1 2\n3 0",
       "line 15: face record 2 lists 3 items, more than the "
       "rest of the file holds"},
      {"ply_text_cut_in_a_record", ply + faces + square + "3 0 1 2\n3 0 1\n",
       "line 15: the file ends in face record 2 of 2"},
      {"ply_vertex_out_of_range", ply + faces + square + "3 0 1 2\n3 0 2 4\n",
       "line 15: face 2 uses vertex number 4, but there are 4 vertices (numbered from 0)"},
      {"ply_negative_vertex", ply + faces + square + "3 0 1 2\n3 0 -1 2\n",
       "line 15: face 2 uses vertex number -1, but there are 4 vertices (numbered from 0)"},
      {"ply_not_a_number", ply + faces + "0 0 0\n1 x 0\n1 1 0\n0 1 0\n", "line 11: 'x' is not a number"},
      {"ply_unknown_type", "ply\nformat ascii 1.0\nelement vertex 1\nproperty flaot x\nend_header\n",
       "line 4: unknown property type 'flaot'"},
      {"ply_without_z",
       "ply\nformat ascii 1.0\nelement vertex 1\nproperty float x\nproperty float y\nend_header\n",
       "line 3: the vertex element has no number z"},
      // The faces before the vertices: a quad's corners would be looked up
      // before they are read.
      {"ply_faces_before_vertices",
       "ply\nformat ascii 1.0\nelement face 1\nproperty list uchar int vertex_indices\nelement vertex 4\n"
       "property float x\nproperty float y\nproperty float z\nend_header\n4 0 1 2 3\n0 0 0\n1 0 0\n1 1 0\n"
       "0 1 0\n",
       "line 3: the face element comes before the vertex element"},
      {"ply_list_too_long", ply + faces + square + "200 0 1 2\n",
       "line 14: face record 1 lists 200 items, more "
       "than the rest of the file holds"},
      {"off_cut_short", "OFF\n3 1 0\n0 0 0\n1 0 0\n",
       "line 2: 3 vertices and 1 faces: more than the 12 bytes after this line can hold"},
      {"off_ending_in_the_vertices", "OFF\n3 1 0\n0 0 0\n1 0 0\n" + std::string(20, '\n'),
       "the file ends after 2 of 3 vertices"},
      {"off_vertex_out_of_range", "OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 7\n",
       "line 6: '7' is not a vertex number (the file has 3 vertices, numbered from 0)"},
      {"off_claiming_300M_vertices", "OFF\n300000000 1 0\n0 0 0\n",
       "line 2: 300000000 vertices and 1 faces: more than the 6 bytes after this line can hold"},
      {"off_all_vertices_on_one_line", "OFF\n3 1 0\n0 0 0 1 0 1 0 1 1 0\n3 0 1 2 0.5 0.5\n",
       "the file ends after 2 of 3 vertices"},
      {"off_four_dimensional", "4OFF\n3 1 0\n0 0 0 1\n",
       "line 1: '4OFF': vertices of other than three dimensions are not read"},
      {"off_missing_corner", "OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1\n",
       "line 6: a face of 3 corners lists fewer"},
      {"stl_binary_cut", Cut(Corpus + "meshio_triangles_binary.stl", 1000),
       "neither a text STL (it does not start with \"solid\") nor a binary one (60 facets take 3084 bytes, "
       "the file "
       "has 1000)"},
      {"stl_too_short", "abc",
       "neither a text STL (it does not start with \"solid\") nor a binary one (3 bytes, "
       "fewer than the 84 of its header)"},
      {"stl_text_cut", Cut(Corpus + "numpy_stl_text.stl", 500),
       "line 16: the file ends inside the facet that starts here"},
      {"stl_facet_of_two",
       "solid s\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nendloop\nendfacet\n",
       "line 7: a facet with 2 vertices, not three"},
      {"stl_facet_of_four",
       "solid s\nfacet normal 0 0 1\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 1 0\nvertex 1 1 0\nendfacet\n",
       "line 6: a facet with more than three vertices"},
      {"stl_not_a_number", "solid s\nfacet normal 0 0 1\nvertex 0 0 0\nvertex 1 0,5 0\n",
       "line 4: '0,5' is not a number"},
      {"obj_vertex_out_of_range", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 4\n",
       "a face uses vertex 4, but the file has 3 vertices (numbered from 1)"},
      {"obj_not_a_number", "v 0 0 0\nv 1 zero 0\nv 0 1 0\nf 1 2 3\n", "line 2: 'zero' is not a number"},
      {"obj_short_vertex", "v 0 0 0\nv 1 0\nv 0 1 0\nf 1 2 3\n", "line 2: a vertex needs three numbers"},
  };
}

class BrokenMesh : public testing::TestWithParam<BrokenFile> {};

// Writes the case's bytes under an extension that fits its format and compares the complete
// message, path included.
TEST_P(BrokenMesh, IsOneLineNamingTheCause) {
  const ScratchFolder scratch;
  const BrokenFile& file = GetParam();
  const std::string name = std::string(file.Name);
  // ReadMesh is given only a path, so the extension has to suit the format: "stl_text_cut" has its
  // first underscore at 3, which gives "stl" and so broken.stl. Any prefix other than ply, off or
  // stl ends up as broken.obj, so a case for a further format needs a branch here.
  const std::string path = scratch.Write(name.substr(0, name.find('_')) == "ply"   ? "broken.ply"
                                         : name.substr(0, name.find('_')) == "off" ? "broken.off"
                                         : name.substr(0, name.find('_')) == "stl" ? "broken.stl"
                                                                                   : "broken.obj",
                                         file.Bytes);
  // Equality over the whole string also proves that nothing follows the cause, such as a second
  // line.
  EXPECT_EQ(ErrorOf(path), path + ": " + file.Cause);
}

INSTANTIATE_TEST_SUITE_P(Readers, BrokenMesh, testing::ValuesIn(BrokenFiles()),
                         [](const testing::TestParamInfo<BrokenFile>& info) {
                           // The name becomes the last part of the test's full name, so a single
                           // case can be run with a filter.
                           return std::string(info.param.Name);
                         });

// ---- Variants that must read as the plain file does

struct Variant {
  const char* Name;
  // Unlike a BrokenFile, a variant names its file itself, so its Name may start with anything.
  const char* FileName;
  std::string Bytes;
};

void PrintTo(const Variant& variant, std::ostream* os) { *os << variant.Name; }

// Each is the triangle (0 0 0), (1 0 0), (0 1 0).
std::vector<Variant> OneTriangleVariants() {
  // The three corners one per line, as both OFF and text PLY could list them; here the OFF
  // variants share them.
  const std::string vertices = "0 0 0\n1 0 0\n0 1 0\n";
  const std::string facet =
      "facet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 1 0\nendloop\nendfacet\n";
  // Some rows are easier to check split up. In the PLY with extra items, "9 0 2 0.5 0.5 0 0" is
  // red 9, z 0, a list of two weights, then x 0 and y 0; its face line "5 3 0 1 2" is flags 5 and
  // a list of three. An STCNOFF vertex line holds position, normal, four colour values and two
  // texture coordinates, 12 numbers in all. In OBJ, "v 2 0 0 2" is divided by its fourth number to
  // give (1 0 0), and -3 counts back from the latest vertex to the first.
  return {
      {"off_plain", "t.off", "OFF\n3 1 0\n" + vertices + "3 0 1 2\n"},
      {"off_comments_and_blank_lines", "t.off",
       "# made by hand\nOFF\n\n# counts\n3 1 0\n0 0 0 # first\n\n1 0 0\n0 1 0\n3 0 1 2\n"},
      {"off_crlf_and_no_edge_count", "t.off", "OFF\r\n3 1\r\n0 0 0\r\n1 0 0\r\n0 1 0\r\n3 0 1 2\r\n"},
      {"off_counts_on_header_line", "t.off", "OFF 3 1 0\n" + vertices + "3 0 1 2\n"},
      {"off_without_header_word", "t.off", "3 1 0\n" + vertices + "3 0 1 2\n"},
      {"coff_with_colours", "t.off",
       "COFF\n3 1 0\n0 0 0 255 0 0 255\n1 0 0 0 255 0 255\n0 1 0 0 0 255 255\n3 0 1 2 1 0 0\n"},
      {"stcnoff", "t.off",
       "STCNOFF\n3 1 0\n0 0 0 0 0 1 1 1 1 1 0 0\n1 0 0 0 0 1 1 1 1 1 1 0\n0 1 0 0 0 1 1 1 1 1 0 1\n3 0 1 "
       "2\n"},
      {"ply_crlf_vertex_index", "t.ply",
       "ply\r\nformat ascii 1.0\r\nelement vertex 3\r\nproperty float x\r\nproperty float y\r\nproperty "
       "float z\r\n"
       "element face 1\r\nproperty list uchar int vertex_index\r\nend_header\r\n0 0 0\r\n1 0 0\r\n0 1 0\r\n3 "
       "0 1 2\r\n"},
      {"ply_integer_coordinates_and_extra_items", "t.ply",
       "ply\nformat ascii 1.0\ncomment other items\nobj_info x\nelement vertex 3\nproperty uchar "
       "red\nproperty int z\n"
       "property list uchar float weights\nproperty short x\nproperty double y\nelement edge 1\nproperty int "
       "a\n"
       "element face 1\nproperty int flags\nproperty list uint int vertex_indices\nend_header\n"
       "9 0 2 0.5 0.5 0 0\n9 0 0 1 0\n9 0 0 0 1\n7\n5 3 0 1 2\n"},
      {"stl_text", "t.stl", "solid one\n" + facet + "endsolid one\n"},
      {"stl_text_upper_case_without_endsolid", "t.stl",
       "SOLID ONE\nFACET NORMAL 0 0 1\nOUTER LOOP\nVERTEX 0 0 0\nVERTEX 1 0 0\nVERTEX 0 1 "
       "0\nENDLOOP\nENDFACET\n"},
      {"obj_with_groups_materials_and_lines", "t.obj",
       "mtllib /etc/passwd\no a\nv 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvn 0 0 1\ng g\nusemtl m\nl 1 2\nf 1/1/1 "
       "2/1/1 3/1/1\n"},
      {"obj_negative_indices_and_w", "t.obj", "v 0 0 0 2\nv 2 0 0 2\nv 0 1 0\nf -3 -2 -1\n"},
      {"obj_with_tag_lines", "t.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nt crease 2/1/0 1 2 0.5\nf 1 2 3\n"},
  };
}

class OneTriangle : public testing::TestWithParam<Variant> {};

// Compares positions instead of indices, so a reader may number the vertices as it likes, but the
// order of the corners has to be that of the file.
TEST_P(OneTriangle, ReadsAsThePlainFile) {
  const ScratchFolder scratch;
  const Mesh mesh = ReadMesh(scratch.Write(GetParam().FileName, GetParam().Bytes));
  // std::to_string writes six decimals, so the expected text must too, and a difference well below
  // a millionth would not show.
  EXPECT_EQ(Corners(mesh),
            (std::vector<std::string>{"0.000000 0.000000 0.000000", "1.000000 0.000000 0.000000",
                                      "0.000000 1.000000 0.000000"}));
}

INSTANTIATE_TEST_SUITE_P(Readers, OneTriangle, testing::ValuesIn(OneTriangleVariants()),
                         [](const testing::TestParamInfo<Variant>& info) {
                           return std::string(info.param.Name);
                         });

// A binary PLY of x, y, z floats and uchar/int faces, in either byte order.
std::string BinaryPly(bool bigEndian, const std::vector<float>& vertices,
                      const std::vector<std::vector<int32_t>>& faces) {
  // The counts in the header come from the data: three floats make a vertex, so 12 floats declare
  // 4 vertices. A vertex list whose length is no multiple of three would not match its header.
  std::string out = std::string("ply\nformat ") + (bigEndian ? "binary_big_endian" : "binary_little_endian") +
                    " 1.0\nelement vertex " + std::to_string(vertices.size() / 3) +
                    "\nproperty float x\nproperty float y\nproperty float z\nelement face " +
                    std::to_string(faces.size()) + "\nproperty list uchar int vertex_indices\nend_header\n";
  // Appends one 4-byte value, float or int32_t alike, in the wanted byte order. The bytes are
  // copied as the host holds them, so the helper relies on a little-endian host.
  auto put = [&](const void* value) {
    char bytes[4];
    std::memcpy(bytes, value, 4);
    // Exchanging the outer and the inner pair reverses the four bytes: the integer 1 goes from 01
    // 00 00 00 to 00 00 00 01.
    if (bigEndian) std::swap(bytes[0], bytes[3]), std::swap(bytes[1], bytes[2]);
    out.append(bytes, 4);
  };
  for (const float v : vertices) put(&v);
  for (const auto& face : faces) {
    // The list count is declared uchar, a single byte, so it has no byte order and does not go
    // through put. A face can have at most 255 corners.
    out += static_cast<char>(face.size());
    for (const int32_t v : face) put(&v);
  }
  return out;
}

// Writes the same data in both orders and expects the exact floats back, so a swap that is missing
// or done twice in any coordinate shows up.
TEST(PlyReader, BothByteOrdersGiveTheSameMesh) {
  const ScratchFolder scratch;
  // The last two vertices bring in a very small negative and a very large value, which use the
  // sign and exponent bits as well; all stay within the bound on coordinates.
  const std::vector<float> vertices = {0, 0, 0, 1.5f, 0, 0.25f, 1, 1, -3e-7f, 0, 1, 1e10f};
  const std::vector<std::vector<int32_t>> faces = {{0, 1, 2}, {0, 2, 3}};
  const Mesh little = ReadMesh(scratch.Write("little.ply", BinaryPly(false, vertices, faces)));
  const Mesh big = ReadMesh(scratch.Write("big.ply", BinaryPly(true, vertices, faces)));
  EXPECT_EQ(little.Vertices, vertices);
  EXPECT_EQ(big.Vertices, vertices);
  EXPECT_EQ(big.Triangles, (std::vector<uint32_t>{0, 1, 2, 0, 2, 3}));
}

// A binary PLY of several bands of records (more than 2^18 faces, 14 MB) read on
// a pool gives the mesh read on one thread: triangles alone, a polygon deep
// in the file (the record walk takes over), and a vertex number out of
// range there, with the same message.
TEST(PlyReader, BandsOnAPoolGiveTheSameMeshAndErrors) {
  // Each case is read twice, without and with the pool, and the two outcomes are compared with
  // each other instead of with a stored result.
  const ScratchFolder scratch;
  const int side = 600;  // 2 x 600^2 = 720000 triangles: a file of two bands of bytes
  std::vector<float> vertices;
  // A grid of 601 x 601 = 361201 vertices. The remainder by 7 varies the heights, so vertices put
  // in the wrong place are unlikely to compare equal.
  for (int j = 0; j <= side; ++j) {
    for (int i = 0; i <= side; ++i) vertices.insert(vertices.end(), {float(i), float(j), float((i * j) % 7)});
  }
  std::vector<std::vector<int32_t>> faces;
  for (int j = 0; j < side; ++j) {
    for (int i = 0; i < side; ++i) {
      // Vertices are numbered row by row, 601 to a row: a is the corner at column i of row j, and
      // b the one directly above it in row j + 1. For i = 2 and j = 1, a is 603 and b is 1204.
      const int32_t a = j * (side + 1) + i;
      const int32_t b = a + side + 1;
      // The two triangles share the diagonal from a to b + 1 and turn the same way.
      faces.push_back({a, a + 1, b + 1});
      faces.push_back({a, b + 1, b});
    }
  }
  WorkerPool pool(4);
  struct Case {
    const char* Name;
    std::size_t Face;  // the face changed, or none
    std::vector<int32_t> Corners;
  };
  // Both changed faces lie past 2^18 = 262144. The four-cornered one takes 17 bytes instead of 13,
  // so every later record starts 4 bytes further on than a fixed stride would put it. The number
  // 999999 is well past the last vertex, 361200.
  const Case cases[] = {{"triangles", SIZE_MAX, {}},
                        {"a polygon", 300001, {5, 6, 407, 406}},
                        {"a vertex out of range", 300002, {5, 6, 999999}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // Starts from the unchanged faces again, so that one case's edit does not carry over to the
    // next.
    std::vector<std::vector<int32_t>> changed = faces;
    if (c.Face != SIZE_MAX) changed[c.Face] = c.Corners;
    const std::string path = scratch.Write("bands.ply", BinaryPly(false, vertices, changed));
    // Each string stays empty when its read succeeds, so comparing them also catches one read
    // failing where the other does not.
    std::string alone, pooled;
    // Declared outside the try blocks: when both reads throw, both meshes are still as constructed
    // and the comparisons below hold for the error case too.
    Mesh one, many;
    try {
      one = ReadMesh(path);
    } catch (const DesignError& error) {
      alone = error.what();
    }
    try {
      many = ReadMesh(path, &pool);
    } catch (const DesignError& error) {
      pooled = error.what();
    }
    EXPECT_EQ(pooled, alone);
    EXPECT_TRUE(many.Vertices == one.Vertices);
    EXPECT_TRUE(many.Triangles == one.Triangles);
    // Only the unchanged case has exactly one triangle per face; a quad is cut into two and would
    // make the count one higher.
    if (c.Face == SIZE_MAX) EXPECT_EQ(TriangleCount(many), faces.size());
    // Without this check the case would also pass if both reads wrongly succeeded, as two empty
    // messages are equal.
    if (std::string(c.Name) == "a vertex out of range") EXPECT_NE(alone.find("999999"), std::string::npos);
  }
}

// Fixes the order of the corners as well as the cuts, since the whole index list is compared. The
// pentagon gives 5 - 2 = 3 triangles and the dart 4 - 2 = 2.
TEST(PolygonCutting, FivePlusCornersFanFromTheFirstAndQuadsFromTheirConcaveCorner) {
  const ScratchFolder scratch;
  // A convex pentagon, then a dart whose concave corner is its third.
  const std::string off =
      "OFF\n9 2 0\n0 0 0\n2 0 0\n3 1 0\n1 2 0\n-1 1 0\n10 0 0\n12 0 0\n10.5 0.5 0\n10 2 0\n5 0 1 2 3 4\n4 5 "
      "6 7 8\n";
  const Mesh mesh = ReadMesh(scratch.Write("polygons.off", off));
  // The dart (5, 6, 7, 8) fans from 7, which is not the pentagon's first
  // corner: no turn.
  EXPECT_EQ(mesh.Triangles, (std::vector<uint32_t>{0, 1, 2, 0, 2, 3, 0, 3, 4, 7, 8, 5, 7, 5, 6}));
}

TEST(CoordinateBound, VerticesBeyond1e18AreDroppedLikeNonFiniteOnes) {
  const ScratchFolder scratch;
  // OBJ counts from 1: vertex 4 is too far out and vertex 5 is infinite, so the second and third
  // faces each lose a corner and are dropped whole. The first face uses 1e18 itself, which is
  // still accepted.
  const Mesh mesh = ReadMesh(scratch.Write(
      "far.obj", "v 0 0 0\nv 1e18 0 0\nv 0 1 0\nv 0 -1e19 0\nv inf 0 0\nf 1 2 3\nf 1 3 4\nf 1 2 5\n"));
  EXPECT_EQ(mesh.DroppedVertices, 2);
  // The long number is 1e18 as a float: the nearest value a 32-bit float can hold, written out in
  // full.
  EXPECT_EQ(Corners(mesh), (std::vector<std::string>{"0.000000 0.000000 0.000000",
                                                     "999999984306749440.000000 0.000000 0.000000",
                                                     "0.000000 1.000000 0.000000"}));
}

// ---- glTF files that name other files

// The handmade glTF of the corpus with its buffer moved to `uri`.
std::string GltfWithBufferUri(const std::string& uri) {
  std::string text = FileText(Corpus + "handmade_trs_strip_fan.gltf");
  // The 8 is the length of the searched text, from the quote before uri to the one that opens the
  // value. The search needs exactly one space after the colon and takes the first uri in the file.
  const std::size_t start = text.find("\"uri\": \"") + 8;
  return text.replace(start, text.find('"', start) - start, uri);
}

// The targets that leave the folder exist, so a refusal cannot be confused with a file that is
// merely not found.
TEST(GltfReader, BufferUrisMustStayInTheMeshFilesFolder) {
  const ScratchFolder scratch;
  // The glTF goes one level down, so that "../secret.bin" leads to a real file that is still
  // inside the scratch folder.
  scratch.MakeFolder("mesh");
  scratch.Write("secret.bin", std::string(92, 'x'));
  // The link's own name is a plain one inside the folder; only following it shows that it leads
  // out. The assertion stops the test if the link cannot be made, as the expected cause would then
  // be wrong.
  ASSERT_EQ(::symlink((scratch / "secret.bin").c_str(), (scratch / "mesh/link.bin").c_str()), 0);
  // /dev/zero never ends, so a reader that tried to load it whole would not finish.
  ASSERT_EQ(::symlink("/dev/zero", (scratch / "mesh/zero.bin").c_str()), 0);
  // The second entry starts by going down into a folder, yet its two steps up still end above the
  // mesh folder. The /dev/zero target appears both by its absolute name and behind a link, with a
  // different cause for each.
  const struct {
    const char* Uri;
    const char* Cause;
  } refused[] = {{"../secret.bin", "it leaves the mesh file's folder"},
                 {"sub/../../secret.bin", "it leaves the mesh file's folder"},
                 {"/etc/passwd", "it is an absolute name"},
                 {"/dev/zero", "it is an absolute name"},
                 {"file:///etc/passwd", "it is not a relative file name"},
                 {"link.bin", "it leads out of the mesh file's folder (through a link)"},
                 {"zero.bin", "it leads out of the mesh file's folder (through a link)"}};
  for (const auto& c : refused) {
    const std::string path = scratch.Write("mesh/m.gltf", GltfWithBufferUri(c.Uri));
    // The message quotes the URI as the glTF spells it, not a resolved path.
    EXPECT_EQ(ErrorOf(path), path + ": the URI '" + c.Uri + "' is refused: " + c.Cause);
  }
}

// Decodes the embedded buffer, writes it out as a file and expects the external form to give
// exactly the mesh of the embedded one.
TEST(GltfReader, ReadsABufferBesideItAndSkipsImages) {
  const ScratchFolder scratch;
  const std::string reference = Corpus + "handmade_trs_strip_fan.gltf";
  const Mesh embedded = ReadMesh(reference);
  // The same bytes as the data URI, in a file beside the glTF; an image
  // that is not there is not looked for.
  const std::string text = FileText(reference);
  // The 7 steps over "base64," itself; the data then runs up to the closing quote of the JSON
  // string.
  const std::size_t start = text.find("base64,") + 7;
  const std::string base64 = text.substr(start, text.find('"', start) - start);
  std::string decoded;
  // bits counts the bits collected but not yet written out as a byte; value holds them at its low
  // end.
  unsigned bits = 0, value = 0;
  for (const char c : base64) {
    const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // strchr also finds the terminating zero of the alphabet, so a zero character has to be ruled
    // out first or it would count as digit 64.
    const char* at = c == '\0' ? nullptr : std::strchr(digits, c);
    // Characters outside the alphabet, such as the '=' padding, are passed over and add no bits.
    if (at == nullptr) continue;
    // Each character adds six bits. At most 12 are pending at once, so the 24-bit mask loses none
    // of them and only keeps value from growing.
    value = (value << 6 | static_cast<unsigned>(at - digits)) & 0xFFFFFFU;
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      // Takes the oldest eight pending bits. For "TW" the digits 19 and 22 give 19 * 64 + 22 =
      // 1238 with 12 bits; shifting by the 4 left over gives 77, the letter M. The mask removes
      // bits already written.
      decoded += static_cast<char>(value >> bits & 0xFFU);
    }
  }
  scratch.Write("buffer.bin", decoded);
  std::string beside = GltfWithBufferUri("buffer.bin");
  // The last brace closes the root object, so the text goes in as one more member of the root, led
  // by a comma.
  beside.insert(beside.rfind('}'), ", \"images\": [{\"uri\": \"missing.png\"}]");
  const Mesh external = ReadMesh(scratch.Write("m.gltf", beside));
  EXPECT_EQ(external.Vertices, embedded.Vertices);
  EXPECT_EQ(external.Triangles, embedded.Triangles);
}

// Each case replaces one piece of a working glTF, so the expected cause can be put down to that
// one change.
TEST(GltfReader, BrokenFilesAreOneLine) {
  const ScratchFolder scratch;
  std::string text = FileText(Corpus + "handmade_trs_strip_fan.gltf");
  // The second case moves a view 10 bytes back, so that the indices are read from other data:
  // 16128 is 0x3F00, what the upper two bytes of the float 0.5 read as. The deep case nests 100
  // arrays, well over the 64 levels allowed.
  const struct {
    const char* Name;
    std::string From, To;
    std::string Cause;
  } cases[] = {
      {"count past its view", "\"count\": 5, \"type\": \"VEC3\"", "\"count\": 6, \"type\": \"VEC3\"",
       "accessor 0 goes past the end of its buffer view"},
      {"index out of range", "\"byteOffset\": 60, \"byteLength\": 12",
       "\"byteOffset\": 50, \"byteLength\": 12", "accessor 1 uses vertex 16128 of 5"},
      {"no scenes", "\"scenes\": [{\"nodes\": [0, 3]}]", "\"scenes\": []", "the glTF file has no scene"},
      {"node twice", "\"nodes\": [0, 3]", "\"nodes\": [0, 1]", "node 1 has more than one place in the scene"},
      {"deep JSON", "\"asset\": {",
       "\"x\": " + std::string(100, '[') + std::string(100, ']') + ", \"asset\": {",
       "the JSON is nested more than 64 levels deep"},
  };
  for (const auto& c : cases) {
    std::string broken = text;
    const std::size_t at = broken.find(c.From);
    // If the fixture is ever written with other spacing, the text to replace is not found, and the
    // test stops here with the case's name instead of trying to replace at no position.
    ASSERT_NE(at, std::string::npos) << c.Name;
    broken.replace(at, c.From.size(), c.To);
    const std::string path = scratch.Write("m.gltf", broken);
    EXPECT_EQ(ErrorOf(path), path + ": " + c.Cause) << c.Name;
  }
}

// ---- Texture coordinates

// Each triangle corner's texture coordinates as the mesh keeps them.
std::vector<float> CornerUvOf(const Mesh& mesh) { return mesh.CornerUv; }

// OBJ's vt and PLY's s, t (or u, v, texture_u, texture_v) run up the
// texture, glTF's TEXCOORD_0 runs down it: each is kept as the texture's
// image coordinates (v from its top), corner by corner and through a
// quad's cut; a face or vertex without coordinates has NaN; a mesh without
// any has none.
TEST(TextureCoordinates, EachFormatGivesImageCoordinates) {
  // Goes through OBJ, text PLY, binary PLY and glTF in turn. The coordinates are fractions that
  // floats hold exactly, so flipping v as 1 - v brings no rounding.
  const ScratchFolder scratch;
  const std::string obj = scratch.Write("quad.obj",
                                        "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n"
                                        "vt 0.25 0.125\nvt 0.75 0.125\nvt 0.75 0.875\nvt 0.25 0.875\n"
                                        "f 1/1 2/2 3/3 4/4\nf 1 2 3\n");
  const Mesh quad = ReadMesh(obj);
  // The quad is cut into two triangles and the second face is one: three triangles, nine corners.
  // With two coordinates for each corner, CornerUv has 18 floats. Both sizes are asserted because
  // the loops below index by them.
  ASSERT_EQ(quad.Triangles.size(), 9U);
  ASSERT_EQ(quad.CornerUv.size(), 18U);
  for (std::size_t c = 0; c < 6; ++c) {
    // Looking up the vertex behind each corner makes the check independent of which diagonal the
    // quad is cut along.
    const uint32_t v = quad.Triangles[c];
    EXPECT_FLOAT_EQ(quad.CornerUv[2 * c], v == 0 || v == 3 ? 0.25F : 0.75F) << c;
    // Vertices 0 and 1 have vt 0.125, which becomes 1 - 0.125 = 0.875 measured from the top; the
    // other two go from 0.875 to 0.125.
    EXPECT_FLOAT_EQ(quad.CornerUv[2 * c + 1], v < 2 ? 0.875F : 0.125F) << c;
  }
  // Floats 12 to 17 belong to corners 6 to 8, the face written without vt numbers.
  for (std::size_t c = 12; c < 18; ++c) EXPECT_TRUE(std::isnan(quad.CornerUv[c]));
  EXPECT_FALSE(
      HasTextureCoordinates(ReadMesh(scratch.Write("plain.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n"))));

  for (const char* names : {"s t", "u v", "texture_u texture_v"}) {
    std::string u = names;
    // The second name has to be taken before u is shortened to the first, as both come from the
    // same string.
    const std::string v = u.substr(u.find(' ') + 1);
    u.resize(u.find(' '));
    const std::string ply =
        scratch.Write("t.ply",
                      "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\n"
                      "property float y\nproperty float z\nproperty float " +
                          u + "\nproperty float " + v +
                          "\nelement face 1\nproperty list uchar int vertex_indices\n"
                          "end_header\n0 0 0 0.5 0.25\n1 0 0 1 0.25\n0 1 0 0.5 1\n3 0 1 2\n");
    // File values 0.25, 0.25 and 1 come back as 0.75, 0.75 and 0, while the first coordinate is
    // unchanged.
    EXPECT_EQ(CornerUvOf(ReadMesh(ply)), (std::vector<float>{0.5F, 0.75F, 1, 0.75F, 0.5F, 0})) << names;
  }
  // The same in binary, a double and a float.
  std::string binary =
      "ply\nformat binary_little_endian 1.0\nelement vertex 3\nproperty float x\nproperty float y\n"
      "property float z\nproperty double s\nproperty float t\nelement face 1\n"
      "property list uchar int vertex_indices\nend_header\n";
  // Appends the bytes as the host holds them, which matches the little-endian header only on a
  // little-endian host.
  const auto put = [&binary](const void* value, std::size_t size) {
    binary.append(static_cast<const char*>(value), size);
  };
  const float xyz[3][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  const double s[3] = {0.5, 1, 0.5};
  const float t[3] = {0.25F, 0.25F, 1};
  for (int k = 0; k < 3; ++k) {
    // The three fields are appended one by one, so a record is 12 + 8 + 4 = 24 bytes with no
    // padding. Their order has to follow the property lines of the header.
    put(xyz[k], sizeof xyz[k]);
    put(&s[k], sizeof s[k]);
    put(&t[k], sizeof t[k]);
  }
  const unsigned char three = 3;
  const int32_t face[3] = {0, 1, 2};
  put(&three, 1);
  put(face, sizeof face);
  EXPECT_EQ(CornerUvOf(ReadMesh(scratch.Write("b.ply", binary))),
            (std::vector<float>{0.5F, 0.75F, 1, 0.75F, 0.5F, 0}));

  // glTF: three positions and their TEXCOORD_0 in a buffer beside it.
  const float positions[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  const float uv[6] = {0.5F, 0.25F, 1, 0.25F, 0.5F, 1};
  // The positions take 36 bytes and the coordinates 24: these are the view lengths, the second
  // view's offset of 36 and the total of 60 in the JSON below, and they have to change together.
  std::string buffer(reinterpret_cast<const char*>(positions), sizeof positions);
  buffer.append(reinterpret_cast<const char*>(uv), sizeof uv);
  scratch.Write("b.bin", buffer);
  // Component type 5126 is glTF's code for a 32-bit float.
  const std::string gltf = scratch.Write(
      "t.gltf",
      R"({"asset": {"version": "2.0"}, "scene": 0, "scenes": [{"nodes": [0]}], "nodes": [{"mesh": 0}],
"meshes": [{"primitives": [{"attributes": {"POSITION": 0, "TEXCOORD_0": 1}}]}],
"buffers": [{"uri": "b.bin", "byteLength": 60}],
"bufferViews": [{"buffer": 0, "byteLength": 36}, {"buffer": 0, "byteOffset": 36, "byteLength": 24}],
"accessors": [{"bufferView": 0, "componentType": 5126, "count": 3, "type": "VEC3", "min": [0, 0, 0], "max": [1, 1, 0]},
{"bufferView": 1, "componentType": 5126, "count": 3, "type": "VEC2"}]})");
  // These are the stored values unchanged: glTF already measures v from the top, so a flip here
  // would be wrong.
  EXPECT_EQ(CornerUvOf(ReadMesh(gltf)), (std::vector<float>{0.5F, 0.25F, 1, 0.25F, 0.5F, 1}));
}

// A triangle dropped for an unusable corner takes its coordinates with it.
TEST(TextureCoordinates, GoWithTheirTriangles) {
  // Fills a Mesh by hand and calls DropUnusableVertices directly, with no reader in between.
  Mesh mesh;
  // The fourth vertex, number 3, has a NaN coordinate, and only the first triangle uses it.
  mesh.Vertices = {0, 0, 0, 1, 0, 0, 0, 1, 0, NAN, 0, 0};
  mesh.Triangles = {0, 3, 1, 0, 1, 2};
  // Six floats per triangle: the nines belong to the one that goes, so any nine left over would
  // show coordinates kept for the wrong triangle.
  mesh.CornerUv = {9, 9, 9, 9, 9, 9, 0.1F, 0.2F, 0.3F, 0.4F, 0.5F, 0.6F};
  DropUnusableVertices(mesh);
  // The removed vertex is the last one, so the remaining triangle has the same numbers whether or
  // not the vertices are renumbered.
  EXPECT_EQ(mesh.Triangles, (std::vector<uint32_t>{0, 1, 2}));
  EXPECT_EQ(mesh.CornerUv, (std::vector<float>{0.1F, 0.2F, 0.3F, 0.4F, 0.5F, 0.6F}));
}

}  // namespace

}  // namespace surfproj
