// A solved centre written back as its scene file's table.
#pragma once

#include <string>
#include <string_view>

#include "scene/scene.h"

namespace surfproj {

// The centre's table, header and keys: position, look_at, up, throw_ratio
// (when the centre has one) or fov, lens_shift, distortion (when it has
// one), resolution, then every other key of the table as `original` (the
// scene file's text) gives it.
std::string CentreTable(const SceneCentre& centre, std::string_view original);

// The scene file's text with the centre's table replaced by CentreTable;
// the other tables, and the comments and blank lines just before the next
// table, stay as they are.
std::string WithCentreTable(std::string_view original, const SceneCentre& centre);

// The shortest decimal text that reads back as the same double.
std::string ShortestNumber(double value);

}  // namespace surfproj
