// The pieces that the mesh readers share: their one-line errors, text taken
// line by line or token by token, numbers read as the general importer
// read them, and its cutting of polygons into triangles.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "media/mesh.h"

namespace surfproj {

// DesignError "PATH: cause".
[[noreturn]] void ThrowMeshError(const std::string& path, const std::string& cause);

// DesignError "PATH: line N: cause".
[[noreturn]] void ThrowMeshLineError(const std::string& path, int64_t line, const std::string& cause);

// A token as an error message quotes it: at most 40 bytes, control bytes
// shown as '?'.
std::string Quoted(std::string_view token);

// Text read from `At` to `End`; `Line` is the line number of `At`.
struct TextCursor {
  const char* At = nullptr;
  const char* End = nullptr;
  int64_t Line = 1;
};

inline TextCursor CursorOver(std::string_view text) {
  return TextCursor{text.data(), text.data() + text.size(), 1};
}

// The next line without its end (LF, CR LF or a lone CR); false at the end
// of the text. `Line` counts the line returned.
bool NextLine(TextCursor& cursor, std::string_view& line, int64_t& lineNumber);

// The next token, across line ends (blanks, tabs, CR and LF separate
// tokens); false at the end of the text. `lineNumber` is the token's line.
bool NextToken(TextCursor& cursor, std::string_view& token, int64_t& lineNumber);

// The next word of a line (blanks, tabs and CR separate words), taken off
// its front; empty when none is left.
std::string_view NextWord(std::string_view& line);

// Case-insensitive equality with a lower-case keyword.
bool IsKeyword(std::string_view token, std::string_view keyword);

// The whole token as a decimal number, with the general importer's
// arithmetic: the integer part converted, plus the first 15 digits of the
// fraction scaled in double precision and converted, then times a power of
// ten for the exponent, all in the result's precision. A text mesh thus
// gives the very coordinates it always gave. "nan", "inf" and "infinity"
// (any case, signed) are read. False for anything else.
bool ParseImporterFloat(std::string_view token, float& value);
bool ParseImporterDouble(std::string_view token, double& value);

// The whole token as a decimal integer with an optional sign.
bool ParseInteger(std::string_view token, int64_t& value);

// Cuts faces into triangles as the general importer did, so that the
// triangles come in the same order with the same corners:
// - a triangle is kept; a face of one or two corners (a point or a line)
//   gives nothing;
// - a quad is fanned from its concave corner (the first whose two angles
//   to the opposite corner add up to more than pi, in single precision),
//   else from its first corner;
// - a polygon of five or more corners is fanned from its first corner (the
//   importer cut those by ear clipping instead: the same area for a convex
//   polygon, other triangles);
// - once a mesh holds a face of more than three corners, a triangle whose
//   first corner is the first corner of the triangle before it is turned
//   (c, a, b) and a quad's pair is turned to start at its third corner:
//   the importer did that to mark where one polygon ends and the next
//   begins. Turning keeps each triangle's corners and orientation.
struct PolygonCutter {
  bool Turns = true;        // false where every corner is a vertex of its own (as the importer read OBJ)
  bool SawPolygon = false;  // a face of more than three corners was cut
  uint32_t LastFirst = UINT32_MAX;     // the first corner of the last triangle, once turning is on
  std::size_t FirstTriangleIndex = 0;  // where this mesh's triangles start in Mesh::Triangles
};

// Adds the triangles of one face whose corners are vertex numbers of the
// mesh (checked by the caller).
void AddFace(Mesh& mesh, PolygonCutter& cutter, const uint32_t* corners, std::size_t count);

// The corners' texture coordinates from one pair a vertex (u, v as the file
// gives them, NaN for a vertex without), v turned to run down the texture
// when `vUp` (the file's v runs up, as OBJ's and PLY's do).
void SetCornerUv(Mesh& mesh, const std::vector<float>& vertexUv, bool vUp);

}  // namespace surfproj
