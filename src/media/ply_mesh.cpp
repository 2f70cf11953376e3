// PLY: the header (up to end_header), then each element's records in the
// header's order. Vertex numbers are the file's, as the importer kept them,
// so that its turning of corners around polygons is the same.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "base/workers.h"
#include "media/mesh_formats.h"
#include "media/mesh_parsing.h"

namespace surfproj {

namespace {

// Turns the bytes of a PLY file into a mesh, and throws with the path, and often a line number,
// when they don't hold together. The header is parsed into elements and properties, a layout
// records which of them hold the coordinates and the corner lists, and then the text or the binary
// reader walks the elements in header order, since each one starts where the one before it ended.
// One reading object carries the mesh, the polygon cutter and the current face's corners through
// either walk. Declared counts are checked against the bytes left before storage is sized from
// them. Elements that the mesh doesn't need are still passed over, to reach what follows.
enum class PlyType { Int8, Uint8, Int16, Uint16, Int32, Uint32, Float32, Float64 };

// One value or list of a record. Its index in the element's Properties is also its place in the
// record, and the layout refers to it by that index.
struct PlyProperty {
  std::string Name;
  PlyType Type = PlyType::Float32;  // of a scalar, or of a list's items
  bool IsList = false;
  PlyType CountType = PlyType::Uint8;
};

// A run of Count records of one shape. Count is only the header's claim until CheckCount has
// compared it with the bytes left; Line lets that later error point back at the declaration.
struct PlyElement {
  std::string Name;
  uint64_t Count = 0;
  std::vector<PlyProperty> Properties;
  int64_t Line = 0;
};

enum class PlyFormat { Text, LittleEndian, BigEndian };

struct PlyHeader {
  PlyFormat Format = PlyFormat::Text;
  std::vector<PlyElement> Elements;
  std::size_t DataStart = 0;  // the first byte after end_header's line
  int64_t DataLine = 0;       // its line number, for text files
};

// Not 0 for any named type, which ListCount relies on when it divides by an item's size.
std::size_t SizeOf(PlyType type) {
  switch (type) {
    case PlyType::Int8:
    case PlyType::Uint8:
      return 1;
    case PlyType::Int16:
    case PlyType::Uint16:
      return 2;
    case PlyType::Int32:
    case PlyType::Uint32:
    case PlyType::Float32:
      return 4;
    case PlyType::Float64:
      return 8;
  }
  return 0;
}

bool IsInteger(PlyType type) { return type != PlyType::Float32 && type != PlyType::Float64; }

// Both families of names lead to the same types, so "uchar" and "uint8" are read alike. With no
// match, `type` is left as it was.
bool TypeOf(std::string_view name, PlyType& type) {
  static const struct {
    const char* Name;
    PlyType Type;
  } Names[] = {{"char", PlyType::Int8},      {"int8", PlyType::Int8},       {"uchar", PlyType::Uint8},
               {"uint8", PlyType::Uint8},    {"short", PlyType::Int16},     {"int16", PlyType::Int16},
               {"ushort", PlyType::Uint16},  {"uint16", PlyType::Uint16},   {"int", PlyType::Int32},
               {"int32", PlyType::Int32},    {"uint", PlyType::Uint32},     {"uint32", PlyType::Uint32},
               {"float", PlyType::Float32},  {"float32", PlyType::Float32}, {"double", PlyType::Float64},
               {"float64", PlyType::Float64}};
  for (const auto& entry : Names) {
    if (name == entry.Name) {
      type = entry.Type;
      return true;
    }
  }
  return false;
}

PlyType HeaderType(const std::string& path, int64_t line, std::string_view word) {
  PlyType type = PlyType::Float32;
  if (!TypeOf(word, type)) ThrowMeshLineError(path, line, "unknown property type " + Quoted(word));
  return type;
}

void ReadFormatLine(const std::string& path, int64_t line, std::string_view rest, PlyHeader& header) {
  const std::string_view format = NextWord(rest);
  if (format == "ascii") {
    header.Format = PlyFormat::Text;
  } else if (format == "binary_little_endian") {
    header.Format = PlyFormat::LittleEndian;
  } else if (format == "binary_big_endian") {
    header.Format = PlyFormat::BigEndian;
  } else {
    ThrowMeshLineError(path, line, "unknown format " + Quoted(format));
  }
}

// A count of 0 is accepted and gives an element without records; a negative one is refused here,
// so the conversion to unsigned can't wrap.
void ReadElementLine(const std::string& path, int64_t line, std::string_view rest, PlyHeader& header) {
  PlyElement element;
  element.Name = std::string(NextWord(rest));
  const std::string_view count = NextWord(rest);
  // Starts out negative, so a count that was never set can't pass for a valid one.
  int64_t value = -1;
  if (element.Name.empty() || !ParseInteger(count, value) || value < 0)
    ThrowMeshLineError(path, line, "an element line needs a name and a count");
  element.Count = static_cast<uint64_t>(value);
  element.Line = line;
  header.Elements.push_back(std::move(element));
}

// A property belongs to the element declared last, so the order of header lines matters. For "list
// uchar int vertex_indices", CountType becomes Uint8, Type Int32, and the name is the last word.
void ReadPropertyLine(const std::string& path, int64_t line, std::string_view rest, PlyHeader& header) {
  if (header.Elements.empty()) ThrowMeshLineError(path, line, "a property before any element");
  PlyProperty property;
  std::string_view word = NextWord(rest);
  if (word == "list") {
    property.IsList = true;
    property.CountType = HeaderType(path, line, NextWord(rest));
    // The count says how many items to step over, so a fractional type is refused here;
    // LoadInteger and TextInteger can then take CountType as an integer.
    if (!IsInteger(property.CountType))
      ThrowMeshLineError(path, line, "a list's count must be an integer type");
    word = NextWord(rest);
  }
  property.Type = HeaderType(path, line, word);
  property.Name = std::string(NextWord(rest));
  if (property.Name.empty()) ThrowMeshLineError(path, line, "a property without a name");
  header.Elements.back().Properties.push_back(std::move(property));
}

// Lines are taken until end_header, and what follows is left untouched, as it may be binary.
// Comments, obj_info and blank lines are passed over; any other unknown keyword is an error.
PlyHeader ReadHeader(const std::string& path, std::string_view bytes) {
  TextCursor cursor = CursorOver(bytes);
  std::string_view line;
  int64_t number = 0;
  if (!NextLine(cursor, line, number) || line != "ply")
    ThrowMeshError(path, "not a PLY file (no \"ply\" line first)");
  PlyHeader header;
  bool sawFormat = false;
  while (NextLine(cursor, line, number)) {
    std::string_view rest = line;
    const std::string_view keyword = NextWord(rest);
    if (keyword == "end_header") {
      // The format line may stand anywhere in the header, so its absence is known only here.
      // Without this check the data would be read as text by default.
      if (!sawFormat) ThrowMeshLineError(path, number, "the header has no format line");
      // The cursor has already passed end_header's line, so its position is where the first record
      // begins.
      header.DataStart = static_cast<std::size_t>(cursor.At - bytes.data());
      header.DataLine = cursor.Line;
      return header;
    }
    if (keyword == "format") {
      ReadFormatLine(path, number, rest, header);
      sawFormat = true;
    } else if (keyword == "element") {
      ReadElementLine(path, number, rest, header);
    } else if (keyword == "property") {
      ReadPropertyLine(path, number, rest, header);
    } else if (keyword != "comment" && keyword != "obj_info" && !keyword.empty()) {
      ThrowMeshLineError(path, number, Quoted(line) + " is not a header line (is end_header missing?)");
    }
  }
  ThrowMeshError(path, "the header has no end_header line");
}

// Where the mesh's items are in the header.
struct PlyLayout {
  std::size_t Vertex = SIZE_MAX;  // the element
  std::size_t Coordinate[3] = {0, 0, 0};
  // The vertex's texture coordinates (s and t, u and v, or texture_u and
  // texture_v); SIZE_MAX when it has none.
  std::size_t Texture[2] = {SIZE_MAX, SIZE_MAX};
  std::size_t Face = SIZE_MAX;
  std::size_t Corners = 0;  // the face element's list of vertex numbers
};

bool Textured(const PlyLayout& layout) { return layout.Texture[0] != SIZE_MAX; }

// The first match wins when a name is repeated; SIZE_MAX when there is none.
std::size_t PropertyNamed(const PlyElement& element, std::string_view name) {
  for (std::size_t p = 0; p < element.Properties.size(); ++p)
    if (element.Properties[p].Name == name) return p;
  return SIZE_MAX;
}

PlyLayout LayoutOf(const std::string& path, const PlyHeader& header) {
  PlyLayout layout;
  for (std::size_t e = 0; e < header.Elements.size(); ++e) {
    const PlyElement& element = header.Elements[e];
    if (element.Name == "vertex" && layout.Vertex == SIZE_MAX) {
      layout.Vertex = e;
      const char* const axes[3] = {"x", "y", "z"};
      for (int k = 0; k < 3; ++k) {
        layout.Coordinate[k] = PropertyNamed(element, axes[k]);
        if (layout.Coordinate[k] == SIZE_MAX || element.Properties[layout.Coordinate[k]].IsList)
          ThrowMeshLineError(path, element.Line, std::string("the vertex element has no number ") + axes[k]);
      }
      const char* const pairs[][2] = {
          {"s", "t"}, {"u", "v"}, {"texture_u", "texture_v"}, {"texture_s", "texture_t"}};
      for (const auto& pair : pairs) {
        const std::size_t u = PropertyNamed(element, pair[0]);
        const std::size_t v = PropertyNamed(element, pair[1]);
        if (u == SIZE_MAX || v == SIZE_MAX || element.Properties[u].IsList || element.Properties[v].IsList)
          continue;
        layout.Texture[0] = u;
        layout.Texture[1] = v;
        break;
      }
    } else if (element.Name == "face" && layout.Face == SIZE_MAX) {
      layout.Face = e;
      layout.Corners = PropertyNamed(element, "vertex_indices");
      if (layout.Corners == SIZE_MAX) layout.Corners = PropertyNamed(element, "vertex_index");
      if (layout.Corners == SIZE_MAX || !element.Properties[layout.Corners].IsList ||
          !IsInteger(element.Properties[layout.Corners].Type))
        ThrowMeshLineError(path, element.Line, "the face element has no vertex_indices list of integers");
    }
  }
  if (layout.Vertex == SIZE_MAX) ThrowMeshError(path, "the header declares no vertex element");
  // A face's corners are looked up as it is read: the vertices must come first.
  if (layout.Face != SIZE_MAX && layout.Face < layout.Vertex) {
    ThrowMeshLineError(path, header.Elements[layout.Face].Line,
                       "the face element comes before the vertex element");
  }
  if (header.Elements[layout.Vertex].Count > MaxMeshVertices)
    ThrowMeshError(path, "too many vertices: " + std::to_string(header.Elements[layout.Vertex].Count));
  return layout;
}

// The fewest bytes (binary) or tokens (text) that a record can take: its
// scalars and its lists' counts.
std::size_t LeastRecordBytes(const PlyElement& element) {
  std::size_t bytes = 0;
  // A list adds only its count, since it may be empty: three floats and a list with a uchar count
  // give 12 + 1 = 13.
  for (const PlyProperty& p : element.Properties) bytes += SizeOf(p.IsList ? p.CountType : p.Type);
  return bytes;
}

// Refuses a count that the rest of the file cannot hold.
void CheckCount(const std::string& path, const PlyElement& element, std::size_t least, std::size_t left,
                const char* unit) {
  // Dividing avoids the overflow that Count * least could meet. With 1199 bytes left and 12 a
  // record, 99 fit, so a count of 100 is refused. An element without properties takes no bytes, so
  // any count of it passes.
  if (least == 0 || element.Count <= left / least) return;
  ThrowMeshLineError(path, element.Line,
                     "the header declares " + std::to_string(element.Count) + " " + element.Name +
                         " records of at least " + std::to_string(least) + " " + unit + ", but only " +
                         std::to_string(left) + " bytes follow the header");
}

// ---- Binary records

struct BinaryInput {
  const std::string& Path;
  const char* At;
  const char* End;
  bool Swap;  // the file's byte order is not this machine's
};

// Records are counted from 0 in the code and from 1 in the message.
[[noreturn]] void ThrowCut(const BinaryInput& in, const PlyElement& element, uint64_t record) {
  ThrowMeshError(in.Path, "the file ends in " + element.Name + " record " + std::to_string(record + 1) +
                              " of " + std::to_string(element.Count));
}

template <typename T>
T Load(const char* at, bool swap) {
  // The bytes are copied because a value may start at any address, such as a float after a single
  // uchar, where reading through a cast pointer would be undefined.
  unsigned char raw[sizeof(T)];
  std::memcpy(raw, at, sizeof(T));
  if (swap) {
    // Reverses the bytes before they are taken as a T: 00 00 01 02 from a big-endian file becomes
    // 02 01 00 00, which a little-endian machine reads as 258. One-byte types are left alone.
    for (std::size_t i = 0; i < sizeof(T) / 2; ++i) std::swap(raw[i], raw[sizeof(T) - 1 - i]);
  }
  T value;
  std::memcpy(&value, raw, sizeof(T));
  return value;
}

// The value at `at` as a double (exact for every type) or as an integer.
double LoadReal(const char* at, PlyType type, bool swap) {
  switch (type) {
    case PlyType::Int8:
      return Load<int8_t>(at, swap);
    case PlyType::Uint8:
      return Load<uint8_t>(at, swap);
    case PlyType::Int16:
      return Load<int16_t>(at, swap);
    case PlyType::Uint16:
      return Load<uint16_t>(at, swap);
    case PlyType::Int32:
      return Load<int32_t>(at, swap);
    case PlyType::Uint32:
      return Load<uint32_t>(at, swap);
    case PlyType::Float32:
      return Load<float>(at, swap);
    case PlyType::Float64:
      return Load<double>(at, swap);
  }
  return 0;
}

// Going through a double loses nothing, as the integer types here have at most 32 bits. Callers
// pass integer types only, which the header checks have ensured.
int64_t LoadInteger(const char* at, PlyType type, bool swap) {
  return static_cast<int64_t>(LoadReal(at, type, swap));
}

// A coordinate as the importer converted it: each type straight to float.
float LoadCoordinate(const char* at, PlyType type, bool swap) {
  // A float keeps its value without a detour. The other types become an exact double first, so
  // they are rounded once, just as in a direct conversion.
  if (type == PlyType::Float32) return Load<float>(at, swap);
  return static_cast<float>(LoadReal(at, type, swap));
}

// ---- What the records give

struct PlyReading {
  const std::string& Path;
  const PlyHeader& Header;
  const PlyLayout& Layout;
  Mesh Result;
  PolygonCutter Cutter;
  std::vector<uint32_t> Corners;  // of the face being read
  std::vector<float> Uv;          // each vertex's texture coordinates, when it has them
  WorkerPool* Pool = nullptr;     // where the usual records are taken in bands
};

// The texture coordinate k of a vertex record, where property p is one.
void KeepTexture(PlyReading& r, std::size_t p, uint64_t vertex, float value) {
  for (std::size_t k = 0; k < 2; ++k)
    if (p == r.Layout.Texture[k]) r.Uv[2 * vertex + k] = value;
}

// The records of a band that one task takes.
constexpr uint64_t RecordsPerBand = uint64_t{1} << 18;

int32_t BandsOf(uint64_t records) {
  return static_cast<int32_t>((records + RecordsPerBand - 1) / RecordsPerBand);
}

// Checks a face's vertex number and adds it to the face.
void AddCorner(PlyReading& r, int64_t vertex, uint64_t face, int64_t line) {
  const uint64_t vertices = r.Header.Elements[r.Layout.Vertex].Count;
  // The sign is tested first, because -1 as an unsigned number would be huge and only the original
  // value makes sense in the message.
  if (vertex < 0 || static_cast<uint64_t>(vertex) >= vertices) {
    const std::string cause = "face " + std::to_string(face + 1) + " uses vertex number " +
                              std::to_string(vertex) + ", but there are " + std::to_string(vertices) +
                              " vertices (numbered from 0)";
    // Text records pass their line, which the error then names; binary ones pass 0, as they have
    // none.
    if (line > 0) ThrowMeshLineError(r.Path, line, cause);
    ThrowMeshError(r.Path, cause);
  }
  r.Corners.push_back(static_cast<uint32_t>(vertex));
}

// Must follow the last corner of each face, empty ones included: clearing the list keeps one
// face's corners out of the next, and its storage is reused.
void EndFace(PlyReading& r) {
  AddFace(r.Result, r.Cutter, r.Corners.data(), r.Corners.size());
  r.Corners.clear();
}

// The room for the triangles of `faces` faces of which each takes at
// least `leastBytes` bytes of the `left` that remain.
void ReserveTriangles(Mesh& mesh, uint64_t faces, std::size_t left, std::size_t leastBytes) {
  // The declared count alone could ask for far too much memory. For a million faces with 1300
  // bytes left and 13 a face, room is made for 100 faces, or 300 numbers. It is only a
  // reservation, so the array may still grow.
  const uint64_t most = left / (leastBytes > 0 ? leastBytes : 1);
  mesh.Triangles.reserve(3 * static_cast<std::size_t>(faces < most ? faces : most));
}

// ---- Binary records

// Passes over a list; gives its count after checking that its items are
// in the file.
uint64_t ListCount(BinaryInput& in, const PlyElement& element, uint64_t record, const PlyProperty& p) {
  // The count itself may be cut off, so its bytes are checked before they are read.
  if (in.End - in.At < static_cast<std::ptrdiff_t>(SizeOf(p.CountType))) ThrowCut(in, element, record);
  const int64_t count = LoadInteger(in.At, p.CountType, in.Swap);
  // From here the position is at the first item, where the caller goes on.
  in.At += SizeOf(p.CountType);
  if (count < 0) {
    ThrowMeshError(in.Path, element.Name + " record " + std::to_string(record + 1) + ": a list of " +
                                std::to_string(count) + " items");
  }
  // With 10 bytes left, a list of three 4-byte items is refused, as 10 / 4 is 2. Once this passes,
  // the caller can read or skip the whole list without further checks.
  if (static_cast<uint64_t>(count) > static_cast<uint64_t>(in.End - in.At) / SizeOf(p.Type))
    ThrowCut(in, element, record);
  return static_cast<uint64_t>(count);
}

// One record, property by property: coordinates into `vertex` (when not
// null), the corner list into the reading's face.
void ReadBinaryRecord(PlyReading& r, BinaryInput& in, const PlyElement& element, uint64_t record,
                      float* vertex, bool isFace) {
  for (std::size_t p = 0; p < element.Properties.size(); ++p) {
    const PlyProperty& property = element.Properties[p];
    if (property.IsList) {
      const uint64_t count = ListCount(in, element, record, property);
      if (isFace && p == r.Layout.Corners) {
        for (uint64_t k = 0; k < count; ++k, in.At += SizeOf(property.Type))
          AddCorner(r, LoadInteger(in.At, property.Type, in.Swap), record, 0);
        EndFace(r);
      } else {
        in.At += count * SizeOf(property.Type);
      }
      continue;
    }
    if (in.End - in.At < static_cast<std::ptrdiff_t>(SizeOf(property.Type))) ThrowCut(in, element, record);
    for (int k = 0; k < 3 && vertex != nullptr; ++k)
      if (p == r.Layout.Coordinate[k]) vertex[k] = LoadCoordinate(in.At, property.Type, in.Swap);
    if (vertex != nullptr && !r.Uv.empty())
      KeepTexture(r, p, record, LoadCoordinate(in.At, property.Type, in.Swap));
    in.At += SizeOf(property.Type);
  }
}

bool HasLists(const PlyElement& element) {
  for (const PlyProperty& p : element.Properties)
    if (p.IsList) return true;
  return false;
}

void ReadBinaryVertices(PlyReading& r, BinaryInput& in, const PlyElement& element) {
  std::vector<float>& out = r.Result.Vertices;
  // One float of room after the last vertex: the ray queries read it 16
  // bytes wide where they share the mesh's storage (rig/ray_scene.h).
  out.reserve(3 * element.Count + 1);
  out.resize(3 * element.Count);
  if (Textured(r.Layout)) r.Uv.assign(2 * element.Count, NAN);
  if (HasLists(element)) {
    for (uint64_t v = 0; v < element.Count; ++v) ReadBinaryRecord(r, in, element, v, &out[3 * v], false);
    return;
  }
  // Fixed records (the count was checked against the bytes left).
  std::size_t offset[3] = {0, 0, 0};
  const PlyType* type[3] = {nullptr, nullptr, nullptr};
  std::size_t size = 0;
  for (std::size_t p = 0; p < element.Properties.size(); ++p) {
    for (int k = 0; k < 3; ++k) {
      if (p == r.Layout.Coordinate[k]) {
        offset[k] = size;
        type[k] = &element.Properties[p].Type;
      }
    }
    size += SizeOf(element.Properties[p].Type);
  }
  const bool plain = !in.Swap && size == 12 && offset[0] == 0 && offset[1] == 4 && offset[2] == 8 &&
                     *type[0] == PlyType::Float32 && *type[1] == PlyType::Float32 &&
                     *type[2] == PlyType::Float32;
  if (plain && element.Count > 0) {
    const char* from = in.At;
    ForEachTask(r.Pool, BandsOf(element.Count), [&](int32_t band) {
      const uint64_t first = static_cast<uint64_t>(band) * RecordsPerBand;
      const uint64_t count = std::min(RecordsPerBand, element.Count - first);
      std::memcpy(out.data() + 3 * first, from + 12 * first, 12 * count);
    });
  } else {
    for (uint64_t v = 0; v < element.Count; ++v) {
      const char* record = in.At + v * size;
      for (int k = 0; k < 3; ++k) out[3 * v + k] = LoadCoordinate(record + offset[k], *type[k], in.Swap);
    }
  }
  if (Textured(r.Layout)) {
    std::size_t at = 0;
    for (std::size_t p = 0; p < element.Properties.size(); ++p) {
      for (uint64_t v = 0; v < element.Count; ++v)
        KeepTexture(r, p, v, LoadCoordinate(in.At + v * size + at, element.Properties[p].Type, in.Swap));
      at += SizeOf(element.Properties[p].Type);
    }
  }
  in.At += size * element.Count;
}

// One face of the usual record (a uchar count, 32-bit vertex numbers),
// checked, cut into triangles.
void ReadPlainFace(PlyReading& r, BinaryInput& in, const PlyElement& element, uint64_t f, bool isSigned) {
  // The caller must have made sure that one byte is left for the count and that no swapping is
  // needed, as the numbers are copied in the file's byte order.
  const uint64_t vertices = r.Header.Elements[r.Layout.Vertex].Count;
  const auto count = static_cast<std::size_t>(static_cast<unsigned char>(*in.At++));
  if (static_cast<std::size_t>(in.End - in.At) < 4 * count) ThrowCut(in, element, f);
  // A uchar count can't exceed 255, so this fits every face.
  uint32_t corners[255];
  std::memcpy(corners, in.At, 4 * count);
  in.At += 4 * count;
  for (std::size_t k = 0; k < count; ++k) {
    // AddCorner is called here only for its error: its own test fails for the same numbers, so it
    // throws and adds nothing. The sign test matters when there are more than 2^31 vertices, where
    // a negative number seen as unsigned could pass the first one.
    if (corners[k] >= vertices || (isSigned && static_cast<int32_t>(corners[k]) < 0))
      AddCorner(r, isSigned ? static_cast<int32_t>(corners[k]) : static_cast<int64_t>(corners[k]), f, 0);
  }
  AddFace(r.Result, r.Cutter, corners, count);
}

// Faces that are all triangles of records of 13 bytes (a count of 3 and
// three vertex numbers below `bound`), taken in bands on the pool; false,
// with nothing taken, when some face is another (a polygon, a number out
// of range) or the file ends in them: the walk below then reads them one
// by one, with its messages.
bool TakeTriangleRecords(PlyReading& r, BinaryInput& in, const PlyElement& element, uint32_t bound) {
  constexpr std::size_t Record = 13;
  if (element.Count == 0 || element.Count > static_cast<uint64_t>(in.End - in.At) / Record) return false;
  std::vector<uint32_t>& triangles = r.Result.Triangles;
  triangles.resize(3 * element.Count);
  const char* from = in.At;
  const int32_t bands = BandsOf(element.Count);
  std::vector<char> plain(static_cast<std::size_t>(bands), 0);
  ForEachTask(r.Pool, bands, [&](int32_t band) {
    const uint64_t first = static_cast<uint64_t>(band) * RecordsPerBand;
    const uint64_t end = std::min(element.Count, first + RecordsPerBand);
    bool fine = true;
    for (uint64_t f = first; f < end; ++f) {
      const char* record = from + Record * f;
      uint32_t t[3];
      std::memcpy(t, record + 1, sizeof t);
      fine &= *record == 3 && t[0] < bound && t[1] < bound && t[2] < bound;
      std::memcpy(&triangles[3 * f], t, sizeof t);
    }
    plain[static_cast<std::size_t>(band)] = fine;
  });
  if (std::find(plain.begin(), plain.end(), 0) != plain.end()) {
    triangles.clear();
    return false;
  }
  in.At += Record * element.Count;
  return true;
}

// The usual face records, a list of uchar count and 32-bit vertex numbers
// alone, read without the general walk; triangles before any polygon
// (nearly every file) are stored straight.
bool ReadPlainBinaryFaces(PlyReading& r, BinaryInput& in, const PlyElement& element) {
  const PlyProperty& list = element.Properties[0];
  if (element.Properties.size() != 1 || list.CountType != PlyType::Uint8 || in.Swap ||
      (list.Type != PlyType::Int32 && list.Type != PlyType::Uint32))
    return false;
  // Every vertex number below this bound is in range, for signed ones too.
  const uint64_t vertices = r.Header.Elements[r.Layout.Vertex].Count;
  const uint32_t bound = static_cast<uint32_t>(
      list.Type == PlyType::Int32 && vertices > static_cast<uint64_t>(INT32_MAX) ? INT32_MAX : vertices);
  std::vector<uint32_t>& triangles = r.Result.Triangles;
  if (TakeTriangleRecords(r, in, element, bound)) return true;
  for (uint64_t f = 0; f < element.Count; ++f) {
    if (in.End - in.At < 13 || *in.At != 3 || r.Cutter.SawPolygon) {
      if (in.At >= in.End) ThrowCut(in, element, f);
      ReadPlainFace(r, in, element, f, list.Type == PlyType::Int32);
      continue;
    }
    uint32_t t[3];
    std::memcpy(t, in.At + 1, sizeof t);
    if (t[0] >= bound || t[1] >= bound || t[2] >= bound) {
      ReadPlainFace(r, in, element, f, list.Type == PlyType::Int32);
      continue;
    }
    in.At += 13;
    triangles.insert(triangles.end(), t, t + 3);
  }
  return true;
}

void ReadBinaryElements(PlyReading& r, std::string_view bytes) {
  // Swapping is needed when exactly one of the file and the machine is big-endian: a little-endian
  // file on a little-endian machine gives false != false, so none.
  constexpr bool BigEndianHost = __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__;
  BinaryInput in{r.Path, bytes.data() + r.Header.DataStart, bytes.data() + bytes.size(),
                 (r.Header.Format == PlyFormat::BigEndian) != BigEndianHost};
  for (std::size_t e = 0; e < r.Header.Elements.size(); ++e) {
    const PlyElement& element = r.Header.Elements[e];
    const std::size_t least = LeastRecordBytes(element);
    CheckCount(r.Path, element, least, static_cast<std::size_t>(in.End - in.At), "bytes");
    if (e == r.Layout.Vertex) {
      ReadBinaryVertices(r, in, element);
    } else if (e == r.Layout.Face) {
      // The estimate takes each face for a triangle: a uchar count and three 32-bit numbers make
      // 13 bytes.
      ReserveTriangles(r.Result, element.Count, static_cast<std::size_t>(in.End - in.At),
                       least + 3 * SizeOf(element.Properties[r.Layout.Corners].Type));
      if (!ReadPlainBinaryFaces(r, in, element))
        for (uint64_t f = 0; f < element.Count; ++f) ReadBinaryRecord(r, in, element, f, nullptr, true);
    } else if (!HasLists(element)) {
      // Fixed records can be jumped over at once; CheckCount has shown that they all lie within
      // the file.
      in.At += least * element.Count;
    } else {
      // Lists have to be walked even when nothing is kept, as only their counts tell where the
      // next element starts.
      for (uint64_t i = 0; i < element.Count; ++i) ReadBinaryRecord(r, in, element, i, nullptr, false);
    }
  }
}

// ---- Text records

struct TextInput {
  const std::string& Path;
  TextCursor Cursor;
};

// Takes the next value of a record and sets `line` to where it stands, for the errors of the
// callers.
std::string_view Token(TextInput& in, const PlyElement& element, uint64_t record, int64_t& line) {
  std::string_view token;
  // Set beforehand, so that an error at the end of the file has a line to name.
  line = in.Cursor.Line;
  if (!NextToken(in.Cursor, token, line)) {
    ThrowMeshLineError(in.Path, line,
                       "the file ends in " + element.Name + " record " + std::to_string(record + 1) + " of " +
                           std::to_string(element.Count));
  }
  return token;
}

// A text number can exceed its declared type: 300 for a uchar is refused, where a conversion would
// turn it into 44.
bool InRange(int64_t value, PlyType type) {
  switch (type) {
    case PlyType::Int8:
      return value >= INT8_MIN && value <= INT8_MAX;
    case PlyType::Uint8:
      return value >= 0 && value <= UINT8_MAX;
    case PlyType::Int16:
      return value >= INT16_MIN && value <= INT16_MAX;
    case PlyType::Uint16:
      return value >= 0 && value <= UINT16_MAX;
    case PlyType::Int32:
      return value >= INT32_MIN && value <= INT32_MAX;
    case PlyType::Uint32:
      return value >= 0 && value <= UINT32_MAX;
    default:
      return true;
  }
}

int64_t TextInteger(TextInput& in, std::string_view token, int64_t line, PlyType type) {
  int64_t value = 0;
  if (!ParseInteger(token, value) || !InRange(value, type))
    ThrowMeshLineError(in.Path, line, Quoted(token) + " is not an integer of the property's type");
  return value;
}

// The declared type chooses the parser, so a double is read as one and then rounded to float,
// while an integer property refuses a fraction. A failed parse falls through to the error at the
// end.
float TextCoordinate(TextInput& in, std::string_view token, int64_t line, PlyType type) {
  if (type == PlyType::Float32) {
    float value = 0;
    if (ParseImporterFloat(token, value)) return value;
  } else if (type == PlyType::Float64) {
    double value = 0;
    if (ParseImporterDouble(token, value)) return static_cast<float>(value);
  } else {
    return static_cast<float>(TextInteger(in, token, line, type));
  }
  ThrowMeshLineError(in.Path, line, Quoted(token) + " is not a number");
}

void ReadTextRecord(PlyReading& r, TextInput& in, const PlyElement& element, uint64_t record, float* vertex,
                    bool isFace) {
  int64_t line = 0;
  for (std::size_t p = 0; p < element.Properties.size(); ++p) {
    const PlyProperty& property = element.Properties[p];
    std::string_view token = Token(in, element, record, line);
    if (!property.IsList) {
      for (int k = 0; k < 3 && vertex != nullptr; ++k)
        if (p == r.Layout.Coordinate[k]) vertex[k] = TextCoordinate(in, token, line, property.Type);
      if (vertex != nullptr && !r.Uv.empty() && (p == r.Layout.Texture[0] || p == r.Layout.Texture[1]))
        KeepTexture(r, p, record, TextCoordinate(in, token, line, property.Type));
      continue;
    }
    const int64_t count = TextInteger(in, token, line, property.CountType);
    // Each item takes two bytes at least, its separator included.
    if (static_cast<uint64_t>(count) > static_cast<uint64_t>(in.Cursor.End - in.Cursor.At) / 2 + 1)
      ThrowMeshLineError(in.Path, line,
                         element.Name + " record " + std::to_string(record + 1) + " lists " +
                             std::to_string(count) + " items, more than the rest of the file holds");
    const bool corners = isFace && p == r.Layout.Corners;
    for (int64_t k = 0; k < count; ++k) {
      token = Token(in, element, record, line);
      if (corners) AddCorner(r, TextInteger(in, token, line, property.Type), record, line);
    }
    if (corners) EndFace(r);
  }
}

void ReadTextElements(PlyReading& r, std::string_view bytes) {
  TextInput in{r.Path,
               TextCursor{bytes.data() + r.Header.DataStart, bytes.data() + bytes.size(), r.Header.DataLine}};
  for (std::size_t e = 0; e < r.Header.Elements.size(); ++e) {
    const PlyElement& element = r.Header.Elements[e];
    if (element.Properties.empty()) continue;
    // A value takes two bytes at least (the last one may lack its separator).
    const std::size_t left = static_cast<std::size_t>(in.Cursor.End - in.Cursor.At) + 1;
    CheckCount(r.Path, element, 2 * element.Properties.size(), left, "bytes");
    if (e == r.Layout.Vertex) {
      r.Result.Vertices.resize(3 * element.Count);
      if (Textured(r.Layout)) r.Uv.assign(2 * element.Count, NAN);
      for (uint64_t v = 0; v < element.Count; ++v)
        ReadTextRecord(r, in, element, v, &r.Result.Vertices[3 * v], false);
    } else {
      if (e == r.Layout.Face)
        ReserveTriangles(r.Result, element.Count, left, 2 * element.Properties.size() + 6);
      for (uint64_t i = 0; i < element.Count; ++i)
        ReadTextRecord(r, in, element, i, nullptr, e == r.Layout.Face);
    }
  }
}

}  // namespace

Mesh ReadPlyMesh(const std::string& path, std::string_view bytes, WorkerPool* pool) {
  const PlyHeader header = ReadHeader(path, bytes);
  const PlyLayout layout = LayoutOf(path, header);
  PlyReading reading{path, header, layout, {}, {}, {}, {}, pool};
  if (header.Format == PlyFormat::Text) {
    ReadTextElements(reading, bytes);
  } else {
    ReadBinaryElements(reading, bytes);
  }
  // A PLY file's t runs up the texture, as OpenGL's does.
  if (Textured(layout)) SetCornerUv(reading.Result, reading.Uv, true);
  return std::move(reading.Result);
}

}  // namespace surfproj
