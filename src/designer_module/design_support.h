// Small helpers shared by the designer's command bodies.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "base/workers.h"
#include "designer/designer.h"

namespace surfproj {

// Prints each as "surfproj: warning: TEXT" on standard error and keeps it.
inline void Warn(const Warnings& texts, Warnings& warned) {
  for (const std::string& text : texts) {
    std::fprintf(stderr, "surfproj: warning: %s\n", text.c_str());
    warned.push_back(text);
  }
}

// The threads asked for, or one for every core.
inline int ThreadCount(int asked) { return asked > 0 ? asked : HardwareThreads(); }

// The scene's surface and pictures, the warnings of the mesh's reading told
// (before a picture is read, which may fail).
inline SceneAssets LoadTelling(const DesignScene& scene, const std::string& meshFile,
                               const std::vector<PictureToRead>& pictures, int threads, Warnings& warned) {
  SceneAssets assets = LoadSurface(scene, meshFile, threads);
  for (const std::string& note : assets.Notes) std::fprintf(stderr, "surfproj: note: %s\n", note.c_str());
  Warn(assets.Warned, warned);
  LoadPictures(scene, pictures, assets);
  return assets;
}

}  // namespace surfproj
