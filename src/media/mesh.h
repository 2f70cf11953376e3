// Surface meshes: STL, PLY, OFF, OBJ and glTF/GLB by readers of their own,
// DXF 3DFACE files through the dialogue's reader, and every other format of
// the general importer in a child process of its own. Single precision, as
// the ray queries take them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace surfproj {

struct WorkerPool;

struct Mesh {
  std::vector<float> Vertices;      // x, y, z of each vertex
  std::vector<uint32_t> Triangles;  // three vertex numbers (from 0) each
  int64_t DroppedVertices = 0;      // vertices that were not usable, dropped with their triangles
  // The texture coordinates of each triangle's three corners, u and v each
  // (six a triangle, in the order of Triangles), as image coordinates of
  // the texture: u from its left edge, v from its top edge (1 at the
  // bottom), beyond 0 .. 1 where the file puts them; NaN for a triangle
  // whose corners the file gives none. Empty when it gives none at all.
  std::vector<float> CornerUv;
};

// True when the mesh has texture coordinates.
inline bool HasTextureCoordinates(const Mesh& mesh) { return !mesh.CornerUv.empty(); }

// The formats that are read, as the error messages list them.
extern const char* const ReadableMeshFormats;

// The largest coordinate magnitude that is kept. Beyond it the ray
// queries' single-precision arithmetic (products of two coordinates, the
// scene's bounds) could overflow, so such vertices are dropped like those
// that are not finite.
constexpr float MeshCoordinateBound = 1e18F;

// The most vertices a mesh may have: a vertex number is 32 bits.
constexpr uint64_t MaxMeshVertices = UINT32_MAX - 1ULL;

inline std::size_t TriangleCount(const Mesh& mesh) { return mesh.Triangles.size() / 3; }

// Reads the mesh file `path` (the format by its extension). DesignError
// ("PATH: cause") for a missing, unreadable, malformed or unsupported file
// and for one that holds no triangle. On the pool, when one is given, a
// file's bytes are read, and a binary PLY's records taken, in bands: the
// same mesh.
Mesh ReadMesh(const std::string& path, WorkerPool* pool = nullptr);

// Drops the vertices that are not finite or exceed MeshCoordinateBound in
// magnitude, and every triangle that uses one, counting them in
// DroppedVertices. Also drops the triangles whose vertex numbers are out of
// range.
void DropUnusableVertices(Mesh& mesh, WorkerPool* pool = nullptr);

// The general importer's reading of the file, in this process, as ReadMesh
// read every format before it had readers of its own: the tests compare
// those readers with it.
Mesh ImportMeshInProcess(const std::string& path);

}  // namespace surfproj
