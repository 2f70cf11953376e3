// OFF, line by line: the header word ([ST][C][N]OFF, or none), the counts
// (vertices, faces and, optionally, edges), one vertex a line, one face a
// line. '#' starts a comment; blank lines are passed over.
#include <cstdint>
#include <vector>

#include "media/mesh_formats.h"
#include "media/mesh_parsing.h"

namespace surfproj {

namespace {

struct OffInput {
  const std::string& Path;
  TextCursor Cursor;
  int64_t Line = 0;  // of the last line taken
};

// The next line that holds something, without its comment; false at the
// end of the file.
bool ContentLine(OffInput& in, std::string_view& line) {
  while (NextLine(in.Cursor, line, in.Line)) {
    const std::size_t hash = line.find('#');
    if (hash != std::string_view::npos) line = line.substr(0, hash);
    std::string_view rest = line;
    if (!NextWord(rest).empty()) return true;
  }
  return false;
}

bool IsNumber(std::string_view word) {
  int64_t value = 0;
  return ParseInteger(word, value);
}

// The header word, when there is one: what is left of the line follows it.
void ReadHeaderWord(OffInput& in, std::string_view& line) {
  std::string_view rest = line;
  const std::string_view word = NextWord(rest);
  if (IsNumber(word)) return;  // no header word: the counts come first
  const std::size_t off = word.size() >= 3 ? word.size() - 3 : 0;
  if (word.size() < 3 || word.substr(off) != "OFF") ThrowMeshLineError(in.Path, in.Line, "not an OFF file");
  for (const char c : word.substr(0, off)) {
    if (c == '4' || c == 'n')
      ThrowMeshLineError(in.Path, in.Line,
                         Quoted(word) + ": vertices of other than three dimensions are not read");
    if (c != 'S' && c != 'T' && c != 'C' && c != 'N')
      ThrowMeshLineError(in.Path, in.Line, "unknown header " + Quoted(word));
  }
  std::string_view after = rest;
  if (NextWord(after) == "BINARY") ThrowMeshLineError(in.Path, in.Line, "binary OFF is not read");
  line = rest;
}

int64_t Count(OffInput& in, std::string_view word, const char* what) {
  int64_t value = -1;
  if (!ParseInteger(word, value) || value < 0)
    ThrowMeshLineError(in.Path, in.Line,
                       std::string("the ") + what + " count " + Quoted(word) + " is not a count");
  return value;
}

// The counts of vertices and faces, each checked against the bytes left:
// a vertex line takes six bytes at least ("0 0 0" and its end), a face
// line two.
void ReadCounts(OffInput& in, std::string_view line, int64_t& vertices, int64_t& faces) {
  std::string_view rest = line;
  if (NextWord(rest).empty() && !ContentLine(in, line))
    ThrowMeshError(in.Path, "the file ends before the counts");
  rest = line;
  const std::string_view v = NextWord(rest);
  const std::string_view f = NextWord(rest);
  if (f.empty()) ThrowMeshLineError(in.Path, in.Line, "the counts line needs the vertex and face counts");
  vertices = Count(in, v, "vertex");
  faces = Count(in, f, "face");
  const auto left = static_cast<uint64_t>(in.Cursor.End - in.Cursor.At) + 1;
  if (static_cast<uint64_t>(vertices) > MaxMeshVertices || static_cast<uint64_t>(vertices) > left / 6 ||
      static_cast<uint64_t>(faces) > left / 2) {
    ThrowMeshLineError(in.Path, in.Line,
                       std::to_string(vertices) + " vertices and " + std::to_string(faces) +
                           " faces: more than the " + std::to_string(left - 1) +
                           " bytes after this line can hold");
  }
}

void ReadVertices(OffInput& in, int64_t count, Mesh& mesh) {
  mesh.Vertices.resize(3 * static_cast<std::size_t>(count));
  std::string_view line;
  for (int64_t v = 0; v < count; ++v) {
    if (!ContentLine(in, line))
      ThrowMeshError(
          in.Path, "the file ends after " + std::to_string(v) + " of " + std::to_string(count) + " vertices");
    for (std::size_t k = 0; k < 3; ++k) {
      const std::string_view word = NextWord(line);
      if (word.empty()) ThrowMeshLineError(in.Path, in.Line, "a vertex needs three numbers");
      if (!ParseImporterFloat(word, mesh.Vertices[3 * static_cast<std::size_t>(v) + k]))
        ThrowMeshLineError(in.Path, in.Line, Quoted(word) + " is not a number");
    }
  }
}

void ReadFaces(OffInput& in, int64_t count, int64_t vertices, Mesh& mesh) {
  PolygonCutter cutter;
  std::vector<uint32_t> corners;
  std::string_view line;
  // A triangle's line takes eight bytes at least ("3 0 1 2" and its end).
  const auto most = static_cast<uint64_t>(in.Cursor.End - in.Cursor.At) / 8 + 1;
  mesh.Triangles.reserve(3 * static_cast<std::size_t>(static_cast<uint64_t>(count) < most ? count : most));
  for (int64_t f = 0; f < count; ++f) {
    if (!ContentLine(in, line))
      ThrowMeshError(in.Path,
                     "the file ends after " + std::to_string(f) + " of " + std::to_string(count) + " faces");
    const int64_t size = Count(in, NextWord(line), "corner");
    corners.clear();
    for (int64_t k = 0; k < size; ++k) {
      const std::string_view word = NextWord(line);
      int64_t vertex = -1;
      if (word.empty())
        ThrowMeshLineError(in.Path, in.Line, "a face of " + std::to_string(size) + " corners lists fewer");
      if (!ParseInteger(word, vertex) || vertex < 0 || vertex >= vertices) {
        ThrowMeshLineError(in.Path, in.Line,
                           Quoted(word) + " is not a vertex number (the file has " +
                               std::to_string(vertices) + " vertices, numbered from 0)");
      }
      corners.push_back(static_cast<uint32_t>(vertex));
    }
    AddFace(mesh, cutter, corners.data(), corners.size());
  }
}

}  // namespace

Mesh ReadOffMesh(const std::string& path, std::string_view bytes) {
  OffInput in{path, CursorOver(bytes), 0};
  std::string_view line;
  if (!ContentLine(in, line)) ThrowMeshError(path, "an empty OFF file");
  ReadHeaderWord(in, line);
  int64_t vertices = 0;
  int64_t faces = 0;
  ReadCounts(in, line, vertices, faces);
  Mesh mesh;
  ReadVertices(in, vertices, mesh);
  ReadFaces(in, faces, vertices, mesh);
  return mesh;
}

}  // namespace surfproj
