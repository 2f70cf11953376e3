// DXF surfaces for the designer's commands: every 3DFACE entity, read by
// the dialogue's own reader, without the dialogue's limit on the number of
// faces.
#pragma once

#include <string>

#include "media/mesh.h"

// Each 3DFACE gives the triangles of corners 1, 2, 3 and 3, 4, 1, each one
// only when it is not degenerate (a triangle repeats its third corner as
// its fourth). InputError for a malformed number.
Mesh ReadDxfMesh(const std::string& path);
