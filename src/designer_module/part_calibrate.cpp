// The module surfproj-calibrate.so: calibrate's solver, on calib3d, a part of the
// designer's module (designer_module/parts.h).
#include "designer_module/parts.h"

extern "C" const void* SurfprojPartEntries() {
  static const surfproj::CalibrationPart entries{&surfproj::ParseFix, &surfproj::Calibrate,
                                                 &surfproj::ProjectToPixel, &surfproj::DistanceToMesh};
  return &entries;
}
