// The page's script: web/src bundled with three.js by web/build.mjs at
// build time into one classic script, held in the module as text (the
// generated view_page_script.cpp of the build folder).
#pragma once

#include <cstddef>

namespace surfproj {

extern const char ViewPageScript[];
extern const std::size_t ViewPageScriptSize;
extern const char ViewPageThreeVersion[];  // the release of three.js it holds

}  // namespace surfproj
