// Loads the designer's module and runs one of its commands in it.
#pragma once

#include "designer_module/module_boundary.h"

namespace surfproj {

// The module (surfproj-designer.so) is looked for next to the program, in
// the folder an install puts it seen from the installed program, then in
// the folder this build installs it to. A file that cannot be loaded, lacks
// one of the boundary's symbols or reports another boundary version is
// skipped; the request goes to the first that reports this program's. Exit
// status as the module's; 1 with one line on standard error when no module
// fits.
int LoadAndRunDesignCommand(const SurfprojDesignRequest& request);

}  // namespace surfproj
