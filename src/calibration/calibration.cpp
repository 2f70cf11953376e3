#include "calibration/calibration.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <numeric>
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
  // The points must not be empty here; RefuseUnsolvable checks their number before it asks for the
  // spread.
  mean = (1.0 / static_cast<double>(points.size())) * mean;
  cv::Matx33d c = cv::Matx33d::zeros();
  for (const MeasuredPoint& p : points) {
    const Point3 d = p.P - mean;
    const double v[3] = {d.x, d.y, d.z};
    for (int i = 0; i < 3; ++i) {
      // The sums are not divided by the number of points, so the spreads grow with it;
      // RefuseUnsolvable compares only their ratios.
      for (int j = 0; j < 3; ++j) c(i, j) += v[i] * v[j];
    }
  }
  cv::Mat values;
  cv::eigen(cv::Mat(c), values);
  std::array<double, 3> spread{};
  // cv::eigen gives the values in descending order. Rounding can leave a tiny negative one for
  // flat points, which would make the square root NaN.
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

// The sum of the squared misses, each weighted when weights are given.
double SquaredError(const std::vector<cv::Point3d>& scene, const std::vector<cv::Point2d>& image,
                    const Solution& s, const std::vector<double>* weights = nullptr) {
  std::vector<cv::Point2d> seen;
  cv::projectPoints(scene, s.Rvec, s.Tvec, s.Camera, s.Distortion, seen);
  double sum = 0;
  for (std::size_t k = 0; k < seen.size(); ++k) {
    const cv::Point2d d = seen[k] - image[k];
    sum += weights == nullptr ? d.dot(d) : (*weights)[k] * d.dot(d);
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

// The step holds rvec, tvec, focal length, cx, cy, k1, k2, p1, p2 in this order, without the
// numbers that are not free. Refined fills its columns in the same order, and the two must stay in
// step.
Solution Moved(const Solution& s, const FreeNumbers& free, const cv::Mat& step) {
  // Copying a cv::Mat shares its data, so without the clones a rejected step would already have
  // changed s.
  Solution moved{s.Camera, s.Distortion.clone(), s.Rvec.clone(), s.Tvec.clone()};
  int at = 0;
  for (int k = 0; k < 3; ++k) moved.Rvec.at<double>(k) += step.at<double>(at++);
  for (int k = 0; k < 3; ++k) moved.Tvec.at<double>(k) += step.at<double>(at++);
  if (free.Focal) {
    // The index advances only after the second line, so one step value moves fx and fy together
    // and they stay equal.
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

// One step of Levenberg-Marquardt: the normal equations solved with the
// damping raised tenfold until the numbers moved by the step lower the
// error, which then become `x` (the damping lowered tenfold). False when
// no step lowers it, or when the fall is within 1e-15 of the error.
template <typename Numbers, typename Move, typename ErrorOf>
bool DampedStep(const cv::Mat& normal, const cv::Mat& gradient, double& damping, double& error, Numbers& x,
                const Move& move, const ErrorOf& errorOf) {
  while (damping < 1e12) {
    cv::Mat damped = normal.clone();
    for (int k = 0; k < normal.rows; ++k) damped.at<double>(k, k) *= 1 + damping;
    cv::Mat step;
    if (!cv::solve(damped, -gradient, step, cv::DECOMP_CHOLESKY))
      cv::solve(damped, -gradient, step, cv::DECOMP_SVD);
    Numbers moved = move(x, step);
    const double movedError = errorOf(moved);
    if (movedError < error) {
      const bool converged = error - movedError <= 1e-15 * error;
      x = moved;
      error = movedError;
      damping = std::max(damping / 10, 1e-15);
      return !converged;
    }
    damping *= 10;
  }
  return false;
}

// Levenberg-Marquardt in double precision over the free numbers, on the
// camera model's own derivatives (projectPoints' Jacobian); each point's
// rows weighted when weights are given.
Solution Refined(const std::vector<cv::Point3d>& scene, const std::vector<cv::Point2d>& image, Solution s,
                 const FreeNumbers& free, const std::vector<double>* weights = nullptr) {
  const int count = 6 + (free.Focal ? 1 : 0) + (free.Centre ? 2 : 0) + (free.Distortion ? 4 : 0);
  const int rows = 2 * static_cast<int>(scene.size());
  double error = SquaredError(scene, image, s, weights);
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
      if (weights != nullptr) {
        const double root = std::sqrt((*weights)[static_cast<std::size_t>(row / 2)]);
        r.at<double>(row) *= root;
        for (int c = 0; c < count; ++c) j.at<double>(row, c) *= root;
      }
    }
    const cv::Mat normal = j.t() * j;
    const cv::Mat gradient = j.t() * r;
    const auto move = [&](const Solution& from, const cv::Mat& step) { return Moved(from, free, step); };
    const auto errorOf = [&](const Solution& moved) { return SquaredError(scene, image, moved, weights); };
    if (!DampedStep(normal, gradient, damping, error, s, move, errorOf)) break;
  }
  return s;
}

// The solvers: the pose from the scene's lens (the pose solver), and with
// a free lens also the camera solver's lens and pose; each refined over all
// points in double precision, the better one kept.
Solution Solve(const std::vector<cv::Point3d>& scene, const std::vector<cv::Point2d>& image,
               const SceneCentre& guess, const CalibrationFix& fix, const cv::Matx33d& camera,
               const cv::Mat& distortion) {
  const bool freeLens = !fix.Lens;
  const bool solveDistortion = freeLens && !fix.Distortion && scene.size() >= DistortionPoints;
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
  return best;
}

}  // namespace

CalibrationFix ParseFix(const std::string& list) {
  CalibrationFix fix;
  std::size_t at = 0;
  // With <= a trailing comma yields one more, empty word, which is refused, as is an empty list.
  // In "shift,lens" the words start at 0 and 6, and the loop ends at 11, past the size of 10.
  // Blanks are not trimmed; a repeated word changes nothing.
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

std::string Figure(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3g", value);
  return text;
}

// The spread of the pixels about their middle, as Spread's, and that middle.
std::array<double, 2> PixelSpread(const std::vector<MeasuredPoint>& points, double& u, double& v) {
  u = 0;
  v = 0;
  for (const MeasuredPoint& p : points) {
    u += p.U;
    v += p.V;
  }
  u /= static_cast<double>(points.size());
  v /= static_cast<double>(points.size());
  double uu = 0;
  double uv = 0;
  double vv = 0;
  for (const MeasuredPoint& p : points) {
    uu += (p.U - u) * (p.U - u);
    uv += (p.U - u) * (p.V - v);
    vv += (p.V - v) * (p.V - v);
  }
  // The eigenvalues of [[uu, uv], [uv, vv]].
  const double half = (uu + vv) / 2;
  const double root = std::sqrt(std::max(0.0, (uu - vv) * (uu - vv) / 4 + uv * uv));
  return {std::sqrt(std::max(0.0, half + root)), std::sqrt(std::max(0.0, half - root))};
}

// What makes the points unsolvable, "" when nothing: too few of them, their
// pixels at one place of the picture or (with a free lens) on one line,
// the points on one line or (with a free lens) on one plane, the points
// too close together for the pixels they span.
std::string UnsolvableCause(const std::vector<MeasuredPoint>& points, const SceneCentre& guess,
                            const CalibrationFix& fix) {
  const std::size_t n = points.size();
  const bool freeLens = !fix.Lens;
  const std::size_t needed = freeLens ? LensPoints : PosePoints;
  if (n < needed) {
    return Count(n) + ", fewer than the " + std::to_string(needed) + " that " +
           (freeLens ? "solve the pose and the lens (or give --fix lens: 4 solve the pose)"
                     : "solve the pose");
  }
  double u = 0;
  double v = 0;
  const std::array<double, 2> pixels = PixelSpread(points, u, v);
  const double width = guess.Camera.Resolution.Width;
  const double height = guess.Camera.Resolution.Height;
  double reach = 0;
  for (const MeasuredPoint& p : points) reach = std::max(reach, std::hypot(p.U - u, p.V - v));
  if (!(reach > 0.01 * std::hypot(width, height))) {
    return "the points' pixels all lie within " + Figure(reach) + " px of (" + Figure(u) + ", " + Figure(v) +
           "), at one place of the picture: no pose is solved from them; measure points spread over the "
           "picture";
  }
  if (freeLens && !(pixels[1] > 0.01 * pixels[0])) {
    return "the points' pixels lie on one line of the picture, which does not solve the lens: measure "
           "points off that line too, or keep the scene's lens with --fix lens";
  }
  const std::array<double, 3> spread = Spread(points);
  if (!(spread[1] > 1e-6 * spread[0])) {
    return "the points lie on one line: no pose is solved from them; add points off it";
  }
  const bool flat = !(spread[2] > 1e-3 * spread[0]);
  if (flat && freeLens) {
    return "the points all lie on one plane, which does not solve the lens: add at least two points off "
           "that plane (6 in all), or keep the scene's lens with --fix lens";
  }
  // Seen from the guessed centre, the points cover a share of the picture
  // like their pixels' unless the guess is off by far more than a guess
  // is; a thousand times less is points in other units than the scene's.
  Point3 mean;
  for (const MeasuredPoint& p : points) mean = mean + p.P;
  mean = (1.0 / static_cast<double>(n)) * mean;
  const double distance = Length(mean - guess.Camera.Position);
  const double across = std::sqrt(spread[0] * spread[0] + spread[1] * spread[1] + spread[2] * spread[2]);
  const double seen = std::hypot(pixels[0], pixels[1]) / IntrinsicsOf(guess.Camera).Focal;
  if (distance > 0 && across / distance < 1e-3 * seen) {
    return "the points are too close together for their pixels: seen from where the scene puts the " +
           guess.Item + " they would cover " + Figure(seen * distance / across) +
           " times less of its picture than their pixels do: are they in the scene's units?";
  }
  return "";
}

// Refuses a pixel outside the centre's picture by more than the margin,
// naming the first such point and counting the others.
void RefuseOutsidePicture(const std::vector<MeasuredPoint>& points, const SceneCentre& guess,
                          const std::string& path) {
  const double width = guess.Camera.Resolution.Width;
  const double height = guess.Camera.Resolution.Height;
  const auto outside = [&](const MeasuredPoint& p) {
    return !(p.U >= -PictureMargin * width && p.U <= (1 + PictureMargin) * width &&
             p.V >= -PictureMargin * height && p.V <= (1 + PictureMargin) * height);
  };
  const auto first = std::find_if(points.begin(), points.end(), outside);
  if (first == points.end()) return;
  const auto count = static_cast<std::size_t>(std::count_if(points.begin(), points.end(), outside));
  char pixel[64];
  std::snprintf(pixel, sizeof pixel, "(%.6g, %.6g)", first->U, first->V);
  throw DesignError(PointPlace(path, *first) + ": the pixel " + pixel + " lies outside the " + guess.Item +
                    "'s picture of " + std::to_string(guess.Camera.Resolution.Width) + " x " +
                    std::to_string(guess.Camera.Resolution.Height) + " pixels" +
                    (count > 1
                         ? ", and so do " + std::to_string(count - 1) + " more of the " + Count(points.size())
                         : std::string()) +
                    ": u and v count pixels from the picture's top-left corner, v downwards");
}

// The distance in pixels from each point's pixel to where the solution
// sees its point.
std::vector<double> PixelErrors(const std::vector<cv::Point3d>& scene, const std::vector<cv::Point2d>& image,
                                const Solution& s) {
  std::vector<cv::Point2d> seen;
  cv::projectPoints(scene, s.Rvec, s.Tvec, s.Camera, s.Distortion, seen);
  std::vector<double> errors;
  for (std::size_t k = 0; k < seen.size(); ++k) {
    const double e = std::hypot(seen[k].x - image[k].x, seen[k].y - image[k].y);
    errors.push_back(std::isfinite(e) ? e : HUGE_VAL);
  }
  return errors;
}

template <typename T>
std::vector<T> Picked(const std::vector<T>& all, const std::vector<std::size_t>& which) {
  std::vector<T> picked;
  picked.reserve(which.size());
  for (const std::size_t k : which) picked.push_back(all[k]);
  return picked;
}

// The most points tried at each step of the robust solve.
constexpr std::size_t Candidates = 6;

// The robust solve. While `best` misses points by more than OutlierFloor,
// the others are solved alone for each of the few that it misses most
// (a far point drags the solution, so it need not be the one missed
// most); the one that the others' solution misses by the most times their
// median residual, when that is more than OutlierFactor and its miss more
// than OutlierFloor, is set aside and theirs is the solution. A point
// whose leaving would leave too few points, or points that solve nothing,
// stays.
// `solveOthers(points)` solves the points of those indices (throwing
// cv::Exception when it cannot); `errorsOf(solution)` gives every point's
// miss.
template <typename SolutionType, typename SolveOthers, typename Errors>
void SetAsideOutliers(const std::vector<MeasuredPoint>& points, const SceneCentre& guess,
                      const CalibrationFix& fix, const SolveOthers& solveOthers, const Errors& errorsOf,
                      std::vector<std::size_t>& kept, std::vector<std::size_t>& setAside,
                      SolutionType& best) {
  const std::size_t most = std::min(points.size() / 5, MostSetAside);
  const std::size_t fewest = (fix.Lens ? PosePoints : LensPoints) + 2;
  while (setAside.size() < most && kept.size() > fewest) {
    const std::vector<double> errors = errorsOf(best);
    std::vector<std::size_t> order = kept;
    std::sort(order.begin(), order.end(), [&errors](std::size_t a, std::size_t b) {
      return errors[a] > errors[b] || (errors[a] == errors[b] && a < b);
    });
    double bestScore = OutlierFactor;
    std::size_t chosen = points.size();
    SolutionType chosenSolution;
    std::vector<std::size_t> chosenOthers;
    for (std::size_t c = 0; c < std::min(Candidates, order.size()); ++c) {
      const std::size_t candidate = order[c];
      if (!(errors[candidate] > OutlierFloor)) break;
      std::vector<std::size_t> others;
      for (const std::size_t k : kept) {
        if (k != candidate) others.push_back(k);
      }
      if (!UnsolvableCause(Picked(points, others), guess, fix).empty()) continue;
      SolutionType trial;
      try {
        trial = solveOthers(others);
      } catch (const cv::Exception&) {
        continue;
      }
      const std::vector<double> missed = errorsOf(trial);
      std::vector<double> residuals = Picked(missed, others);
      std::nth_element(residuals.begin(),
                       residuals.begin() + static_cast<std::ptrdiff_t>(residuals.size() / 2),
                       residuals.end());
      const double median = residuals[residuals.size() / 2];
      const double score = missed[candidate] / median;
      if (missed[candidate] > OutlierFloor && score > bestScore) {
        bestScore = score;
        chosen = candidate;
        chosenSolution = trial;
        chosenOthers = others;
      }
    }
    if (chosen == points.size()) return;
    kept = chosenOthers;
    setAside.push_back(chosen);
    best = chosenSolution;
  }
}

// The residuals in pixels through the scene's own lens model, as render
// and prewarp will see the solved centre; the RMS and the largest of the
// points kept.
void Residuals(const std::vector<MeasuredPoint>& points, const std::vector<std::size_t>& kept,
               Calibration& result) {
  for (const MeasuredPoint& p : points) {
    double u = 0;
    double v = 0;
    result.Residuals.push_back(ProjectToPixel(result.Centre, p.P, u, v) ? std::hypot(u - p.U, v - p.V)
                                                                        : HUGE_VAL);
  }
  double sum = 0;
  for (const std::size_t k : kept) {
    const double r = result.Residuals[k];
    sum += r * r;
    result.Largest = std::max(result.Largest, r);
  }
  result.Rms = std::sqrt(sum / static_cast<double>(kept.size()));
}

}  // namespace

namespace {

// ---- A fisheye lens: OpenCV's fisheye model gives the start (the pose
// from the points it undistorts), refined on the camera model's own
// projection, which takes points more than 90 degrees off the axis too.

// A fisheye's numbers: the pose as OpenCV has it (rotation vector, then
// translation), the focal length in pixels a radian, the principal point
// and the distortion's k1 .. k4.
using FisheyeNumbers = std::array<double, 13>;
constexpr std::size_t FisheyeFocal = 6;
constexpr std::size_t FisheyeCentre = 7;
constexpr std::size_t FisheyeK = 9;

// The centre that the numbers make, from the guess's resolution and keys.
CameraSettings FisheyeSettings(const SceneCentre& guess, const FisheyeNumbers& x) {
  cv::Matx33d rotation;
  cv::Rodrigues(cv::Vec3d(x[0], x[1], x[2]), rotation);
  const cv::Vec3d position = -(rotation.t() * cv::Vec3d(x[3], x[4], x[5]));
  CameraSettings settings = guess.Camera;
  settings.Position = Point3{position[0], position[1], position[2]};
  settings.LookAt = settings.Position + Point3{rotation(2, 0), rotation(2, 1), rotation(2, 2)};
  settings.Up = -1.0 * Point3{rotation(1, 0), rotation(1, 1), rotation(1, 2)};
  PixelIntrinsics lens;
  lens.Focal = x[FisheyeFocal];
  lens.Cx = x[FisheyeCentre];
  lens.Cy = x[FisheyeCentre + 1];
  for (std::size_t k = 0; k < 4; ++k) lens.K[k] = x[FisheyeK + k];
  SetIntrinsics(settings, lens, false);
  return settings;
}

// How far each pixel lies from where the numbers see its point, in pixels
// (a point not seen: HUGE_VAL); the x and y misses when `parts` is given.
std::vector<double> FisheyeErrors(const SceneCentre& guess, const std::vector<cv::Point3d>& scene,
                                  const std::vector<cv::Point2d>& image, const FisheyeNumbers& x,
                                  std::vector<double>* parts = nullptr) {
  const double w = guess.Camera.Resolution.Width;
  const double h = guess.Camera.Resolution.Height;
  const Camera camera = MakeCamera(FisheyeSettings(guess, x), w / h);
  std::vector<double> errors;
  if (parts != nullptr) parts->clear();
  for (std::size_t k = 0; k < scene.size(); ++k) {
    double u = 0;
    double v = 0;
    const bool seen = CameraCoordinates(camera, Point3{scene[k].x, scene[k].y, scene[k].z}, u, v);
    const double dx = seen ? u * w - image[k].x : 1e6;
    const double dy = seen ? v * h - image[k].y : 1e6;
    errors.push_back(seen && std::isfinite(dx) && std::isfinite(dy) ? std::hypot(dx, dy) : HUGE_VAL);
    if (parts != nullptr)
      parts->insert(parts->end(), {std::isfinite(dx) ? dx : 1e6, std::isfinite(dy) ? dy : 1e6});
  }
  return errors;
}

double FisheyeSquaredError(const SceneCentre& guess, const std::vector<cv::Point3d>& scene,
                           const std::vector<cv::Point2d>& image, const FisheyeNumbers& x) {
  std::vector<double> parts;
  FisheyeErrors(guess, scene, image, x, &parts);
  double sum = 0;
  for (const double d : parts) sum += d * d;
  return std::isfinite(sum) ? sum : HUGE_VAL;
}

// The indices of the numbers that move: the pose always, the lens's as asked.
std::vector<std::size_t> FisheyeFree(const FreeNumbers& free) {
  std::vector<std::size_t> moving = {0, 1, 2, 3, 4, 5};
  if (free.Focal) moving.push_back(FisheyeFocal);
  if (free.Centre) moving.insert(moving.end(), {FisheyeCentre, FisheyeCentre + 1});
  if (free.Distortion) moving.insert(moving.end(), {FisheyeK, FisheyeK + 1, FisheyeK + 2, FisheyeK + 3});
  return moving;
}

// Levenberg-Marquardt over the free numbers, on central differences of
// the camera model's projection.
FisheyeNumbers FisheyeRefined(const SceneCentre& guess, const std::vector<cv::Point3d>& scene,
                              const std::vector<cv::Point2d>& image, FisheyeNumbers x,
                              const FreeNumbers& free) {
  const std::vector<std::size_t> moving = FisheyeFree(free);
  const int count = static_cast<int>(moving.size());
  const int rows = 2 * static_cast<int>(scene.size());
  double error = FisheyeSquaredError(guess, scene, image, x);
  double damping = 1e-3;
  for (int iteration = 0; iteration < 200 && std::isfinite(error); ++iteration) {
    std::vector<double> r;
    FisheyeErrors(guess, scene, image, x, &r);
    cv::Mat j(rows, count, CV_64F);
    for (int c = 0; c < count; ++c) {
      const std::size_t n = moving[static_cast<std::size_t>(c)];
      const double step = 1e-6 * std::max(1.0, std::fabs(x[n]));
      FisheyeNumbers ahead = x;
      FisheyeNumbers behind = x;
      ahead[n] += step;
      behind[n] -= step;
      std::vector<double> ra;
      std::vector<double> rb;
      FisheyeErrors(guess, scene, image, ahead, &ra);
      FisheyeErrors(guess, scene, image, behind, &rb);
      for (int row = 0; row < rows; ++row) {
        j.at<double>(row, c) =
            (ra[static_cast<std::size_t>(row)] - rb[static_cast<std::size_t>(row)]) / (2 * step);
      }
    }
    const cv::Mat residual(rows, 1, CV_64F, r.data());
    const cv::Mat normal = j.t() * j;
    const cv::Mat gradient = j.t() * residual;
    const auto move = [&](const FisheyeNumbers& from, const cv::Mat& step) {
      FisheyeNumbers moved = from;
      for (int c = 0; c < count; ++c) moved[moving[static_cast<std::size_t>(c)]] += step.at<double>(c);
      return moved;
    };
    const auto errorOf = [&](const FisheyeNumbers& moved) {
      return FisheyeSquaredError(guess, scene, image, moved);
    };
    if (!DampedStep(normal, gradient, damping, error, x, move, errorOf)) break;
  }
  return x;
}

// The angle from a fisheye's axis within which its pixels start the pose:
// OpenCV's undistorted points stand on a plane across the axis.
constexpr double StartingAngle = 80 * DoublePi / 180;

// The pose from the points whose pixels lie within the starting angle, by
// OpenCV's fisheye undistortion and the pose solver, then every number
// refined as free (the pose first, then the lens, then its distortion).
FisheyeNumbers SolveFisheye(const std::vector<cv::Point3d>& scene, const std::vector<cv::Point2d>& image,
                            const SceneCentre& guess, const CalibrationFix& fix) {
  const PixelIntrinsics start = IntrinsicsOf(guess.Camera);
  FisheyeNumbers x{};
  x[FisheyeFocal] = start.Focal;
  x[FisheyeCentre] = start.Cx;
  x[FisheyeCentre + 1] = start.Cy;
  for (std::size_t k = 0; k < 4; ++k) x[FisheyeK + k] = start.K[k];
  const cv::Matx33d camera(start.Focal, 0, start.Cx, 0, start.Focal, start.Cy, 0, 0, 1);
  const cv::Vec4d distortion(start.K[0], start.K[1], start.K[2], start.K[3]);
  std::vector<cv::Point2d> flat;
  cv::fisheye::undistortPoints(image, flat, camera, distortion);
  std::vector<cv::Point3d> near;
  std::vector<cv::Point2d> nearFlat;
  for (std::size_t k = 0; k < image.size(); ++k) {
    double theta = 0;
    const double distorted = std::hypot(image[k].x - start.Cx, image[k].y - start.Cy) / start.Focal;
    if (!FisheyeUndistortedAngle(&x[FisheyeK], distorted, theta) || !(theta < StartingAngle)) continue;
    near.push_back(scene[k]);
    nearFlat.push_back(flat[k]);
  }
  if (near.size() < PosePoints) {
    throw cv::Exception(cv::Error::StsBadArg, "too few points near the axis", "SolveFisheye", __FILE__,
                        __LINE__);
  }
  cv::Mat rvec;
  cv::Mat tvec;
  cv::solvePnP(near, nearFlat, cv::Matx33d::eye(), cv::noArray(), rvec, tvec, false, cv::SOLVEPNP_SQPNP);
  for (int k = 0; k < 3; ++k) {
    x[static_cast<std::size_t>(k)] = rvec.at<double>(k);
    x[static_cast<std::size_t>(k) + 3] = tvec.at<double>(k);
  }
  const bool freeLens = !fix.Lens;
  const FreeNumbers free{freeLens, freeLens && !fix.Shift,
                         freeLens && !fix.Distortion && scene.size() >= DistortionPoints};
  x = FisheyeRefined(guess, scene, image, x, FreeNumbers{});
  if (freeLens) x = FisheyeRefined(guess, scene, image, x, FreeNumbers{true, free.Centre, false});
  if (free.Distortion) x = FisheyeRefined(guess, scene, image, x, free);
  return x;
}

Calibration CalibrateFisheye(const SceneCentre& guess, const std::vector<MeasuredPoint>& points,
                             const CalibrationFix& fix, const std::string& shown, bool keepOutliers) {
  std::vector<cv::Point3d> scene;
  std::vector<cv::Point2d> image;
  for (const MeasuredPoint& p : points) {
    scene.emplace_back(p.P.x, p.P.y, p.P.z);
    image.emplace_back(p.U, p.V);
  }
  Calibration result;
  std::vector<std::size_t> kept(points.size());
  std::iota(kept.begin(), kept.end(), std::size_t{0});
  FisheyeNumbers best{};
  try {
    best = SolveFisheye(scene, image, guess, fix);
  } catch (const cv::Exception&) {
    throw DesignError(
        shown + ": the solvers find no pose for these points (fewer than " + std::to_string(PosePoints) +
        " of them lie within 80 degrees of the lens's axis as the scene gives it, or a pixel is "
        "matched to another point)");
  }
  if (!keepOutliers) {
    const auto solveOthers = [&](const std::vector<std::size_t>& others) {
      return SolveFisheye(Picked(scene, others), Picked(image, others), guess, fix);
    };
    const auto errorsOf = [&](const FisheyeNumbers& x) { return FisheyeErrors(guess, scene, image, x); };
    SetAsideOutliers(points, guess, fix, solveOthers, errorsOf, kept, result.SetAside, best);
    std::sort(result.SetAside.begin(), result.SetAside.end());
  }
  result.Centre = guess;
  result.Centre.Camera = FisheyeSettings(guess, best);
  result.LensSolved = !fix.Lens;
  result.DistortionSolved = !fix.Lens && !fix.Distortion && kept.size() >= DistortionPoints;
  if (!(best[FisheyeFocal] > 0)) {
    throw DesignError(shown +
                      ": the solution does not converge: check that each pixel is matched to its point");
  }
  Residuals(points, kept, result);
  if (!std::isfinite(result.Rms)) {
    throw DesignError(shown + ": the solved " + guess.Item +
                      " does not see every point: check that each pixel is matched to its point");
  }
  return result;
}

// The guess's lens as the solvers take it, and the points as theirs.
struct SolverInput {
  cv::Matx33d Camera;
  cv::Mat Distortion;
  std::vector<cv::Point3d> Scene;
  std::vector<cv::Point2d> Image;
};

SolverInput InputOf(const SceneCentre& guess, const std::vector<MeasuredPoint>& points) {
  const PixelIntrinsics start = IntrinsicsOf(guess.Camera);
  SolverInput in{cv::Matx33d(start.Focal, 0, start.Cx, 0, start.Focal, start.Cy, 0, 0, 1),
                 cv::Mat(1, 5, CV_64F),
                 {},
                 {}};
  for (int k = 0; k < 5; ++k) in.Distortion.at<double>(k) = start.K[static_cast<std::size_t>(k)];
  for (const MeasuredPoint& p : points) {
    in.Scene.emplace_back(p.P.x, p.P.y, p.P.z);
    in.Image.emplace_back(p.U, p.V);
  }
  return in;
}

// The refusals of the points before any solve.
void CheckSolvable(const SceneCentre& guess, const std::vector<MeasuredPoint>& points,
                   const CalibrationFix& fix, const std::string& path) {
  const bool freeLens = !fix.Lens;
  if (points.size() >= (freeLens ? LensPoints : PosePoints)) RefuseOutsidePicture(points, guess, path);
  const std::string cause = UnsolvableCause(points, guess, fix);
  if (!cause.empty()) throw DesignError(ShownName(path) + ": " + cause);
}

// The solve of the points of some indices of the input, and the misses of
// a solution at every point of it, as the robust solve takes them.
auto SolveOthersOf(const SolverInput& in, const SceneCentre& guess, const CalibrationFix& fix) {
  return [&in, &guess, &fix](const std::vector<std::size_t>& others) {
    return Solve(Picked(in.Scene, others), Picked(in.Image, others), guess, fix, in.Camera, in.Distortion);
  };
}

auto ErrorsOf(const SolverInput& in) {
  return [&in](const Solution& s) { return PixelErrors(in.Scene, in.Image, s); };
}

Solution FirstSolution(const SolverInput& in, const SceneCentre& guess, const CalibrationFix& fix,
                       const std::string& shown) {
  try {
    return Solve(in.Scene, in.Image, guess, fix, in.Camera, in.Distortion);
  } catch (const cv::Exception&) {
    throw DesignError(shown + ": the solvers find no pose for these points: check that each pixel is " +
                      "matched to its point");
  }
}

// The solution as the solved centre, with the residuals of every point and
// the RMS and largest of those kept.
Calibration FromSolution(const SceneCentre& guess, const std::vector<MeasuredPoint>& points,
                         const std::vector<std::size_t>& kept, const Solution& best,
                         const CalibrationFix& fix, const std::string& shown, Calibration result) {
  const bool freeLens = !fix.Lens;
  const std::size_t n = kept.size();
  const bool solveDistortion = freeLens && !fix.Distortion && n >= DistortionPoints;

  cv::Matx33d rotation;
  cv::Rodrigues(best.Rvec, rotation);
  const cv::Vec3d t(best.Tvec.at<double>(0), best.Tvec.at<double>(1), best.Tvec.at<double>(2));
  const cv::Vec3d position = -(rotation.t() * t);
  const Point3 eye{position[0], position[1], position[2]};
  const Point3 forward{rotation(2, 0), rotation(2, 1), rotation(2, 2)};
  const Point3 down{rotation(1, 0), rotation(1, 1), rotation(1, 2)};
  double reach = 0;
  for (const std::size_t k : kept) reach += Dot(points[k].P - eye, forward);
  reach /= static_cast<double>(n);
  if (!(reach > 0) || !std::isfinite(reach) || !(best.Camera(0, 0) > 0)) {
    throw DesignError(shown + ": the solution puts the points behind the " + guess.Item +
                      " or does not converge: check that each pixel is matched to its point");
  }

  SceneCentre& solved = result.Centre;
  solved = guess;
  solved.Camera.Position = eye;
  solved.Camera.LookAt = eye + reach * forward;
  solved.Camera.Up = -1.0 * down;
  PixelIntrinsics lens;
  lens.Focal = best.Camera(0, 0);
  lens.Cx = best.Camera(0, 2);
  lens.Cy = best.Camera(1, 2);
  for (int k = 0; k < 5; ++k) lens.K[static_cast<std::size_t>(k)] = best.Distortion.at<double>(k);
  SetIntrinsics(solved.Camera, lens, guess.Camera.ByCorners || guess.Camera.Lens.ThrowRatio > 0);
  result.LensSolved = freeLens;
  result.DistortionSolved = solveDistortion;

  Residuals(points, kept, result);
  if (!std::isfinite(result.Rms)) {
    throw DesignError(shown + ": the solved " + guess.Item +
                      " does not see every point: check that each pixel is matched to its point");
  }
  return result;
}

double MedianOf(std::vector<double> values) {
  if (values.empty()) return 0;
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2),
                   values.end());
  return values[values.size() / 2];
}

// Up to `most` of the points, spread over the picture: in each cell of a
// grid laid over the pixels they cover, the one nearest the cell's middle.
std::vector<std::size_t> SpreadSubset(const std::vector<MeasuredPoint>& points, std::size_t most) {
  double low[2] = {HUGE_VAL, HUGE_VAL};
  double high[2] = {-HUGE_VAL, -HUGE_VAL};
  for (const MeasuredPoint& p : points) {
    low[0] = std::min(low[0], p.U);
    low[1] = std::min(low[1], p.V);
    high[0] = std::max(high[0], p.U);
    high[1] = std::max(high[1], p.V);
  }
  const double w = std::max(high[0] - low[0], 1e-9);
  const double h = std::max(high[1] - low[1], 1e-9);
  const auto across =
      static_cast<std::size_t>(std::max(1.0, std::floor(std::sqrt(static_cast<double>(most) * w / h))));
  const std::size_t down = std::max<std::size_t>(1, most / across);
  std::vector<std::size_t> chosen(across * down, points.size());
  std::vector<double> nearest(across * down, HUGE_VAL);
  for (std::size_t k = 0; k < points.size(); ++k) {
    const double x = (points[k].U - low[0]) / w * static_cast<double>(across);
    const double y = (points[k].V - low[1]) / h * static_cast<double>(down);
    const std::size_t i = std::min(across - 1, static_cast<std::size_t>(std::max(0.0, x)));
    const std::size_t j = std::min(down - 1, static_cast<std::size_t>(std::max(0.0, y)));
    const double d = std::hypot(x - (static_cast<double>(i) + 0.5), y - (static_cast<double>(j) + 0.5));
    if (d < nearest[j * across + i]) {
      nearest[j * across + i] = d;
      chosen[j * across + i] = k;
    }
  }
  std::vector<std::size_t> subset;
  for (const std::size_t k : chosen) {
    if (k < points.size()) subset.push_back(k);
  }
  std::sort(subset.begin(), subset.end());
  return subset;
}

// A fisheye's refinement runs on numeric differences, too slow for the
// many points of a scan: a spread subset solves it (robustly), and every
// point gets its residual; those that the solution misses by far are set
// aside.
Calibration FisheyeFromSpread(const SceneCentre& guess, const std::vector<MeasuredPoint>& points,
                              const CalibrationFix& fix, const std::string& path) {
  const std::vector<std::size_t> subset = SpreadSubset(points, SpreadPoints);
  const std::vector<MeasuredPoint> spread = Picked(points, subset);
  CheckSolvable(guess, spread, fix, path);
  const Calibration few = CalibrateFisheye(guess, spread, fix, ShownName(path), false);
  Calibration result;
  result.Centre = few.Centre;
  result.LensSolved = few.LensSolved;
  result.DistortionSolved = few.DistortionSolved;
  std::vector<std::size_t> all(points.size());
  std::iota(all.begin(), all.end(), std::size_t{0});
  Residuals(points, all, result);
  const double median = MedianOf(result.Residuals);
  std::vector<std::size_t> kept;
  for (std::size_t k = 0; k < points.size(); ++k) {
    const double r = result.Residuals[k];
    if (r > OutlierFloor && r > OutlierFactor * median) {
      result.SetAside.push_back(k);
    } else {
      kept.push_back(k);
    }
  }
  result.Residuals.clear();
  result.Largest = 0;
  Residuals(points, kept, result);
  if (!std::isfinite(result.Rms)) {
    throw DesignError(ShownName(path) + ": the solved " + guess.Item +
                      " does not see every point kept: check that each pixel is matched to its point");
  }
  return result;
}

}  // namespace

Calibration Calibrate(const SceneCentre& guess, const std::vector<MeasuredPoint>& points,
                      const CalibrationFix& fix, const std::string& path, bool keepOutliers) {
  const std::string shown = ShownName(path);
  CheckSolvable(guess, points, fix, path);
  if (guess.Camera.Lens.Kind == LensKind::Fisheye)
    return CalibrateFisheye(guess, points, fix, shown, keepOutliers);
  const SolverInput in = InputOf(guess, points);
  Calibration result;
  std::vector<std::size_t> kept;
  for (std::size_t k = 0; k < points.size(); ++k) kept.push_back(k);
  Solution best = FirstSolution(in, guess, fix, shown);
  if (!keepOutliers) {
    SetAsideOutliers(points, guess, fix, SolveOthersOf(in, guess, fix), ErrorsOf(in), kept, result.SetAside,
                     best);
    std::sort(result.SetAside.begin(), result.SetAside.end());
  }
  return FromSolution(guess, points, kept, best, fix, shown, std::move(result));
}

Calibration CalibrateMany(const SceneCentre& guess, const std::vector<MeasuredPoint>& points,
                          const CalibrationFix& fix, const std::string& path) {
  if (points.size() <= SpreadPoints) return Calibrate(guess, points, fix, path);
  const std::string shown = ShownName(path);
  CheckSolvable(guess, points, fix, path);
  if (guess.Camera.Lens.Kind == LensKind::Fisheye) return FisheyeFromSpread(guess, points, fix, path);
  // The robust solve of a spread subset: its points set aside by the
  // leave-one-out steps, its solution the start of the refinement.
  const std::vector<std::size_t> subset = SpreadSubset(points, SpreadPoints);
  const std::vector<MeasuredPoint> spread = Picked(points, subset);
  CheckSolvable(guess, spread, fix, path);
  const SolverInput few = InputOf(guess, spread);
  Solution best = FirstSolution(few, guess, fix, shown);
  {
    std::vector<std::size_t> kept;
    for (std::size_t k = 0; k < spread.size(); ++k) kept.push_back(k);
    std::vector<std::size_t> setAside;
    SetAsideOutliers(spread, guess, fix, SolveOthersOf(few, guess, fix), ErrorsOf(few), kept, setAside, best);
  }
  // Every point, with a robust loss (Huber's: a point's weight falls as
  // its miss passes three times the spread of the misses), the solution's
  // free numbers as the full solve has them.
  const SolverInput all = InputOf(guess, points);
  FreeNumbers free;
  free.Focal = !fix.Lens;
  free.Centre = !fix.Lens && !fix.Shift;
  free.Distortion = !fix.Lens && !fix.Distortion;
  std::vector<double> weights(points.size(), 1.0);
  for (int round = 0; round < RobustRounds; ++round) {
    const std::vector<double> errors = PixelErrors(all.Scene, all.Image, best);
    const double reach = std::max(3 * 1.4826 * MedianOf(errors), 0.5);
    for (std::size_t k = 0; k < errors.size(); ++k) weights[k] = errors[k] <= reach ? 1.0 : reach / errors[k];
    best = Refined(all.Scene, all.Image, best, free, &weights);
  }
  // The points the robust solution misses by far are set aside; the
  // others solve the last refinement as equals.
  const std::vector<double> errors = PixelErrors(all.Scene, all.Image, best);
  const double median = MedianOf(errors);
  Calibration result;
  std::vector<std::size_t> kept;
  for (std::size_t k = 0; k < points.size(); ++k) {
    if (errors[k] > OutlierFloor && errors[k] > OutlierFactor * median) {
      result.SetAside.push_back(k);
    } else {
      kept.push_back(k);
    }
  }
  if (kept.size() < (fix.Lens ? PosePoints : LensPoints)) {
    throw DesignError(shown +
                      ": the robust solve keeps too few points: check that each pixel is matched to "
                      "its point");
  }
  best = Refined(Picked(all.Scene, kept), Picked(all.Image, kept), best, free);
  return FromSolution(guess, points, kept, best, fix, shown, std::move(result));
}

// Gives HUGE_VAL for a mesh without triangles.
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
      // va, vb and vc are the unscaled barycentric weights of the corners. One that is 0 or less
      // puts p on or beyond the edge opposite its corner, so vc decides for edge ab, vb for ac and
      // va for bc.
      const double vc = d1 * d4 - d3 * d2;
      const double vb = d5 * d2 - d1 * d6;
      const double va = d3 * d6 - d5 * d4;
      if (d3 >= 0 && d4 <= d3) {
        q = b;
      } else if (d6 >= 0 && d5 <= d6) {
        q = c;
      } else if (vc <= 0 && d1 >= 0 && d3 <= 0) {
        // With a = (0,0,0), b = (4,0,0), c = (0,4,0) and p = (1,-2,0), d1 = 4 and d3 = -12, so q
        // lies 4 / 16 along ab at (1,0,0), at distance 2.
        q = a + (d1 / (d1 - d3)) * ab;
      } else if (vb <= 0 && d2 >= 0 && d6 <= 0) {
        q = a + (d2 / (d2 - d6)) * ac;
      } else if (va <= 0 && (d4 - d3) >= 0 && (d5 - d6) >= 0) {
        q = b + ((d4 - d3) / ((d4 - d3) + (d5 - d6))) * (c - b);
      } else {
        const double sum = va + vb + vc;
        // A sum of 0 means a triangle without area; taking its corner avoids a division by zero.
        q = sum != 0 ? a + (vb / sum) * ab + (vc / sum) * ac : a;
      }
    }
    best = std::min(best, Length(p - q));
  }
  return best;
}

}  // namespace surfproj
