#include "media/mesh.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>

#include "base/workers.h"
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

// Fills `info` and returns a descriptor that the caller must close. The kind is tested before the
// open, because opening a FIFO for reading would wait for a writer. Symbolic links are followed,
// so a link to a regular file passes.
int OpenRegularFile(const std::string& path, struct stat& info) {
  if (::stat(path.c_str(), &info) != 0) ThrowOpenError(path, errno);
  if (S_ISDIR(info.st_mode)) throw DesignError(path + ": cannot open: it is a folder");
  if (!S_ISREG(info.st_mode)) throw DesignError(path + ": cannot open: not a regular file");
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) ThrowOpenError(path, errno);
  return fd;
}

// The bytes [first, end) of the file, read at their place; 0, or the read's
// errno, or -1 when the file ends before them.
int ReadRange(int fd, char* data, std::size_t first, std::size_t end) {
  std::size_t done = first;
  while (done < end) {
    const ssize_t n = ::pread(fd, data + done, end - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n < 0 ? errno : -1;
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

// The bytes of a large file are read in bands of this size, side by side.
constexpr std::size_t ReadBandBytes = std::size_t{8} << 20;

FileBytes ReadFileBytes(const std::string& path, WorkerPool* pool) {
  struct stat info;
  const int fd = OpenRegularFile(path, info);
  FileBytes bytes;
  bytes.Size = static_cast<std::size_t>(info.st_size);
  // Not zeroed: every byte is read into it.
  bytes.Data.reset(new char[bytes.Size > 0 ? bytes.Size : 1]);
  const auto bands = static_cast<int32_t>((bytes.Size + ReadBandBytes - 1) / ReadBandBytes);
  std::vector<int> failures(static_cast<std::size_t>(bands), 0);
  ForEachTask(pool, bands, [&](int32_t band) {
    const std::size_t first = static_cast<std::size_t>(band) * ReadBandBytes;
    failures[static_cast<std::size_t>(band)] =
        ReadRange(fd, bytes.Data.get(), first, std::min(bytes.Size, first + ReadBandBytes));
  });
  ::close(fd);
  // The first failure in the file's order is the one told.
  for (const int error : failures) {
    if (error > 0) throw DesignError(path + ": cannot read: " + std::strerror(error));
    if (error < 0) throw DesignError(path + ": cannot read: the file became shorter while it was read");
  }
  return bytes;
}

using ByteReader = Mesh (*)(const std::string&, std::string_view);

// The readers of their own but PLY's, which is given the pool too.
ByteReader OwnReaderOf(const std::string& ext) {
  if (ext == ".stl") return &ReadStlMesh;
  if (ext == ".off") return &ReadOffMesh;
  if (ext == ".obj") return &ReadObjMesh;
  if (ext == ".gltf" || ext == ".glb") return &ReadGltfMesh;
  return nullptr;
}

Mesh ReadAnyFormat(const std::string& path, WorkerPool* pool) {
  const std::string ext = LowerExtension(path);
  if (ext == ".dxf") {
    struct stat info;
    ::close(OpenRegularFile(path, info));
    return ReadDxfMesh(path);
  }
  if (ext == ".ply") return ReadPlyMesh(path, ReadFileBytes(path, pool).View(), pool);
  if (const ByteReader reader = OwnReaderOf(ext)) return reader(path, ReadFileBytes(path, pool).View());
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

// The values of a band of the mesh's arrays that one task looks at.
constexpr std::size_t CheckBandValues = std::size_t{1} << 20;

// True when every vertex is usable and every vertex number in range: one
// pass over each array, without branches, for the usual mesh; in bands on
// the pool.
bool NothingToDrop(const Mesh& mesh, WorkerPool* pool) {
  const std::size_t vertexCount = mesh.Vertices.size() / 3;
  if (mesh.Vertices.size() % 3 != 0 || mesh.Triangles.size() % 3 != 0) return false;
  const std::size_t values = mesh.Vertices.size() + mesh.Triangles.size();
  const auto bands = static_cast<int32_t>((values + CheckBandValues - 1) / CheckBandValues);
  std::vector<char> fine(static_cast<std::size_t>(bands), 0);
  ForEachTask(pool, bands, [&](int32_t band) {
    const std::size_t first = static_cast<std::size_t>(band) * CheckBandValues;
    const std::size_t end = std::min(values, first + CheckBandValues);
    bool usable = true;
    const std::size_t floats = mesh.Vertices.size();
    for (std::size_t i = first; i < std::min(end, floats); ++i)
      usable &= std::fabs(mesh.Vertices[i]) <= MeshCoordinateBound;
    uint32_t largest = 0;
    for (std::size_t i = std::max(first, floats); i < end; ++i)
      largest = std::max(largest, mesh.Triangles[i - floats]);
    fine[static_cast<std::size_t>(band)] = usable && (end <= floats || largest < vertexCount);
  });
  return std::find(fine.begin(), fine.end(), 0) == fine.end();
}

}  // namespace

void DropUnusableVertices(Mesh& mesh, WorkerPool* pool) {
  if (NothingToDrop(mesh, pool)) return;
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
  const bool textured = mesh.CornerUv.size() == 2 * mesh.Triangles.size();
  for (std::size_t t = 0; t + 2 < mesh.Triangles.size(); t += 3) {
    uint32_t corners[3];
    bool usable = true;
    for (int k = 0; k < 3; ++k) {
      const uint32_t v = mesh.Triangles[t + static_cast<std::size_t>(k)];
      corners[k] = v < vertexCount ? renumber[v] : UINT32_MAX;
      usable = usable && corners[k] != UINT32_MAX;
    }
    if (!usable) continue;
    // The texture coordinates go with their triangle.
    if (textured) std::copy_n(&mesh.CornerUv[2 * t], 6, &mesh.CornerUv[2 * out]);
    for (int k = 0; k < 3; ++k) mesh.Triangles[out++] = corners[k];
  }
  mesh.Triangles.resize(out);
  if (textured) mesh.CornerUv.resize(2 * out);
  mesh.Vertices.swap(kept);
}

Mesh ReadMesh(const std::string& path, WorkerPool* pool) {
  Mesh mesh = ReadAnyFormat(path, pool);
  DropUnusableVertices(mesh, pool);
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
