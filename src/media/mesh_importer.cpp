// The general importer (assimp) itself, in this process: the calls that
// need its library, apart from the helper and its children
// (media/mesh_import.cpp), so that the designer's module loads the library
// only when a mesh needs it.
#include <assimp/mesh.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <assimp/Importer.hpp>

#include "media/design_error.h"
#include "media/file_name.h"
#include "media/mesh.h"
#include "media/mesh_import.h"

namespace surfproj {

namespace {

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

}  // namespace

bool ImportWithImporter(const std::string& path, Mesh& mesh, std::string& error) {
  Assimp::Importer importer;
  const aiScene* scene = importer.ReadFile(path, aiProcess_Triangulate);
  if (scene == nullptr) {
    error = importer.GetErrorString();
    return false;
  }
  if (scene->mRootNode != nullptr) AppendNode(*scene, *scene->mRootNode, aiMatrix4x4(), mesh);
  return true;
}

void PrepareImporter() {}

bool ImporterReads(const std::string& path) {
  const std::string ext = LowerExtension(path);
  return !ext.empty() && Assimp::Importer().IsExtensionSupported(ext);
}

Mesh ImportMeshInProcess(const std::string& path) {
  Mesh mesh;
  std::string error;
  if (!ImportWithImporter(path, mesh, error)) throw DesignError(path + ": cannot read the mesh: " + error);
  return mesh;
}

}  // namespace surfproj
