// The module surfproj-calibrate.so: calibrate's solver on calib3d and the lens's board on aruco, a part of
// the designer's module (designer_module/parts.h).
#include "designer_module/parts.h"

extern "C" const void* SurfprojPartEntries() {
  static const surfproj::CalibrationPart entries{
      &surfproj::ParseFix,       &surfproj::Calibrate,    &surfproj::CalibrateMany, &surfproj::ProjectToPixel,
      &surfproj::DistanceToMesh, &surfproj::BoardPicture, &surfproj::CalibrateLens, &surfproj::LensTable};
  return &entries;
}
