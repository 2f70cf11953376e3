// DXF surfaces for the designer's commands: every 3DFACE entity, read by
// the dialogue's own reader, without the dialogue's limit on the number of
// faces.
#pragma once

#include <cstdint>
#include <string>

#include "media/mesh.h"

namespace surfproj {

// Each 3DFACE gives the triangles of corners 1, 2, 3 and 3, 4, 1, each one
// only when it is not degenerate (a triangle repeats its third corner as
// its fourth). DesignError for a malformed number.
Mesh ReadDxfMesh(const std::string& path);

// The faces the dialogue reads from a DXF: one 3DFACE for each triangle,
// its fourth corner repeating its third, so that the dialogue's reader
// makes exactly that triangle of it.
struct DxfFaces {
  std::string Text;        // the whole file: CR LF line ends, the dialogue's group codes
  int64_t Faces = 0;       // the 3DFACE entities written
  int64_t Degenerate = 0;  // triangles left out: the dialogue would drop them as degenerate
};

// Each coordinate is written as the shortest decimal that reads back as
// the same single-precision value; a triangle whose corners, as the
// dialogue reads those decimals, make a degenerate face is left out.
DxfFaces DxfOfMesh(const Mesh& mesh);

}  // namespace surfproj
