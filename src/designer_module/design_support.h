// Small helpers shared by the designer's commands.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "base/workers.h"
#include "media/design_error.h"
#include "media/mesh.h"
#include "media/picture_file.h"
#include "scene/scene.h"

namespace surfproj {

// Prints "surfproj: warning: TEXT" on standard error and keeps it.
inline void Warn(const std::string& text, std::vector<std::string>& warnings) {
  std::fprintf(stderr, "surfproj: warning: %s\n", text.c_str());
  warnings.push_back(text);
}

// The share as "12.3%".
inline std::string Percent(uint64_t part, uint64_t total) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f%%", total == 0 ? 0.0 : 100.0 * static_cast<double>(part) / total);
  return text;
}

// The threads asked for, or one for every core.
inline int ThreadCount(int asked) { return asked > 0 ? asked : HardwareThreads(); }

// The output named with -o, checked (its folder exists, it is no folder);
// a failure names the option.
inline std::string CheckedOutputOption(const std::string& output) {
  try {
    CheckOutputPath(output);
  } catch (const DesignError& error) {
    throw PrefixedError("-o", error);
  }
  return output;
}

// The mesh of the file `name`; the vertices dropped as not finite are told
// as a warning.
inline Mesh ReadMeshWarningOfDrops(const std::string& name, std::vector<std::string>& warnings) {
  Mesh mesh = ReadMesh(name);
  if (mesh.DroppedVertices > 0) {
    Warn(name + ": " + std::to_string(mesh.DroppedVertices) +
             " vertices that are not finite were dropped with their triangles",
         warnings);
  }
  return mesh;
}

// The scene's surface, read from `name`; a failure names the scene's item.
inline Mesh ReadSurfaceMesh(const DesignScene& scene, const std::string& name,
                            std::vector<std::string>& warnings) {
  try {
    return ReadMeshWarningOfDrops(name, warnings);
  } catch (const DesignError& error) {
    throw PrefixedError(Locate(scene, scene.SurfaceWhere), error);
  }
}

}  // namespace surfproj
