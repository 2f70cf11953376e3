// The module surfproj-exr.so: the OpenEXR files of linear pictures, a part of the
// designer's module (designer_module/parts.h).
#include "designer_module/parts.h"

extern "C" const void* SurfprojPartEntries() {
  static const surfproj::ExrPart entries{&surfproj::EncodeExr};
  return &entries;
}
