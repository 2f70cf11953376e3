/*
 * Checks how triangles get into the face table and what is stored beside them. FaceBox is tested
 * by itself on three corners, then through AddFace, whose stored plane must equal what
 * PlaneThroughPoints gives for the same points. Faces are numbered from 1, and a full table must
 * refuse another one and leave its first and last faces as they were.
 */
#include "formats/face_table.h"

#include <gtest/gtest.h>

#include <memory>

#include "geometry/plane.h"

namespace surfproj {

namespace {

// Compares exactly, with no tolerance, so expected values have to be built with the same
// arithmetic, such as 1 + 1e-4L.
void ExpectVec(const Vec3& got, const Vec3& want) {
  EXPECT_EQ(got.x, want.x);
  EXPECT_EQ(got.y, want.y);
  EXPECT_EQ(got.z, want.z);
}

TEST(FaceBox, WidensTheTriangleBoxBy1e4OnEverySide) {
  struct Case {
    Vec3 a, b, c;
    Vec3 min, max;
  };
  const Case cases[] = {
      {{0, 0, 0}, {1, 0, 0}, {0, 2, 0}, {-1e-4L, -1e-4L, -1e-4L}, {1 + 1e-4L, 2 + 1e-4L, 1e-4L}},
      {{-3, 5, 7},
       {2, -1, 7},
       {0, 0, -9},
       {-3 - 1e-4L, -1 - 1e-4L, -9 - 1e-4L},
       {2 + 1e-4L, 5 + 1e-4L, 7 + 1e-4L}},
      // Every x above the starting 1e30: the lower side keeps the start.
      {{2e30L, 0, 0},
       {3e30L, 1, 0},
       {4e30L, 0, 1},
       {1e30L - 1e-4L, -1e-4L, -1e-4L},
       {4e30L + 1e-4L, 1 + 1e-4L, 1 + 1e-4L}},
  };
  for (const Case& c : cases) {
    Vec3 lo, hi;
    FaceBox(c.a, c.b, c.c, lo, hi);
    ExpectVec(lo, c.min);
    ExpectVec(hi, c.max);
  }
  Vec3 lo, hi;
  FaceBox({2e30L, 0, 0}, {3e30L, 1, 0}, {4e30L, 0, 1}, lo, hi);
  EXPECT_EQ(lo.x, 1e30L);  // 1e-4 vanishes at that size
  EXPECT_LT(lo.x, 2e30L);
}

TEST(AddFace, StoresCornersInOrderWithPlaneAndBox) {
  auto table = std::make_unique<FaceTable>();
  const Vec3 p{0, 0, 1}, q{2, 0, 1}, r{0, 3, 2};
  AddFace(*table, p, q, r);
  ASSERT_EQ(table->FaceCount, 1);
  const Face& f = FaceAt(*table, 1);
  ExpectVec(f.A, p);
  ExpectVec(f.B, q);
  ExpectVec(f.C, r);
  Plane plane;
  PlaneThroughPoints(p, q, r, plane);
  EXPECT_EQ(f.Plane.a, plane.a);
  EXPECT_EQ(f.Plane.b, plane.b);
  EXPECT_EQ(f.Plane.c, plane.c);
  EXPECT_EQ(f.Plane.d, plane.d);
  ExpectVec(f.BoxMin, Vec3{-1e-4L, -1e-4L, 1 - 1e-4L});
  ExpectVec(f.BoxMax, Vec3{2 + 1e-4L, 3 + 1e-4L, 2 + 1e-4L});
}

TEST(AddFace, The50001stFaceIsRefused) {
  auto table = std::make_unique<FaceTable>();
  // Each face carries its own number as z, so A.z tells which face sits in a slot. The refused
  // face has z = -1 and would show if it replaced the last or the first one.
  for (int i = 1; i <= MaxFaces; ++i) {
    AddFace(*table, Vec3{0, 0, Real(i)}, Vec3{1, 0, Real(i)}, Vec3{0, 1, Real(i)});
  }
  EXPECT_EQ(table->FaceCount, 50000);
  // Filling the last slot is still fine; the flag goes up with the refused call.
  EXPECT_FALSE(table->TooManyFaces);
  EXPECT_EQ(FaceAt(*table, 50000).A.z, 50000);
  AddFace(*table, Vec3{0, 0, -1}, Vec3{1, 0, -1}, Vec3{0, 1, -1});
  EXPECT_EQ(table->FaceCount, 50000);
  EXPECT_TRUE(table->TooManyFaces);
  EXPECT_EQ(FaceAt(*table, 50000).A.z, 50000);
  EXPECT_EQ(FaceAt(*table, 1).A.z, 1);
}

}  // namespace

}  // namespace surfproj
