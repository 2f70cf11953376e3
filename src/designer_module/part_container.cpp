// The module surfproj-container.so: the map container, on libzip, a part of the
// designer's module (designer_module/parts.h).
#include "designer_module/parts.h"

extern "C" const void* SurfprojPartEntries() {
  static const surfproj::ContainerPart entries{&surfproj::EncodeMpcdi, &surfproj::DecodeMpcdi,
                                               &surfproj::ReadMpcdiFile, &surfproj::ReadMpcdiRegions};
  return &entries;
}
