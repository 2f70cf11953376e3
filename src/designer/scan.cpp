// scan's work: the frames of each projector; the photos read, decoded,
// lifted onto the surface and solved; the coverage picture and the
// correction maps.
#include "designer/scan.h"

#include <dirent.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "calibration/scene_table.h"
#include "designer/build_rig.h"
#include "media/design_error.h"
#include "rig/ray_scene.h"

namespace surfproj {

namespace {

std::string KnownProjectors(const DesignScene& scene) {
  std::string known;
  for (const SceneCentre* p : ProjectorsOf(scene)) known += (known.empty() ? "" : ", ") + p->Name;
  return known;
}

std::size_t IndexOf(const DesignScene& scene, const SceneCentre* centre) {
  return static_cast<std::size_t>(centre - scene.Centres.data());
}

// The camera named, or the only one.
std::size_t NamedCamera(const DesignScene& scene, const std::string& name) {
  const std::vector<const SceneCentre*> cameras = CamerasOf(scene);
  std::string known;
  for (const SceneCentre* c : cameras) known += (known.empty() ? "" : ", ") + c->Name;
  if (name.empty()) {
    if (cameras.size() != 1) {
      throw DesignError("--camera: the scene has " + std::to_string(cameras.size()) + " cameras" +
                        (cameras.empty() ? ": add a [[camera]] table with the camera's pose and lens"
                                         : ": name the one that took the photos (" + known + ")"));
    }
    return IndexOf(scene, cameras.front());
  }
  for (const SceneCentre* c : cameras) {
    if (c->Name == name) return IndexOf(scene, c);
  }
  throw DesignError("--camera: the scene has no camera \"" + ShownName(name) + "\"" +
                    (known.empty() ? std::string(" (it has none)") : " (its cameras: " + known + ")"));
}

std::string SceneText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  if (!in && !in.eof()) throw DesignError(ShownName(path) + ": cannot read the scene file again");
  return text.str();
}

std::vector<std::string> FolderNames(const std::string& folder) {
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) throw DesignError(ShownName(folder) + ": cannot open the folder of photos");
  std::vector<std::string> names;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(dir);
  return names;
}

// The cell of the correction's grid, in projector pixels.
constexpr int32_t CorrectionCell = 8;

// A grid of cells over a projector's pixels, CorrectionCell a side, and
// an offset across and down in each.
struct CellGrid {
  int32_t Across = 0;
  int32_t Down = 0;
  std::vector<double> Du;
  std::vector<double> Dv;
  std::vector<bool> Measured;  // points fell in the cell

  std::size_t At(int32_t i, int32_t j) const { return static_cast<std::size_t>(j) * Across + i; }
};

// The offsets of the points kept, from where the solved model sees each to
// its decoded pixel, averaged in their cells.
CellGrid MeasuredCells(const SceneCentre& solved, const std::vector<MeasuredPoint>& points,
                       const std::vector<std::size_t>& setAside) {
  CellGrid grid;
  grid.Across = (solved.Camera.Resolution.Width + CorrectionCell - 1) / CorrectionCell;
  grid.Down = (solved.Camera.Resolution.Height + CorrectionCell - 1) / CorrectionCell;
  const std::size_t cells = static_cast<std::size_t>(grid.Across) * static_cast<std::size_t>(grid.Down);
  grid.Du.assign(cells, 0);
  grid.Dv.assign(cells, 0);
  std::vector<double> n(cells, 0);
  std::vector<bool> aside(points.size(), false);
  for (const std::size_t k : setAside) aside[k] = true;
  for (std::size_t k = 0; k < points.size(); ++k) {
    double u = 0;
    double v = 0;
    if (aside[k] || !ProjectToPixel(solved, points[k].P, u, v)) continue;
    const auto i = static_cast<int32_t>(std::floor(u / CorrectionCell));
    const auto j = static_cast<int32_t>(std::floor(v / CorrectionCell));
    if (i < 0 || j < 0 || i >= grid.Across || j >= grid.Down) continue;
    const std::size_t c = grid.At(i, j);
    grid.Du[c] += points[k].U - u;
    grid.Dv[c] += points[k].V - v;
    n[c] += 1;
  }
  grid.Measured.assign(cells, false);
  for (std::size_t c = 0; c < cells; ++c) {
    grid.Measured[c] = n[c] > 0;
    if (grid.Measured[c]) {
      grid.Du[c] /= n[c];
      grid.Dv[c] /= n[c];
    }
  }
  return grid;
}

// The mean of the offsets of the cells about (i, j) (within one cell) that
// `use` allows; false when none does.
template <typename Use>
bool NeighbourMean(const CellGrid& grid, int32_t i, int32_t j, Use use, double& du, double& dv) {
  double a = 0;
  double b = 0;
  int count = 0;
  for (int32_t y = std::max(0, j - 1); y <= std::min(grid.Down - 1, j + 1); ++y) {
    for (int32_t x = std::max(0, i - 1); x <= std::min(grid.Across - 1, i + 1); ++x) {
      const std::size_t o = grid.At(x, y);
      if (!use(o)) continue;
      a += grid.Du[o];
      b += grid.Dv[o];
      ++count;
    }
  }
  if (count == 0) return false;
  du = a / count;
  dv = b / count;
  return true;
}

// Fills ring by ring: each empty cell next to filled ones takes their mean.
void FillCells(CellGrid& grid) {
  std::vector<bool> filled = grid.Measured;
  for (bool changed = true; changed;) {
    changed = false;
    std::vector<bool> next = filled;
    for (int32_t j = 0; j < grid.Down; ++j) {
      for (int32_t i = 0; i < grid.Across; ++i) {
        const std::size_t c = grid.At(i, j);
        if (filled[c]) continue;
        const auto isFilled = [&filled](std::size_t o) { return filled[o]; };
        if (!NeighbourMean(grid, i, j, isFilled, grid.Du[c], grid.Dv[c])) continue;
        next[c] = true;
        changed = true;
      }
    }
    filled = next;
  }
}

// The mean over three by three cells.
CellGrid SmoothCells(const CellGrid& grid) {
  CellGrid smooth = grid;
  for (int32_t j = 0; j < grid.Down; ++j) {
    for (int32_t i = 0; i < grid.Across; ++i) {
      const std::size_t c = grid.At(i, j);
      NeighbourMean(
          grid, i, j, [](std::size_t) { return true; }, smooth.Du[c], smooth.Dv[c]);
    }
  }
  return smooth;
}

// The correction map of a projector: the offsets of its points averaged in
// cells, filled where no point fell by the mean of the filled neighbours,
// smoothed over three cells, and spread to every pixel bilinearly.
ProjectorMap CorrectionMap(const SceneCentre& solved, const std::vector<MeasuredPoint>& points,
                           const std::vector<std::size_t>& setAside) {
  CellGrid measured = MeasuredCells(solved, points, setAside);
  FillCells(measured);
  const CellGrid smooth = SmoothCells(measured);
  const int32_t w = solved.Camera.Resolution.Width;
  const int32_t h = solved.Camera.Resolution.Height;
  ProjectorMap map;
  map.Name = solved.Name;
  map.Width = w;
  map.Height = h;
  const std::size_t pixels = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
  map.U.resize(pixels);
  map.V.resize(pixels);
  map.Weight.resize(pixels);
  const int32_t cw = smooth.Across;
  const int32_t ch = smooth.Down;
  for (int32_t y = 0; y < h; ++y) {
    const double gy = std::clamp((y + 0.5) / CorrectionCell - 0.5, 0.0, static_cast<double>(ch - 1));
    const auto j0 = static_cast<int32_t>(gy);
    const int32_t j1 = std::min(j0 + 1, ch - 1);
    const double fy = gy - j0;
    for (int32_t x = 0; x < w; ++x) {
      const double gx = std::clamp((x + 0.5) / CorrectionCell - 0.5, 0.0, static_cast<double>(cw - 1));
      const auto i0 = static_cast<int32_t>(gx);
      const int32_t i1 = std::min(i0 + 1, cw - 1);
      const double fx = gx - i0;
      const auto mix = [&](const std::vector<double>& d) {
        const double top = d[smooth.At(i0, j0)] + fx * (d[smooth.At(i1, j0)] - d[smooth.At(i0, j0)]);
        const double bottom = d[smooth.At(i0, j1)] + fx * (d[smooth.At(i1, j1)] - d[smooth.At(i0, j1)]);
        return top + fy * (bottom - top);
      };
      const std::size_t p = static_cast<std::size_t>(y) * w + x;
      map.U[p] = mix(smooth.Du);
      map.V[p] = mix(smooth.Dv);
      map.Weight[p] = smooth.Measured[smooth.At(x / CorrectionCell, y / CorrectionCell)] ? 1.0f : 0.0f;
    }
  }
  return map;
}

// The colours of the projectors in the coverage picture.
constexpr uint8_t Colours[6][3] = {{230, 60, 40},  {50, 200, 70},  {60, 100, 240},
                                   {230, 200, 40}, {200, 60, 220}, {40, 210, 220}};

Picture CoveragePicture(const ScanResult& result, PixelSize camera) {
  Picture picture;
  picture.Width = camera.Width;
  picture.Height = camera.Height;
  picture.Channels = 3;
  const std::size_t pixels = static_cast<std::size_t>(camera.Width) * static_cast<std::size_t>(camera.Height);
  picture.Samples.assign(3 * pixels, 0);
  const bool one = result.Projectors.size() == 1;
  for (std::size_t p = 0; p < result.Projectors.size(); ++p) {
    const DecodedMap& map = result.Projectors[p].Decoded;
    const double w = result.Projectors[p].Solved.Centre.Camera.Resolution.Width;
    const double h = result.Projectors[p].Solved.Centre.Camera.Resolution.Height;
    for (std::size_t i = 0; i < pixels && i < map.Fate.size(); ++i) {
      uint8_t* out = &picture.Samples[3 * i];
      if (map.Fate[i] == PixelFate::Saturated) {
        out[0] = out[1] = out[2] = 255;
        continue;
      }
      if (map.Fate[i] == PixelFate::Unclear) {
        out[0] = std::max<uint8_t>(out[0], 90);
        out[1] = std::max<uint8_t>(out[1], 90);
        out[2] = std::max<uint8_t>(out[2], 90);
        continue;
      }
      if (map.Fate[i] != PixelFate::Kept) continue;
      if (one) {
        // One projector: its decoded column as red, its row as green.
        out[0] = static_cast<uint8_t>(std::lround(255 * (map.Column[i] + 0.5) / w));
        out[1] = static_cast<uint8_t>(std::lround(255 * (map.Row[i] + 0.5) / h));
        out[2] = 96;
        continue;
      }
      const uint8_t* c = Colours[p % 6];
      for (int k = 0; k < 3; ++k) out[k] = static_cast<uint8_t>(std::min(255, out[k] + c[k] * 2 / 3));
    }
  }
  return picture;
}

}  // namespace

std::vector<std::size_t> ScannedProjectors(const DesignScene& scene, const std::vector<std::string>& names) {
  std::vector<std::size_t> chosen;
  const std::vector<const SceneCentre*> projectors = ProjectorsOf(scene);
  if (names.empty()) {
    for (const SceneCentre* p : projectors) chosen.push_back(IndexOf(scene, p));
  }
  for (const std::string& name : names) {
    const auto found = std::find_if(projectors.begin(), projectors.end(),
                                    [&name](const SceneCentre* p) { return p->Name == name; });
    if (found == projectors.end()) {
      throw DesignError("--projector: the scene has no projector \"" + ShownName(name) +
                        "\" (its projectors: " + KnownProjectors(scene) + ")");
    }
    const std::size_t k = IndexOf(scene, *found);
    if (std::find(chosen.begin(), chosen.end(), k) == chosen.end()) chosen.push_back(k);
  }
  for (const std::size_t k : chosen) {
    const SceneCentre& p = scene.Centres[k];
    if (p.Camera.Resolution.Width == 0) {
      throw DesignError(Locate(scene, ItemPlace{p.Item + ".resolution", p.TableWhere.Place}) +
                        ": missing key (the pixels the patterns are made for: resolution = [width, height])");
    }
  }
  return chosen;
}

std::vector<ProjectorFrames> ScanFrames(const DesignScene& scene, const std::vector<std::string>& names) {
  std::vector<ProjectorFrames> all;
  for (const std::size_t k : ScannedProjectors(scene, names)) {
    const SceneCentre& p = scene.Centres[k];
    all.push_back(ProjectorFrames{k, p.Name, p.Camera.Resolution, GrayCodeFrames(p.Camera.Resolution)});
  }
  return all;
}

std::string FrameList(const ProjectorFrames& frames) {
  std::string text = "frame,file,kind,bit,inverse\n";
  for (std::size_t k = 0; k < frames.Frames.size(); ++k) {
    const PatternFrame& f = frames.Frames[k];
    const char* kind = f.Kind == FrameKind::White     ? "white"
                       : f.Kind == FrameKind::Black   ? "black"
                       : f.Kind == FrameKind::Columns ? "columns"
                                                      : "rows";
    const bool coded = f.Kind == FrameKind::Columns || f.Kind == FrameKind::Rows;
    text += std::to_string(k) + "," + FrameStem(k) + ".png," + kind + "," +
            (coded ? std::to_string(f.Bit) : "") + "," + (coded ? (f.Inverse ? "1" : "0") : "") + "\n";
  }
  return text;
}

std::string ProjectorFolder(const std::string& folder, const std::string& name) {
  return folder + "/" + name;
}

std::string NamedFor(const std::string& file, const std::string& name, bool several) {
  const std::size_t at = file.find("{name}");
  if (at != std::string::npos) return file.substr(0, at) + name + file.substr(at + 6);
  if (!several) return file;
  const std::size_t slash = file.rfind('/');
  const std::size_t dot = file.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return file + "-" + name;
  return file.substr(0, dot) + "-" + name + file.substr(dot);
}

std::string NameFromScene(const std::string& file, const std::string& scene) {
  namespace fs = std::filesystem;
  const fs::path named(file);
  if (named.is_absolute()) return named.lexically_normal().string();
  const fs::path folder = fs::path(scene).parent_path();
  const fs::path from = (fs::current_path() / folder).lexically_normal();
  const fs::path relative = (fs::current_path() / named).lexically_normal().lexically_relative(from);
  return relative.empty() ? (fs::current_path() / named).lexically_normal().string() : relative.string();
}

PixelOffsets OffsetsOf(const ProjectorMap& correction) {
  PixelOffsets offsets;
  offsets.Width = correction.Width;
  offsets.Height = correction.Height;
  offsets.Du.assign(correction.U.begin(), correction.U.end());
  offsets.Dv.assign(correction.V.begin(), correction.V.end());
  return offsets;
}

namespace {

// The photos of a projector's frames read on the pool, each of the
// camera's size, and decoded.
DecodedMap DecodedPhotos(const SceneCentre& projector, const std::string& folder, const CameraCentre& camera,
                         const ScanRequest& request, Host& host, std::vector<std::string>& files) {
  const std::vector<PatternFrame> frames = GrayCodeFrames(projector.Camera.Resolution);
  const std::vector<std::string> names = FolderNames(folder);
  for (std::size_t f = 0; f < frames.size(); ++f) files.push_back(FramePhoto(folder, names, FrameStem(f)));
  std::vector<StoredGrey> photos(frames.size());
  ParallelFor(host.Pool(), static_cast<int32_t>(frames.size()),
              [&](int32_t f) { photos[static_cast<std::size_t>(f)] = ReadStoredGrey(files[f]); });
  const PixelSize shot = camera.Pixels;
  std::vector<const StoredGrey*> held;
  for (std::size_t f = 0; f < photos.size(); ++f) {
    if (photos[f].Width != shot.Width || photos[f].Height != shot.Height) {
      throw DesignError(ShownName(files[f]) + ": the photo is " + std::to_string(photos[f].Width) + " x " +
                        std::to_string(photos[f].Height) + ", not the " + camera.Phrase + "'s resolution " +
                        std::to_string(shot.Width) + " x " + std::to_string(shot.Height));
    }
    held.push_back(&photos[f]);
  }
  return DecodeGrayCode(frames, held, projector.Camera.Resolution, request.Thresholds, &host.Pool());
}

// Each correspondence lifted onto the surface along the camera's ray: the
// points, and the count of those whose ray meets no surface.
void LiftPoints(const std::vector<Correspondence>& found, const Rig& rig, const CameraCentre& camera,
                Host& host, ScannedProjector& scanned) {
  const PixelSize shot = camera.Pixels;
  std::vector<MeasuredPoint> lifted(found.size());
  std::vector<char> hit(found.size(), 0);
  ParallelFor(host.Pool(), static_cast<int32_t>((found.size() + 255) / 256), [&](int32_t task) {
    const std::size_t first = static_cast<std::size_t>(task) * 256;
    for (std::size_t i = first; i < std::min(found.size(), first + 256); ++i) {
      const Correspondence& c = found[i];
      Point3 through;
      if (!CameraPoint(camera.View, c.CameraX / shot.Width, c.CameraY / shot.Height, through)) continue;
      double t = 0;
      if (!NearestHit(*rig.Surface.Rays, camera.View.Eye, through - camera.View.Eye, t)) continue;
      char name[64];
      std::snprintf(name, sizeof name, "camera (%.1f, %.1f)", c.CameraX, c.CameraY);
      lifted[i] = MeasuredPoint{name, c.U, c.V, camera.View.Eye + t * (through - camera.View.Eye), 0};
      hit[i] = 1;
    }
  });
  for (std::size_t i = 0; i < found.size(); ++i) {
    if (hit[i] != 0) {
      scanned.Points.push_back(std::move(lifted[i]));
    } else {
      ++scanned.Unlifted;
    }
  }
}

// The residuals' RMS of the points kept with the correction map applied.
double CorrectedRms(const ScannedProjector& scanned) {
  Camera corrected = MakeCamera(scanned.Solved.Centre.Camera, 0);
  corrected.Correction = std::make_shared<const PixelOffsets>(OffsetsOf(scanned.Correction));
  double sum = 0;
  std::size_t n = 0;
  std::vector<bool> aside(scanned.Points.size(), false);
  for (const std::size_t a : scanned.Solved.SetAside) aside[a] = true;
  const double w = scanned.Solved.Centre.Camera.Resolution.Width;
  const double h = scanned.Solved.Centre.Camera.Resolution.Height;
  for (std::size_t i = 0; i < scanned.Points.size(); ++i) {
    double u = 0;
    double v = 0;
    if (aside[i] || !CameraCoordinates(corrected, scanned.Points[i].P, u, v)) continue;
    sum += std::pow(u * w - scanned.Points[i].U, 2) + std::pow(v * h - scanned.Points[i].V, 2);
    ++n;
  }
  return n > 0 ? std::sqrt(sum / static_cast<double>(n)) : 0;
}

// The scene file's text with every solved projector's table in place,
// checked as the scene file's reader reads it.
std::string SolvedText(std::string text, const DesignScene& scene, const ScanResult& result,
                       const ScanRequest& request) {
  // The tables replaced from the file's last on, so that each one's place
  // in the text is still where the reader found it.
  std::vector<const ScannedProjector*> order;
  for (const ScannedProjector& p : result.Projectors) order.push_back(&p);
  std::sort(order.begin(), order.end(), [&scene](const ScannedProjector* a, const ScannedProjector* b) {
    return scene.Centres[a->Centre].TableWhere.Place.Line > scene.Centres[b->Centre].TableWhere.Place.Line;
  });
  for (const ScannedProjector* p : order) text = WithCentreTable(text, p->Solved.Centre);
  try {
    ParseScene(text, scene.Path);
  } catch (const SceneKeyError& error) {
    throw DesignError(ShownName(request.PhotoFolder) +
                      ": a solved projector is refused as a scene's would be: " + error.Where.Item + ": " +
                      error.Cause);
  }
  return text;
}

}  // namespace

ScanResult ScanScene(const DesignScene& scene, const ScanRequest& request, Host& host) {
  ScanResult result;
  result.Camera = NamedCamera(scene, request.CameraName);
  const std::vector<std::size_t> chosen = ScannedProjectors(scene, request.Projectors);
  CalibrationFix fix;
  if (!request.Fix.empty()) fix = ParseFix(request.Fix);

  RigPlan plan;
  plan.MeshFile = ResolveName(scene, scene.SurfaceFile);
  for (const SceneCentre& centre : scene.Centres) {
    const PixelSize pixels = centre.Camera.Resolution;
    const double aspect = pixels.Width > 0 ? static_cast<double>(pixels.Width) / pixels.Height : 4.0 / 3;
    plan.Frames.push_back(CentreFrame{aspect, pixels});
  }
  result.Rig = std::make_shared<const Rig>(BuildRig(scene, plan, Inputs{}, host));
  const Rig& rig = *result.Rig;
  const CameraCentre& camera = rig.Cameras.at(CameraIndex(rig, result.Camera));

  const std::string original = SceneText(scene.Path);
  for (const std::size_t k : chosen) {
    const SceneCentre& projector = scene.Centres[k];
    ScannedProjector scanned;
    scanned.Centre = k;
    scanned.Name = projector.Name;
    const std::string folder = ProjectorFolder(request.PhotoFolder, projector.Name);
    scanned.Decoded = DecodedPhotos(projector, folder, camera, request, host, scanned.Photos);
    LiftPoints(SampleCorrespondences(scanned.Decoded, request.Step, request.Radius, &host.Pool()), rig,
               camera, host, scanned);
    if (scanned.Points.size() < LensPoints) {
      throw DesignError(ShownName(folder) + ": " + std::to_string(scanned.Points.size()) +
                        " points decoded, too few to solve the " + projector.Phrase +
                        ": is it lit in the photos, and are they of its frames?");
    }
    scanned.Solved = CalibrateMany(projector, scanned.Points, fix, folder);
    if (request.Correction) {
      scanned.Correction = CorrectionMap(scanned.Solved.Centre, scanned.Points, scanned.Solved.SetAside);
      scanned.CorrectedRms = CorrectedRms(scanned);
      if (!request.CorrectionFile.empty()) {
        scanned.Solved.Centre.Correction = NameFromScene(
            NamedFor(request.CorrectionFile, projector.Name, chosen.size() > 1), request.SceneOut);
      }
    }
    result.Projectors.push_back(std::move(scanned));
  }
  result.SceneText = SolvedText(original, scene, result, request);
  result.Coverage = CoveragePicture(result, camera.Pixels);
  return result;
}

}  // namespace surfproj
