/*
 * Tests the projection of one point: the line from ProjectionCentre through S finds a face, and
 * the line from CounterCentre through that meeting point is carried on to TargetPlane and into
 * drawing coordinates. RayCaster supplies plain numbers whose results can be worked out by hand
 * and compared within a tolerance; ObliqueRayCaster supplies numbers that round, where separate
 * routes to one result must agree exactly. The tests reach the run state through a pointer set by
 * SetUp, and loops over a table of cases call SetUp again so that faces and miss counts do not
 * carry over.
 */
#include "projection/ray_caster.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "geometry/drawing_frame.h"
#include "geometry/plane.h"
#include "geometry/transform.h"
#include "geometry/vector.h"
#include "projection/face_search.h"
#include "projection/forms.h"
#include "projection/hit_test.h"
#include "projection/projection_state.h"

namespace surfproj {

namespace {

// EXPECT_NEAR takes doubles, so the Reals are narrowed before comparison; near 1000, about the
// largest coordinate here, doubles lie some 1e-13 apart, still finer than this tolerance.
constexpr Real Near = 1e-12L;

void ExpectNear(Vec3 actual, Vec3 expected, const char* what) {
  EXPECT_NEAR(actual.x, expected.x, Near) << what;
  EXPECT_NEAR(actual.y, expected.y, Near) << what;
  EXPECT_NEAR(actual.z, expected.z, Near) << what;
}

// Compares the Reals themselves, without narrowing or tolerance, so a difference in the last bit
// fails.
void ExpectSame(Vec3 actual, Vec3 expected, const char* what) {
  EXPECT_EQ(actual.x, expected.x) << what;
  EXPECT_EQ(actual.y, expected.y) << what;
  EXPECT_EQ(actual.z, expected.z) << what;
}

// Exact comparison is enough because a miss stores the marker itself instead of calculating it.
bool IsMiss(Vec3 R) { return R.x == NoHit && R.y == NoHit && R.z == NoHit; }

// ProjectionCentre (0, 0, 10), CounterCentre (0, 0, 20), TargetPlane z = -5,
// identity transform; the surface the square (-10, -10)-(10, 10) of z = 0,
// face 1 below its diagonal (x >= y), face 2 above it.
class RayCaster : public ::testing::Test {
 protected:
  // Adds no faces: each test fills the table itself, because the order of the faces, or their
  // absence, is often what it checks. Plane{0, 0, 1, 5} means z + 5 = 0.
  void SetUp() override {
    state = &FreshRunState();
    state->Geometry.ProjectionCentre = Vec3{0, 0, 10};
    state->Geometry.CounterCentre = Vec3{0, 0, 20};
    state->Geometry.TargetPlane = Plane{0, 0, 1, 5};
  }
  // Runs the search alone, without the counter-projection and without access to Misses, so a test
  // can check the face and meeting point separately from ProjectPoint.
  FaceHit Search(Vec3 S) const {
    Real dx = 0, dy = 0, dz = 0;
    UnitDirection(state->Geometry.ProjectionCentre, S, dx, dy, dz);
    return FindFirstFaceLinear(state->Geometry.Surface, state->Geometry.ProjectionCentre, dx, dy, dz);
  }
  RunState* state = nullptr;
};

// Both lines are unbounded, so meeting points behind their starting points count too. For S = (1,
// 2, 5) the direction from (0, 0, 10) is (1, 2, -5), which reaches z = 0 at twice its length, (2,
// 4, 0); from (0, 0, 20) the factor 25 / 20 then gives (2.5, 5, -5). For S = (1, 2, 15) the factor
// is -2, hence (-2, -4, 0).
TEST_F(RayCaster, HitsFollowBothLinesInBothDirections) {
  const struct {
    const char* what;
    Vec3 S;
    Plane target;
    int32_t face;
    Vec3 H;
    Vec3 R;
  } cases[] = {
      {"face 2, after face 1 was tried", {1, 2, 5}, {0, 0, 1, 5}, 2, {2, 4, 0}, {2.5L, 5, -5}},
      {"surface behind the centre", {1, 2, 15}, {0, 0, 1, 5}, 1, {-2, -4, 0}, {-2.5L, -5, -5}},
      {"target plane x = 100", {1, 2, 5}, {1, 0, 0, -100}, 2, {2, 4, 0}, {100, 200, -980}},
      {"target behind the counter-centre", {1, 2, 5}, {0, 0, 1, -30}, 2, {2, 4, 0}, {-1, -2, 30}},
  };
  for (const auto& c : cases) {
    SetUp();
    AddRectangle(state->Geometry.Surface, -10, -10, 10, 10, 0);
    state->Geometry.TargetPlane = c.target;
    // A count other than zero shows both a reset and an increment made by a successful projection.
    state->Misses.MissCount = 7;
    const FaceHit hit = Search(c.S);
    EXPECT_EQ(hit.Face, c.face) << c.what;
    ExpectNear(hit.Point, c.H, c.what);
    Vec3 R{0, 0, 0};
    ProjectPoint(state->Geometry, state->Misses, c.S, R);
    ExpectNear(R, c.R, c.what);
    // A hit leaves the miss report alone.
    EXPECT_FALSE(state->Misses.MissFlag) << c.what;
    EXPECT_EQ(state->Misses.MissCount, 7) << c.what;
  }
}

// The projection centre is at z = 10, so the square at z = 0 is the nearer one, yet it wins only
// when listed first. Each rectangle adds two faces, so face 2 belongs to the first square in both
// cases and the meeting point tells which square that was.
TEST_F(RayCaster, FirstFaceInTableOrderWinsOverTheNearerOne) {
  // The same square at z = -1 and at z = 0, in either order.
  const struct {
    const char* what;
    Real firstZ;
    Real secondZ;
    int32_t face;
    Vec3 H;
  } cases[] = {
      {"z = -1 listed first", -1, 0, 2, {2.2L, 4.4L, -1}},
      {"z = 0 listed first", 0, -1, 2, {2, 4, 0}},
  };
  for (const auto& c : cases) {
    SetUp();
    AddRectangle(state->Geometry.Surface, -10, -10, 10, 10, c.firstZ);
    AddRectangle(state->Geometry.Surface, -10, -10, 10, 10, c.secondZ);
    const FaceHit hit = Search(Vec3{1, 2, 5});
    EXPECT_EQ(hit.Face, c.face) << c.what;
    ExpectNear(hit.Point, c.H, c.what);
    Vec3 R{0, 0, 0};
    ProjectPoint(state->Geometry, state->Misses, Vec3{1, 2, 5}, R);
    // From (0, 0, 20) through H down to z = -5.
    const Real k = 25 / (20 - c.H.z);
    ExpectNear(R, Vec3{c.H.x * k, c.H.y * k, -5}, c.what);
  }
}

// Covers failures at each stage: no direction, no face, and no counter-projection although a face
// was hit. In the parallel case H is (0, 4, 0), so the second line keeps x = 0 and cannot reach x
// = 100; in the next one H equals the counter-centre and leaves no second line.
TEST_F(RayCaster, MissesMarkAllThreeCoordinatesAndCountOnce) {
  const struct {
    const char* what;
    bool surface;
    Vec3 S;
    Plane target;
    Vec3 counter;
  } cases[] = {
      {"empty table", false, {1, 2, 5}, {0, 0, 1, 5}, {0, 0, 20}},
      {"S at the projection centre", true, {0, 0, 10}, {0, 0, 1, 5}, {0, 0, 20}},
      {"counter-projection parallel to the target", true, {0, 2, 5}, {1, 0, 0, -100}, {0, 0, 20}},
      {"counter-centre on the surface point", true, {1, 2, 5}, {0, 0, 1, 5}, {2, 4, 0}},
      {"ray outside every face", true, {100, 0, 9}, {0, 0, 1, 5}, {0, 0, 20}},
  };
  for (const auto& c : cases) {
    SetUp();
    if (c.surface) AddRectangle(state->Geometry.Surface, -10, -10, 10, 10, 0);
    state->Geometry.TargetPlane = c.target;
    state->Geometry.CounterCentre = c.counter;
    for (int32_t call = 1; call <= 3; ++call) {
      // Starts from ordinary values, so a coordinate that the miss left unwritten would show.
      Vec3 R{1, 2, 3};
      ProjectPoint(state->Geometry, state->Misses, c.S, R);
      EXPECT_TRUE(IsMiss(R)) << c.what;
      EXPECT_TRUE(state->Misses.MissFlag) << c.what;
      EXPECT_EQ(state->Misses.MissCount, call) << c.what;
    }
  }
}

TEST_F(RayCaster, MeetingPointAtNoHitIsNoMeetingPoint) {
  // Face 1 lies in the plane x = -999.999, where the ray from (0, .25, .25)
  // along -x meets it at a point whose x is NoHit exactly; face 2 at x = -5.
  state->Geometry.ProjectionCentre = Vec3{0, 0.25L, 0.25L};
  AddFace(state->Geometry.Surface, Vec3{NoHit, 0, 0}, Vec3{NoHit, 1, 0}, Vec3{NoHit, 0, 1});
  AddFace(state->Geometry.Surface, Vec3{-5, 0, 0}, Vec3{-5, 1, 0}, Vec3{-5, 0, 1});
  const Face& first = FaceAt(state->Geometry.Surface, 1);
  Vec3 H{0, 0, 0};
  IntersectRayPlane(state->Geometry.ProjectionCentre, first.Plane, H, -1, 0, 0);
  // These two assertions establish that face 1 would otherwise qualify: the point has exactly the
  // marker value and lies within the face. Without them the test could pass merely because the ray
  // missed face 1.
  ASSERT_EQ(H.x, NoHit);
  const Vec3 onFirst{NoHit, 0.25L, 0.25L};
  ASSERT_TRUE(PointOnFace(state->Geometry.Surface, 1, first.A, first.B, first.C, onFirst));

  const FaceHit hit =
      FindFirstFaceLinear(state->Geometry.Surface, state->Geometry.ProjectionCentre, -1, 0, 0);
  EXPECT_EQ(hit.Face, 2);
  ExpectNear(hit.Point, Vec3{-5, 0.25L, 0.25L}, "face 2");
}

TEST_F(RayCaster, NoFaceFoundReportsFaceZero) {
  const FaceHit none = Search(Vec3{1, 2, 5});
  EXPECT_EQ(none.Face, 0);
  EXPECT_TRUE(IsMiss(none.Point));
}

// A tilted surface of several faces, a tilted target plane and its drawing
// transform: numbers that round on the way.
class ObliqueRayCaster : public RayCaster {
 protected:
  void SetUp() override {
    // Must come first, since it obtains the fresh state that the lines below fill in.
    RayCaster::SetUp();
    state->Geometry.ProjectionCentre = Vec3{0.3L, -1.7L, 12.9L};
    state->Geometry.CounterCentre = Vec3{-4.1L, 2.3L, 17.3L};
    PlaneThroughPoints(Vec3{0, 0, -3}, Vec3{10, 1, -2}, Vec3{1, 10, -4.5L}, state->Geometry.TargetPlane);
    // Derives the drawing transform from the target plane, so the plane has to be set before this
    // call.
    pianodisegno(state->Geometry.TargetPlane, state->Geometry.DrawingTransform);
    for (int i = 0; i < 6; ++i) {
      // Bases start 3 apart but are 3.1 long, so neighbouring faces overlap slightly in x at y =
      // -9.
      const Real x = -9 + 3 * i;
      AddFace(state->Geometry.Surface, Vec3{x, -9, 0.1L * i}, Vec3{x + 3.1L, -9, 0.7L},
              Vec3{x + 1.3L, 9, -0.4L});
    }
  }
};

// Rebuilds the result of ProjectPoint step by step and demands exact equality, so rounding the
// meeting point or recalculating it differently between the two lines would fail.
TEST_F(ObliqueRayCaster, CounterProjectionStartsFromTheSearchedPointUnchanged) {
  const Vec3 points[] = {{0.7L, 0.9L, 4.4L}, {-3.3L, 1.1L, 3.9L}, {2.9L, -4.2L, 5.1L}};
  int32_t hits = 0;
  for (const Vec3& S : points) {
    Real dx = 0, dy = 0, dz = 0;
    UnitDirection(state->Geometry.ProjectionCentre, S, dx, dy, dz);
    const FaceHit hit = FindFirstFace(state->Geometry.Surface, state->Geometry.SurfaceIndex,
                                      state->Geometry.ProjectionCentre, dx, dy, dz);
    const FaceHit linear =
        FindFirstFaceLinear(state->Geometry.Surface, state->Geometry.ProjectionCentre, dx, dy, dz);
    ASSERT_EQ(hit.Face, linear.Face);
    ExpectSame(hit.Point, linear.Point, "FindFirstFace and the linear scan");
    if (hit.Face == 0) continue;
    ++hits;
    Vec3 onPlane{0, 0, 0};
    IntersectRayPlane(state->Geometry.ProjectionCentre, FaceAt(state->Geometry.Surface, hit.Face).Plane,
                      onPlane, dx, dy, dz);
    ExpectSame(hit.Point, onPlane, "the point of IntersectRayPlane");

    Vec3 expected{0, 0, 0};
    IntersectLinePlane(state->Geometry.CounterCentre, onPlane, state->Geometry.TargetPlane, expected);
    TransformPoint(state->Geometry.DrawingTransform, expected);
    Vec3 R{0, 0, 0};
    ProjectPoint(state->Geometry, state->Misses, S, R);
    ExpectSame(R, expected, "ProjectPoint");
    // Drawing coordinates lie in the plane of the drawing.
    EXPECT_NEAR(R.z, 0, 1e-9L);
  }
  // Ensures that no point took the early continue above, which would have skipped the comparisons.
  EXPECT_EQ(hits, 3);
}

// ProjectPoint may not store into R while it still needs S. One hit and two misses are tried, the
// last with S at the projection centre, because each outcome writes R.
TEST_F(ObliqueRayCaster, ResultMayBeTheInputVariable) {
  const Vec3 points[] = {{0.7L, 0.9L, 4.4L}, {50, 50, 5}, state->Geometry.ProjectionCentre};
  for (const Vec3& S : points) {
    Vec3 separate{0, 0, 0};
    ProjectPoint(state->Geometry, state->Misses, S, separate);
    Vec3 inPlace = S;
    ProjectPoint(state->Geometry, state->Misses, inPlace, inPlace);
    ExpectSame(inPlace, separate, "in place");
  }
  EXPECT_EQ(state->Misses.MissCount, 4);  // the two misses, each projected twice
}

// One step below the limit, the first miss reaches it and the second must leave it there; a
// further increment would overflow a signed integer. The flag and the marked coordinates must
// still be set once the count is full.
TEST_F(RayCaster, MissCountStopsAtTheLargest32BitValue) {
  state->Misses.MissCount = std::numeric_limits<int32_t>::max() - 1;
  Vec3 R{0, 0, 0};
  MarkMiss(state->Misses, R);
  EXPECT_EQ(state->Misses.MissCount, std::numeric_limits<int32_t>::max());
  ProjectPoint(state->Geometry, state->Misses, Vec3{1, 2, 5}, R);  // empty table: a miss
  EXPECT_EQ(state->Misses.MissCount, std::numeric_limits<int32_t>::max());
  EXPECT_TRUE(state->Misses.MissFlag);
  EXPECT_TRUE(IsMiss(R));
}

}  // namespace

}  // namespace surfproj
