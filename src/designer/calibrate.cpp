// calibrate's work: the centre named, the points read, the pose and lens
// solved, the points checked against the surface, the table written.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

#include "calibration/scene_table.h"
#include "designer/build_rig.h"
#include "designer/calibrate.h"
#include "designer/inputs.h"
#include "media/design_error.h"
#include "media/mesh_placement.h"

namespace surfproj {

namespace {

std::size_t NamedCentre(const DesignScene& scene, const std::string& name) {
  std::string known;
  for (const SceneCentre& centre : scene.Centres) known += (known.empty() ? "" : ", ") + centre.Name;
  if (name.empty()) {
    const std::vector<const SceneCentre*> projectors = ProjectorsOf(scene);
    if (projectors.size() != 1) {
      throw DesignError("--centre: the scene has " + std::to_string(projectors.size()) +
                        " projectors: name the one to solve (" + known + ")");
    }
    return static_cast<std::size_t>(projectors.front() - scene.Centres.data());
  }
  for (std::size_t k = 0; k < scene.Centres.size(); ++k) {
    if (scene.Centres[k].Name == name) return k;
  }
  throw DesignError("--centre: the scene has no centre \"" + ShownName(name) + "\" (its centres: " + known +
                    ")");
}

std::string SceneText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  if (!in && !in.eof()) throw DesignError(ShownName(path) + ": cannot read the scene file again");
  return text.str();
}

std::string Figure(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3g", value);
  return text;
}

// The smallest residual worth a warning: below it a point is as good as
// the others whatever the RMS.
constexpr double SmallestMismatch = 0.1;

}  // namespace

SceneCalibration CalibrateScene(const DesignScene& scene, const CalibrationRequest& request) {
  SceneCalibration out;
  out.Centre = NamedCentre(scene, request.CentreName);
  const SceneCentre& centre = scene.Centres[out.Centre];
  if (centre.Camera.Resolution.Width == 0) {
    throw DesignError(Locate(scene, ItemPlace{centre.Item + ".resolution", centre.TableWhere.Place}) +
                      ": missing key (the pixels the points' u and v count: resolution = [width, height])");
  }
  CalibrationFix fix;
  if (!request.Fix.empty()) fix = ParseFix(request.Fix);
  if (fix.Lens && centre.Camera.ByCorners) {
    throw DesignError(Locate(scene, centre.CameraWhere.Where) +
                      ": --fix lens keeps a lens given by throw_ratio or fov, not by corners");
  }
  out.Points = ReadMeasuredPoints(request.PointsFile);
  out.Solved = Calibrate(centre, out.Points, fix, request.PointsFile);

  Warnings dropped;
  Warnings notes;
  const Mesh mesh = PlacedMesh(scene, ResolveName(scene, scene.SurfaceFile), Inputs{}, dropped, notes);
  const MeshBox box = BoxOf(mesh);
  for (int k = 0; k < 3; ++k) out.SurfaceSize += (box.High[k] - box.Low[k]) * (box.High[k] - box.Low[k]);
  out.SurfaceSize = std::sqrt(out.SurfaceSize);
  const std::string points = ShownName(request.PointsFile);
  for (std::size_t k = 0; k < out.Points.size(); ++k) {
    const MeasuredPoint& p = out.Points[k];
    const double distance = DistanceToMesh(mesh, p.P);
    out.SurfaceDistances.push_back(distance);
    if (distance > 0.01 * out.SurfaceSize) {
      out.Warned.push_back(points + ":" + std::to_string(p.Line) + ": " + p.Name + ": the point is " +
                           Figure(distance) + " from the surface, more than 1% of its size (" +
                           Figure(out.SurfaceSize) + "): a measuring mistake?");
    }
  }
  const Calibration& solved = out.Solved;
  for (std::size_t k = 0; k < out.Points.size(); ++k) {
    const double r = solved.Residuals[k];
    if (r > 3 * solved.Rms && r > SmallestMismatch) {
      out.Warned.push_back(points + ":" + std::to_string(out.Points[k].Line) + ": " + out.Points[k].Name +
                           ": its residual, " + Figure(r) + " px, is more than 3 times the RMS (" +
                           Figure(solved.Rms) + " px): is the pixel matched to the right point?");
    }
  }
  if (!solved.LensSolved) {
    out.Notes.push_back("the lens is kept as the scene gives it (--fix lens): only the pose is solved");
  } else if (!solved.DistortionSolved) {
    out.Notes.push_back(std::string("the distortion is kept as the scene gives it") +
                        (fix.Distortion
                             ? " (--fix distortion)"
                             : " (" + std::to_string(DistortionPoints) + " points or more solve it)"));
  }
  const std::string text = SceneText(scene.Path);
  out.Table = CentreTable(solved.Centre, text);
  out.SceneText = WithCentreTable(text, solved.Centre);
  return out;
}

}  // namespace surfproj
