// The mesh formats with readers of their own. Each takes the whole file's
// bytes and gives the triangles in the order, with the coordinates, that
// the general importer gave them; `path` names the file in the messages
// (DesignError "PATH: cause", with the line for the text formats). Every
// count a file declares is checked against the bytes that can hold it
// before anything is allocated for it.
#pragma once

#include <string>
#include <string_view>

#include "media/mesh.h"

namespace surfproj {

// Binary STL (a file of exactly 84 + 50 x facets bytes) or text STL
// (starting with "solid"): three vertices of its own for each facet.
Mesh ReadStlMesh(const std::string& path, std::string_view bytes);

// PLY, text or binary of either byte order: x, y and z of every vertex (of
// any number type), the faces' vertex_indices (or vertex_index) lists of
// any count and number types; every other element and property is passed
// over. The usual binary file (float coordinates, triangles of 32-bit
// vertex numbers) is read in bands on the pool, when one is given.
Mesh ReadPlyMesh(const std::string& path, std::string_view bytes, WorkerPool* pool = nullptr);

// OFF, with its COFF, NOFF, STOFF (and the like) variants, comments and
// blank lines: the first three numbers of each vertex line, the corners of
// each face line (what follows them, a colour, is passed over).
Mesh ReadOffMesh(const std::string& path, std::string_view bytes);

// Wavefront OBJ through tinyobjloader (material files are not read): the
// faces of every object and group in file order, their coordinates read
// as the importer read them.
Mesh ReadObjMesh(const std::string& path, std::string_view bytes);

// glTF 2.0, as JSON (.gltf) or binary (.glb), through tinygltf: the
// triangles, strips and fans of the meshes of the default scene's nodes,
// each placed by its node's transform and those of its parents. A buffer
// or image named by a URI must be a file inside the mesh file's folder;
// images are not read.
Mesh ReadGltfMesh(const std::string& path, std::string_view bytes);

}  // namespace surfproj
