// calibrate's solver on synthetic measurements: points of a vault and of a
// room corner seen by a known projector (throw ratio, lens shift,
// distortion), solved from a guess that is off in pose and lens.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include <opencv2/calib3d.hpp>

#include "calibration/calibration.h"
#include "calibration/measured_points.h"
#include "media/design_error.h"
#include "media/mesh.h"
#include "optics/camera.h"

namespace surfproj {

namespace {

// Measurements are made from the answer: a true projector looks at a mesh, ProjectToPixel turns
// mesh points into pixels, and Calibrate must get back to that projector from a disturbed guess.
// Projector builds both the truth and the guess, Seen and Pick choose the points to hand over, and
// Agreement compares the solved centre with the truth over all seen points, not just the picked
// ones. The tests after the parameterised ones use small hand-made points for planes, refusals,
// the fix list and distances to a mesh. The random generators have fixed seeds, so runs repeat
// with the same standard library.
const std::string Gallery = std::string(SURFPROJ_SOURCE_DIR) + "/examples/designer/";

SceneCentre Projector(Point3 position, Point3 lookAt, double throwRatio, std::array<double, 2> shift,
                      std::array<double, 5> distortion) {
  SceneCentre centre;
  centre.Item = "projector";
  centre.Name = "p1";
  centre.Camera.Position = position;
  centre.Camera.LookAt = lookAt;
  centre.Camera.Up = {0, 0, 1};
  centre.Camera.Lens.ThrowRatio = throwRatio;
  centre.Camera.Fov = 2 * std::atan(1 / (2 * throwRatio)) * 180 / DoublePi;
  centre.Camera.Lens.Shift = shift;
  centre.Camera.Lens.Distortion = distortion;
  centre.Camera.Lens.Distorted =
      std::any_of(distortion.begin(), distortion.end(), [](double k) { return k != 0; });
  centre.Camera.Resolution.Width = 1920;
  centre.Camera.Resolution.Height = 1080;
  return centre;
}

// Every point of the mesh (corners and the middles of triangles) that the
// centre sees inside its picture, with its pixel.
std::vector<MeasuredPoint> Seen(const Mesh& mesh, const SceneCentre& centre) {
  std::vector<MeasuredPoint> seen;
  const auto add = [&](Point3 p) {
    MeasuredPoint point;
    if (!ProjectToPixel(centre, p, point.U, point.V)) return;
    if (point.U < 0 || point.V < 0 || point.U > centre.Camera.Resolution.Width ||
        point.V > centre.Camera.Resolution.Height)
      return;
    point.P = p;
    point.Name = "point " + std::to_string(seen.size() + 1);
    seen.push_back(point);
  };
  for (std::size_t t = 0; t + 2 < mesh.Triangles.size(); t += 3) {
    Point3 corner[3];
    for (int k = 0; k < 3; ++k) {
      const std::size_t v = 3 * static_cast<std::size_t>(mesh.Triangles[t + static_cast<std::size_t>(k)]);
      corner[k] = Point3{mesh.Vertices[v], mesh.Vertices[v + 1], mesh.Vertices[v + 2]};
    }
    add((1.0 / 3) * (corner[0] + corner[1] + corner[2]));
  }
  return seen;
}

// `count` of the points, spread over the picture as a pattern's
// crosshairs are (3 x 2, 4 x 3, 6 x 5): for each, the seen point nearest
// to a crosshair, with a little of the randomness of real measurements.
std::vector<MeasuredPoint> Pick(const std::vector<MeasuredPoint>& all, std::size_t count,
                                std::mt19937& random) {
  // A count other than 6 or 12 gets six columns, and the rows are rounded down: 30 gives 5 rows,
  // but 20 would give 3 rows and just 18 points.
  const int columns = count == 6 ? 3 : count == 12 ? 4 : 6;
  const int rows = static_cast<int>(count) / columns;
  std::uniform_real_distribution<double> jitter(-0.15, 0.15);
  std::vector<MeasuredPoint> picked;
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) {
      // The crosshair sits in the middle of its cell, moved by up to 0.15 of a cell. With three
      // columns the first is at 320 px, give or take 96. The 1920 and 1080 must match the
      // resolution set in Projector.
      const double u = (c + 0.5 + jitter(random)) / columns * 1920;
      const double v = (r + 0.5 + jitter(random)) / rows * 1080;
      const MeasuredPoint* nearest = nullptr;
      double best = HUGE_VAL;
      for (const MeasuredPoint& p : all) {
        const double d = std::hypot(p.U - u, p.V - v);
        bool taken = false;
        // A point already picked is passed over, so two crosshairs near the same point still yield
        // two different measurements.
        for (const MeasuredPoint& q : picked) taken = taken || q.Name == p.Name;
        if (d < best && !taken) {
          best = d;
          nearest = &p;
        }
      }
      // There is a nearest point only while `all` holds more points than were picked so far; with
      // too few, the pointer would still be null.
      picked.push_back(*nearest);
    }
  }
  return picked;
}

// The largest distance in pixels between where the two centres see the
// same point, over the points that the true one sees, and the share of
// them within 1 px.
void Agreement(const std::vector<MeasuredPoint>& seen, const SceneCentre& a, const SceneCentre& b,
               double& largest, double& within) {
  largest = 0;
  std::size_t good = 0;
  for (const MeasuredPoint& p : seen) {
    double u = 0;
    double v = 0;
    // p.U and p.V already hold the true centre's pixel, recorded by Seen. A point that b cannot
    // project counts as infinitely far, so it raises the largest distance and lowers the share.
    const double d = ProjectToPixel(b, p.P, u, v) ? std::hypot(u - p.U, v - p.V) : HUGE_VAL;
    largest = std::max(largest, d);
    if (d <= 1) ++good;
  }
  // The list must not be empty, or this is 0 / 0 and the share is not a number.
  within = static_cast<double>(good) / static_cast<double>(seen.size());
  (void)a;
}

// One true projector and the mesh it looks at, with the mesh path relative to Gallery. The
// distortion is not here because the cases share TrueDistortion.
struct Case {
  const char* Name;
  const char* Mesh;
  Point3 Position;
  Point3 LookAt;
  double ThrowRatio;
  std::array<double, 2> Shift;
};

// The throw ratios run from 0.4 to 1.1 and each case has a lens shift. The guesses in the Solved
// tests start from no shift, so the shift has to be found.
const Case Cases[] = {
    {"vault", "vault/vault.obj", {0.0, 1.0, 1.5}, {0.0, 7.0, 5.5}, 0.9, {0.1, 0.3}},
    {"vault_short_throw", "vault/vault.obj", {0.3, 3.0, 1.2}, {0.0, 7.0, 5.0}, 0.4, {0.0, 0.5}},
    {"corner", "corner/corner.ply", {4.6, 3.0, 2.4}, {0.6, 0.6, 1.8}, 1.1, {-0.05, 0.5}},
};

const std::array<double, 5> TrueDistortion = {-0.06, 0.012, 0.0008, -0.0005, 0.0};

class Solved : public testing::TestWithParam<Case> {};

TEST_P(Solved, NoiselessPointsGiveTheProjectorBack) {
  const Case& c = GetParam();
  const Mesh mesh = ReadMesh(Gallery + c.Mesh);
  const SceneCentre truth = Projector(c.Position, c.LookAt, c.ThrowRatio, c.Shift, TrueDistortion);
  const std::vector<MeasuredPoint> seen = Seen(mesh, truth);
  ASSERT_GT(seen.size(), 100U);
  std::mt19937 random(7);
  for (const std::size_t count : {6, 12, 30}) {
    SCOPED_TRACE(std::to_string(count) + " points");
    // The guess: some centimetres and a degree or two off, the data sheet's
    // throw ratio 5 % off, no shift; the distortion as the data sheet gives
    // it, until enough points solve it.
    SceneCentre guess = Projector(c.Position + Point3{0.06, -0.04, 0.05}, c.LookAt + Point3{0.1, 0.05, -0.1},
                                  c.ThrowRatio * 1.05, {0, 0},
                                  count >= DistortionPoints ? std::array<double, 5>{} : TrueDistortion);
    const Calibration solved = Calibrate(guess, Pick(seen, count, random), CalibrationFix{}, "points.csv");
    EXPECT_EQ(solved.DistortionSolved, count >= DistortionPoints);
    EXPECT_TRUE(solved.SetAside.empty());
    EXPECT_LT(solved.Largest, 0.01);
    const double throwDistance = Length(c.LookAt - c.Position);
    EXPECT_LT(Length(solved.Centre.Camera.Position - truth.Camera.Position), 1e-4 * throwDistance);
    EXPECT_NEAR(solved.Centre.Camera.Lens.ThrowRatio, c.ThrowRatio, 1e-5);
    EXPECT_NEAR(solved.Centre.Camera.Lens.Shift[0], c.Shift[0], 1e-5);
    EXPECT_NEAR(solved.Centre.Camera.Lens.Shift[1], c.Shift[1], 1e-5);
    double largest = 0;
    double within = 0;
    Agreement(seen, truth, solved.Centre, largest, within);
    EXPECT_LT(largest, 0.01);
    char figures[160];
    std::snprintf(
        figures, sizeof figures,
        "largest residual %.2e px, position off by %.2e of the throw, %zu seen points within %.2e px",
        solved.Largest, Length(solved.Centre.Camera.Position - truth.Camera.Position) / throwDistance,
        seen.size(), largest);
    RecordProperty("points_" + std::to_string(count), figures);
  }
}

TEST_P(Solved, NoisyPointsGiveResidualsOfTheNoiseAndTheSameLight) {
  const Case& c = GetParam();
  const Mesh mesh = ReadMesh(Gallery + c.Mesh);
  const SceneCentre truth = Projector(c.Position, c.LookAt, c.ThrowRatio, c.Shift, TrueDistortion);
  const std::vector<MeasuredPoint> seen = Seen(mesh, truth);
  std::mt19937 random(11);
  // 0.5 px of noise, as the RMS of the offsets (0.5 / sqrt 2 on each axis).
  std::normal_distribution<double> noise(0, 0.5 / std::sqrt(2.0));
  double sumRms = 0;
  double sumFreeRms = 0;
  double sumNoise = 0;
  double leastWithin = 1;
  const int trials = 8;
  for (int trial = 0; trial < trials; ++trial) {
    std::vector<MeasuredPoint> points = Pick(seen, 30, random);
    double offsets = 0;
    for (MeasuredPoint& p : points) {
      const double du = noise(random);
      const double dv = noise(random);
      p.U += du;
      p.V += dv;
      offsets += du * du + dv * dv;
    }
    SceneCentre guess = Projector(c.Position + Point3{-0.05, 0.05, 0.03}, c.LookAt + Point3{0.2, 0, 0.1},
                                  c.ThrowRatio * 0.96, {0, 0}, TrueDistortion);
    // The distortion as the data sheet gives it: the pose, throw ratio and
    // shift (9 numbers) from 60.
    const Calibration solved = Calibrate(guess, points, CalibrationFix{false, false, true}, "points.csv");
    EXPECT_TRUE(solved.SetAside.empty()) << "trial " << trial;
    sumRms += solved.Rms;
    sumNoise += std::sqrt(offsets / 30);
    double largest = 0;
    double within = 0;
    Agreement(seen, truth, solved.Centre, largest, within);
    EXPECT_GE(within, 0.99) << "trial " << trial << ", largest " << largest;
    leastWithin = std::min(leastWithin, within);
    // With the distortion solved too (14 numbers), the light still lands
    // where it should.
    const Calibration free = Calibrate(guess, points, CalibrationFix{}, "points.csv");
    EXPECT_TRUE(free.DistortionSolved);
    EXPECT_TRUE(free.SetAside.empty()) << "trial " << trial;
    Agreement(seen, truth, free.Centre, largest, within);
    EXPECT_GE(within, 0.99) << "trial " << trial << ", largest " << largest;
    leastWithin = std::min(leastWithin, within);
    sumFreeRms += free.Rms;
  }
  EXPECT_NEAR(sumRms / sumNoise, 1.0, 0.1);
  RecordProperty("rms_over_noise_distortion_kept", std::to_string(sumRms / sumNoise));
  RecordProperty("rms_over_noise_distortion_solved", std::to_string(sumFreeRms / sumNoise));
  RecordProperty("least_share_within_1px", std::to_string(leastWithin));
}

// A point measured 0.3 m off, or a pixel matched to the wrong point, is
// set aside by name and the others solve as if it were not there; with
// every point kept it drags the solution tens of pixels off.
TEST_P(Solved, AnOutlierIsSetAsideAndTheOthersSolve) {
  const Case& c = GetParam();
  const Mesh mesh = ReadMesh(Gallery + c.Mesh);
  const SceneCentre truth = Projector(c.Position, c.LookAt, c.ThrowRatio, c.Shift, TrueDistortion);
  const std::vector<MeasuredPoint> seen = Seen(mesh, truth);
  std::mt19937 random(5);
  std::normal_distribution<double> noise(0, 0.5 / std::sqrt(2.0));
  std::vector<MeasuredPoint> clean = Pick(seen, 30, random);
  for (MeasuredPoint& p : clean) {
    p.U += noise(random);
    p.V += noise(random);
  }
  const SceneCentre guess = Projector(c.Position + Point3{-0.05, 0.05, 0.03}, c.LookAt + Point3{0.2, 0, 0.1},
                                      c.ThrowRatio * 0.96, {0, 0}, TrueDistortion);
  const Calibration reference = Calibrate(guess, clean, CalibrationFix{}, "points.csv");
  ASSERT_TRUE(reference.SetAside.empty());
  const struct {
    const char* Name;
    std::size_t Point;
    Point3 Moved;  // added to the point
    double ByU;    // added to its pixel
  } outliers[] = {
      {"a point 0.3 m off", 14, {0.0, 0.0, 0.3}, 0},
      {"a point 0.3 m off at a corner", 0, {0.3, 0.0, 0.0}, 0},
      {"a pixel matched to its neighbour's point", 8, {}, 320},
  };
  for (const auto& outlier : outliers) {
    SCOPED_TRACE(outlier.Name);
    std::vector<MeasuredPoint> points = clean;
    points[outlier.Point].P = points[outlier.Point].P + outlier.Moved;
    points[outlier.Point].U += outlier.ByU;
    const Calibration robust = Calibrate(guess, points, CalibrationFix{}, "points.csv");
    EXPECT_EQ(robust.SetAside, std::vector<std::size_t>{outlier.Point})
        << "residual " << robust.Residuals[outlier.Point] << " px, RMS " << robust.Rms;
    EXPECT_LT(robust.Rms, 1.1 * reference.Rms);
    EXPECT_GT(robust.Residuals[outlier.Point], 10);
    double largest = 0;
    double within = 0;
    Agreement(seen, truth, robust.Centre, largest, within);
    EXPECT_GE(within, 0.99) << largest;

    const Calibration kept = Calibrate(guess, points, CalibrationFix{}, "points.csv", true);
    EXPECT_TRUE(kept.SetAside.empty());
    EXPECT_GT(kept.Rms, 5 * reference.Rms);
    RecordProperty(
        std::string(outlier.Name) + ": RMS set aside, kept, without the point",
        std::to_string(robust.Rms) + ", " + std::to_string(kept.Rms) + ", " + std::to_string(reference.Rms));
  }
}

// A lens kept as a wrong data sheet gives it misses every point by a few
// pixels to tens of them, the most at the picture's edges: no point is an
// outlier for that.
TEST_P(Solved, AWrongKeptLensSetsNothingAside) {
  const Case& c = GetParam();
  const Mesh mesh = ReadMesh(Gallery + c.Mesh);
  const SceneCentre truth = Projector(c.Position, c.LookAt, c.ThrowRatio, c.Shift, TrueDistortion);
  std::mt19937 random(3);
  const std::vector<MeasuredPoint> points = Pick(Seen(mesh, truth), 30, random);
  for (const double off : {0.9, 0.95, 1.05, 1.1}) {
    SCOPED_TRACE(off);
    const SceneCentre guess = Projector(c.Position, c.LookAt, c.ThrowRatio * off, {0, 0}, {});
    CalibrationFix fix;
    fix.Lens = true;
    const Calibration solved = Calibrate(guess, points, fix, "points.csv");
    EXPECT_GT(solved.Largest, 2);
    EXPECT_TRUE(solved.SetAside.empty()) << solved.SetAside.size() << " set aside, the first "
                                         << (solved.SetAside.empty() ? 0 : solved.SetAside[0]);
  }
}

INSTANTIATE_TEST_SUITE_P(Calibration, Solved, testing::ValuesIn(Cases),
                         [](const testing::TestParamInfo<Case>& info) {
                           // GoogleTest builds the test's name from this, so a case's name must be
                           // unique and hold only letters, digits and underscores.
                           return std::string(info.param.Name);
                         });

TEST(Calibration, PointsOnOnePlaneNeedTheLensFixed) {
  const SceneCentre truth = Projector({0, 0, 1.5}, {0, 5, 1.5}, 1.2, {0, 0.5}, {});
  std::vector<MeasuredPoint> wall;  // the wall y = 5
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      MeasuredPoint p;
      p.P = {-1.0 + i, 5.0, 1.6 + 0.5 * j + 0.1 * i};
      ASSERT_TRUE(ProjectToPixel(truth, p.P, p.U, p.V));
      wall.push_back(p);
    }
  }
  SceneCentre guess = truth;
  guess.Camera.Position = guess.Camera.Position + Point3{0.1, -0.1, 0.05};
  try {
    Calibrate(guess, wall, CalibrationFix{}, "wall.csv");
    FAIL() << "a free lens from points on one plane";
  } catch (const DesignError& error) {
    EXPECT_EQ(std::string(error.what()),
              "wall.csv: the points all lie on one plane, which does not solve the lens: add at least two "
              "points off "
              "that plane (6 in all), or keep the scene's lens with --fix lens");
  }
  CalibrationFix fixed;
  fixed.Lens = true;
  for (const std::size_t count : {4, 9}) {
    const std::vector<MeasuredPoint> some(wall.begin(), wall.begin() + static_cast<std::ptrdiff_t>(count));
    const Calibration solved = Calibrate(guess, some, fixed, "wall.csv");
    EXPECT_FALSE(solved.LensSolved);
    EXPECT_LT(Length(solved.Centre.Camera.Position - truth.Camera.Position), 1e-6) << count << " points";
    EXPECT_LT(solved.Largest, 1e-4);
  }
}

TEST(Calibration, TooFewPointsAndPointsOnALineAreRefused) {
  const SceneCentre truth = Projector({0, 0, 1.5}, {0, 5, 1.5}, 1.2, {0, 0}, {});
  std::vector<MeasuredPoint> points;
  for (int k = 0; k < 5; ++k) {
    MeasuredPoint p;
    // The square in y bends the row, ending at (1, 9.8, 1.8) for k = 4, so the first two refusals
    // are about the count and not about a line.
    p.P = {-1.0 + 0.5 * k, 5.0 + 0.3 * k * k, 1.0 + 0.2 * k};
    ASSERT_TRUE(ProjectToPixel(truth, p.P, p.U, p.V));
    points.push_back(p);
  }
  // Each row takes the first Count points, optionally fixes the lens or moves the points onto a
  // line, and names the whole message expected.
  struct Refusal {
    std::size_t Count;
    bool FixLens;
    bool OnALine;
    const char* Message;
  };
  const Refusal refusals[] = {
      {5, false, false,
       "p.csv: 5 points, fewer than the 6 that solve the pose and the lens (or give --fix lens: 4 solve the "
       "pose)"},
      {3, true, false, "p.csv: 3 points, fewer than the 4 that solve the pose"},
      {4, true, true, "p.csv: the points lie on one line: no pose is solved from them; add points off it"},
  };
  for (const Refusal& r : refusals) {
    std::vector<MeasuredPoint> some(points.begin(), points.begin() + static_cast<std::ptrdiff_t>(r.Count));
    if (r.OnALine) {
      // Only the positions change, to x = 0, 0.5, 1 and 1.5 on one line; the pixels stay as
      // projected before.
      for (std::size_t k = 0; k < some.size(); ++k) some[k].P = {0.5 * static_cast<double>(k), 5.0, 1.5};
    }
    CalibrationFix fix;
    fix.Lens = r.FixLens;
    try {
      Calibrate(truth, some, fix, "p.csv");
      // Unlike FAIL, this does not leave the test, so the remaining rows still run.
      ADD_FAILURE() << r.Message;
    } catch (const DesignError& error) {
      EXPECT_EQ(std::string(error.what()), r.Message);
    }
  }
}

// Points that no centre could have measured, each refused in the words of
// what is wrong with them (not the solvers' internals).
TEST(Calibration, ImpossiblePointsAreRefusedSayingWhatIsWrong) {
  const SceneCentre truth = Projector({0, 1, 1.5}, {0, 7, 5.5}, 0.9, {0.1, 0.3}, {});
  const Mesh mesh = ReadMesh(Gallery + "vault/vault.obj");
  std::mt19937 random(2);
  const std::vector<MeasuredPoint> good = Pick(Seen(mesh, truth), 12, random);
  const struct {
    const char* Name;
    void (*Change)(MeasuredPoint& p, std::size_t k);
    bool FixLens;
    const char* Message;  // from its start, up to a '*', and from there to its end
  } cases[] = {
      {"pixels_negated", [](MeasuredPoint& p, std::size_t) { p.U = -p.U, p.V = -p.V; }, false,
       "p.csv:3: 1: the pixel (-*) lies outside the projector's picture of 1920 x 1080 pixels, and so do 11 "
       "more of the 12 points: u and v count pixels from the picture's top-left corner, v downwards"},
      {"one_pixel_far_outside", [](MeasuredPoint& p, std::size_t k) { p.U = k == 4 ? 100 * p.U : p.U; },
       false,
       "p.csv:7: 5: the pixel (*) lies outside the projector's picture of 1920 x 1080 pixels: u and v "
       "count pixels from the picture's top-left corner, v downwards"},
      {"pixels_at_one_place", [](MeasuredPoint& p, std::size_t k) { p.U = 500 + 0.1 * k, p.V = 400; }, false,
       "p.csv: the points' pixels all lie within 0.55 px of (501, 400), at one place of the picture: no pose "
       "is "
       "solved from them; measure points spread over the picture"},
      {"pixels_at_one_place_lens_kept", [](MeasuredPoint& p, std::size_t) { p.U = 500, p.V = 400; }, true,
       "p.csv: the points' pixels all lie within 0 px of (500, 400), at one place of the picture: no pose is "
       "solved from them; measure points spread over the picture"},
      {"pixels_on_a_line", [](MeasuredPoint& p, std::size_t) { p.V = 540 + 0.001 * p.U; }, false,
       "p.csv: the points' pixels lie on one line of the picture, which does not solve the lens: measure "
       "points "
       "off that line too, or keep the scene's lens with --fix lens"},
      {"points_too_small",
       [](MeasuredPoint& p, std::size_t) {
         p.P = Point3{0, 6, 5} + 1e-5 * (p.P - Point3{0, 6, 5});
       },
       false,
       "p.csv: the points are too close together for their pixels: seen from where the scene puts the "
       "projector "
       "they would cover * times less of its picture than their pixels do: are they in the scene's units?"},
      {"points_too_small_lens_kept",
       [](MeasuredPoint& p, std::size_t) {
         p.P = Point3{0, 6, 5} + 1e-5 * (p.P - Point3{0, 6, 5});
       },
       true,
       "p.csv: the points are too close together for their pixels: seen from where the scene puts the "
       "projector "
       "they would cover * times less of its picture than their pixels do: are they in the scene's units?"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<MeasuredPoint> points = good;
    for (std::size_t k = 0; k < points.size(); ++k) {
      points[k].Line = static_cast<int>(k) + 3;
      points[k].Name = std::to_string(k + 1);
      c.Change(points[k], k);
    }
    CalibrationFix fix;
    fix.Lens = c.FixLens;
    try {
      Calibrate(truth, points, fix, "p.csv");
      ADD_FAILURE() << "solved";
    } catch (const DesignError& error) {
      const std::string message = error.what();
      const std::string expected = c.Message;
      const std::size_t star = std::min(expected.find('*'), expected.size());
      EXPECT_EQ(message.substr(0, star), expected.substr(0, star)) << message;
      if (star < expected.size()) {
        const std::string tail = expected.substr(star + 1);
        EXPECT_EQ(message.substr(message.size() - std::min(message.size(), tail.size())), tail) << message;
      }
    }
  }
}

TEST(Calibration, FixListTakesItsThreeWords) {
  const CalibrationFix fix = ParseFix("shift,distortion");
  EXPECT_FALSE(fix.Lens);
  EXPECT_TRUE(fix.Shift);
  EXPECT_TRUE(fix.Distortion);
  EXPECT_TRUE(ParseFix("lens").Lens);
  for (const char* bad : {"focal", "lens,", ""}) {
    try {
      ParseFix(bad);
      ADD_FAILURE() << bad;
    } catch (const DesignError& error) {
      // Searching backwards from position 0 can match only at the start, so this tests the prefix
      // and leaves the rest of the message free.
      EXPECT_EQ(std::string(error.what()).rfind("--fix: \"", 0), 0U) << error.what();
    }
  }
}

TEST(Calibration, DistanceToMeshIsToTheNearestTriangle) {
  Mesh mesh;
  // A right triangle in the plane z = 0. Each case has its nearest point in another part of it:
  // for (1, 1, 0) that is (0.5, 0.5, 0) on the long edge, sqrt(0.5) away.
  mesh.Vertices = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  mesh.Triangles = {0, 1, 2};
  const struct {
    Point3 P;
    double Distance;
  } cases[] = {
      {{0.2, 0.2, 0.5}, 0.5},         // above the inside
      {{-1, -1, 0}, std::sqrt(2.0)},  // by a corner
      {{0.5, -2, 0}, 2},              // by an edge
      {{1, 1, 0}, std::sqrt(0.5)},    // by the long edge
  };
  for (const auto& c : cases) EXPECT_NEAR(DistanceToMesh(mesh, c.P), c.Distance, 1e-12);
}

// A fisheye projector under a dome: 1920 x 1200, 200 degrees across its
// width, a little off its axis, with the angle polynomial's distortion.
SceneCentre FisheyeProjector() {
  SceneCentre centre;
  centre.Item = "projector";
  centre.Name = "p1";
  centre.Camera.Position = {0.3, -0.2, 1.1};
  centre.Camera.LookAt = {0.5, 2.0, 6.0};
  centre.Camera.Up = {0, 1, 0};
  centre.Camera.Lens.Kind = LensKind::Fisheye;
  centre.Camera.Fov = 200;
  centre.Camera.Lens.Shift = {0.01, -0.02};
  centre.Camera.Lens.Distorted = true;
  centre.Camera.Lens.Distortion = {0.02, -0.003, 0.0004, -0.00002, 0};
  centre.Camera.Resolution = {1920, 1200};
  return centre;
}

// Points on a hemisphere of radius 10 about the origin (the dome) and on
// its floor, spread in angle, with the pixels the centre sees them at.
std::vector<MeasuredPoint> DomePoints(const SceneCentre& centre, std::size_t count) {
  std::vector<MeasuredPoint> points;
  for (std::size_t k = 0; points.size() < count && k < 20 * count; ++k) {
    const double a = 2.399963 * static_cast<double>(k);  // the golden angle
    const double elevation = std::asin(std::fmod(0.618034 * static_cast<double>(k), 1.0));
    Point3 p{10 * std::cos(elevation) * std::cos(a), 10 * std::cos(elevation) * std::sin(a),
             10 * std::sin(elevation)};
    if (k % 5 == 4) p = Point3{0.6 * p.x, 0.6 * p.y, 0};  // on the floor: not one surface
    MeasuredPoint point;
    if (!ProjectToPixel(centre, p, point.U, point.V)) continue;
    if (point.U < 0 || point.V < 0 || point.U > 1920 || point.V > 1200) continue;
    point.P = p;
    point.Name = "point " + std::to_string(points.size() + 1);
    point.Line = static_cast<int>(points.size()) + 2;
    points.push_back(point);
  }
  return points;
}

// OpenCV's fisheye model (cv::fisheye) is the camera model's fisheye: the
// same pixels of the same points, and the same rays of the same pixels.
TEST(FisheyeCalibration, TheCameraModelIsOpenCVsFisheye) {
  const SceneCentre centre = FisheyeProjector();
  const PixelIntrinsics lens = IntrinsicsOf(centre.Camera);
  const cv::Matx33d k(lens.Focal, 0, lens.Cx, 0, lens.Focal, lens.Cy, 0, 0, 1);
  const cv::Vec4d d(lens.K[0], lens.K[1], lens.K[2], lens.K[3]);
  // The pose as OpenCV has it: rows right, down, forward.
  const Camera camera = MakeCamera(centre.Camera, 1.6);
  const Point3 rows[3] = {camera.Wide.Right, -1.0 * camera.Wide.Up, camera.Wide.Forward};
  cv::Matx33d rotation;
  for (int r = 0; r < 3; ++r) {
    rotation(r, 0) = rows[r].x;
    rotation(r, 1) = rows[r].y;
    rotation(r, 2) = rows[r].z;
  }
  cv::Vec3d rvec;
  cv::Rodrigues(rotation, rvec);
  const cv::Vec3d eye(camera.Eye.x, camera.Eye.y, camera.Eye.z);
  const cv::Vec3d tvec = -(rotation * eye);
  std::vector<cv::Point3d> scene;
  std::vector<cv::Point2d> ours;
  for (const MeasuredPoint& p : DomePoints(centre, 200)) {
    // OpenCV's model takes points in front of the lens (less than 90 degrees off its axis).
    if (Dot(p.P - camera.Eye, camera.Wide.Forward) <= 0.05 * Length(p.P - camera.Eye)) continue;
    scene.emplace_back(p.P.x, p.P.y, p.P.z);
    ours.emplace_back(p.U, p.V);
  }
  ASSERT_GT(scene.size(), 60U);
  std::vector<cv::Point2d> theirs;
  cv::fisheye::projectPoints(scene, theirs, rvec, tvec, k, d);
  std::vector<cv::Point2d> flat;
  cv::fisheye::undistortPoints(
      ours, flat, k, d, cv::noArray(), cv::noArray(),
      cv::TermCriteria(cv::TermCriteria::MAX_ITER + cv::TermCriteria::EPS, 100, 1e-14));
  for (std::size_t n = 0; n < scene.size(); ++n) {
    EXPECT_NEAR(ours[n].x, theirs[n].x, 1e-6);
    EXPECT_NEAR(ours[n].y, theirs[n].y, 1e-6);
    // The pixel's ray, in the lens's frame, over its depth.
    Point3 through;
    ASSERT_TRUE(CameraPoint(camera, ours[n].x / 1920, ours[n].y / 1200, through));
    const Point3 ray = through - camera.Eye;
    const double depth = Dot(ray, rows[2]);
    EXPECT_NEAR(Dot(ray, rows[0]) / depth, flat[n].x, 1e-6);
    EXPECT_NEAR(Dot(ray, rows[1]) / depth, flat[n].y, 1e-6);
  }
}

// calibrate solves a fisheye projector from noise-free points, some of them
// more than 90 degrees off its axis, starting from a guess that is off in
// pose, field and distortion: every point to 0.01 px; a gross mistake is
// set aside, or, with too few points near the axis to start, refused.
TEST(FisheyeCalibration, SolvesANoiseFreeProjector) {
  const SceneCentre truth = FisheyeProjector();
  const std::vector<MeasuredPoint> points = DomePoints(truth, 40);
  ASSERT_EQ(points.size(), 40U);
  const Camera camera = MakeCamera(truth.Camera, 1.6);
  std::size_t behind = 0;
  for (const MeasuredPoint& p : points) behind += Dot(p.P - camera.Eye, camera.Wide.Forward) < 0 ? 1 : 0;
  EXPECT_GT(behind, 0U);
  SceneCentre guess = truth;
  guess.Camera.Position = truth.Camera.Position + Point3{0.2, -0.1, 0.15};
  guess.Camera.LookAt = truth.Camera.LookAt + Point3{0.5, 0, -0.3};
  guess.Camera.Fov = 190;
  guess.Camera.Lens.Shift = {0, 0};
  guess.Camera.Lens.Distorted = false;
  guess.Camera.Lens.Distortion = {};
  const Calibration solved = Calibrate(guess, points, CalibrationFix{}, "points.csv");
  EXPECT_LT(solved.Rms, 0.01);
  EXPECT_LT(solved.Largest, 0.01);
  RecordProperty("fisheye_rms_px", std::to_string(solved.Rms));
  EXPECT_TRUE(solved.DistortionSolved);
  EXPECT_EQ(solved.Centre.Camera.Lens.Kind, LensKind::Fisheye);
  EXPECT_NEAR(solved.Centre.Camera.Fov, 200, 1e-4);
  EXPECT_NEAR(Length(solved.Centre.Camera.Position - truth.Camera.Position), 0, 1e-5);
  for (int k = 0; k < 2; ++k)
    EXPECT_NEAR(solved.Centre.Camera.Lens.Shift[k], truth.Camera.Lens.Shift[k], 1e-6);

  std::vector<MeasuredPoint> mistaken = points;
  mistaken[7].U += 40;
  const Calibration robust = Calibrate(guess, mistaken, CalibrationFix{}, "points.csv");
  EXPECT_EQ(robust.SetAside, std::vector<std::size_t>{7});
  EXPECT_LT(robust.Rms, 0.01);

  // The pose alone, the lens kept: the guess's lens is the true one.
  SceneCentre posed = truth;
  posed.Camera.Position = truth.Camera.Position + Point3{0.2, -0.1, 0.15};
  CalibrationFix fixLens;
  fixLens.Lens = true;
  EXPECT_LT(Calibrate(posed, points, fixLens, "points.csv").Rms, 0.01);

  // Nothing near the axis to start the pose from.
  std::vector<MeasuredPoint> far;
  for (const MeasuredPoint& p : points) {
    if (Dot(Unit(p.P - camera.Eye), camera.Wide.Forward) < std::cos(85 * DoublePi / 180)) far.push_back(p);
  }
  ASSERT_GE(far.size(), LensPoints);
  {
    try {
      Calibrate(guess, far, CalibrationFix{}, "points.csv");
      ADD_FAILURE() << "solved without points near the axis";
    } catch (const DesignError& error) {
      EXPECT_NE(std::string(error.what()).find("80 degrees of the lens's axis"), std::string::npos)
          << error.what();
    }
  }
}

}  // namespace

}  // namespace surfproj
