// The parts of the designer that need a large library of their own, each a
// module of its own (surfproj-PART.so, beside surfproj-designer.so) that
// the designer's module loads when a command first calls into it: a
// command maps only the libraries it uses (render maps neither calib3d nor
// libzip, OpenEXR or the general importer). Each part's module exports one
// C function, SurfprojPartEntries, that gives the table of its functions;
// in the module, the functions of the parts' headers call through the
// tables (part_proxies.cpp). The tests, the benchmark and the Python module
// link the parts themselves.
#pragma once

#include "calibration/calibration.h"
#include "calibration/lens_board.h"
#include "media/exr_file.h"
#include "media/mesh.h"
#include "media/mesh_import.h"
#include "warpmap/mpcdi.h"

namespace surfproj {

// calibrate's solver (calib3d) and the lens's board (aruco):
// calibration/calibration.cpp, calibration/lens_board.cpp.
struct CalibrationPart {
  decltype(&::surfproj::ParseFix) ParseFix;
  decltype(&::surfproj::Calibrate) Calibrate;
  decltype(&::surfproj::CalibrateMany) CalibrateMany;
  decltype(&::surfproj::ProjectToPixel) ProjectToPixel;
  decltype(&::surfproj::DistanceToMesh) DistanceToMesh;
  decltype(&::surfproj::BoardPicture) BoardPicture;
  decltype(&::surfproj::CalibrateLens) CalibrateLens;
  decltype(&::surfproj::LensTable) LensTable;
};

// The OpenEXR files of linear pictures: media/exr_file.cpp.
struct ExrPart {
  decltype(&::surfproj::EncodeExr) EncodeExr;
};

// The map container (libzip): warpmap/mpcdi.cpp.
struct ContainerPart {
  decltype(&::surfproj::EncodeMpcdi) EncodeMpcdi;
  decltype(&::surfproj::DecodeMpcdi) DecodeMpcdi;
  decltype(&::surfproj::ReadMpcdiFile) ReadMpcdiFile;
  decltype(&::surfproj::ReadMpcdiRegions) ReadMpcdiRegions;
};

// The general importer (assimp): media/mesh_importer.cpp.
struct ImporterPart {
  decltype(&::surfproj::ImporterReads) ImporterReads;
  decltype(&::surfproj::ImportWithImporter) ImportWithImporter;
  decltype(&::surfproj::ImportMeshInProcess) ImportMeshInProcess;
};

}  // namespace surfproj

// The one function a part's module exports: its table (a CalibrationPart,
// ExrPart, ContainerPart or ImporterPart, by the module).
extern "C" const void* SurfprojPartEntries();
