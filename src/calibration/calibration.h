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

// How far a pixel may lie outside the centre's picture, as a share of the
// picture's width or height, before its point is refused.
constexpr double PictureMargin = 0.1;

// The robust solve: a point is set aside when the solution from the
// others misses it by more than OutlierFloor pixels and more than
// OutlierFactor times the median of their residuals; at most a fifth of
// the points, and at most MostSetAside.
constexpr double OutlierFloor = 1.0;
constexpr double OutlierFactor = 6.0;
constexpr std::size_t MostSetAside = 20;

struct Calibration {
  SceneCentre Centre;                 // the solved centre: position, look_at, up, fov, lens, resolution
  std::vector<double> Residuals;      // pixels, point by point, the points set aside too
  std::vector<std::size_t> SetAside;  // the points set aside as outliers, in the file's order
  double Rms = 0;                     // over the points kept
  double Largest = 0;                 // of the points kept
  bool LensSolved = false;
  bool DistortionSolved = false;
};

// Solves `guess` (a centre with a resolution) from the points, whose
// pixels are on its picture; unless `keepOutliers`, the points that the
// solution from the others misses by far are set aside (OutlierFloor,
// OutlierFactor) and the solution is the others'. DesignError "PATH:
// cause" (PATH the points file) for too few points, a pixel outside the
// picture (by more than PictureMargin: "PATH:LINE: NAME: ..." with the
// count of such points), pixels all at one place or, with a free lens, on
// one line, points on one plane with a free lens, points on one line,
// points too close together for their pixels, and a solution that does
// not converge.
Calibration Calibrate(const SceneCentre& guess, const std::vector<MeasuredPoint>& points,
                      const CalibrationFix& fix, const std::string& path, bool keepOutliers = false);

// The most points that CalibrateMany's robust start is solved from, and
// the rounds of its robust loss over every point.
constexpr std::size_t SpreadPoints = 240;
constexpr int RobustRounds = 4;

// Solves from many points (a scan's thousands), as Calibrate but at a cost
// that grows with the points only through a few refinements: Calibrate's
// robust solve of at most SpreadPoints spread over the picture, then every
// point refined from there with a robust loss (a point's weight falls as
// its miss passes three times the spread of the misses), then the points
// that the robust solution misses by more than OutlierFloor and
// OutlierFactor times the median miss set aside (no cap on how many) and
// the others refined as equals. The same refusals as Calibrate's.
Calibration CalibrateMany(const SceneCentre& guess, const std::vector<MeasuredPoint>& points,
                          const CalibrationFix& fix, const std::string& path);

// The pixel where the centre sees p, (0, 0) the top-left corner of its
// picture; false when it does not see it.
bool ProjectToPixel(const SceneCentre& centre, Point3 p, double& u, double& v);

// The distance from p to the nearest triangle of the mesh.
double DistanceToMesh(const Mesh& mesh, Point3 p);

}  // namespace surfproj
