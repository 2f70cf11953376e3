// calibrate: a centre's pose and lens solved from measured points.
#include <cstdio>

#include "designer_module/design.h"
#include "media/design_error.h"

namespace surfproj {

int RunCalibrate(const DesignOptions& options) {
  throw DesignError(options.SceneFile + ": calibrate is not built yet");
}

}  // namespace surfproj
