// A texture sampled within its charts: a sample near a seam takes nothing
// of the ground between the charts nor of the chart across the seam, in a
// single sample and in a prewarp of the surface that wears it.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "rig/texture_space.h"
#include "trace/kernel.h"
#include "trace_scenes.h"

namespace surfproj {

namespace {

// Two unit squares side by side in the plane y = 4, x from -1 to 1, z from
// 0 to 1, their texture coordinates apart at the shared edge x = 0 (a seam):
// the left one's u from 0 to 0.45, the right one's from 0.55 to 1.
Mesh SeamedSquares() {
  Mesh mesh;
  mesh.Vertices = {-1, 4, 0, 0, 4, 0, 0, 4, 1, -1, 4, 1, 1, 4, 0, 1, 4, 1};
  mesh.Triangles = {0, 1, 2, 0, 2, 3, 1, 4, 5, 1, 5, 2};
  mesh.CornerUv = {0,     1, 0.45F, 1, 0.45F, 0, 0,     1, 0.45F, 0, 0,     0,
                   0.55F, 1, 1,     1, 1,     0, 0.55F, 1, 1,     0, 0.55F, 0};
  return mesh;
}

// The texture: the left chart red, the right green, the ground between
// them (two columns of its 20) blue.
LinearImage Atlas() {
  return trace_scenes::Painted(20, 10, 3, [](double x, double, float* c) {
    const bool ground = x > 9 && x < 11;
    c[0] = !ground && x < 10 ? 0.8F : 0.0F;
    c[1] = !ground && x > 10 ? 0.8F : 0.0F;
    c[2] = ground ? 0.8F : 0.0F;
  });
}

TEST(TextureSampling, StaysWithinTheChart) {
  const Mesh mesh = SeamedSquares();
  const LinearImage atlas = Atlas();
  PictureSpace space;
  space.Texture = BuildTextureSpace(mesh, atlas.Width, atlas.Height, true);
  float plain[3];
  SamplePicture(atlas, Filter::Bilinear, 0.445, 0.5, plain);
  EXPECT_GT(plain[2], 0.1F) << "the plain bilinear sample takes some of the ground";
  for (const double u : {0.3, 0.43, 0.445, 0.4499}) {
    float rgb[3];
    SampleSpace(space, atlas, Filter::Bilinear, u, 0.5, 0, rgb);
    EXPECT_NEAR(rgb[0], 0.8F, 1e-4) << u;
    EXPECT_EQ(rgb[1], 0.0F) << u;
    EXPECT_EQ(rgb[2], 0.0F) << u;
  }
  for (const double u : {0.5501, 0.56, 0.7}) {
    float rgb[3];
    SampleSpace(space, atlas, Filter::Bilinear, u, 0.5, 1, rgb);
    EXPECT_NEAR(rgb[1], 0.8F, 1e-4) << u;
    EXPECT_EQ(rgb[0] + rgb[2], 0.0F) << u;
  }
  // Past the texture's edge the repeated texture's other side is the same chart's.
  float rgb[3];
  SampleSpace(space, atlas, Filter::Bilinear, 0.001, 0.5, 0, rgb);
  EXPECT_NEAR(rgb[0], 0.8F, 1e-4);
}

// A projector looking at the seam from in front: every pixel that shows
// the surface is red (left of the seam) or green, none of them blue.
TEST(TextureSampling, APrewarpDoesNotBleedAcrossASeam) {
  const Mesh mesh = SeamedSquares();
  const LinearImage atlas = Atlas();
  trace_scenes::TraceSetup setup;
  setup.Surface = BuildRayScene(mesh);
  setup.Job.Surface = setup.Surface.get();
  setup.Job.Output = MakeCamera(trace_scenes::Aimed({0.05, 0, 0.5}, {0.05, 4, 0.5}, 40), 1.0);
  PictureSpace space;
  space.Texture = BuildTextureSpace(mesh, atlas.Width, atlas.Height, true);
  setup.Job.Sources = {TraceSource{space, &atlas, {}}};
  setup.Job.Width = 96;
  setup.Job.Height = 96;
  setup.Job.Samples.SamplesPerSide = 2;
  const trace_scenes::Traced traced = trace_scenes::TraceOf(setup.Job, {1, true, true, false});
  int red = 0;
  int green = 0;
  for (std::size_t i = 0; i < traced.Film.PixelFates.size(); ++i) {
    if (traced.Film.PixelFates[i][static_cast<int>(Fate::Lit)] == 0) continue;
    const float* c = &traced.Film.Values[3 * i];
    EXPECT_EQ(c[2], 0.0F) << "pixel " << i;
    red += c[0] > 0 ? 1 : 0;
    green += c[1] > 0 ? 1 : 0;
    // The film's coordinates are the texture's, within the chart (of a
    // pixel whose samples all fall on one side).
    if (c[0] > 0 && c[1] > 0) continue;
    const SourceCoordinates uv = traced.Film.SourceUv[0][i];
    EXPECT_TRUE((uv[0] >= 0 && uv[0] <= 0.45F) || (uv[0] >= 0.55F && uv[0] <= 1)) << uv[0];
  }
  EXPECT_GT(red, 500);
  EXPECT_GT(green, 500);
}

}  // namespace

}  // namespace surfproj
