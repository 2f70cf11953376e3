#include "media/mesh.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>

#include "media/design_error.h"
#include "media/dxf_mesh.h"
#include "media/file_name.h"
#include "media/mesh_formats.h"
#include "media/mesh_import.h"

namespace surfproj {

const char* const ReadableMeshFormats =
    "OBJ, STL (text and binary), PLY, OFF, glTF/GLB, COLLADA, 3DS, DXF (3DFACE) and the other formats of "
    "the mesh importer";

namespace {

// The whole file, read once; its size comes from the file itself, so that
// nothing larger than it is allocated.
struct FileBytes {
  std::unique_ptr<char[]> Data;
  std::size_t Size = 0;
  std::string_view View() const { return std::string_view(Data.get(), Size); }
};

[[noreturn]] void ThrowOpenError(const std::string& path, int error) {
  throw DesignError(path + ": cannot open: " + std::strerror(error));
}

int OpenRegularFile(const std::string& path, struct stat& info) {
  if (::stat(path.c_str(), &info) != 0) ThrowOpenError(path, errno);
  if (S_ISDIR(info.st_mode)) throw DesignError(path + ": cannot open: it is a folder");
  if (!S_ISREG(info.st_mode)) throw DesignError(path + ": cannot open: not a regular file");
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) ThrowOpenError(path, errno);
  return fd;
}

FileBytes ReadFileBytes(const std::string& path) {
  struct stat info;
  const int fd = OpenRegularFile(path, info);
  FileBytes bytes;
  bytes.Size = static_cast<std::size_t>(info.st_size);
  bytes.Data.reset(new char[bytes.Size > 0 ? bytes.Size : 1]);
  std::size_t done = 0;
  while (done < bytes.Size) {
    const ssize_t n = ::read(fd, bytes.Data.get() + done, bytes.Size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int error = n < 0 ? errno : 0;
      ::close(fd);
      if (error != 0) throw DesignError(path + ": cannot read: " + std::strerror(error));
      throw DesignError(path + ": cannot read: the file became shorter while it was read");
    }
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return bytes;
}

using ByteReader = Mesh (*)(const std::string&, std::string_view);

ByteReader OwnReaderOf(const std::string& ext) {
  if (ext == ".stl") return &ReadStlMesh;
  if (ext == ".ply") return &ReadPlyMesh;
  if (ext == ".off") return &ReadOffMesh;
  if (ext == ".obj") return &ReadObjMesh;
  if (ext == ".gltf" || ext == ".glb") return &ReadGltfMesh;
  return nullptr;
}

Mesh ReadAnyFormat(const std::string& path) {
  const std::string ext = LowerExtension(path);
  if (ext == ".dxf") {
    struct stat info;
    ::close(OpenRegularFile(path, info));
    return ReadDxfMesh(path);
  }
  if (const ByteReader reader = OwnReaderOf(ext)) return reader(path, ReadFileBytes(path).View());
  struct stat info;
  ::close(OpenRegularFile(path, info));
  if (!ImporterReads(path))
    throw DesignError(path + ": not a mesh format that is read (" + ReadableMeshFormats + ")");
  return ImportMeshInChild(path, ImportLimitsFor(static_cast<uint64_t>(info.st_size)));
}

bool Usable(const float* p) {
  for (int k = 0; k < 3; ++k)
    if (!(std::fabs(p[k]) <= MeshCoordinateBound)) return false;
  return true;
}

// True when every vertex is usable and every vertex number in range: one
// pass over each array, without branches, for the usual mesh.
bool NothingToDrop(const Mesh& mesh) {
  const std::size_t vertexCount = mesh.Vertices.size() / 3;
  bool usable = mesh.Vertices.size() % 3 == 0 && mesh.Triangles.size() % 3 == 0;
  for (const float x : mesh.Vertices) usable &= std::fabs(x) <= MeshCoordinateBound;
  uint32_t largest = 0;
  for (const uint32_t v : mesh.Triangles) largest = std::max(largest, v);
  return usable && (mesh.Triangles.empty() || largest < vertexCount);
}

}  // namespace

void DropUnusableVertices(Mesh& mesh) {
  if (NothingToDrop(mesh)) return;
  const std::size_t vertexCount = mesh.Vertices.size() / 3;
  std::vector<uint32_t> renumber(vertexCount, UINT32_MAX);
  std::vector<float> kept;
  // With the float of room that the ray queries read past the last vertex.
  kept.reserve(mesh.Vertices.size() + 1);
  for (std::size_t v = 0; v < vertexCount; ++v) {
    const float* p = &mesh.Vertices[3 * v];
    if (!Usable(p)) {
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
  Mesh mesh = ReadAnyFormat(path);
  DropUnusableVertices(mesh);
  if (mesh.Triangles.empty()) {
    std::string cause = path + ": the mesh holds no triangle";
    if (mesh.DroppedVertices > 0) {
      cause += " with usable corners (" + std::to_string(mesh.DroppedVertices) +
               " vertices were not finite or beyond 1e18)";
    }
    throw DesignError(cause);
  }
  return mesh;
}

}  // namespace surfproj
