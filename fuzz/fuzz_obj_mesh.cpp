// The OBJ reader (tinyobjloader, and the vertex lines read again) on any
// bytes.
#include <cstdint>

#include "fuzz_mesh.h"
#include "media/mesh_formats.h"

using namespace surfproj;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A face of n corners ("f 1 1 1 ...") gives 12 (n - 2) bytes of mesh from 2 n + 2.
  CheckMeshReader(&ReadObjMesh, "fuzz.obj", data, size, 6);
  return 0;
}
