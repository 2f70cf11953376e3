// pattern: a picture of numbered crosshairs to throw while measuring.
#include "designer_module/design.h"
#include "media/design_error.h"

namespace surfproj {

int RunPattern(const DesignOptions& options) { throw DesignError(options.Output + ": not built yet"); }

}  // namespace surfproj
