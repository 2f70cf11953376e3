// Surface meshes: every format the importer reads, triangulated, and DXF
// 3DFACE files through the dialogue's own reader. Single precision, as the
// ray queries take them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace surfproj {

struct Mesh {
  std::vector<float> Vertices;      // x, y, z of each vertex
  std::vector<uint32_t> Triangles;  // three vertex numbers (from 0) each
  int64_t DroppedVertices = 0;      // vertices that were not finite, dropped with their triangles
};

// The formats that are read, as the error messages list them.
extern const char* const ReadableMeshFormats;

inline std::size_t TriangleCount(const Mesh& mesh) { return mesh.Triangles.size() / 3; }

// Reads the mesh file `path` (the format by its extension). DesignError
// ("PATH: cause") for a missing, unreadable or unsupported file and for one
// that holds no triangle.
Mesh ReadMesh(const std::string& path);

// Drops the vertices that are not finite and every triangle that uses one,
// counting them in DroppedVertices. Also drops unused vertex numbers.
void DropNonFiniteVertices(Mesh& mesh);

}  // namespace surfproj
