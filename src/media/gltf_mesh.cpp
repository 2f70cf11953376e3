// glTF 2.0 through tinygltf: its file callbacks hold every URI to the mesh
// file's folder, images are never read, and everything the meshes use is
// checked against the buffers before it is read. The nodes are walked as
// the importer walked them (a node's meshes, then its children), each
// placed by its transform in single precision, computed as the importer
// computed it, so that the coordinates are the same to the bit.
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <tiny_gltf.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <set>
#include <vector>

#include "media/mesh_formats.h"
#include "media/mesh_parsing.h"

namespace surfproj {

namespace {

// ---- Files named by URIs

struct GltfFiles {
  std::string Folder;   // the mesh file's folder, resolved
  std::string Refused;  // the first refusal, "the URI 'x' ...": reported after the load
  std::set<std::string> Read;
  uint64_t BytesRead = 0;
};

bool IsImageName(const std::string& uri) {
  static const char* const Extensions[] = {".png", ".jpg", ".jpeg", ".webp",  ".ktx", ".ktx2", ".dds",
                                           ".bmp", ".gif", ".tga",  ".basis", ".hdr", ".exr"};
  std::string lower = uri;
  for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  for (const char* ext : Extensions) {
    const std::size_t n = std::strlen(ext);
    if (lower.size() >= n && lower.compare(lower.size() - n, n, ext) == 0) return true;
  }
  return false;
}

// Why the URI may not be read, or "" when it names a file inside the
// folder.
std::string UriRefusal(const GltfFiles& files, const std::string& uri, std::string& file) {
  if (uri.empty() || uri[0] == '/') return "it is an absolute name";
  const std::size_t colon = uri.find(':');
  if (colon != std::string::npos && colon < uri.find('/')) return "it is not a relative file name";
  int depth = 0;
  for (std::size_t start = 0; start <= uri.size();) {
    std::size_t end = uri.find('/', start);
    if (end == std::string::npos) end = uri.size();
    const std::string part = uri.substr(start, end - start);
    depth += part == ".." ? -1 : (part.empty() || part == "." ? 0 : 1);
    if (depth < 0) return "it leaves the mesh file's folder";
    start = end + 1;
  }
  char resolved[PATH_MAX];
  if (::realpath((files.Folder + "/" + uri).c_str(), resolved) == nullptr)
    return "";  // missing: tinygltf says so
  file = resolved;
  if (file.compare(0, files.Folder.size() + 1, files.Folder + "/") != 0)
    return "it leads out of the mesh file's folder (through a link)";
  struct stat info;
  if (::stat(resolved, &info) != 0 || !S_ISREG(info.st_mode)) return "it is not a regular file";
  return "";
}

// The URI in the path that tinygltf gives: the folder, '/', the URI.
std::string UriOf(const GltfFiles& files, const std::string& path) {
  const std::string prefix = files.Folder + "/";
  return path.compare(0, prefix.size(), prefix) == 0 ? path.substr(prefix.size()) : path;
}

bool Allowed(GltfFiles& files, const std::string& path, std::string& file) {
  const std::string uri = UriOf(files, path);
  const std::string refusal = UriRefusal(files, uri, file);
  if (refusal.empty()) return true;
  if (files.Refused.empty()) files.Refused = "the URI " + Quoted(uri) + " is refused: " + refusal;
  return false;
}

bool FileExists(const std::string& path, void* data) {
  auto& files = *static_cast<GltfFiles*>(data);
  std::string file;
  // Images are not needed: their files are not looked at.
  if (!Allowed(files, path, file) || IsImageName(UriOf(files, path))) return false;
  return !file.empty();
}

std::string ExpandFilePath(const std::string& path, void* /*data*/) { return path; }

bool ReadWholeFile(std::vector<unsigned char>* out, std::string* error, const std::string& path, void* data) {
  auto& files = *static_cast<GltfFiles*>(data);
  std::string file;
  if (!Allowed(files, path, file) || file.empty()) return false;
  // The same file twice would let a small file make many copies of a large one.
  if (!files.Read.insert(file).second) {
    if (files.Refused.empty())
      files.Refused = "the URI " + Quoted(UriOf(files, path)) + " names a file that another buffer took";
    return false;
  }
  std::ifstream in(file, std::ios::binary);
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  in.seekg(0, std::ios::beg);
  if (!in || size < 0) {
    if (error != nullptr) *error = "cannot read " + UriOf(files, path);
    return false;
  }
  out->resize(static_cast<std::size_t>(size));
  in.read(reinterpret_cast<char*>(out->data()), size);
  files.BytesRead += static_cast<uint64_t>(size);
  return static_cast<bool>(in);
}

bool WriteWholeFile(std::string* /*error*/, const std::string& /*path*/,
                    const std::vector<unsigned char>& /*data*/, void* /*user*/) {
  return false;
}

// Images are not decoded (nor, for URIs, read): the surface needs none.
bool SkipImage(tinygltf::Image* /*image*/, int /*index*/, std::string* /*error*/, std::string* /*warning*/,
               int /*width*/, int /*height*/, const unsigned char* /*bytes*/, int /*size*/, void* /*data*/) {
  return true;
}

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  char resolved[PATH_MAX];
  return ::realpath(folder.c_str(), resolved) != nullptr ? std::string(resolved) : folder;
}

// JSON nested deeper than this is refused before tinygltf sees it: its
// reading of extras recurses once per level.
constexpr int MostJsonDepth = 64;

void CheckJsonDepth(const std::string& path, std::string_view json) {
  int depth = 0;
  bool inString = false;
  for (std::size_t i = 0; i < json.size(); ++i) {
    const char c = json[i];
    if (inString) {
      if (c == '\\') ++i;
      if (c == '"') inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > MostJsonDepth) ThrowMeshError(path, "the JSON is nested more than 64 levels deep");
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
}

tinygltf::Model LoadModel(const std::string& path, std::string_view bytes, GltfFiles& files) {
  const bool binary = bytes.size() >= 4 && bytes.compare(0, 4, "glTF") == 0;
  if (bytes.size() > UINT32_MAX) ThrowMeshError(path, "larger than 4 GB");
  if (binary && bytes.size() >= 20) {
    // The JSON chunk, as far as the file holds it.
    uint32_t length = 0;
    std::memcpy(&length, bytes.data() + 12, 4);
    CheckJsonDepth(path, bytes.substr(20, length));
  } else if (!binary) {
    CheckJsonDepth(path, bytes);
  }
  tinygltf::TinyGLTF loader;
  loader.SetFsCallbacks(
      tinygltf::FsCallbacks{&FileExists, &ExpandFilePath, &ReadWholeFile, &WriteWholeFile, &files});
  loader.SetImageLoader(&SkipImage, nullptr);
  tinygltf::Model model;
  std::string error;
  std::string warning;
  const auto size = static_cast<unsigned int>(bytes.size());
  const bool loaded =
      binary ? loader.LoadBinaryFromMemory(&model, &error, &warning,
                                           reinterpret_cast<const unsigned char*>(bytes.data()), size,
                                           files.Folder)
             : loader.LoadASCIIFromString(&model, &error, &warning, bytes.data(), size, files.Folder);
  if (!files.Refused.empty()) ThrowMeshError(path, files.Refused);
  if (!loaded) {
    const std::string cause = error.substr(0, error.find('\n'));
    ThrowMeshError(path, "cannot read the glTF file: " + (cause.empty() ? std::string("malformed") : cause));
  }
  return model;
}

// ---- Transforms, in the importer's single precision and order

struct Matrix4f {
  float m[4][4];
};

Matrix4f Identity() { return Matrix4f{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}}; }

Matrix4f Times(const Matrix4f& a, const Matrix4f& b) {
  Matrix4f out{};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      out.m[i][j] =
          a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j] + a.m[i][3] * b.m[3][j];
  return out;
}

// The rotation of the quaternion (x, y, z, w), not normalised.
Matrix4f Rotation(float x, float y, float z, float w) {
  Matrix4f r = Identity();
  r.m[0][0] = 1.0F - 2.0F * (y * y + z * z);
  r.m[0][1] = 2.0F * (x * y - z * w);
  r.m[0][2] = 2.0F * (x * z + y * w);
  r.m[1][0] = 2.0F * (x * y + z * w);
  r.m[1][1] = 1.0F - 2.0F * (x * x + z * z);
  r.m[1][2] = 2.0F * (y * z - x * w);
  r.m[2][0] = 2.0F * (x * z - y * w);
  r.m[2][1] = 2.0F * (y * z + x * w);
  r.m[2][2] = 1.0F - 2.0F * (x * x + y * y);
  return r;
}

// The node's matrix (glTF's are by columns), else translation times
// rotation times scale, each step multiplied in as the importer did.
Matrix4f LocalTransform(const tinygltf::Node& node) {
  Matrix4f local = Identity();
  if (node.matrix.size() == 16) {
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) local.m[i][j] = static_cast<float>(node.matrix[4 * j + i]);
    return local;
  }
  if (node.translation.size() == 3) {
    Matrix4f t = Identity();
    for (int i = 0; i < 3; ++i) t.m[i][3] = static_cast<float>(node.translation[i]);
    local = Times(local, t);
  }
  if (node.rotation.size() == 4) {
    const auto& q = node.rotation;
    local = Times(local, Rotation(static_cast<float>(q[0]), static_cast<float>(q[1]),
                                  static_cast<float>(q[2]), static_cast<float>(q[3])));
  }
  if (node.scale.size() == 3) {
    Matrix4f s = Identity();
    for (int i = 0; i < 3; ++i) s.m[i][i] = static_cast<float>(node.scale[i]);
    local = Times(local, s);
  }
  return local;
}

// ---- Accessors, checked against their buffers

struct GltfReading {
  const std::string& Path;
  const tinygltf::Model& Model;
  Mesh Result;
  uint64_t MostOutputBytes = 0;  // what the scene may place, from what the files hold
  std::vector<bool> Placed;      // the nodes met so far
  std::vector<float> Uv;         // each vertex's TEXCOORD_0, NaN where its primitive has none
  bool Textured = false;         // some primitive has TEXCOORD_0
};

// The bytes of element i of an accessor, after checking that all of its
// `count` elements of `size` bytes lie in its buffer.
struct AccessorView {
  const unsigned char* First = nullptr;
  std::size_t Stride = 0;
  std::size_t Count = 0;
};

template <typename T>
const T& Item(const GltfReading& r, const std::vector<T>& items, int index, const char* what) {
  if (index < 0 || static_cast<std::size_t>(index) >= items.size())
    ThrowMeshError(r.Path, std::string("no ") + what + " " + std::to_string(index));
  return items[static_cast<std::size_t>(index)];
}

AccessorView ViewOf(const GltfReading& r, int index, std::size_t size) {
  const tinygltf::Accessor& a = Item(r, r.Model.accessors, index, "accessor");
  const std::string name = "accessor " + std::to_string(index);
  if (a.sparse.isSparse) ThrowMeshError(r.Path, name + " is sparse, which is not read");
  if (a.bufferView < 0) ThrowMeshError(r.Path, name + " has no buffer view");
  const tinygltf::BufferView& view = Item(r, r.Model.bufferViews, a.bufferView, "buffer view");
  const tinygltf::Buffer& buffer = Item(r, r.Model.buffers, view.buffer, "buffer");
  const std::size_t stride = view.byteStride != 0 ? view.byteStride : size;
  if (view.byteOffset > buffer.data.size() || view.byteLength > buffer.data.size() - view.byteOffset)
    ThrowMeshError(r.Path,
                   "buffer view " + std::to_string(a.bufferView) + " goes past the end of its buffer");
  const bool fits = a.count == 0 || (stride >= size && a.byteOffset <= view.byteLength &&
                                     view.byteLength - a.byteOffset >= size &&
                                     (a.count - 1) <= (view.byteLength - a.byteOffset - size) / stride);
  if (!fits) ThrowMeshError(r.Path, name + " goes past the end of its buffer view");
  return AccessorView{buffer.data.data() + view.byteOffset + a.byteOffset, stride, a.count};
}

// The vertex numbers of a primitive: its indices, or 0, 1, 2, ...
std::vector<uint32_t> IndicesOf(const GltfReading& r, const tinygltf::Primitive& p, std::size_t vertices) {
  std::vector<uint32_t> indices;
  if (p.indices < 0) {
    indices.resize(vertices);
    for (std::size_t i = 0; i < vertices; ++i) indices[i] = static_cast<uint32_t>(i);
    return indices;
  }
  const tinygltf::Accessor& a = Item(r, r.Model.accessors, p.indices, "accessor");
  const std::size_t size = a.componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE    ? 1
                           : a.componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT ? 2
                           : a.componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT   ? 4
                                                                                       : 0;
  if (size == 0 || a.type != TINYGLTF_TYPE_SCALAR)
    ThrowMeshError(r.Path, "accessor " + std::to_string(p.indices) + ": indices must be unsigned integers");
  const AccessorView view = ViewOf(r, p.indices, size);
  indices.resize(view.Count);
  for (std::size_t i = 0; i < view.Count; ++i) {
    const unsigned char* at = view.First + i * view.Stride;
    uint32_t value = at[0];
    if (size == 2) value = static_cast<uint32_t>(at[0] | at[1] << 8);
    if (size == 4)
      value = static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 |
              static_cast<uint32_t>(at[2]) << 16 | static_cast<uint32_t>(at[3]) << 24;
    if (value >= vertices) {
      ThrowMeshError(r.Path, "accessor " + std::to_string(p.indices) + " uses vertex " +
                                 std::to_string(value) + " of " + std::to_string(vertices));
    }
    indices[i] = value;
  }
  return indices;
}

// The triangles of the primitive's mode, as the importer made them.
void AddTriangles(GltfReading& r, int mode, const std::vector<uint32_t>& v, uint32_t first,
                  const std::string& name) {
  std::vector<uint32_t>& out = r.Result.Triangles;
  const std::size_t n = v.size();
  if (mode == TINYGLTF_MODE_TRIANGLES) {
    if (n % 3 != 0)
      ThrowMeshError(r.Path, name + ": " + std::to_string(n) + " corners are not whole triangles");
    for (std::size_t i = 0; i < n; ++i) out.push_back(first + v[i]);
  } else if (mode == TINYGLTF_MODE_TRIANGLE_STRIP && n >= 3) {
    // Every other triangle turned, so that all face the same way.
    for (std::size_t i = 0; i + 2 < n; ++i) {
      const bool swap = i % 2 == 1;
      out.insert(out.end(), {first + v[swap ? i + 1 : i], first + v[swap ? i : i + 1], first + v[i + 2]});
    }
  } else if (mode == TINYGLTF_MODE_TRIANGLE_FAN && n >= 3) {
    for (std::size_t i = 1; i + 1 < n; ++i)
      out.insert(out.end(), {first + v[0], first + v[i], first + v[i + 1]});
  }
}

// One texture coordinate of a TEXCOORD_0 accessor: a float, or a
// normalised unsigned byte or short.
float TextureValue(const unsigned char* at, int componentType) {
  if (componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE) return at[0] / 255.0F;
  if (componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT)
    return static_cast<float>(at[0] | at[1] << 8) / 65535.0F;
  float value = 0;
  std::memcpy(&value, at, sizeof value);
  return value;
}

// The primitive's TEXCOORD_0 (glTF's v runs down the texture, as image
// coordinates do), one pair for each of its `vertices`; NaN without one.
void AddTextureCoordinates(GltfReading& r, const tinygltf::Primitive& p, std::size_t vertices,
                           const std::string& name) {
  const auto texture = p.attributes.find("TEXCOORD_0");
  if (texture == p.attributes.end()) {
    r.Uv.insert(r.Uv.end(), 2 * vertices, NAN);
    return;
  }
  const tinygltf::Accessor& a = Item(r, r.Model.accessors, texture->second, "accessor");
  const std::size_t size = a.componentType == TINYGLTF_COMPONENT_TYPE_FLOAT            ? 4
                           : a.componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT ? 2
                           : a.componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE  ? 1
                                                                                       : 0;
  if (size == 0 || a.type != TINYGLTF_TYPE_VEC2 || (size < 4 && !a.normalized))
    ThrowMeshError(r.Path, name + ": TEXCOORD_0 must be two floats (or normalised unsigned bytes or shorts)");
  const AccessorView view = ViewOf(r, texture->second, 2 * size);
  if (view.Count != vertices) {
    ThrowMeshError(r.Path, name + ": TEXCOORD_0 has " + std::to_string(view.Count) + " elements, POSITION " +
                               std::to_string(vertices));
  }
  for (std::size_t i = 0; i < view.Count; ++i) {
    const unsigned char* at = view.First + i * view.Stride;
    r.Uv.push_back(TextureValue(at, a.componentType));
    r.Uv.push_back(TextureValue(at + size, a.componentType));
  }
  r.Textured = true;
}

void AddPrimitive(GltfReading& r, const tinygltf::Primitive& p, const Matrix4f& world,
                  const std::string& name) {
  int mode = p.mode < 0 ? TINYGLTF_MODE_TRIANGLES : p.mode;
  if (mode < TINYGLTF_MODE_POINTS || mode > TINYGLTF_MODE_TRIANGLE_FAN)
    ThrowMeshError(r.Path, name + ": unknown mode " + std::to_string(mode));
  if (mode < TINYGLTF_MODE_TRIANGLES) return;  // points and lines are not surfaces
  const auto position = p.attributes.find("POSITION");
  if (position == p.attributes.end()) ThrowMeshError(r.Path, name + " has no POSITION");
  const tinygltf::Accessor& a = Item(r, r.Model.accessors, position->second, "accessor");
  if (a.componentType != TINYGLTF_COMPONENT_TYPE_FLOAT || a.type != TINYGLTF_TYPE_VEC3)
    ThrowMeshError(r.Path, name + ": POSITION must be three floats");
  const AccessorView view = ViewOf(r, position->second, 12);
  const std::vector<uint32_t> indices = IndicesOf(r, p, view.Count);
  const std::size_t first = r.Result.Vertices.size() / 3;
  const uint64_t bytes = 12ULL * (r.Result.Vertices.size() / 3 + view.Count) +
                         4ULL * (r.Result.Triangles.size() + 3 * indices.size());
  if (first + view.Count > MaxMeshVertices || bytes > r.MostOutputBytes)
    ThrowMeshError(r.Path, "the scene places more geometry than 64 times what its files hold");
  for (std::size_t i = 0; i < view.Count; ++i) {
    float v[3];
    std::memcpy(v, view.First + i * view.Stride, sizeof v);
    const float(&m)[4][4] = world.m;
    r.Result.Vertices.insert(r.Result.Vertices.end(),
                             {m[0][0] * v[0] + m[0][1] * v[1] + m[0][2] * v[2] + m[0][3],
                              m[1][0] * v[0] + m[1][1] * v[1] + m[1][2] * v[2] + m[1][3],
                              m[2][0] * v[0] + m[2][1] * v[1] + m[2][2] * v[2] + m[2][3]});
  }
  AddTriangles(r, mode, indices, static_cast<uint32_t>(first), name);
  AddTextureCoordinates(r, p, view.Count, name);
}

// The node's meshes, then its children, each node once.
void AddNode(GltfReading& r, int index, const Matrix4f& parent, int depth) {
  const tinygltf::Node& node = Item(r, r.Model.nodes, index, "node");
  if (r.Placed[static_cast<std::size_t>(index)])
    ThrowMeshError(r.Path, "node " + std::to_string(index) + " has more than one place in the scene");
  r.Placed[static_cast<std::size_t>(index)] = true;
  if (depth > 1000) ThrowMeshError(r.Path, "the nodes are nested more than 1000 deep");
  const Matrix4f world = Times(parent, LocalTransform(node));
  if (node.mesh >= 0) {
    const tinygltf::Mesh& mesh = Item(r, r.Model.meshes, node.mesh, "mesh");
    for (std::size_t p = 0; p < mesh.primitives.size(); ++p) {
      AddPrimitive(r, mesh.primitives[p], world,
                   "mesh " + std::to_string(node.mesh) + " primitive " + std::to_string(p));
    }
  }
  for (const int child : node.children) AddNode(r, child, world, depth + 1);
}

}  // namespace

Mesh ReadGltfMesh(const std::string& path, std::string_view bytes) {
  GltfFiles files;
  files.Folder = FolderOf(path);
  const tinygltf::Model model = LoadModel(path, bytes, files);
  if (model.scenes.empty()) ThrowMeshError(path, "the glTF file has no scene");
  const int scene = model.defaultScene >= 0 ? model.defaultScene : 0;
  GltfReading reading{path,
                      model,
                      {},
                      64 * (bytes.size() + files.BytesRead) + (64ULL << 20),
                      std::vector<bool>(model.nodes.size(), false),
                      {},
                      false};
  for (const int root : Item(reading, model.scenes, scene, "scene").nodes)
    AddNode(reading, root, Identity(), 0);
  if (reading.Textured) SetCornerUv(reading.Result, reading.Uv, false);
  return std::move(reading.Result);
}

}  // namespace surfproj
