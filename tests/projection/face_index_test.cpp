// The indexed face search against the linear scan: the same face and the
// same meeting point, bit for bit, on the bench scenes at a reduced size and
// on scenes made to be hard for a spatial index.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "base/types.h"
#include "base/workers.h"
#include "formats/face_table.h"
#include "geometry/vector.h"
#include "projection/face_index.h"
#include "projection/face_search.h"
#include "projection/forms.h"
#include "projection/projection_state.h"
#include "projection/rasteriser.h"
#include "projection/search_agreement.h"
#include "scene_support/scene_command.h"
#include "scene_support/scene_folder.h"
#include "support/scratch_folder.h"

namespace surfproj {

namespace {

struct Line {
  Vec3 Centre;
  Real dx, dy, dz;
};

// Runs both searches on every line; stops at the first disagreement. Returns
// how many lines found a face, so that a case can show it tests something.
int32_t ExpectAgreement(const RunState& s, const std::vector<Line>& lines, const std::string& what) {
  int32_t found = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    const Line& l = lines[i];
    const FaceHit linear = FindFirstFaceLinear(s.Geometry.Surface, l.Centre, l.dx, l.dy, l.dz);
    const FaceHit indexed =
        FindFirstFaceIndexed(s.Geometry.Surface, s.Geometry.SurfaceIndex, l.Centre, l.dx, l.dy, l.dz);
    const ::testing::AssertionResult same = SameHit(indexed, linear);
    if (!same) {
      ADD_FAILURE() << what << ", line " << i << " from (" << BitsText(l.Centre.x) << ", "
                    << BitsText(l.Centre.y) << ", " << BitsText(l.Centre.z) << ") along (" << BitsText(l.dx)
                    << ", " << BitsText(l.dy) << ", " << BitsText(l.dz) << "): " << same.message();
      return found;
    }
    if (linear.Face != 0) ++found;
  }
  return found;
}

// The line from centre through S, with the direction UnitDirection gives, as
// in a run; and the one through the point mirrored at the centre, which
// searches the same line with the opposite direction.
void AddLinesThrough(std::vector<Line>& lines, Vec3 centre, Vec3 S) {
  Line l{centre, 0, 0, 0};
  UnitDirection(centre, S, l.dx, l.dy, l.dz);
  lines.push_back(l);
  const Vec3 mirrored{centre.x - (S.x - centre.x), centre.y - (S.y - centre.y), centre.z - (S.z - centre.z)};
  UnitDirection(centre, mirrored, l.dx, l.dy, l.dz);
  lines.push_back(l);
}

// Points that test the edges of what a face accepts: its corners, points of
// its edges, its centroid, and points just inside and just outside the 1e-4
// tolerance band beside an edge and the box margin beyond a corner.
void AddFaceTargets(std::vector<Vec3>& targets, const Face& f, TestRandom& r) {
  const Vec3 c[3] = {f.A, f.B, f.C};
  for (int k = 0; k < 3; ++k) {
    const Vec3& p = c[k];
    const Vec3& q = c[(k + 1) % 3];
    targets.push_back(p);
    const Real t = r.Unit();
    targets.push_back(Vec3{p.x + t * (q.x - p.x), p.y + t * (q.y - p.y), p.z + t * (q.z - p.z)});
    targets.push_back(Vec3{(p.x + q.x) / 2, (p.y + q.y) / 2, (p.z + q.z) / 2});
    for (const Real off : {0.99e-4L, 1e-4L, 1.01e-4L, -1e-4L}) {
      targets.push_back(Vec3{p.x + off, p.y, p.z});
      targets.push_back(Vec3{p.x, p.y - off, p.z});
      targets.push_back(Vec3{p.x, p.y, p.z + off});
    }
  }
  targets.push_back(
      Vec3{(f.A.x + f.B.x + f.C.x) / 3, (f.A.y + f.B.y + f.C.y) / 3, (f.A.z + f.B.z + f.C.z) / 3});
}

// Lines from each centre toward targets on every stride-th face and toward
// random points of the box that holds the faces (widened by its size).
std::vector<Line> LinesFor(const FaceTable& table, const std::vector<Vec3>& centres, int32_t stride,
                           int32_t randoms, uint64_t seed) {
  TestRandom r(seed);
  std::vector<Vec3> targets;
  Vec3 lo{1e300L, 1e300L, 1e300L};
  Vec3 hi{-1e300L, -1e300L, -1e300L};
  for (int32_t i = 1; i <= table.FaceCount; ++i) {
    const Face& f = FaceAt(table, i);
    lo = Vec3{std::min(lo.x, f.BoxMin.x), std::min(lo.y, f.BoxMin.y), std::min(lo.z, f.BoxMin.z)};
    hi = Vec3{std::max(hi.x, f.BoxMax.x), std::max(hi.y, f.BoxMax.y), std::max(hi.z, f.BoxMax.z)};
    if ((i - 1) % stride == 0) AddFaceTargets(targets, f, r);
  }
  const Vec3 span{hi.x - lo.x, hi.y - lo.y, hi.z - lo.z};
  for (int32_t k = 0; k < randoms; ++k) {
    targets.push_back(Vec3{r.In(lo.x - span.x, hi.x + span.x), r.In(lo.y - span.y, hi.y + span.y),
                           r.In(lo.z - span.z, hi.z + span.z)});
  }
  std::vector<Line> lines;
  for (const Vec3& c : centres) {
    for (const Vec3& S : targets) AddLinesThrough(lines, c, S);
  }
  return lines;
}

// A grid of cols x rows squares of side `side` from (x0, y0) in the plane
// z = z0, each split along a diagonal into two faces.
void AddGrid(FaceTable& t, Real x0, Real y0, Real z0, Real side, int32_t cols, int32_t rows) {
  for (int32_t j = 0; j < rows; ++j) {
    for (int32_t i = 0; i < cols; ++i) {
      const Real xa = x0 + i * side;
      const Real xb = x0 + (i + 1) * side;
      const Real ya = y0 + j * side;
      const Real yb = y0 + (j + 1) * side;
      AddFace(t, Vec3{xa, ya, z0}, Vec3{xb, ya, z0}, Vec3{xb, yb, z0});
      AddFace(t, Vec3{xa, ya, z0}, Vec3{xb, yb, z0}, Vec3{xa, yb, z0});
    }
  }
}

// Faces in reverse or shuffled table order decide differently where faces
// overlap; the index must follow the table whatever its order.
void Reorder(FaceTable& t, int mode, uint64_t seed) {
  std::vector<Face> faces(t.Faces, t.Faces + t.FaceCount);
  if (mode == 1) std::reverse(faces.begin(), faces.end());
  if (mode == 2) {
    TestRandom r(seed);
    for (size_t i = faces.size(); i > 1; --i)
      std::swap(faces[i - 1], faces[r.Below(static_cast<int32_t>(i))]);
  }
  t.FaceCount = 0;
  for (const Face& f : faces) AddFace(t, f.A, f.B, f.C);
}

struct AdversarialCase {
  const char* what;
  std::function<void(FaceTable&)> build;
  std::vector<Vec3> centres;
  int32_t stride;   // targets on every stride-th face
  int32_t randoms;  // random targets
  bool reversed;    // also in reverse table order (as given and shuffled always)
};

class IndexedSearch : public ::testing::Test {
 protected:
  void SetUp() override { state = &FreshRunState(); }
  void Build() { BuildFaceIndex(state->Geometry.Surface, state->Geometry.SurfaceIndex); }
  RunState* state = nullptr;
};

TEST_F(IndexedSearch, AgreesWithTheLinearScanOnHardScenes) {
  const AdversarialCase cases[] = {
      {"shared edges and vertices of a grid, centres above, below and level with it",
       [](FaceTable& t) { AddGrid(t, -3, -2, 0, 1, 6, 4); },
       {{0.5L, 0.25L, 3}, {0, 0, -2}, {-5, 1, 0}, {2, 2, 1e-5L}},
       1,
       60,
       true},
      {"coordinates near 1e6",
       [](FaceTable& t) { AddGrid(t, 1e6L - 3, 1e6L + 1, 1e6L, 0.75L, 8, 5); },
       {{1e6L, 1e6L + 2, 1e6L + 4}, {1e6L + 1, 1e6L + 3, 1e6L - 50}},
       1,
       60,
       false},
      {"coordinates near 1e-3 (faces of area just above 1e-5)",
       [](FaceTable& t) { AddGrid(t, 1e-3L, -2e-3L, 3e-3L, 0.0045L, 6, 6); },
       {{0.01L, 0.003L, 0.02L}, {0.004L, 0.004L, -0.01L}},
       1,
       60,
       false},
      {"overlapping layers and duplicate faces, the table order deciding",
       [](FaceTable& t) {
         AddGrid(t, -2, -2, 0, 1, 4, 4);
         AddGrid(t, -2.5L, -1.5L, -1, 1.25L, 3, 3);
         AddGrid(t, -2, -2, 0, 1, 4, 4);
         AddGrid(t, -1, -1, 2, 0.5L, 4, 4);
       },
       {{0.3L, 0.1L, 1}, {0, 0, 5}},
       1,
       60,
       true},
      {"faces behind the centre and ahead of it",
       [](FaceTable& t) {
         AddGrid(t, -4, -4, -5, 2, 4, 4);
         AddGrid(t, -4, -4, 5, 2, 4, 4);
         AddGrid(t, -1, -1, 0.5L, 0.5L, 4, 4);
       },
       {{0.1L, 0.2L, 0}, {1, -1, 0.4L}},
       2,
       60,
       true},
      {"slivers of area just above 1e-5",
       [](FaceTable& t) {
         TestRandom r(11);
         for (int i = 0; i < 120; ++i) {
           const Vec3 a{r.In(-5, 5), r.In(-5, 5), r.In(-1, 1)};
           const Real length = r.In(1, 10);
           const Real angle = r.In(0, 2 * Pi);
           const Vec3 b{a.x + length * std::cos(angle), a.y + length * std::sin(angle),
                        a.z + r.In(-0.5L, 0.5L)};
           const Real height = 2 * r.In(1.0001e-5L, 1.2e-5L) / length;
           const Vec3 c{(a.x + b.x) / 2 - height * std::sin(angle),
                        (a.y + b.y) / 2 + height * std::cos(angle), (a.z + b.z) / 2};
           AddFace(t, a, b, c);
         }
       },
       {{0, 0, 6}, {7, -3, 0.2L}},
       2,
       40,
       false},
      {"a triangle soup",
       [](FaceTable& t) {
         TestRandom r(5);
         for (int i = 0; i < 400; ++i) {
           const Vec3 c{r.In(-10, 10), r.In(-10, 10), r.In(-10, 10)};
           AddFace(t, c, Vec3{c.x + r.In(-1, 1), c.y + r.In(-1, 1), c.z + r.In(-1, 1)},
                   Vec3{c.x + r.In(-1, 1), c.y + r.In(-1, 1), c.z + r.In(-1, 1)});
         }
       },
       {{0, 0, 0}, {3, -12, 4}},
       8,
       100,
       false},
      {"faces that the double-precision bound leaves to every search",
       [](FaceTable& t) {
         AddGrid(t, -2, -2, 0, 1, 4, 4);
         AddFace(t, Vec3{1e150L, 1e150L, 1e150L}, Vec3{3e150L, 1e150L, 1.5e150L},
                 Vec3{1e150L, 3e150L, 2e150L});
         AddGrid(t, -1, -1, -1, 1, 2, 2);
         AddFace(t, Vec3{-1e250L, -1e250L, 1e250L}, Vec3{1e250L, -1e250L, 1e250L}, Vec3{0, 1e250L, 1e250L});
         AddFace(t, Vec3{-3, -3, 0.25L}, Vec3{3, -3, 0.25L}, Vec3{0, 1e200L, 0.25L});
         AddFace(t, Vec3{std::numeric_limits<Real>::quiet_NaN(), 0, 0}, Vec3{1, 0, 0}, Vec3{0, 1, 0});
       },
       {{0.2L, 0.3L, 2}, {0, 0, -3}},
       1,
       40,
       false},
  };
  for (const AdversarialCase& c : cases) {
    for (int order = 0; order < 3; ++order) {
      if (order == 1 && !c.reversed) continue;
      FreshRunState();
      c.build(state->Geometry.Surface);
      Reorder(state->Geometry.Surface, order, 7);
      Build();
      const std::vector<Line> lines =
          LinesFor(state->Geometry.Surface, c.centres, c.stride, c.randoms, 3 + order);
      const int32_t found =
          ExpectAgreement(*state, lines, std::string(c.what) + ", order " + std::to_string(order));
      // Both hits and misses are exercised.
      EXPECT_GT(found, 0) << c.what;
      EXPECT_LT(found, static_cast<int32_t>(lines.size())) << c.what;
    }
  }
}

TEST_F(IndexedSearch, AgreesOnLinesNearlyParallelToTheFaces) {
  // Huge faces in z = 0 and in a tilted plane; lines from just above them
  // with a z component around the parallel bound 1e-7 meet them up to 1e7
  // away, where the boxes' rounding matters most.
  AddFace(state->Geometry.Surface, Vec3{-1e8L, -1e8L, 0}, Vec3{1e8L, -1e8L, 0}, Vec3{1e8L, 1e8L, 0});
  AddFace(state->Geometry.Surface, Vec3{-1e8L, -1e8L, 0}, Vec3{1e8L, 1e8L, 0}, Vec3{-1e8L, 1e8L, 0});
  AddFace(state->Geometry.Surface, Vec3{-3e7L, -3e7L, -1}, Vec3{3e7L, -3e7L, -1 + 3},
          Vec3{0, 3e7L, -1 + 1.5L});
  AddGrid(state->Geometry.Surface, -10, -10, 0, 5, 4, 4);
  Build();
  std::vector<Line> lines;
  TestRandom r(9);
  for (const Real dz :
       {1e-7L, -1e-7L, 1.0000001e-7L, -1.0000001e-7L, 1.01e-7L, 2e-7L, -3e-7L, 1e-6L, 1e-5L}) {
    for (int k = 0; k < 12; ++k) {
      const Real angle = r.In(0, 2 * Pi);
      const Real horizontal = std::sqrt(1 - dz * dz);
      lines.push_back(Line{Vec3{r.In(-3, 3), r.In(-3, 3), r.In(-2, 2)}, horizontal * std::cos(angle),
                           horizontal * std::sin(angle), dz});
      lines.push_back(Line{Vec3{0, 0, 1}, horizontal * std::cos(angle), horizontal * std::sin(angle), -dz});
    }
  }
  EXPECT_GT(ExpectAgreement(*state, lines, "nearly parallel"), 20);
}

TEST_F(IndexedSearch, FindsFacesWhoseMeetingPointIsOnTheRimOfTheirBox) {
  // A face with an edge along an axis at coordinate m, seen along a line that
  // meets its plane on the side of its box 1e-4 beyond that edge, or a few
  // units in the last place inside it: within the 1e-4 tolerance, so found.
  // Counted are the lines where that box side rounds inward when converted
  // to double: a box taken over to double without care would lose them.
  int32_t critical = 0;
  for (int k = 1; k <= 60; ++k) {
    const Real m = (k % 2 == 0 ? 1 : -1) * (0.37L * k + 0.0013L * k * k);
    for (int axis = 0; axis < 3; ++axis) {
      for (const int side : {1, -1}) {
        FreshRunState();
        const Real away = -side;  // the third corner lies inside, away from the rim
        if (axis == 0)
          AddFace(state->Geometry.Surface, Vec3{m, 0, 0}, Vec3{m, 1, 0}, Vec3{m + away, 0.5L, 0});
        if (axis == 1)
          AddFace(state->Geometry.Surface, Vec3{0, m, 0}, Vec3{1, m, 0}, Vec3{0.5L, m + away, 0});
        if (axis == 2)
          AddFace(state->Geometry.Surface, Vec3{0, 0, m}, Vec3{1, 0, m}, Vec3{0.5L, 0, m + away});
        Build();
        const Face& f = FaceAt(state->Geometry.Surface, 1);
        const Real rim = side > 0 ? (axis == 0   ? f.BoxMax.x
                                     : axis == 1 ? f.BoxMax.y
                                                 : f.BoxMax.z)
                                  : (axis == 0   ? f.BoxMin.x
                                     : axis == 1 ? f.BoxMin.y
                                                 : f.BoxMin.z);
        const Real inDouble = static_cast<Real>(static_cast<double>(rim));
        const bool inward = side > 0 ? inDouble < rim : inDouble > rim;
        // Lines perpendicular to the face and lines leaning by e across the
        // rim, which reach it after a unit of their length: a double box
        // that ends short of the rim lets the leaning ones pass it by.
        std::vector<Line> lines;
        Real p = rim;
        for (int step = 0; step < 4; ++step) {
          for (const Real lean : {0.0L, 1e-15L, 1e-14L, 3e-14L}) {
            const Real e = lean * std::max(1.0L, std::fabs(m)) * side;
            if (axis == 0) lines.push_back(Line{Vec3{p + e, 0.5L, 1}, -e, 0, -1});
            if (axis == 1) lines.push_back(Line{Vec3{0.5L, p + e, 1}, 0, -e, -1});
            if (axis == 2) lines.push_back(Line{Vec3{0.5L, 1, p + e}, 0, -1, -e});
          }
          p = std::nextafter(
              p, side > 0 ? -std::numeric_limits<Real>::infinity() : std::numeric_limits<Real>::infinity());
        }
        const int32_t found = ExpectAgreement(*state, lines, "rim at " + BitsText(rim));
        if (inward) critical += found;
      }
    }
  }
  EXPECT_GT(critical, 20);
}

TEST_F(IndexedSearch, AgreesOnAFullTable) {
  // 50000 faces: the deepest hierarchy there can be.
  AddGrid(state->Geometry.Surface, -25, -10, 0, 0.2L, 250, 100);
  ASSERT_EQ(state->Geometry.Surface.FaceCount, MaxFaces);
  Build();
  TestRandom r(2);
  std::vector<Line> lines;
  for (int k = 0; k < 60; ++k) {
    AddLinesThrough(lines, Vec3{r.In(-30, 30), r.In(-12, 12), r.In(0.5L, 20)},
                    Vec3{r.In(-25, 25), r.In(-10, 10), 0});
  }
  // Aimed exactly at grid vertices, where six faces meet.
  for (int k = 0; k < 20; ++k) {
    AddLinesThrough(lines, Vec3{0.1L, 0.3L, 7},
                    Vec3{-25 + 0.2L * r.Below(251), -10 + 0.2L * r.Below(101), 0});
  }
  EXPECT_GT(ExpectAgreement(*state, lines, "full table"), 100);
}

// The depth of the hierarchy below node n.
int32_t Depth(const FaceIndex& index, int32_t n) {
  const IndexNode& node = index.Nodes[n];
  if (node.Count > 0) return 1;
  return 1 + std::max(Depth(index, node.First), Depth(index, node.Second));
}

TEST_F(IndexedSearch, StaysShallowOnFacesSpreadOverManyScales) {
  // 50000 small triangles along the x axis, each 0.4 % farther out than the
  // one before (out to about 1e86): splits by area peel off a few faces at a
  // time here, so the hierarchy is held to a depth the traversal can take.
  Real x = 1;
  for (int32_t k = 0; k < MaxFaces; ++k) {
    AddFace(state->Geometry.Surface, Vec3{x, 0, 0}, Vec3{x + 0.5L, 0, 0}, Vec3{x, 0.5L, 0});
    x = x * 1.004L;
  }
  ASSERT_EQ(state->Geometry.Surface.FaceCount, MaxFaces);
  Build();
  ASSERT_GT(state->Geometry.SurfaceIndex.NodeCount, 0);
  EXPECT_LE(Depth(state->Geometry.SurfaceIndex, 0), 48);

  std::vector<Line> lines;
  TestRandom r(9);
  for (int k = 0; k < 40; ++k) {
    const Face& f = FaceAt(state->Geometry.Surface, 1 + r.Below(MaxFaces));
    AddLinesThrough(lines, Vec3{0, 0, 5}, Vec3{f.A.x + 0.1L, 0.1L, 0});
  }
  EXPECT_GT(ExpectAgreement(*state, lines, "faces over many scales"), 0);
}

TEST_F(IndexedSearch, FallsBackOrFindsNothingOutsideItsRange) {
  AddGrid(state->Geometry.Surface, -2, -2, 0, 1, 4, 4);
  Build();
  const Real inf = std::numeric_limits<Real>::infinity();
  const Real nan = std::numeric_limits<Real>::quiet_NaN();
  const struct {
    const char* what;
    Line line;
  } cases[] = {
      {"zero direction", {{0.3L, 0.2L, 3}, 0, 0, 0}},
      {"direction too short for any plane", {{0.3L, 0.2L, 3}, 0, 0, -5e-9L}},
      {"direction just long enough", {{0.3L, 0.2L, 3}, 0, 0, -1.0000001e-7L}},
      {"centre not finite", {{inf, 0.2L, 3}, 0, 0, -1}},
      {"centre not a number", {{0.3L, nan, 3}, 0, 0, -1}},
      {"centre beyond 1e100", {{0.3L, 0.2L, 1e200L}, 0, 0, -1}},
      {"direction beyond 1e100", {{0.3L, 0.2L, 3}, 0, 0, -1e120L}},
      {"direction not a number", {{0.3L, 0.2L, 3}, nan, 0, -1}},
  };
  for (const auto& c : cases) {
    ExpectAgreement(*state, {c.line}, c.what);
  }
  const FaceHit none = FindFirstFaceIndexed(state->Geometry.Surface, state->Geometry.SurfaceIndex,
                                            Vec3{0.3L, 0.2L, 3}, 0, 0, 0);
  EXPECT_EQ(none.Face, 0);
  EXPECT_EQ(none.Point.x, NoHit);
}

TEST_F(IndexedSearch, IsNotUsedForATableItWasNotBuiltFor) {
  AddGrid(state->Geometry.Surface, -2, -2, 0, 1, 4, 4);
  Build();
  EXPECT_TRUE(IndexServes(state->Geometry.Surface, state->Geometry.SurfaceIndex));
  // A face added beside the grid afterwards: the search must still see it.
  AddFace(state->Geometry.Surface, Vec3{-5, -5, 1}, Vec3{5, -5, 1}, Vec3{0, 5, 1});
  EXPECT_FALSE(IndexServes(state->Geometry.Surface, state->Geometry.SurfaceIndex));
  const FaceHit hit =
      FindFirstFace(state->Geometry.Surface, state->Geometry.SurfaceIndex, Vec3{3, -4, 3}, 0, 0, -1);
  EXPECT_EQ(hit.Face, state->Geometry.Surface.FaceCount);
  ExpectAgreement(*state, {Line{Vec3{3, -4, 3}, 0, 0, -1}, Line{Vec3{0.1L, 0.1L, 3}, 0, 0, -1}},
                  "after a face was added");
  // An empty table builds an index that finds nothing.
  FreshRunState();
  Build();
  EXPECT_TRUE(IndexServes(state->Geometry.Surface, state->Geometry.SurfaceIndex));
  EXPECT_EQ(
      FindFirstFace(state->Geometry.Surface, state->Geometry.SurfaceIndex, Vec3{0, 0, 1}, 0, 0, -1).Face, 0);
}

// The scenes of the benchmark, small: the lines of the sizing grid and of
// the outlines of every source pixel, as a run projects them.
TEST(IndexedSearchOnScenes, AgreesWithTheLinearScanOnEveryBenchScene) {
  const ScratchFolder folder;
  const std::string& work = folder.Path();
  for (const char* name : {"vault", "sphere", "wavy", "misses", "plane2"}) {
    RunState& s = FreshRunState();
    const std::string dir = work + "/" + name;
    ASSERT_TRUE(GenerateScene(SURFPROJ_SCENEGEN, name, dir, 1200, 10, 3, 120)) << name;
    LoadSceneFolder(s, dir);
    ASSERT_GT(s.Geometry.Surface.FaceCount, 0) << name;
    std::vector<Line> lines;
    const Vec3 centre = s.Geometry.ProjectionCentre;
    const ImageQuad& q = s.Geometry.SourceQuad;
    for (int i = 0; i <= 50; i += 2) {
      for (int j = 0; j <= 50; j += 2) {
        const Real u = i / 50.0L;
        const Real v = j / 50.0L;
        const Vec3 top{q.P1.x + u * (q.P2.x - q.P1.x), q.P1.y + u * (q.P2.y - q.P1.y),
                       q.P1.z + u * (q.P2.z - q.P1.z)};
        const Vec3 bottom{q.P4.x + u * (q.P3.x - q.P4.x), q.P4.y + u * (q.P3.y - q.P4.y),
                          q.P4.z + u * (q.P3.z - q.P4.z)};
        Line l{centre, 0, 0, 0};
        UnitDirection(centre,
                      Vec3{top.x + v * (bottom.x - top.x), top.y + v * (bottom.y - top.y),
                           top.z + v * (bottom.z - top.z)},
                      l.dx, l.dy, l.dz);
        lines.push_back(l);
      }
    }
    for (int32_t row = 1; row <= s.Source.SourceHeight; ++row) {
      for (int32_t column = 1; column <= s.Source.SourceWidth; ++column) {
        FootprintOutline O;
        WalkSourceOutline(s.Geometry.SourceQuad, s.Sampling, column, row, O);
        for (int32_t k = 1; k <= O.Count; ++k) {
          Line l{centre, 0, 0, 0};
          UnitDirection(centre, O.Point[k], l.dx, l.dy, l.dz);
          lines.push_back(l);
        }
      }
    }
    const int32_t found = ExpectAgreement(s, lines, name);
    EXPECT_GT(found, static_cast<int32_t>(lines.size()) / 4) << name;
  }
}

// The index built on a pool is the serial one, node for node: the same
// order of the faces, boxes, nodes and numbers, at every thread count. The
// tables are large enough for the build to split on the pool and build
// subtrees there; among them a chain of splits that peel a few faces at a
// time, faces whose centres coincide (median splits) and faces left out of
// the hierarchy.
void ExpectSameIndex(const FaceIndex& a, const FaceIndex& b, const FaceTable& table) {
  ASSERT_EQ(a.ModelledCount, b.ModelledCount);
  ASSERT_EQ(a.UnmodelledCount, b.UnmodelledCount);
  ASSERT_EQ(a.NodeCount, b.NodeCount);
  EXPECT_TRUE(SameBits(a.BoxWidening, b.BoxWidening));
  EXPECT_EQ(std::memcmp(a.Order, b.Order, sizeof(int32_t) * a.ModelledCount), 0);
  EXPECT_EQ(std::memcmp(a.Unmodelled, b.Unmodelled, sizeof(int32_t) * a.UnmodelledCount), 0);
  for (int32_t p = 0; p < a.ModelledCount; ++p) {
    const int32_t i = a.Order[p];
    ASSERT_EQ(std::memcmp(&a.FaceBoxes[i - 1], &b.FaceBoxes[i - 1], sizeof(IndexBox)), 0) << "face " << i;
  }
  for (int32_t n = 0; n < a.NodeCount; ++n) {
    ASSERT_EQ(std::memcmp(&a.Nodes[n], &b.Nodes[n], sizeof(IndexNode)), 0) << "node " << n;
  }
  EXPECT_TRUE(IndexServes(table, b));
}

TEST(IndexOnAPool, IsTheSerialIndexNodeForNode) {
  const struct {
    const char* Name;
    std::function<void(FaceTable&)> Build;
  } tables[] = {
      {"grid", [](FaceTable& t) { AddGrid(t, -50, -40, 0, 1, 100, 80); }},
      {"shuffled grid",
       [](FaceTable& t) {
         AddGrid(t, -50, -40, 0, 1, 100, 80);
         Reorder(t, 2, 3);
       }},
      {"faces over many scales",
       [](FaceTable& t) {
         Real x = 1;
         for (int32_t k = 0; k < MaxFaces; ++k) {
           AddFace(t, Vec3{x, 0, 0}, Vec3{x + 0.5L, 0, 0}, Vec3{x, 0.5L, 0});
           x = x * 1.004L;
         }
       }},
      {"coincident faces and faces out of range",
       [](FaceTable& t) {
         TestRandom r(5);
         for (int32_t k = 0; k < 12000; ++k) {
           const Real x = r.Below(8);
           AddFace(t, Vec3{x, 0, 0}, Vec3{x + 1, 0, 0}, Vec3{x, 1, 0});
           if (k % 500 == 0) AddFace(t, Vec3{1e150L, 0, 0}, Vec3{-1e150L, 1, 0}, Vec3{0, 0, 1});
         }
       }},
  };
  std::unique_ptr<FaceTable> table = std::make_unique<FaceTable>();
  std::unique_ptr<FaceIndex> serial = std::make_unique<FaceIndex>();
  std::unique_ptr<FaceIndex> pooled = std::make_unique<FaceIndex>();
  for (const auto& t : tables) {
    table->FaceCount = 0;
    table->TooManyFaces = false;
    t.Build(*table);
    BuildFaceIndex(*table, *serial);
    for (const int32_t threads : {2, 3, 8}) {
      SCOPED_TRACE(std::string(t.Name) + ", " + std::to_string(threads) + " threads");
      WorkerPool pool(threads);
      BuildFaceIndex(*table, *pooled, &pool);
      ExpectSameIndex(*serial, *pooled, *table);
    }
  }
}

}  // namespace

}  // namespace surfproj
