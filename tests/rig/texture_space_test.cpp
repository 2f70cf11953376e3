// The surface's texture coordinates as a space: the charts that a seam
// divides, the surface point that wears a point of the texture (the first
// triangle's, a repeated texture's copies too), the texels of a chart.
#include "rig/texture_space.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace surfproj {

namespace {

// Two unit squares side by side in the plane z = 0, x from 0 to 2, sharing
// their edge at x = 1; each square two triangles. Their texture
// coordinates: `split` apart at the shared edge (a seam) or joined there.
Mesh TwoSquares(float split) {
  Mesh mesh;
  mesh.Vertices = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 2, 0, 0, 2, 1, 0};
  mesh.Triangles = {0, 1, 2, 0, 2, 3, 1, 4, 5, 1, 5, 2};
  const float a = 0.5F - split / 2;  // the left square's right edge in u
  const float b = 0.5F + split / 2;  // the right square's left edge
  // v from the top: y = 0 is the texture's bottom (v = 1).
  mesh.CornerUv = {0, 1, a, 1, a, 0, 0, 1, a, 0, 0, 0, b, 1, 1, 1, 1, 0, b, 1, 1, 0, b, 0};
  return mesh;
}

TEST(TextureSpace, ASeamDividesTheCharts) {
  const auto joined = BuildTextureSpace(TwoSquares(0), 20, 10, true);
  EXPECT_EQ(joined->Charts, 1U);
  const auto seam = BuildTextureSpace(TwoSquares(0.1F), 20, 10, true);
  EXPECT_EQ(seam->Charts, 2U);
  EXPECT_EQ(seam->Chart, (std::vector<uint32_t>{0, 0, 1, 1}));
  // A triangle without coordinates belongs to no chart.
  Mesh partly = TwoSquares(0.1F);
  partly.CornerUv[12] = NAN;
  const auto some = BuildTextureSpace(partly, 20, 10, true);
  EXPECT_FALSE(TriangleTextured(*some, 2));
  EXPECT_TRUE(TriangleTextured(*some, 3));
  // Texels whose centres lie between the charts belong to none; those on
  // each side to their chart.
  EXPECT_TRUE(TexelInChart(*seam, 8, 5, 0));
  EXPECT_FALSE(TexelInChart(*seam, 9, 5, 0));
  EXPECT_FALSE(TexelInChart(*seam, 9, 5, 1));
  EXPECT_FALSE(TexelInChart(*seam, 10, 5, 1));
  EXPECT_TRUE(TexelInChart(*seam, 11, 5, 1));
  EXPECT_FALSE(TexelInChart(*seam, 11, 5, 0));
  // A repeated texture's texel one copy over is the same texel.
  EXPECT_TRUE(TexelInChart(*seam, 28, 5, 0));
}

TEST(TextureSpace, APointOfTheTextureFindsTheSurfacePointThatWearsIt) {
  const auto seam = BuildTextureSpace(TwoSquares(0.1F), 20, 10, true);
  Point3 p;
  Point3 normal;
  HitFace face;
  ASSERT_TRUE(TexturePoint(*seam, 0.225, 0.25, p, normal, face));
  EXPECT_NEAR(p.x, 0.5, 1e-6);
  EXPECT_NEAR(p.y, 0.75, 1e-6);
  EXPECT_NEAR(std::fabs(normal.z), 1, 1e-12);
  double u = 0;
  double v = 0;
  ASSERT_TRUE(TextureAt(*seam, face, u, v));
  EXPECT_NEAR(u, 0.225, 1e-6);
  EXPECT_NEAR(v, 0.25, 1e-6);
  ASSERT_TRUE(TexturePoint(*seam, 0.775, 0.5, p, normal, face));
  EXPECT_NEAR(p.x, 1.5, 1e-6);
  EXPECT_GE(face.Triangle, 2U);
  // Between the charts no triangle wears the texture.
  EXPECT_FALSE(TexturePoint(*seam, 0.5, 0.5, p, normal, face));

  // Overlapping coordinates: the first triangle in the mesh's order wears it.
  Mesh mirrored = TwoSquares(0);
  for (std::size_t c = 12; c < 24; c += 2) mirrored.CornerUv[c] = 1 - mirrored.CornerUv[c];
  const auto twice = BuildTextureSpace(mirrored, 20, 10, true);
  ASSERT_TRUE(TexturePoint(*twice, 0.25, 0.5, p, normal, face));
  EXPECT_LT(face.Triangle, 2U);
  EXPECT_NEAR(p.x, 0.5, 1e-6);

  // Coordinates of the next copy of a repeated texture are found from the
  // first copy's; a held texture has one copy.
  Mesh shifted = TwoSquares(0.1F);
  for (std::size_t c = 0; c < shifted.CornerUv.size(); c += 2) shifted.CornerUv[c] += 1;
  EXPECT_TRUE(TexturePoint(*BuildTextureSpace(shifted, 20, 10, true), 0.225, 0.25, p, normal, face));
  EXPECT_NEAR(p.x, 0.5, 1e-6);
  EXPECT_FALSE(TexturePoint(*BuildTextureSpace(shifted, 20, 10, false), 0.225, 0.25, p, normal, face));
  double wu = 1.3;
  double wv = -0.25;
  WrapTexture(*BuildTextureSpace(shifted, 20, 10, true), wu, wv);
  EXPECT_NEAR(wu, 0.3, 1e-12);
  EXPECT_NEAR(wv, 0.75, 1e-12);
  wu = 1.3;
  wv = -0.25;
  WrapTexture(*BuildTextureSpace(shifted, 20, 10, false), wu, wv);
  EXPECT_EQ(wu, 1);
  EXPECT_EQ(wv, 0);
}

}  // namespace

}  // namespace surfproj
