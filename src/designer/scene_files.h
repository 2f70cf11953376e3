// The files of a scene as the plans check them and the loader reads them:
// every failure names the scene's item.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "designer/designer.h"
#include "optics/camera.h"

namespace surfproj {

// The number of the mesh's vertices that the preview's camera is placed to
// hold in view.
constexpr std::size_t SurfaceSampleSize = 4096;

// The output named by the caller under `item` ("-o"), checked: its folder
// exists, it is no folder, its name says a picture format.
std::string CheckedOutputName(const std::string& item, const std::string& output);

// The scene's input files with the items that name them: the scene file,
// the mesh and the pictures.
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

// The rectangle of a centre at the aspect of the picture on it; a
// rectangle too small to be one at that aspect is refused with its item.
Camera CheckedRectangle(const DesignScene& scene, const SceneCentre& centre, double aspect);

// The mesh of the file `name`, a regular file (a device, a pipe or a
// socket is refused before it is read); the vertices dropped as not finite
// are told, and a mesh whose every triangle has no area is refused, for
// render and convert-mesh alike.
Mesh ReadMeshNotingDrops(const std::string& name, Warnings& warned);

// The note that a glTF mesh was turned from Y up, with what keeps its
// axes.
std::string YUpNote(const std::string& meshFile, const char* keep);
// Those checks of a mesh already read, which `shown` names: the dropped
// vertices told, a mesh of degenerate triangles alone refused.
void NoteMeshFaults(const std::string& shown, const Mesh& mesh, Warnings& warned);

}  // namespace surfproj
