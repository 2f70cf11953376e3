// convert-mesh: a mesh in any format that is read, as the DXF 3DFACE text
// that the dialogue reads.
#pragma once

#include <cstdint>
#include <string>

#include "designer/host.h"

namespace surfproj {

// The largest number of faces that the dialogue reads.
constexpr int64_t DialogueFaces = 50000;

// A mesh as the dialogue's DXF 3DFACE text.
struct MeshConversion {
  std::string Text;
  int64_t Faces = 0;
  Warnings Warned;
  Warnings Notes;
};

// How convert-mesh places the mesh: `up` "z", "y" or empty (Y for glTF
// and GLB, which declare it, else Z), and a scale.
struct ConversionPlacement {
  std::string Up;
  double Scale = 1;
};

// The mesh of `in` for the DXF file `out` (its name and folder checked),
// at most `maxFaces` triangles, placed as asked (a note when the format
// chose the up axis).
MeshConversion ConvertMeshToDxf(const std::string& in, const std::string& out, int64_t maxFaces,
                                const ConversionPlacement& placement = {});

}  // namespace surfproj
