// The entry point of the designer's module (surfproj-designer.so): the
// program loads it only for render and prewarp, so that the dialogue never
// maps the designer's libraries.
#include "cli/design.h"

extern "C" int SurfprojDesignCommand(int command, const DesignOptions* options) {
  return RunDesignCommand(static_cast<DesignCommand>(command), *options);
}
