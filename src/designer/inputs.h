// The inputs of a scene: by default the files its records name; a caller
// that holds the surface or some pictures in memory (the Python module's
// arrays) gives them here instead, and then those files are neither named
// nor read. Every plan and the rig's building take the same Inputs, so that
// inputs from files and from memory go one way.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "media/image.h"
#include "media/mesh.h"

namespace surfproj {

struct Inputs {
  // The surface, in the mesh file's frame (the scene's up, scale and
  // transform are applied to it as to a file's mesh, but for an up that
  // only a file's format declares); without it, the scene's surface file.
  bool HasSurface = false;
  Mesh Surface;
  // One entry a centre of the scene (the projectors, then the viewer), or
  // none: a picture given in linear light; null where the scene's file is
  // read.
  std::vector<std::shared_ptr<const LinearImage>> Pictures;
  // The texture of a content on the surface's texture coordinates; null
  // where the scene's content.image is read.
  std::shared_ptr<const LinearImage> Content;
};

// The picture given for centre k, or null.
inline const LinearImage* GivenPicture(const Inputs& inputs, std::size_t k) {
  return k < inputs.Pictures.size() ? inputs.Pictures[k].get() : nullptr;
}

}  // namespace surfproj
