#include "calibration/calibration.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>

#include "media/design_error.h"
#include "optics/camera.h"

namespace surfproj {

namespace {

// The spread of the points about their middle: the square roots of the
// covariance's eigenvalues, largest first.
std::array<double, 3> Spread(const std::vector<MeasuredPoint>& points) {
  Point3 mean;
  for (const MeasuredPoint& p : points) mean = mean + p.P;
  mean = (1.0 / static_cast<double>(points.size())) * mean;
  cv::Matx33d c = cv::Matx33d::zeros();
  for (const MeasuredPoint& p : points) {
    const Point3 d = p.P - mean;
    const double v[3] = {d.x, d.y, d.z};
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) c(i, j) += v[i] * v[j];
    }
  }
  cv::Mat values;
  cv::eigen(cv::Mat(c), values);
  std::array<double, 3> spread{};
  for (int k = 0; k < 3; ++k)
    spread[static_cast<std::size_t>(k)] = std::sqrt(std::max(0.0, values.at<double>(k)));
  return spread;
}

std::string Count(std::size_t n) { return std::to_string(n) + (n == 1 ? " point" : " points"); }

// A solution: the camera matrix (fx = fy), the distortion and the pose.
struct Solution {
  cv::Matx33d Camera;
  cv::Mat Distortion;  // 1 x 5, double
  cv::Mat Rvec;        // 3 x 1, double
  cv::Mat Tvec;
};

double SquaredError(const std::vector<cv::Point3d>& scene, const std::vector<cv::Point2d>& image,
                    const Solution& s) {
  std::vector<cv::Point2d> seen;
  cv::projectPoints(scene, s.Rvec, s.Tvec, s.Camera, s.Distortion, seen);
  double sum = 0;
  for (std::size_t k = 0; k < seen.size(); ++k) {
    const cv::Point2d d = seen[k] - image[k];
    sum += d.dot(d);
  }
  return std::isfinite(sum) ? sum : HUGE_VAL;
}

// Which numbers the refinement moves: the pose always; the focal length,
// the principal point and the distortion's k1, k2, p1, p2 as asked (k3,
// which few points pin down, stays as the scene gives it).
struct FreeNumbers {
  bool Focal = false;
  bool Centre = false;
  bool Distortion = false;
};

Solution Moved(const Solution& s, const FreeNumbers& free, const cv::Mat& step) {
  Solution moved{s.Camera, s.Distortion.clone(), s.Rvec.clone(), s.Tvec.clone()};
  int at = 0;
  for (int k = 0; k < 3; ++k) moved.Rvec.at<double>(k) += step.at<double>(at++);
  for (int k = 0; k < 3; ++k) moved.Tvec.at<double>(k) += step.at<double>(at++);
  if (free.Focal) {
    moved.Camera(0, 0) += step.at<double>(at);
    moved.Camera(1, 1) += step.at<double>(at++);
  }
  if (free.Centre) {
    moved.Camera(0, 2) += step.at<double>(at++);
    moved.Camera(1, 2) += step.at<double>(at++);
  }
  if (free.Distortion) {
    for (int k = 0; k < 4; ++k) moved.Distortion.at<double>(k) += step.at<double>(at++);
  }
  return moved;
}

// Levenberg-Marquardt in double precision over the free numbers, on the
// camera model's own derivatives (projectPoints' Jacobian).
Solution Refined(const std::vector<cv::Point3d>& scene, const std::vector<cv::Point2d>& image, Solution s,
                 const FreeNumbers& free) {
  const int count = 6 + (free.Focal ? 1 : 0) + (free.Centre ? 2 : 0) + (free.Distortion ? 4 : 0);
  const int rows = 2 * static_cast<int>(scene.size());
  double error = SquaredError(scene, image, s);
  double damping = 1e-3;
  for (int iteration = 0; iteration < 200 && std::isfinite(error); ++iteration) {
    std::vector<cv::Point2d> seen;
    cv::Mat jacobian;
    cv::projectPoints(scene, s.Rvec, s.Tvec, s.Camera, s.Distortion, seen, jacobian);
    // Its columns: rvec 3, tvec 3, fx, fy, cx, cy, then the distortion.
    cv::Mat j(rows, count, CV_64F);
    cv::Mat r(rows, 1, CV_64F);
    for (int row = 0; row < rows; ++row) {
      const cv::Point2d d =
          seen[static_cast<std::size_t>(row / 2)] - image[static_cast<std::size_t>(row / 2)];
      r.at<double>(row) = row % 2 == 0 ? d.x : d.y;
      int at = 0;
      for (int c = 0; c < 6; ++c) j.at<double>(row, at++) = jacobian.at<double>(row, c);
      if (free.Focal) j.at<double>(row, at++) = jacobian.at<double>(row, 6) + jacobian.at<double>(row, 7);
      if (free.Centre) {
        j.at<double>(row, at++) = jacobian.at<double>(row, 8);
        j.at<double>(row, at++) = jacobian.at<double>(row, 9);
      }
      if (free.Distortion) {
        for (int c = 10; c < 14; ++c) j.at<double>(row, at++) = jacobian.at<double>(row, c);
      }
    }
    const cv::Mat normal = j.t() * j;
    const cv::Mat gradient = j.t() * r;
    bool improved = false;
    while (damping < 1e12) {
      cv::Mat damped = normal.clone();
      for (int k = 0; k < count; ++k) damped.at<double>(k, k) *= 1 + damping;
      cv::Mat step;
      if (!cv::solve(damped, -gradient, step, cv::DECOMP_CHOLESKY))
        cv::solve(damped, -gradient, step, cv::DECOMP_SVD);
      const Solution moved = Moved(s, free, step);
      const double movedError = SquaredError(scene, image, moved);
      if (movedError < error) {
        const bool converged = error - movedError <= 1e-15 * error;
        s = moved;
        error = movedError;
        damping = std::max(damping / 10, 1e-15);
        improved = !converged;
        break;
      }
      damping *= 10;
    }
    if (!improved) break;
  }
  return s;
}

// The solvers: the pose from the scene's lens (the pose solver), and with
// a free lens also the camera solver's lens and pose; each refined over all
// points in double precision, the better one kept.
void Solve(const std::vector<cv::Point3d>& scene, const std::vector<cv::Point2d>& image,
           const SceneCentre& guess, const CalibrationFix& fix, std::size_t n, cv::Matx33d& camera,
           cv::Mat& distortion, cv::Mat& rvec, cv::Mat& tvec) {
  const bool freeLens = !fix.Lens;
  const bool solveDistortion = freeLens && !fix.Distortion && n >= DistortionPoints;
  FreeNumbers free;
  free.Focal = freeLens;
  free.Centre = freeLens && !fix.Shift;
  free.Distortion = solveDistortion;
  const cv::TermCriteria until(cv::TermCriteria::COUNT + cv::TermCriteria::EPS, 100, DBL_EPSILON);

  Solution fromGuess{camera, distortion.clone(), cv::Mat(), cv::Mat()};
  cv::solvePnP(scene, image, camera, distortion, fromGuess.Rvec, fromGuess.Tvec, false, cv::SOLVEPNP_SQPNP);
  cv::solvePnPRefineLM(scene, image, camera, distortion, fromGuess.Rvec, fromGuess.Tvec, until);
  // A free lens first with the pose alone moving, then with the lens but
  // its distortion, then with everything.
  Solution best = Refined(scene, image, fromGuess, FreeNumbers{});
  if (freeLens) best = Refined(scene, image, best, FreeNumbers{true, free.Centre, false});
  if (solveDistortion) best = Refined(scene, image, best, free);
  if (freeLens) {
    int flags = cv::CALIB_USE_INTRINSIC_GUESS | cv::CALIB_FIX_ASPECT_RATIO | cv::CALIB_FIX_K3;
    if (fix.Shift) flags |= cv::CALIB_FIX_PRINCIPAL_POINT;
    if (!solveDistortion) flags |= cv::CALIB_FIX_K1 | cv::CALIB_FIX_K2 | cv::CALIB_FIX_TANGENT_DIST;
    std::vector<cv::Mat> rvecs;
    std::vector<cv::Mat> tvecs;
    cv::Mat matrix(camera);
    cv::Mat solvedDistortion = distortion.clone();
    // The camera solver takes single precision (about 1e-4 px on a
    // picture of a few thousand); the refinement is in double.
    std::vector<cv::Point3f> sceneF(scene.begin(), scene.end());
    std::vector<cv::Point2f> imageF(image.begin(), image.end());
    try {
      cv::calibrateCamera(std::vector<std::vector<cv::Point3f>>{sceneF},
                          std::vector<std::vector<cv::Point2f>>{imageF},
                          cv::Size(guess.Camera.Resolution.Width, guess.Camera.Resolution.Height), matrix,
                          solvedDistortion, rvecs, tvecs, flags, until);
      Solution calibrated{cv::Matx33d(matrix), solvedDistortion.reshape(1, 1), rvecs.front().clone(),
                          tvecs.front().clone()};
      calibrated.Distortion.convertTo(calibrated.Distortion, CV_64F);
      calibrated = Refined(scene, image, calibrated, free);
      if (SquaredError(scene, image, calibrated) < SquaredError(scene, image, best)) best = calibrated;
    } catch (const cv::Exception&) {
      // The pose solver's start stands.
    }
  }
  camera = best.Camera;
  distortion = best.Distortion;
  rvec = best.Rvec;
  tvec = best.Tvec;
}

}  // namespace

CalibrationFix ParseFix(const std::string& list) {
  CalibrationFix fix;
  std::size_t at = 0;
  while (at <= list.size()) {
    const std::size_t comma = std::min(list.find(',', at), list.size());
    const std::string word = list.substr(at, comma - at);
    if (word == "lens") {
      fix.Lens = true;
    } else if (word == "shift") {
      fix.Shift = true;
    } else if (word == "distortion") {
      fix.Distortion = true;
    } else {
      throw DesignError("--fix: \"" + word + "\" is not lens, shift or distortion");
    }
    at = comma + 1;
  }
  return fix;
}

bool ProjectToPixel(const SceneCentre& centre, Point3 p, double& u, double& v) {
  const Camera rect = MakeCamera(
      centre.Camera, static_cast<double>(centre.Camera.Resolution.Width) / centre.Camera.Resolution.Height);
  if (!CameraCoordinates(rect, p, u, v)) return false;
  u *= centre.Camera.Resolution.Width;
  v *= centre.Camera.Resolution.Height;
  return true;
}

namespace {

// Refuses too few points, points on one line, and points on one plane for
// a free lens.
void RefuseUnsolvable(const std::vector<MeasuredPoint>& points, const CalibrationFix& fix,
                      const std::string& shown) {
  const std::size_t n = points.size();
  const bool freeLens = !fix.Lens;
  const std::size_t needed = freeLens ? LensPoints : PosePoints;
  if (n < needed) {
    throw DesignError(
        shown + ": " + Count(n) + ", fewer than the " + std::to_string(needed) + " that " +
        (freeLens ? "solve the pose and the lens (or give --fix lens: 4 solve the pose)" : "solve the pose"));
  }
  const std::array<double, 3> spread = Spread(points);
  if (!(spread[1] > 1e-6 * spread[0])) {
    throw DesignError(shown + ": the points lie on one line: no pose is solved from them; add points off it");
  }
  const bool flat = !(spread[2] > 1e-3 * spread[0]);
  if (flat && freeLens) {
    throw DesignError(shown +
                      ": the points all lie on one plane, which does not solve the lens: add at least " +
                      "two points off that plane (6 in all), or keep the scene's lens with --fix lens");
  }
}

// The residuals in pixels through the scene's own lens model, as render
// and prewarp will see the solved centre.
void Residuals(const std::vector<MeasuredPoint>& points, Calibration& result) {
  double sum = 0;
  for (const MeasuredPoint& p : points) {
    double u = 0;
    double v = 0;
    const double r = ProjectToPixel(result.Centre, p.P, u, v) ? std::hypot(u - p.U, v - p.V) : HUGE_VAL;
    result.Residuals.push_back(r);
    sum += r * r;
    result.Largest = std::max(result.Largest, r);
  }
  result.Rms = std::sqrt(sum / static_cast<double>(points.size()));
}

}  // namespace

Calibration Calibrate(const SceneCentre& guess, const std::vector<MeasuredPoint>& points,
                      const CalibrationFix& fix, const std::string& path) {
  const std::string shown = ShownName(path);
  const std::size_t n = points.size();
  const bool freeLens = !fix.Lens;
  RefuseUnsolvable(points, fix, shown);
  const PixelIntrinsics start = IntrinsicsOf(guess.Camera);
  cv::Matx33d camera(start.Focal, 0, start.Cx, 0, start.Focal, start.Cy, 0, 0, 1);
  cv::Mat distortion(1, 5, CV_64F);
  for (int k = 0; k < 5; ++k) distortion.at<double>(k) = start.K[static_cast<std::size_t>(k)];
  std::vector<cv::Point3d> scene;
  std::vector<cv::Point2d> image;
  for (const MeasuredPoint& p : points) {
    scene.emplace_back(p.P.x, p.P.y, p.P.z);
    image.emplace_back(p.U, p.V);
  }
  cv::Mat rvec;
  cv::Mat tvec;
  try {
    Solve(scene, image, guess, fix, n, camera, distortion, rvec, tvec);
  } catch (const cv::Exception& error) {
    throw DesignError(shown + ": the solver failed: " + error.err);
  }
  const bool solveDistortion = !fix.Lens && !fix.Distortion && n >= DistortionPoints;

  cv::Matx33d rotation;
  cv::Rodrigues(rvec, rotation);
  const cv::Vec3d t(tvec.at<double>(0), tvec.at<double>(1), tvec.at<double>(2));
  const cv::Vec3d position = -(rotation.t() * t);
  const Point3 eye{position[0], position[1], position[2]};
  const Point3 forward{rotation(2, 0), rotation(2, 1), rotation(2, 2)};
  const Point3 down{rotation(1, 0), rotation(1, 1), rotation(1, 2)};
  double reach = 0;
  for (const MeasuredPoint& p : points) reach += Dot(p.P - eye, forward);
  reach /= static_cast<double>(n);
  if (!(reach > 0) || !std::isfinite(reach) || !(camera(0, 0) > 0)) {
    throw DesignError(shown + ": the solution puts the points behind the " + guess.Item +
                      " or does not converge: check that each pixel is matched to its point");
  }

  Calibration result;
  SceneCentre& solved = result.Centre;
  solved = guess;
  solved.Camera.Position = eye;
  solved.Camera.LookAt = eye + reach * forward;
  solved.Camera.Up = -1.0 * down;
  PixelIntrinsics lens;
  lens.Focal = camera(0, 0);
  lens.Cx = camera(0, 2);
  lens.Cy = camera(1, 2);
  for (int k = 0; k < 5; ++k) lens.K[static_cast<std::size_t>(k)] = distortion.at<double>(k);
  SetIntrinsics(solved.Camera, lens, guess.Camera.ByCorners || guess.Camera.Lens.ThrowRatio > 0);
  result.LensSolved = freeLens;
  result.DistortionSolved = solveDistortion;

  Residuals(points, result);
  if (!std::isfinite(result.Rms)) {
    throw DesignError(shown + ": the solved " + guess.Item +
                      " does not see every point: check that each pixel is matched to its point");
  }
  return result;
}

double DistanceToMesh(const Mesh& mesh, Point3 p) {
  double best = HUGE_VAL;
  const auto vertex = [&mesh](uint32_t k) {
    const std::size_t at = 3 * static_cast<std::size_t>(k);
    return Point3{mesh.Vertices[at], mesh.Vertices[at + 1], mesh.Vertices[at + 2]};
  };
  for (std::size_t t = 0; t + 2 < mesh.Triangles.size(); t += 3) {
    const Point3 a = vertex(mesh.Triangles[t]);
    const Point3 b = vertex(mesh.Triangles[t + 1]);
    const Point3 c = vertex(mesh.Triangles[t + 2]);
    // The nearest point of the triangle: a corner, a point of an edge or
    // one inside, by the region of the plane that p falls in.
    const Point3 ab = b - a;
    const Point3 ac = c - a;
    const Point3 ap = p - a;
    const double d1 = Dot(ab, ap);
    const double d2 = Dot(ac, ap);
    Point3 q;
    if (d1 <= 0 && d2 <= 0) {
      q = a;
    } else {
      const Point3 bp = p - b;
      const double d3 = Dot(ab, bp);
      const double d4 = Dot(ac, bp);
      const Point3 cp = p - c;
      const double d5 = Dot(ab, cp);
      const double d6 = Dot(ac, cp);
      const double vc = d1 * d4 - d3 * d2;
      const double vb = d5 * d2 - d1 * d6;
      const double va = d3 * d6 - d5 * d4;
      if (d3 >= 0 && d4 <= d3) {
        q = b;
      } else if (d6 >= 0 && d5 <= d6) {
        q = c;
      } else if (vc <= 0 && d1 >= 0 && d3 <= 0) {
        q = a + (d1 / (d1 - d3)) * ab;
      } else if (vb <= 0 && d2 >= 0 && d6 <= 0) {
        q = a + (d2 / (d2 - d6)) * ac;
      } else if (va <= 0 && (d4 - d3) >= 0 && (d5 - d6) >= 0) {
        q = b + ((d4 - d3) / ((d4 - d3) + (d5 - d6))) * (c - b);
      } else {
        const double sum = va + vb + vc;
        q = sum != 0 ? a + (vb / sum) * ab + (vc / sum) * ac : a;
      }
    }
    best = std::min(best, Length(p - q));
  }
  return best;
}

}  // namespace surfproj
