#include "media/mesh.h"

#include <assimp/mesh.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <sys/stat.h>

#include <assimp/Importer.hpp>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "media/design_error.h"
#include "media/dxf_mesh.h"
#include "media/file_name.h"

namespace surfproj {

const char* const ReadableMeshFormats =
    "OBJ, STL (text and binary), PLY, OFF, glTF/GLB, COLLADA, 3DS, DXF (3DFACE) and the other formats of "
    "the mesh importer";

namespace {

void CheckReadable(const std::string& path) {
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) throw DesignError(path + ": cannot open: " + std::strerror(errno));
  if (S_ISDIR(info.st_mode)) throw DesignError(path + ": cannot open: it is a folder");
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) throw DesignError(path + ": cannot open: " + std::strerror(errno));
  std::fclose(file);
}

// Appends the triangles of every mesh under the node, placed by the node's
// transform (and those of its parents).
void AppendNode(const aiScene& scene, const aiNode& node, const aiMatrix4x4& parent, Mesh& out) {
  const aiMatrix4x4 transform = parent * node.mTransformation;
  for (unsigned m = 0; m < node.mNumMeshes; ++m) {
    const aiMesh& mesh = *scene.mMeshes[node.mMeshes[m]];
    const std::size_t first = out.Vertices.size() / 3;
    for (unsigned v = 0; v < mesh.mNumVertices; ++v) {
      const aiVector3D p = transform * mesh.mVertices[v];
      out.Vertices.insert(out.Vertices.end(), {p.x, p.y, p.z});
    }
    for (unsigned f = 0; f < mesh.mNumFaces; ++f) {
      const aiFace& face = mesh.mFaces[f];
      // Points and lines are not surfaces.
      if (face.mNumIndices != 3) continue;
      for (unsigned k = 0; k < 3; ++k)
        out.Triangles.push_back(static_cast<uint32_t>(first + face.mIndices[k]));
    }
  }
  for (unsigned c = 0; c < node.mNumChildren; ++c) AppendNode(scene, *node.mChildren[c], transform, out);
}

Mesh ImportMesh(const std::string& path) {
  Assimp::Importer importer;
  const std::string ext = LowerExtension(path);
  if (ext.empty() || !importer.IsExtensionSupported(ext)) {
    throw DesignError(path + ": not a mesh format that is read (" + ReadableMeshFormats + ")");
  }
  const aiScene* scene = importer.ReadFile(path, aiProcess_Triangulate);
  if (scene == nullptr) {
    throw DesignError(path + ": cannot read the mesh: " + importer.GetErrorString());
  }
  Mesh mesh;
  if (scene->mRootNode != nullptr) AppendNode(*scene, *scene->mRootNode, aiMatrix4x4(), mesh);
  return mesh;
}

bool Finite(const float* p) { return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]); }

}  // namespace

void DropNonFiniteVertices(Mesh& mesh) {
  const std::size_t vertexCount = mesh.Vertices.size() / 3;
  std::vector<uint32_t> renumber(vertexCount, UINT32_MAX);
  std::vector<float> kept;
  kept.reserve(mesh.Vertices.size());
  for (std::size_t v = 0; v < vertexCount; ++v) {
    const float* p = &mesh.Vertices[3 * v];
    if (!Finite(p)) {
      ++mesh.DroppedVertices;
      continue;
    }
    renumber[v] = static_cast<uint32_t>(kept.size() / 3);
    kept.insert(kept.end(), p, p + 3);
  }
  std::size_t out = 0;
  for (std::size_t t = 0; t + 2 < mesh.Triangles.size(); t += 3) {
    uint32_t corners[3];
    bool usable = true;
    for (int k = 0; k < 3; ++k) {
      const uint32_t v = mesh.Triangles[t + static_cast<std::size_t>(k)];
      corners[k] = v < vertexCount ? renumber[v] : UINT32_MAX;
      usable = usable && corners[k] != UINT32_MAX;
    }
    if (!usable) continue;
    for (int k = 0; k < 3; ++k) mesh.Triangles[out++] = corners[k];
  }
  mesh.Triangles.resize(out);
  mesh.Vertices.swap(kept);
}

Mesh ReadMesh(const std::string& path) {
  CheckReadable(path);
  Mesh mesh = LowerExtension(path) == ".dxf" ? ReadDxfMesh(path) : ImportMesh(path);
  DropNonFiniteVertices(mesh);
  if (mesh.Triangles.empty()) {
    std::string cause = path + ": the mesh holds no triangle";
    if (mesh.DroppedVertices > 0) {
      cause += " with finite corners (" + std::to_string(mesh.DroppedVertices) + " vertices were not finite)";
    }
    throw DesignError(cause);
  }
  return mesh;
}

}  // namespace surfproj
