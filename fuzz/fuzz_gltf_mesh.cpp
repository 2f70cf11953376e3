// The glTF reader (tinygltf, its file callbacks, the accessors and the
// node tree) on any bytes, as JSON or as GLB. Nodes may place a mesh many
// times: the mesh may be at most 64 times the file.
#include <cstdint>

#include "fuzz_mesh.h"
#include "media/mesh_formats.h"

using namespace surfproj;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CheckMeshReader(&ReadGltfMesh, "fuzz.gltf", data, size, 64 + (64ULL << 20) / (size + 1));
  return 0;
}
