// The files of a scene as the plans check them before any work: every
// failure names the scene's item.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "designer/build_rig.h"
#include "media/image.h"
#include "scene/scene.h"

namespace surfproj {

// The output named by the caller under `item` ("-o"), checked: its folder
// exists, it is no folder, its name says a picture format (with `floats`,
// a float one too).
std::string CheckedOutputName(const std::string& item, const std::string& output, bool floats = false);

// The scene's input files with the items that name them: the scene file,
// the mesh and the pictures (those given in memory name no file).
std::vector<std::pair<std::string, ItemPlace>> SceneInputs(const DesignScene& scene,
                                                           const std::string& meshFile,
                                                           const std::vector<PictureToRead>& pictures);

// No output may replace one of the inputs.
void RefuseOutputsThatAreInputs(const DesignScene& scene,
                                const std::vector<std::pair<std::string, ItemPlace>>& inputs,
                                const std::vector<std::string>& outputs);

// The header of a picture of the scene, read to refuse a picture that
// cannot be read or is too large before anything is decoded.
ImageHeader CheckScenePicture(const DesignScene& scene, const PictureToRead& picture);

// The share as "12.3%".
std::string Percent(uint64_t part, uint64_t total);

// "x,y,z" with three significant digits each, as the messages write points.
std::string PointText(Point3 p);

}  // namespace surfproj
