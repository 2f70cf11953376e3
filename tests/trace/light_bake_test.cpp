// The light baked onto the surface's atlas: every triangle's texels are its
// own (no bilinear sample of a point of it reaches another's), the atlas
// keeps to its budget, and the light a point takes from its texels is the
// light the trace gives it, each projector's share of a point's light
// adding up to 1 as the blend's do.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "designer/in_process.h"
#include "designer/scene_view.h"
#include "media/design_error.h"
#include "trace/blend.h"
#include "trace/kernel.h"
#include "trace/light_bake.h"

namespace surfproj {

namespace {

const std::string Source = SURFPROJ_SOURCE_DIR;

ViewResult Baked(const std::string& scene, const Inputs& inputs = {}, AtlasOptions atlas = {}) {
  in_process::Collecting host(4);
  ViewRequest request;
  request.Files = false;
  request.Atlas = atlas;
  return MakeView(ReadSceneFile(Source + "/" + scene), inputs, request, host.Tells);
}

// Which triangle owns each texel: every triangle's texels marked, none twice.
std::vector<int32_t> Owners(const SurfaceAtlas& atlas) {
  std::vector<int32_t> owner(static_cast<std::size_t>(atlas.Width) * static_cast<std::size_t>(atlas.Height),
                             -1);
  for (std::size_t t = 0; t < atlas.Cells.size(); ++t) {
    const AtlasCell& cell = atlas.Cells[t];
    const int32_t side = cell.FirstLeg + 4;
    EXPECT_LE(cell.X + side, atlas.Width);
    EXPECT_LE(cell.Y + side, atlas.Height);
    for (int32_t j = 0; j < side; ++j) {
      for (int32_t i = 0; i < side; ++i) {
        const bool first = i + j <= cell.FirstLeg + 2;
        if (cell.Second ? first : !first && cell.Paired) continue;
        int32_t& o = owner[static_cast<std::size_t>(cell.Y + j) * static_cast<std::size_t>(atlas.Width) +
                           static_cast<std::size_t>(cell.X + i)];
        EXPECT_EQ(o, -1) << "texel " << cell.X + i << ", " << cell.Y + j << " of triangles " << o << " and "
                         << t;
        o = static_cast<int32_t>(t);
      }
    }
  }
  return owner;
}

TEST(LightBake, EveryPointOfATriangleSamplesOnlyItsOwnTexels) {
  for (const char* scene : {"examples/designer/dome3/dome3.toml", "tests/fixtures/view/lenses.toml"}) {
    const ViewResult view = Baked(scene);
    const SurfaceAtlas& atlas = view.View.Light.Atlas;
    const std::vector<int32_t> owner = Owners(atlas);
    int checked = 0;
    for (std::size_t t = 0; t < atlas.Cells.size(); t += 7) {
      const std::array<double, 6> c = CornerTexels(atlas.Cells[t]);
      for (int b = 0; b <= 8; ++b) {
        for (int a = 0; a + b <= 8; ++a) {
          // The point's atlas position, and the four texels bilinear filtering reads there.
          const double x = c[0] + a / 8.0 * (c[2] - c[0]) + b / 8.0 * (c[4] - c[0]);
          const double y = c[1] + a / 8.0 * (c[3] - c[1]) + b / 8.0 * (c[5] - c[1]);
          // (A texel of weight 0, at exactly a texel's distance, is not read.)
          const double x0 = std::floor(x - 0.5);
          const double y0 = std::floor(y - 0.5);
          for (const double fx : {x0, x0 + 1}) {
            for (const double fy : {y0, y0 + 1}) {
              if (std::fabs(fx + 0.5 - x) >= 1 || std::fabs(fy + 0.5 - y) >= 1) continue;
              const std::size_t at = static_cast<std::size_t>(fy) * static_cast<std::size_t>(atlas.Width) +
                                     static_cast<std::size_t>(fx);
              ASSERT_EQ(owner.at(at), static_cast<int32_t>(t)) << scene << ": triangle " << t;
            }
          }
          ++checked;
        }
      }
    }
    EXPECT_GT(checked, 1000) << scene;
  }
}

TEST(LightBake, TheAtlasKeepsToItsBudget) {
  AtlasOptions small;
  small.MaxTexels = 1 << 20;
  small.MaxSide = 2048;
  const ViewResult view = Baked("examples/designer/dome3/dome3.toml", {}, small);
  const SurfaceAtlas& atlas = view.View.Light.Atlas;
  EXPECT_LE(int64_t{atlas.Width} * atlas.Height, small.MaxTexels);
  EXPECT_LE(std::max(atlas.Width, atlas.Height), small.MaxSide);
  EXPECT_LT(atlas.TexelsPerPixel, small.TexelsPerPixel);
  Owners(atlas);
  // Lowered no more than it must: 2 % more does not fit.
  AtlasOptions finer = small;
  finer.TexelsPerPixel = 1.02 * atlas.TexelsPerPixel;
  EXPECT_LT(Baked("examples/designer/dome3/dome3.toml", {}, finer).View.Light.Atlas.TexelsPerPixel,
            finer.TexelsPerPixel);

  AtlasOptions tiny;
  tiny.MaxSide = 64;
  tiny.MaxTexels = 64 * 64;
  try {
    Baked("examples/designer/dome3/dome3.toml", {}, tiny);
    FAIL() << "6144 triangles in 64 x 64 texels";
  } catch (const DesignError& error) {
    EXPECT_NE(std::string(error.what()).find("6144 triangles do not fit in a texture of 64 x 64"),
              std::string::npos)
        << error.what();
  }
}

// A picture whose light changes smoothly, so that a point's light and the
// light of the texels around it can be told apart only by a fault.
std::shared_ptr<const LinearImage> Gradient(int32_t width, int32_t height) {
  auto picture = std::make_shared<LinearImage>();
  picture->Width = width;
  picture->Height = height;
  picture->Channels = 3;
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      picture->Samples.push_back(static_cast<uint16_t>(65535.0 * x / (width - 1)));
      picture->Samples.push_back(static_cast<uint16_t>(65535.0 * y / (height - 1)));
      picture->Samples.push_back(static_cast<uint16_t>(65535.0 * 0.5 * (1 + std::sin(0.02 * (x + y)))));
    }
  }
  return picture;
}

// The baked light at the atlas position (x, y), bilinear between texel
// centres as the page's texture filter takes it, in linear light.
std::array<float, 3> LightAt(const Picture& light, double x, double y) {
  const double fx = x - 0.5;
  const double fy = y - 0.5;
  const auto x0 = static_cast<int32_t>(std::floor(fx));
  const auto y0 = static_cast<int32_t>(std::floor(fy));
  const double tx = fx - x0;
  const double ty = fy - y0;
  std::array<float, 3> out{};
  for (int c = 0; c < 3; ++c) {
    const auto at = [&](int32_t i, int32_t j) {
      return SrgbToLinear(light.Samples[3 * (static_cast<std::size_t>(j) * light.Width + i) + c]);
    };
    out[c] = static_cast<float>((at(x0, y0) * (1 - tx) + at(x0 + 1, y0) * tx) * (1 - ty) +
                                (at(x0, y0 + 1) * (1 - tx) + at(x0 + 1, y0 + 1) * tx) * ty);
  }
  return out;
}

TEST(LightBake, APointTakesTheLightTheTraceGivesIt) {
  // The vault's one projector throwing a gradient; the viewer's rays find
  // points of the surface, the trace their light.
  Inputs inputs;
  inputs.Pictures = {Gradient(400, 300), nullptr};
  const ViewResult view = Baked("examples/designer/vault/vault.toml", inputs);
  const Rig& rig = *view.View.Rig;
  const BakedLight& baked = view.View.Light;
  const TraceJob job = RenderJob(rig, PixelSize{80, 60});
  int compared = 0;
  for (int j = 0; j < 60; ++j) {
    for (int i = 0; i < 80; ++i) {
      const double u = (i + 0.5) / 80;
      const double v = (j + 0.5) / 60;
      float rgb[3] = {0, 0, 0};
      if (TraceSample(job, u, v, rgb) != Fate::Lit) continue;
      // The point and its triangle, the point's place in the triangle's cell.
      Point3 through;
      ASSERT_TRUE(CameraPoint(rig.Viewer.View, u, v, through));
      const Point3 dir = through - rig.Viewer.View.Eye;
      double t = 0;
      ASSERT_TRUE(NearestHit(*rig.Surface.Rays, rig.Viewer.View.Eye, dir, t));
      const Point3 p = rig.Viewer.View.Eye + t * dir;
      const Mesh& mesh = rig.Surface.Placed;
      bool found = false;
      for (std::size_t tri = 0; tri < TriangleCount(mesh) && !found; ++tri) {
        Point3 corner[3];
        for (int k = 0; k < 3; ++k) {
          const float* f = &mesh.Vertices[3 * static_cast<std::size_t>(mesh.Triangles[3 * tri + k])];
          corner[k] = Point3{f[0], f[1], f[2]};
        }
        const Point3 e1 = corner[1] - corner[0];
        const Point3 e2 = corner[2] - corner[0];
        const Point3 n = Cross(e1, e2);
        const Point3 d = p - corner[0];
        if (std::fabs(Dot(Unit(n), d)) > 1e-4) continue;
        const double area = Dot(n, n);
        const double b1 = Dot(Cross(d, e2), n) / area;
        const double b2 = Dot(Cross(e1, d), n) / area;
        if (b1 < 1e-3 || b2 < 1e-3 || b1 + b2 > 1 - 1e-3) continue;
        found = true;
        const std::array<double, 6> c = CornerTexels(baked.Atlas.Cells[tri]);
        const double x = c[0] + b1 * (c[2] - c[0]) + b2 * (c[4] - c[0]);
        const double y = c[1] + b1 * (c[3] - c[1]) + b2 * (c[5] - c[1]);
        // At the edge of what the projector lights, the filter mixes in
        // texels that it does not: those points are not compared.
        bool allLit = true;
        for (const double fx : {std::floor(x - 0.5), std::floor(x - 0.5) + 1}) {
          for (const double fy : {std::floor(y - 0.5), std::floor(y - 0.5) + 1}) {
            allLit =
                allLit &&
                baked.Lit[static_cast<std::size_t>(fy) * baked.Atlas.Width + static_cast<std::size_t>(fx)] !=
                    0;
          }
        }
        if (!allLit) continue;
        const std::array<float, 3> light = LightAt(baked.Light.front(), x, y);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(light[k], rgb[k], 0.03) << "pixel " << i << ", " << j;
        ++compared;
      }
    }
  }
  EXPECT_GT(compared, 1500);
}

TEST(LightBake, TheProjectorsSharesOfAPointAddUpToOne) {
  const ViewResult view = Baked("examples/designer/dome3/dome3.toml");
  const BakedLight& baked = view.View.Light;
  ASSERT_EQ(baked.Reach.size(), 3U);
  uint64_t lit = 0;
  uint64_t overlaps = 0;
  for (std::size_t i = 0; i < baked.Lit.size(); ++i) {
    int sum = 0;
    int reaching = 0;
    for (const std::vector<uint8_t>& reach : baked.Reach) {
      if (reach[i] < LitTexel) continue;
      sum += reach[i] - LitTexel;
      ++reaching;
    }
    ASSERT_EQ(baked.Lit[i] != 0, reaching > 0);
    if (reaching == 0) continue;
    ++lit;
    overlaps += reaching > 1 ? 1 : 0;
    ASSERT_LE(std::abs(sum - ShareSteps), reaching) << "texel " << i;
  }
  EXPECT_GT(lit, 1000000U);
  EXPECT_GT(overlaps, 100000U);
}

// The atlas position of the point at barycentric coordinates (b1, b2) of a
// triangle's cell.
std::array<double, 2> AtlasPoint(const AtlasCell& cell, double b1, double b2) {
  const std::array<double, 6> c = CornerTexels(cell);
  return {c[0] + b1 * (c[2] - c[0]) + b2 * (c[4] - c[0]), c[1] + b1 * (c[3] - c[1]) + b2 * (c[5] - c[1])};
}

// Whether projector k lights the four texels that the filter reads at (x, y).
bool LitAround(const BakedLight& baked, std::size_t k, double x, double y) {
  const auto x0 = static_cast<std::size_t>(std::floor(x - 0.5));
  const auto y0 = static_cast<std::size_t>(std::floor(y - 0.5));
  const auto width = static_cast<std::size_t>(baked.Atlas.Width);
  for (const std::size_t j : {y0, y0 + 1}) {
    for (const std::size_t i : {x0, x0 + 1}) {
      if (baked.Reach[k][j * width + i] < LitTexel) return false;
    }
  }
  return true;
}

TEST(LightBake, AMeshOffTheSurfaceWearsTheSurfacesLight) {
  // The dome's three projectors throwing gradients, the dome's triangles
  // each moved 2 cm along its normal: out of the dome, where the dome hides
  // every point from the projectors inside it, and into it.
  Inputs inputs;
  inputs.Pictures = {Gradient(400, 300), Gradient(300, 400), Gradient(500, 300), nullptr};
  const ViewResult view = Baked("examples/designer/dome3/dome3.toml", inputs);
  const Rig& rig = *view.View.Rig;
  const BakedLight& onSurface = view.View.Light;
  const Mesh& surface = rig.Surface.Placed;
  in_process::Collecting host(4);
  WorkerPool& pool = host.Tells.Pool();
  const std::vector<TraceSource> sources = ProjectorSources(rig, {});
  const BlendContext blend = BlendOf(rig, pool);
  for (const double offset : {0.02, -0.02}) {
    SCOPED_TRACE(offset > 0 ? "out of the dome" : "into the dome");
    Mesh worn;
    for (std::size_t t = 0; t < TriangleCount(surface); ++t) {
      Point3 corner[3];
      for (int k = 0; k < 3; ++k) {
        const float* f = &surface.Vertices[3 * static_cast<std::size_t>(surface.Triangles[3 * t + k])];
        corner[k] = Point3{f[0], f[1], f[2]};
      }
      const Point3 along = offset * Unit(Cross(corner[1] - corner[0], corner[2] - corner[0]));
      for (const Point3& c : corner) {
        const Point3 moved = c + along;
        worn.Vertices.insert(worn.Vertices.end(), {static_cast<float>(moved.x), static_cast<float>(moved.y),
                                                   static_cast<float>(moved.z)});
        worn.Triangles.push_back(static_cast<uint32_t>(worn.Triangles.size()));
      }
    }
    const BakedLight onWorn =
        BakeLightOnto(rig, worn, LayOutAtlas(rig, worn, AtlasOptions{}, pool), sources, &blend, pool);
    Owners(onWorn.Atlas);
    // A point of a moved triangle takes the light of the same point of the
    // surface's triangle.
    int compared = 0;
    int lit = 0;
    int agreed = 0;
    for (std::size_t t = 0; t < TriangleCount(surface); t += 3) {
      for (int b = 1; b < 6; ++b) {
        for (int a = 1; a + b < 6; ++a) {
          const std::array<double, 2> on = AtlasPoint(onSurface.Atlas.Cells[t], a / 6.0, b / 6.0);
          const std::array<double, 2> off = AtlasPoint(onWorn.Atlas.Cells[t], a / 6.0, b / 6.0);
          for (std::size_t k = 0; k < sources.size(); ++k) {
            const bool surfaceLit = LitAround(onSurface, k, on[0], on[1]);
            const bool wornLit = LitAround(onWorn, k, off[0], off[1]);
            lit += surfaceLit ? 1 : 0;
            agreed += surfaceLit && wornLit ? 1 : 0;
            if (!surfaceLit || !wornLit) continue;
            const std::array<float, 3> want = LightAt(onSurface.Light[k], on[0], on[1]);
            const std::array<float, 3> got = LightAt(onWorn.Light[k], off[0], off[1]);
            for (int c = 0; c < 3; ++c)
              ASSERT_NEAR(got[c], want[c], 0.03) << "triangle " << t << ", projector " << k;
            ++compared;
          }
        }
      }
    }
    EXPECT_GT(compared, 10000);
    EXPECT_GE(agreed, 0.99 * lit) << "points lit on the surface but not on the moved triangles";
  }
}

}  // namespace

}  // namespace surfproj
