/* A stand-in for the designer's module, for the tests of the program's
   loader: compiled as C (which the boundary's header must stay), it is
   either a module of another boundary version (STUB_OTHER_VERSION) or one
   of the boundary before versions (STUB_OLD_BOUNDARY: only the entry point
   SurfprojDesignCommand). The program must never run either: each says so
   on standard error and exits with 99 if it is run. */
#include <stdio.h>

#include "designer_module/module_boundary.h"

#if defined(STUB_OTHER_VERSION)

int32_t SurfprojModuleVersion(void) { return SurfprojModuleBoundaryVersion + 1; }

int32_t SurfprojModuleRun(const struct SurfprojDesignRequest* request) {
  fprintf(stderr, "the stub module ran command %d\n", (int)request->Command);
  return 99;
}

#elif defined(STUB_OLD_BOUNDARY)

int SurfprojDesignCommand(int command, const void* options) {
  (void)options;
  fprintf(stderr, "the stub module ran command %d\n", command);
  return 99;
}

#else
#error "STUB_OTHER_VERSION or STUB_OLD_BOUNDARY"
#endif
