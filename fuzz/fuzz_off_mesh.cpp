// The OFF reader on any bytes: header words, comments, counts, vertex and
// face lines.
#include <cstdint>

#include "fuzz_mesh.h"
#include "media/mesh_formats.h"

using namespace surfproj;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A face of n corners ("9 0 0 0 ...") gives 12 (n - 2) bytes of mesh from 2 n + 2.
  CheckMeshReader(&ReadOffMesh, "fuzz.off", data, size, 6);
  return 0;
}
