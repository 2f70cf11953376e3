// OBJ: tinyobjloader reads the faces (of every object and group, in file
// order); the coordinates of the vertex lines are read again here, with
// the importer's decimal arithmetic, so that a mesh keeps the very
// coordinates it had (tinyobjloader rounds some decimals to the float on
// the other side).
#include <tiny_obj_loader.h>

#include <cmath>
#include <istream>
#include <streambuf>
#include <vector>

#include "media/mesh_formats.h"
#include "media/mesh_parsing.h"

namespace surfproj {

namespace {

// The file's bytes as a stream, without a copy.
struct BytesBuffer : std::streambuf {
  explicit BytesBuffer(std::string_view bytes) {
    char* begin = const_cast<char*>(bytes.data());
    setg(begin, begin, begin + bytes.size());
  }
};

// Material files are never opened: the surface needs none of them.
struct NoMaterials : tinyobj::MaterialReader {
  bool operator()(const std::string& /*id*/, std::vector<tinyobj::material_t>* /*materials*/,
                  std::map<std::string, int>* /*names*/, std::string* /*warn*/,
                  std::string* /*err*/) override {
    return true;
  }
};

// A vertex line as tinyobjloader tells one: after blanks and tabs, "v" and
// a blank or a tab.
bool IsVertexLine(std::string_view& line) {
  std::size_t i = 0;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  if (i + 1 >= line.size() || line[i] != 'v' || (line[i + 1] != ' ' && line[i + 1] != '\t')) return false;
  line.remove_prefix(i + 2);
  return true;
}

// x, y, z of one vertex line; with exactly four numbers, divided by the
// fourth (w) as the importer did.
void ReadVertexLine(const std::string& path, int64_t lineNumber, std::string_view line,
                    std::vector<float>& out) {
  float value[4] = {0, 0, 0, 1};
  int numbers = 0;
  for (std::string_view word = NextWord(line); !word.empty() && word[0] != '#'; word = NextWord(line)) {
    float number = 0;
    if (!ParseImporterFloat(word, number)) {
      if (numbers >= 3) break;  // a comment or a colour name after the coordinates
      ThrowMeshLineError(path, lineNumber, Quoted(word) + " is not a number");
    }
    if (numbers < 4) value[numbers] = number;
    ++numbers;
  }
  if (numbers < 3) ThrowMeshLineError(path, lineNumber, "a vertex needs three numbers");
  if (numbers == 4) {
    if (value[3] == 0) ThrowMeshLineError(path, lineNumber, "a vertex with w = 0");
    for (int k = 0; k < 3; ++k) value[k] = value[k] / value[3];
  }
  out.insert(out.end(), value, value + 3);
}

// A tag line ("t crease 2/1/0 ..."): tinyobjloader makes room for up to
// 8192 values of each of its three kinds whatever the line holds, so that
// such lines would take far more memory than the file. The surface needs
// none of them.
bool IsTagLine(std::string_view line) {
  std::size_t i = 0;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  return i + 1 < line.size() && line[i] == 't' && (line[i + 1] == ' ' || line[i + 1] == '\t');
}

struct ObjScan {
  std::vector<float> Vertices;  // of every vertex line, in order
  std::string WithoutTags;      // the file with its tag lines blanked, when it has any
};

ObjScan ScanLines(const std::string& path, std::string_view bytes) {
  ObjScan scan;
  TextCursor cursor = CursorOver(bytes);
  std::string_view line;
  int64_t number = 0;
  bool tags = false;
  while (NextLine(cursor, line, number)) {
    tags = tags || IsTagLine(line);
    if (IsVertexLine(line)) ReadVertexLine(path, number, line, scan.Vertices);
  }
  if (tags) {
    scan.WithoutTags = std::string(bytes);
    cursor = CursorOver(scan.WithoutTags);
    const char* start = cursor.At;
    while (NextLine(cursor, line, number)) {
      if (IsTagLine(line))
        scan.WithoutTags.replace(static_cast<std::size_t>(line.data() - start), line.size(), line.size(),
                                 ' ');
    }
  }
  return scan;
}

// The texture coordinates of the triangles that a face gave, from its
// corners' vt lines (image coordinates: OBJ's v runs up the texture); NaN
// where a corner names none.
void AddFaceUv(const tinyobj::attrib_t& attributes, const tinyobj::index_t* face, const uint32_t* corners,
               std::size_t count, std::size_t firstTriangleCorner, Mesh& mesh) {
  const std::size_t textures = attributes.texcoords.size() / 2;
  for (std::size_t c = firstTriangleCorner; c < mesh.Triangles.size(); ++c) {
    // The face's corner that the triangle's corner is (a face that names a
    // vertex twice gives it the first one's coordinates).
    std::size_t k = 0;
    while (k + 1 < count && corners[k] != mesh.Triangles[c]) ++k;
    const int texture = face[k].texcoord_index;
    const bool has = texture >= 0 && static_cast<std::size_t>(texture) < textures;
    mesh.CornerUv.push_back(has ? attributes.texcoords[2 * static_cast<std::size_t>(texture)] : NAN);
    mesh.CornerUv.push_back(has ? 1.0F - attributes.texcoords[2 * static_cast<std::size_t>(texture) + 1]
                                : NAN);
  }
}

void AddShape(const std::string& path, const tinyobj::attrib_t& attributes, const tinyobj::mesh_t& shape,
              Mesh& mesh) {
  const std::size_t vertices = mesh.Vertices.size() / 3;
  const bool textured = !attributes.texcoords.empty();
  PolygonCutter cutter;
  // Every corner was a vertex of its own in the importer's reading: no turns.
  cutter.Turns = false;
  std::vector<uint32_t> corners;
  std::size_t at = 0;
  for (std::size_t f = 0; f < shape.num_face_vertices.size(); ++f) {
    const std::size_t count = shape.num_face_vertices[f];
    if (shape.indices.size() - at < count) break;
    corners.clear();
    for (std::size_t k = 0; k < count; ++k) {
      const int vertex = shape.indices[at + k].vertex_index;
      if (vertex < 0 || static_cast<std::size_t>(vertex) >= vertices) {
        ThrowMeshError(path, "a face uses vertex " + std::to_string(vertex + 1) + ", but the file has " +
                                 std::to_string(vertices) + " vertices (numbered from 1)");
      }
      corners.push_back(static_cast<uint32_t>(vertex));
    }
    const std::size_t before = mesh.Triangles.size();
    AddFace(mesh, cutter, corners.data(), corners.size());
    if (textured) AddFaceUv(attributes, &shape.indices[at], corners.data(), count, before, mesh);
    at += count;
  }
  // The face sizes are bytes: a face of more than 255 corners leaves them
  // out of step with the corners.
  if (at != shape.indices.size()) ThrowMeshError(path, "a face of more than 255 corners");
}

}  // namespace

Mesh ReadObjMesh(const std::string& path, std::string_view bytes) {
  ObjScan scan = ScanLines(path, bytes);
  BytesBuffer buffer(scan.WithoutTags.empty() ? bytes : std::string_view(scan.WithoutTags));
  std::istream stream(&buffer);
  tinyobj::attrib_t attributes;
  std::vector<tinyobj::shape_t> shapes;
  std::vector<tinyobj::material_t> materials;
  std::string warnings;
  std::string errors;
  NoMaterials noMaterials;
  if (!tinyobj::LoadObj(&attributes, &shapes, &materials, &warnings, &errors, &stream, &noMaterials,
                        /*triangulate=*/false, /*default_vcols_fallback=*/false)) {
    std::string cause = errors.substr(0, errors.find('\n'));
    ThrowMeshError(path, "cannot read the OBJ file: " + (cause.empty() ? std::string("malformed") : cause));
  }
  const std::size_t vertexCount = attributes.vertices.size() / 3;
  if (vertexCount > MaxMeshVertices)
    ThrowMeshError(path, "too many vertices: " + std::to_string(vertexCount));
  // The vertex lines of both readings are the same lines.
  if (scan.Vertices.size() != 3 * vertexCount)
    ThrowMeshError(path, "the vertex lines could not be told apart consistently (a NUL byte in one?)");
  Mesh mesh;
  mesh.Vertices = std::move(scan.Vertices);
  for (const tinyobj::shape_t& shape : shapes) AddShape(path, attributes, shape.mesh, mesh);
  return mesh;
}

}  // namespace surfproj
