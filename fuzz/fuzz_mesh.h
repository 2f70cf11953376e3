// The check that every mesh reader's fuzz target makes: the reader either
// gives a well-formed mesh no larger than the file can describe, or one
// line that starts with the file's name.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "media/design_error.h"
#include "media/mesh.h"

namespace surfproj {

using MeshReader = Mesh (*)(const std::string&, std::string_view);

// `growth`: how many bytes of mesh a byte of the file may give at most.
inline void CheckMeshReader(MeshReader read, const std::string& path, const uint8_t* data, size_t size,
                            uint64_t growth) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  try {
    const Mesh mesh = read(path, bytes);
    FUZZ_CHECK(mesh.Vertices.size() % 3 == 0 && mesh.Triangles.size() % 3 == 0);
    const std::size_t vertices = mesh.Vertices.size() / 3;
    FUZZ_CHECK(vertices <= MaxMeshVertices);
    for (const uint32_t v : mesh.Triangles) FUZZ_CHECK(v < vertices);
    const uint64_t meshBytes = 4ULL * (mesh.Vertices.size() + mesh.Triangles.size());
    FUZZ_CHECK(meshBytes <= growth * size + 1024);
  } catch (const DesignError& error) {
    const std::string message = error.what();
    FUZZ_CHECK(message.compare(0, path.size() + 2, path + ": ") == 0);
    FUZZ_CHECK(message.find('\n') == std::string::npos);
  }
}

}  // namespace surfproj
