// The module surfproj-importer.so: the general mesh importer, a part of the
// designer's module (designer_module/parts.h).
#include "designer_module/parts.h"

extern "C" const void* SurfprojPartEntries() {
  static const surfproj::ImporterPart entries{&surfproj::ImporterReads, &surfproj::ImportWithImporter,
                                              &surfproj::ImportMeshInProcess};
  return &entries;
}
