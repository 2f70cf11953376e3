// A centre's pose and lens solved from measured points: the camera
// calibration and pose solvers of calib3d, started from the scene's own
// lens and refined over all points.
#pragma once

#include <string>
#include <vector>

#include "calibration/measured_points.h"
#include "media/mesh.h"
#include "scene/scene.h"

namespace surfproj {

// What is kept as the scene gives it.
struct CalibrationFix {
  bool Lens = false;  // the whole lens: throw ratio, shift and distortion
  bool Shift = false;
  bool Distortion = false;  // also kept when fewer than DistortionPoints are given
};

// "lens,shift,distortion" (any of them, in any order); DesignError
// "--fix: ..." for another word.
CalibrationFix ParseFix(const std::string& list);

// The points that solve a free lens, a fixed one, and the distortion.
constexpr std::size_t LensPoints = 6;
constexpr std::size_t PosePoints = 4;
constexpr std::size_t DistortionPoints = 12;

struct Calibration {
  SceneCentre Centre;             // the solved centre: position, look_at, up, fov, lens, resolution
  std::vector<double> Residuals;  // pixels, point by point
  double Rms = 0;
  double Largest = 0;
  bool LensSolved = false;
  bool DistortionSolved = false;
};

// Solves `guess` (a centre with a resolution) from the points, whose
// pixels are on its picture. DesignError "PATH: cause" (PATH the points
// file) for too few points, points on one plane with a free lens, points
// on one line, and a solution that does not converge.
Calibration Calibrate(const SceneCentre& guess, const std::vector<MeasuredPoint>& points,
                      const CalibrationFix& fix, const std::string& path);

// The pixel where the centre sees p, (0, 0) the top-left corner of its
// picture; false when it does not see it.
bool ProjectToPixel(const SceneCentre& centre, Point3 p, double& u, double& v);

// The distance from p to the nearest triangle of the mesh.
double DistanceToMesh(const Mesh& mesh, Point3 p);

}  // namespace surfproj
