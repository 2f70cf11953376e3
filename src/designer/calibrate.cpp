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

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2),
                   values.end());
  return values[values.size() / 2];
}

// At most this many points (spread over the file) when points are tried
// at another scale: each is measured against every triangle.
constexpr std::size_t ScaleSample = 31;

// The power of ten by which the points' coordinates are off the surface's
// (1000: the points in millimetres on a surface in metres; -3 the other
// way round), 0 when none brings them onto it: the one near the ratio of
// the points' and the surface's typical distances from the origin whose
// scaled points lie on the surface at the median.
int PowerOfTenOff(const Mesh& mesh, const std::vector<MeasuredPoint>& points, double size) {
  std::vector<double> vertexReach;
  const std::size_t vertices = mesh.Vertices.size() / 3;
  const std::size_t vertexStep = std::max<std::size_t>(1, vertices / 1024);
  for (std::size_t k = 0; k < vertices; k += vertexStep) {
    const std::size_t at = 3 * k;
    vertexReach.push_back(Length(Point3{mesh.Vertices[at], mesh.Vertices[at + 1], mesh.Vertices[at + 2]}));
  }
  std::vector<const MeasuredPoint*> sample;
  const std::size_t step = std::max<std::size_t>(1, (points.size() + ScaleSample - 1) / ScaleSample);
  std::vector<double> pointReach;
  for (std::size_t k = 0; k < points.size(); k += step) {
    sample.push_back(&points[k]);
    pointReach.push_back(Length(points[k].P));
  }
  const double ratio = Median(pointReach) / Median(vertexReach);
  if (!(ratio > 0) || !std::isfinite(ratio)) return 0;
  const int near = static_cast<int>(std::lround(std::log10(ratio)));
  for (const int power : {near, near - 1, near + 1}) {
    if (power == 0 || std::abs(power) > 300) continue;
    const double factor = std::pow(10.0, power);
    std::vector<double> distances;
    distances.reserve(sample.size());
    for (const MeasuredPoint* p : sample) distances.push_back(DistanceToMesh(mesh, (1 / factor) * p->P));
    if (Median(distances) <= 0.01 * size) return power;
  }
  return 0;
}

// 10 to the power as text: "1000", "1e+30".
std::string PowerOfTen(int power) {
  return power >= 0 && power <= 6 ? "1" + std::string(static_cast<std::size_t>(power), '0')
                                  : "1e" + std::string(power > 0 ? "+" : "") + std::to_string(power);
}

// One line for points that are off the surface for the most part: the
// units they seem to be in, or how far they are off.
std::string OffSurfaceSummary(const Mesh& mesh, double scale, const SceneCalibration& out, std::size_t off,
                              const std::string& points) {
  const std::string counted = std::to_string(off) + " of the " + std::to_string(out.Points.size()) +
                              " points are off the surface by more than 1% of its size, " +
                              Figure(out.SurfaceSize);
  const int power = PowerOfTenOff(mesh, out.Points, out.SurfaceSize);
  if (power > 0) {
    const char* units = power == 3   ? "are they in millimetres?"
                        : power == 2 ? "are they in centimetres?"
                                     : "are they in the surface's units?";
    return points + ": the points lie " + PowerOfTen(power) +
           " times farther than the surface's size: " + units + " (" + counted + "; divided by " +
           PowerOfTen(power) + " they lie on it)";
  }
  if (power < 0) {
    const char* units = power == -3   ? "is the mesh in millimetres?"
                        : power == -2 ? "is the mesh in centimetres?"
                                      : "is the mesh in other units?";
    return points + ": the surface is " + PowerOfTen(-power) + " times larger than the points: " + units +
           " (surface.scale = " + ShortestNumber(scale * std::pow(10.0, power)) + " puts the points on it; " +
           counted + ")";
  }
  return points + ": " + counted + ", by " + Figure(Median(out.SurfaceDistances)) +
         " at the median: are the points in the scene's frame, after the surface's up, scale and transform?";
}

// The solved centre read back as the scene file's reader reads a scene:
// every key finite and within the scene's limits.
void CheckSolvedCentre(const DesignScene& scene, const SceneCentre& centre, const SceneCalibration& out,
                       const std::string& points) {
  try {
    ParseScene(out.SceneText, scene.Path);
  } catch (const SceneKeyError& error) {
    throw DesignError(points + ": the solved " + centre.Phrase +
                      " is refused as a scene's would be: " + error.Where.Item + ": " + error.Cause);
  } catch (const DesignError& error) {
    throw DesignError(points + ": the solved " + centre.Phrase + " does not read back: " + error.what());
  }
}

// The lenses that calibrate does not solve: an equirectangular one, and a
// dome master (which the dome aims).
void RefuseUnsolvableLens(const DesignScene& scene, const SceneCentre& centre) {
  if (centre.Camera.Lens.Kind == LensKind::Equirectangular) {
    throw DesignError(Locate(scene, centre.CameraWhere.LensWhere) +
                      ": calibrate solves a perspective or fisheye lens, not an equirectangular one");
  }
  if (centre.DomeMaster.Given) {
    throw DesignError(
        Locate(scene, centre.DomeMaster.Where) +
        ": a dome master is aimed by the dome, not solved: give the viewer by look_at to calibrate it");
  }
}

}  // namespace

SceneCalibration CalibrateScene(const DesignScene& scene, const CalibrationRequest& request) {
  SceneCalibration out;
  out.Centre = NamedCentre(scene, request.CentreName);
  const SceneCentre& centre = scene.Centres[out.Centre];
  if (centre.Camera.Resolution.Width == 0) {
    throw DesignError(Locate(scene, ItemPlace{centre.Item + ".resolution", centre.TableWhere.Place}) +
                      ": missing key (the pixels the points' u and v count: resolution = [width, height])");
  }
  RefuseUnsolvableLens(scene, centre);
  CalibrationFix fix;
  if (!request.Fix.empty()) fix = ParseFix(request.Fix);
  if (fix.Lens && centre.Camera.ByCorners) {
    throw DesignError(Locate(scene, centre.CameraWhere.Where) +
                      ": --fix lens keeps a lens given by throw_ratio or fov, not by corners");
  }
  out.Points = ReadMeasuredPoints(request.PointsFile);
  out.Solved = Calibrate(centre, out.Points, fix, request.PointsFile, request.KeepOutliers);

  Warnings dropped;
  Warnings notes;
  const Mesh mesh = PlacedMesh(scene, ResolveName(scene, scene.SurfaceFile), Inputs{}, dropped, notes);
  const MeshBox box = BoxOf(mesh);
  for (int k = 0; k < 3; ++k) out.SurfaceSize += (box.High[k] - box.Low[k]) * (box.High[k] - box.Low[k]);
  out.SurfaceSize = std::sqrt(out.SurfaceSize);
  const std::string points = ShownName(request.PointsFile);
  std::size_t off = 0;
  for (const MeasuredPoint& p : out.Points) {
    out.SurfaceDistances.push_back(DistanceToMesh(mesh, p.P));
    if (out.SurfaceDistances.back() > 0.01 * out.SurfaceSize) ++off;
  }
  if (off > 1 && 2 * off > out.Points.size()) {
    out.Warned.push_back(OffSurfaceSummary(mesh, scene.Placement.Scale, out, off, points));
  } else {
    for (std::size_t k = 0; k < out.Points.size(); ++k) {
      const double distance = out.SurfaceDistances[k];
      if (distance > 0.01 * out.SurfaceSize) {
        out.Warned.push_back(PointPlace(request.PointsFile, out.Points[k]) + ": the point is " +
                             Figure(distance) + " from the surface, more than 1% of its size (" +
                             Figure(out.SurfaceSize) + "): a measuring mistake?");
      }
    }
  }
  const Calibration& solved = out.Solved;
  std::vector<bool> setAside(out.Points.size(), false);
  for (const std::size_t k : solved.SetAside) {
    setAside[k] = true;
    out.Warned.push_back(PointPlace(request.PointsFile, out.Points[k]) + ": set aside: its residual, " +
                         Figure(solved.Residuals[k]) + " px, is far beyond the others' (RMS " +
                         Figure(solved.Rms) +
                         " px): is the pixel matched to the right point? (--no-outliers "
                         "keeps it)");
  }
  for (std::size_t k = 0; k < out.Points.size(); ++k) {
    const double r = solved.Residuals[k];
    if (!setAside[k] && r > 3 * solved.Rms && r > SmallestMismatch) {
      out.Warned.push_back(PointPlace(request.PointsFile, out.Points[k]) + ": its residual, " + Figure(r) +
                           " px, is more than 3 times the RMS (" + Figure(solved.Rms) +
                           " px): is the pixel matched to the right point?");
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
  CheckSolvedCentre(scene, centre, out, points);
  return out;
}

}  // namespace surfproj
