// STL: binary when the file has exactly the size its facet count gives,
// else text when it starts with "solid" (the importer's order of the two
// tests, so that a binary file whose header says "solid" is binary).
#include <cstdint>
#include <cstring>

#include "media/mesh_formats.h"
#include "media/mesh_parsing.h"

namespace surfproj {

namespace {

constexpr std::size_t HeaderBytes = 84;
constexpr std::size_t FacetBytes = 50;

uint32_t LittleEndian32(const char* at) {
  const auto* b = reinterpret_cast<const unsigned char*>(at);
  return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
         static_cast<uint32_t>(b[3]) << 24;
}

float LittleEndianFloat(const char* at) {
  const uint32_t bits = LittleEndian32(at);
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

bool IsBinaryStl(std::string_view bytes) {
  if (bytes.size() < HeaderBytes) return false;
  const uint64_t facets = LittleEndian32(bytes.data() + 80);
  return HeaderBytes + FacetBytes * facets == bytes.size();
}

// Text: "solid" first, and no NUL byte in the first 512 (a binary file's
// numbers hold some).
bool IsTextStl(std::string_view bytes) {
  if (bytes.substr(0, 512).find('\0') != std::string_view::npos) return false;
  TextCursor cursor = CursorOver(bytes);
  std::string_view token;
  int64_t line = 0;
  return NextToken(cursor, token, line) && IsKeyword(token, "solid");
}

Mesh ReadBinaryStl(const std::string& path, std::string_view bytes) {
  const uint64_t facets = LittleEndian32(bytes.data() + 80);
  if (facets * 3 > MaxMeshVertices) ThrowMeshError(path, "too many facets: " + std::to_string(facets));
  Mesh mesh;
  mesh.Vertices.resize(facets * 9);
  mesh.Triangles.resize(facets * 3);
  const char* facet = bytes.data() + HeaderBytes;
  for (std::size_t f = 0; f < facets; ++f, facet += FacetBytes) {
    // The normal (12 bytes) is passed over; the three corners follow.
    for (std::size_t k = 0; k < 9; ++k) mesh.Vertices[9 * f + k] = LittleEndianFloat(facet + 12 + 4 * k);
    for (std::size_t k = 0; k < 3; ++k) mesh.Triangles[3 * f + k] = static_cast<uint32_t>(3 * f + k);
  }
  return mesh;
}

struct TextStl {
  const std::string& Path;
  TextCursor Cursor;
  Mesh Result;
  int Corners = -1;  // corners of the open facet; -1 outside a facet
  int64_t FacetLine = 0;
};

float Coordinate(TextStl& stl) {
  std::string_view token;
  int64_t line = stl.Cursor.Line;
  float value = 0;
  if (!NextToken(stl.Cursor, token, line))
    ThrowMeshLineError(stl.Path, line, "the file ends inside a vertex");
  if (!ParseImporterFloat(token, value))
    ThrowMeshLineError(stl.Path, line, Quoted(token) + " is not a number");
  return value;
}

void SkipRestOfLine(TextStl& stl) {
  std::string_view rest;
  int64_t line = 0;
  NextLine(stl.Cursor, rest, line);
}

void Vertex(TextStl& stl, int64_t line) {
  if (stl.Corners < 0) ThrowMeshLineError(stl.Path, line, "a vertex outside a facet");
  if (stl.Corners == 3) ThrowMeshLineError(stl.Path, line, "a facet with more than three vertices");
  if (stl.Result.Vertices.size() / 3 >= MaxMeshVertices)
    ThrowMeshLineError(stl.Path, line, "too many vertices");
  for (int k = 0; k < 3; ++k) stl.Result.Vertices.push_back(Coordinate(stl));
  ++stl.Corners;
}

void EndFacet(TextStl& stl, int64_t line) {
  if (stl.Corners != 3) {
    ThrowMeshLineError(stl.Path, line,
                       stl.Corners < 0
                           ? "endfacet without facet"
                           : "a facet with " + std::to_string(stl.Corners) + " vertices, not three");
  }
  const auto first = static_cast<uint32_t>(stl.Result.Vertices.size() / 3 - 3);
  stl.Result.Triangles.insert(stl.Result.Triangles.end(), {first, first + 1, first + 2});
  stl.Corners = -1;
}

// solid NAME, then facets (normal, outer loop, three vertices, endloop,
// endfacet), endsolid NAME; several solids follow one another.
Mesh ReadTextStl(const std::string& path, std::string_view bytes) {
  TextStl stl{path, CursorOver(bytes), {}, -1, 0};
  std::string_view token;
  int64_t line = 0;
  while (NextToken(stl.Cursor, token, line)) {
    if (IsKeyword(token, "vertex")) {
      Vertex(stl, line);
    } else if (IsKeyword(token, "facet")) {
      if (stl.Corners >= 0) ThrowMeshLineError(path, line, "a facet inside a facet");
      stl.Corners = 0;
      stl.FacetLine = line;
    } else if (IsKeyword(token, "normal")) {
      for (int k = 0; k < 3; ++k) Coordinate(stl);
    } else if (IsKeyword(token, "endfacet")) {
      EndFacet(stl, line);
    } else if (IsKeyword(token, "solid") || IsKeyword(token, "endsolid")) {
      if (stl.Corners >= 0) ThrowMeshLineError(path, line, Quoted(token) + " inside a facet");
      SkipRestOfLine(stl);  // the solid's name
    } else if (!IsKeyword(token, "outer") && !IsKeyword(token, "loop") && !IsKeyword(token, "endloop")) {
      ThrowMeshLineError(path, line, "unexpected " + Quoted(token));
    }
  }
  if (stl.Corners >= 0)
    ThrowMeshLineError(path, stl.FacetLine, "the file ends inside the facet that starts here");
  return stl.Result;
}

}  // namespace

Mesh ReadStlMesh(const std::string& path, std::string_view bytes) {
  if (IsBinaryStl(bytes)) return ReadBinaryStl(path, bytes);
  if (IsTextStl(bytes)) return ReadTextStl(path, bytes);
  if (bytes.size() < HeaderBytes) {
    ThrowMeshError(path, "neither a text STL (it does not start with \"solid\") nor a binary one (" +
                             std::to_string(bytes.size()) + " bytes, fewer than the 84 of its header)");
  }
  const uint64_t facets = LittleEndian32(bytes.data() + 80);
  ThrowMeshError(path, "neither a text STL (it does not start with \"solid\") nor a binary one (" +
                           std::to_string(facets) + " facets take " +
                           std::to_string(HeaderBytes + FacetBytes * facets) + " bytes, the file has " +
                           std::to_string(bytes.size()) + ")");
}

}  // namespace surfproj
