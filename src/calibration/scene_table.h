// A solved centre written back as its scene file's table.
#pragma once

#include <string>
#include <string_view>

#include "scene/scene.h"

namespace surfproj {

// The centre's table in the form the scene file gives it: a [table] (or
// an element of [[tables]]) as its header line and a line a key; dotted
// keys as a line a key ("projector.position = ..."); an inline table as
// one inline table, after its key ("projector = { ... }") or alone when it
// is an element of an array. The keys: position, look_at, up, throw_ratio
// (when the centre has one) or fov, lens_shift, distortion (when it has
// one), resolution, then every other key of the table as `original` (the
// scene file's text) gives it, but correction, which is the centre's own
// when it has one (in the table's key's place, or last). Ends with a line
// end.
std::string CentreTable(const SceneCentre& centre, std::string_view original);

// The scene file's text with CentreTable (less its last line end, for an
// inline table) in place of the centre's table: a [table] from its header
// to the next table, but the comments and blank lines just before that
// table; dotted keys where the first of them stood, the others' lines
// gone; an inline table from its key, or its opening brace, to its closing
// brace. Every other line stays as it is.
std::string WithCentreTable(std::string_view original, const SceneCentre& centre);

// The shortest decimal text that reads back as the same double.
std::string ShortestNumber(double value);

}  // namespace surfproj
