// Loads the designer's module and runs render or prewarp in it.
#pragma once

#include "designer_module/design.h"

namespace surfproj {

// The module is looked for next to the program, then in the folder it is
// installed to. Exit status as RunDesignCommand's; 1 with one line on
// standard error when the module cannot be loaded.
int LoadAndRunDesignCommand(DesignCommand command, const DesignOptions& options);

}  // namespace surfproj
