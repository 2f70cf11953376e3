// The entry point of the designer's module (surfproj-designer.so): the
// program loads it only for the designer's commands, so that the dialogue
// never maps the designer's libraries.
#include "designer_module/design.h"

extern "C" int SurfprojDesignCommand(int command, const surfproj::DesignOptions* options) {
  return surfproj::RunDesignCommand(static_cast<surfproj::DesignCommand>(command), *options);
}
