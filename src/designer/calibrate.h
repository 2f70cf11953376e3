// calibrate: a centre of the scene solved from measured points (the
// calibration solver of calibration/), the points checked against the
// surface, and the solved centre written back as its table and as the
// scene file with that table in place.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "calibration/calibration.h"
#include "calibration/measured_points.h"
#include "designer/host.h"
#include "scene/scene.h"

namespace surfproj {

// What calibrate is asked.
struct CalibrationRequest {
  std::string PointsFile;
  std::string CentreName;     // empty: the only projector
  std::string Fix;            // "lens,shift,distortion" or part of it
  bool KeepOutliers = false;  // every point in the solve, none set aside
};

// A centre solved from measured points.
struct SceneCalibration {
  std::size_t Centre = 0;  // in DesignScene::Centres
  Calibration Solved;      // the centre, its residuals
  std::vector<MeasuredPoint> Points;
  std::vector<double> SurfaceDistances;  // each point's distance from the surface
  double SurfaceSize = 0;                // the diagonal of the surface's box
  Warnings Warned;                       // points off the surface, a mismatched point, a point set aside
  Warnings Notes;                        // what was kept of the lens
  std::string Table;                     // the centre's table
  std::string SceneText;                 // the scene file with that table in place
};

// Solves the centre: its name (a centre's Name), the points and the
// surface read, the solution checked, and the scene with the solved table
// read back as the scene file's reader reads one. DesignError for an
// unknown name, a centre without a resolution, the points file's faults,
// and a solved centre that the reader refuses ("POINTS: the solved
// projector is refused as a scene's would be: ITEM: cause").
SceneCalibration CalibrateScene(const DesignScene& scene, const CalibrationRequest& request);

}  // namespace surfproj
