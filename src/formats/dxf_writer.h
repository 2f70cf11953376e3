// The DXF 3DFACE file that the program writes (convert-mesh, the scene
// generator): the ENTITIES section alone, CR LF line ends, group codes
// unpadded, every face on layer 0. The caller formats the coordinates; the
// readers of dxf.h take the file back.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace surfproj {

// The twelve coordinate texts of one face: x, y and z of corner 1, then of
// corners 2, 3 and 4.
using DxfFaceTexts = std::array<std::string_view, 12>;

// Appends the head of the file: the start of the ENTITIES section.
void AppendDxfHead(std::string& text);

// Appends one 3DFACE: "0", "3DFACE", layer "8" "0", then for corner k (0..3)
// the group codes 1k, 2k, 3k, each followed by its coordinate text.
void AppendDxfFace(std::string& text, const DxfFaceTexts& coordinates);

// Appends the tail of the file: the end of the section and of the file.
void AppendDxfTail(std::string& text);

}  // namespace surfproj
