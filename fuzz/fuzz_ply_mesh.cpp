// The PLY reader on any bytes: text and both binary byte orders, any
// header. Every count in the header is checked against the bytes that
// follow it, so the mesh is at most four times the file (a vertex of three
// bytes gives twelve).
#include <cstdint>

#include "fuzz_mesh.h"
#include "media/mesh_formats.h"

using namespace surfproj;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CheckMeshReader([](const std::string& path, std::string_view bytes) { return ReadPlyMesh(path, bytes); },
                  "fuzz.ply", data, size, 6);
  return 0;
}
