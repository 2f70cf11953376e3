#include "designer/scene_files.h"

#include <cstdio>

#include "media/design_error.h"
#include "media/picture_file.h"

namespace surfproj {

std::string CheckedOutputName(const std::string& item, const std::string& output, bool floats) {
  try {
    CheckOutputPath(output, floats);
  } catch (const DesignError& error) {
    throw PrefixedError(item, error);
  }
  return output;
}

std::vector<std::pair<std::string, ItemPlace>> SceneInputs(const DesignScene& scene,
                                                           const std::string& meshFile,
                                                           const std::vector<PictureToRead>& pictures) {
  std::vector<std::pair<std::string, ItemPlace>> inputs = {{scene.Path, {"scene file", {}}},
                                                           {meshFile, scene.SurfaceWhere}};
  for (const PictureToRead& picture : pictures) inputs.emplace_back(picture.File, picture.Where);
  return inputs;
}

void RefuseOutputsThatAreInputs(const DesignScene& scene,
                                const std::vector<std::pair<std::string, ItemPlace>>& inputs,
                                const std::vector<std::string>& outputs) {
  for (const auto& [input, where] : inputs) {
    for (const std::string& written : outputs) {
      if (!written.empty() && SameFile(written, input)) {
        throw DesignError(ShownName(written) + ": the output is an input (" + Locate(scene, where) +
                          "): it is not replaced");
      }
    }
  }
}

ImageHeader CheckScenePicture(const DesignScene& scene, const PictureToRead& picture) {
  try {
    return ReadImageHeader(picture.File);
  } catch (const DesignError& error) {
    throw PrefixedError(Locate(scene, picture.Where), error);
  }
}

std::string Percent(uint64_t part, uint64_t total) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f%%", total == 0 ? 0.0 : 100.0 * static_cast<double>(part) / total);
  return text;
}

std::string PointText(Point3 p) {
  char text[96];
  std::snprintf(text, sizeof text, "%.3g,%.3g,%.3g", p.x, p.y, p.z);
  return text;
}

}  // namespace surfproj
