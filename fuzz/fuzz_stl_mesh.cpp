// The STL reader on any bytes; a file of exactly 84 + 50 x facets bytes is
// binary and gives three vertices of its own for each facet.
#include <cstdint>
#include <cstring>

#include "fuzz_mesh.h"
#include "media/mesh_formats.h"

using namespace surfproj;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A text facet takes 40 bytes at least and gives 48 bytes of mesh.
  CheckMeshReader(&ReadStlMesh, "fuzz.stl", data, size, 4);
  if (size >= 84) {
    uint32_t facets = 0;
    std::memcpy(&facets, data + 80, 4);
    if (84 + 50ULL * facets == size) {
      const Mesh mesh = ReadStlMesh("fuzz.stl", std::string_view(reinterpret_cast<const char*>(data), size));
      FUZZ_CHECK(TriangleCount(mesh) == facets && mesh.Vertices.size() == 9ULL * facets);
    }
  }
  return 0;
}
