/*
 * Converts between DXF faces and a mesh of indexed triangles. Reading splits each face along the
 * diagonal from corner 1 to corner 3 and turns the reader's FormatError into a DesignError that
 * names the file. Writing goes through decimal texts, which are parsed again before the area test,
 * so that a triangle is kept or dropped by the values the file will hold.
 */
#include "media/dxf_mesh.h"

#include <array>
#include <charconv>

#include "formats/dxf.h"
#include "formats/dxf_writer.h"
#include "formats/format_error.h"
#include "formats/text_input.h"
#include "geometry/vector.h"
#include "media/design_error.h"

namespace surfproj {

namespace {

void AddTriangle(Mesh& mesh, const Vec3& a, const Vec3& b, const Vec3& c) {
  if (IsDegenerateTriangle(a, b, c)) return;
  // Vertices is a flat list of x, y, z, so its size over 3 is the next vertex number. Corners are
  // not shared: the second triangle added gets vertices 3, 4 and 5.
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
  } catch (const FormatError& error) {
    if (error.Fault == FormatFault::MalformedNumber) {
      throw DesignError(path + ": a number of a 3DFACE is malformed");
    }
    throw DesignError(path + ": cannot read the DXF file (error " + std::to_string(error.ErrorNumber) + ")");
  }
  return mesh;
}

namespace {

// The shortest decimal of the value that reads back as the same float.
std::string Decimal(float value) {
  char text[32];
  // to_chars writes no terminating zero, so end.ptr marks where the text stops.
  const std::to_chars_result end = std::to_chars(text, text + sizeof text, value);
  return std::string(text, end.ptr);
}

}  // namespace

DxfFaces DxfOfMesh(const Mesh& mesh) {
  DxfFaces out;
  std::string& text = out.Text;
  AppendDxfHead(text);
  // Adding 2 on the left avoids the unsigned wrap that size() - 2 would give for an empty mesh.
  // One or two leftover indices are ignored.
  for (std::size_t t = 0; t + 2 < mesh.Triangles.size(); t += 3) {
    std::array<std::string, 9> numbers;
    Vec3 corner[3];
    for (std::size_t k = 0; k < 3; ++k) {
      const float* p = &mesh.Vertices[3 * static_cast<std::size_t>(mesh.Triangles[t + k])];
      Real value[3] = {0, 0, 0};
      for (std::size_t axis = 0; axis < 3; ++axis) {
        numbers[3 * k + axis] = Decimal(p[axis]);
        ParseReal(numbers[3 * k + axis], value[axis]);
      }
      corner[k] = Vec3{value[0], value[1], value[2]};
    }
    if (IsDegenerateTriangle(corner[0], corner[1], corner[2])) {
      ++out.Degenerate;
      continue;
    }
    // The fourth corner repeats the third.
    DxfFaceTexts texts;
    for (std::size_t k = 0; k < 4; ++k) {
      const std::size_t from = k < 3 ? k : 2;
      for (std::size_t axis = 0; axis < 3; ++axis) texts[3 * k + axis] = numbers[3 * from + axis];
    }
    AppendDxfFace(text, texts);
    ++out.Faces;
  }
  AppendDxfTail(text);
  return out;
}

}  // namespace surfproj
