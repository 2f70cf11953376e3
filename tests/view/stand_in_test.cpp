// The page's stand-in of a large surface: it has at most the triangles asked
// for and not far fewer, its corners are the surface's own vertices, it
// keeps the surface's shape and facing, and the simplifier reaches through
// a mesh read as separate triangles; a page gets one only for a large
// surface, the glTF file never.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "designer/in_process.h"
#include "designer/scene_view.h"
#include "view/page.h"
#include "view/stand_in.h"

namespace surfproj {

namespace {

const std::string Source = SURFPROJ_SOURCE_DIR;

// The gallery's dome (radius 5, Z up, seen from inside) on a grid of nu x
// nv cells of two triangles, as its script makes it.
Mesh Dome(int nu, int nv) {
  Mesh mesh;
  for (int j = 0; j <= nv; ++j) {
    for (int i = 0; i <= nu; ++i) {
      const double u = 2 * DoublePi * i / nu;
      const double v = DoublePi / 2 * j / nv;
      mesh.Vertices.push_back(static_cast<float>(5 * std::cos(u) * std::cos(v)));
      mesh.Vertices.push_back(static_cast<float>(5 * std::sin(u) * std::cos(v)));
      mesh.Vertices.push_back(static_cast<float>(5 * std::sin(v)));
    }
  }
  for (int j = 0; j < nv; ++j) {
    for (int i = 0; i < nu; ++i) {
      const auto a = static_cast<uint32_t>(j * (nu + 1) + i);
      const auto row = static_cast<uint32_t>(nu + 1);
      mesh.Triangles.insert(mesh.Triangles.end(), {a, a + 1, a + row + 1, a, a + row + 1, a + row});
    }
  }
  return mesh;
}

// The same triangles, each with three vertices of its own.
Mesh Soup(const Mesh& mesh) {
  Mesh out;
  for (const uint32_t v : mesh.Triangles) {
    out.Vertices.insert(out.Vertices.end(), &mesh.Vertices[3 * v], &mesh.Vertices[3 * v] + 3);
    out.Triangles.push_back(static_cast<uint32_t>(out.Triangles.size()));
  }
  return out;
}

std::array<float, 3> VertexAt(const Mesh& mesh, uint32_t v) {
  return {mesh.Vertices[3 * v], mesh.Vertices[3 * v + 1], mesh.Vertices[3 * v + 2]};
}

Point3 PointAt(const Mesh& mesh, uint32_t v) {
  const std::array<float, 3> p = VertexAt(mesh, v);
  return Point3{p[0], p[1], p[2]};
}

struct StandInCase {
  const char* Name;
  Mesh Surface;
  std::size_t Triangles;
};

TEST(StandIn, TakesTheSurfaceDownToItsCountOnItsOwnVertices) {
  const std::vector<StandInCase> cases = {
      {"a dome of 40000 triangles", Dome(250, 80), 5000},
      {"the same as separate triangles", Soup(Dome(250, 80)), 5000},
      {"a dome far coarser than asked", Dome(250, 80), 400},
      {"a dome of fewer than asked", Dome(40, 20), 5000},
  };
  for (const StandInCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const Mesh standIn = StandInMesh(c.Surface, c.Triangles);
    const std::size_t had = TriangleCount(c.Surface);
    const std::size_t has = TriangleCount(standIn);
    EXPECT_LE(has, std::min(had, c.Triangles));
    EXPECT_GE(has, std::min(had, c.Triangles) * 3 / 4) << "simplified far past the count";
    // Its corners are the surface's vertices, each kept once.
    std::set<std::array<float, 3>> surface;
    for (std::size_t v = 0; v < c.Surface.Vertices.size() / 3; ++v)
      surface.insert(VertexAt(c.Surface, static_cast<uint32_t>(v)));
    std::set<std::array<float, 3>> kept;
    for (std::size_t v = 0; v < standIn.Vertices.size() / 3; ++v) {
      const std::array<float, 3> p = VertexAt(standIn, static_cast<uint32_t>(v));
      EXPECT_EQ(surface.count(p), 1U) << "vertex " << v << " is not the surface's";
      EXPECT_TRUE(kept.insert(p).second) << "vertex " << v << " twice";
    }
    // The dome's shape and facing: every triangle near the sphere and not
    // flat; all but a few slivers and folds (by the pole, where the
    // surface's own triangles meet in a point) facing away from its middle,
    // or towards it, as the dome's triangles all do. (The page draws both
    // sides, and the light is carried either way along a face's normal.)
    const auto facing = [](const Mesh& mesh, std::size_t t) {
      const Point3 a = PointAt(mesh, mesh.Triangles[3 * t]);
      const Point3 middle = (1.0 / 3) * (a + PointAt(mesh, mesh.Triangles[3 * t + 1]) +
                                         PointAt(mesh, mesh.Triangles[3 * t + 2]));
      return Dot(Unit(Cross(PointAt(mesh, mesh.Triangles[3 * t + 1]) - a,
                            PointAt(mesh, mesh.Triangles[3 * t + 2]) - a)),
                 Unit(middle));
    };
    const double outwards = facing(c.Surface, 0) > 0 ? 1 : -1;
    std::size_t turned = 0;
    for (std::size_t t = 0; t < has; ++t) {
      const Point3 a = PointAt(standIn, standIn.Triangles[3 * t]);
      const Point3 b = PointAt(standIn, standIn.Triangles[3 * t + 1]);
      const Point3 d = PointAt(standIn, standIn.Triangles[3 * t + 2]);
      ASSERT_LT(
          std::max({standIn.Triangles[3 * t], standIn.Triangles[3 * t + 1], standIn.Triangles[3 * t + 2]}),
          standIn.Vertices.size() / 3);
      const Point3 middle = (1.0 / 3) * (a + b + d);
      const Point3 normal = Cross(b - a, d - a);
      EXPECT_GT(Length(normal), 0) << "triangle " << t << " is flat";
      EXPECT_GT(Length(middle), 5 * 0.9) << "triangle " << t << " cuts deep into the dome";
      if (outwards * facing(standIn, t) < 0.5) ++turned;
    }
    EXPECT_LE(turned, has / 100) << "triangles turned";
  }
}

// The gallery's dome of three projectors on a surface of its own.
ViewResult ViewOf(const Mesh& surface, ViewKind kind, bool light = true) {
  in_process::Collecting host(4);
  Inputs inputs;
  inputs.HasSurface = true;
  inputs.Surface = surface;
  ViewRequest request;
  request.Kind = kind;
  request.Files = false;
  request.Light = light;
  return MakeView(ReadSceneFile(Source + "/examples/designer/dome3/dome3.toml"), inputs, request, host.Tells);
}

TEST(StandIn, APageOfALargeSurfaceHasOneAndTheGltfFileNever) {
  const StandInOptions defaults;
  const Mesh large = Dome(257, 128);
  ASSERT_GT(TriangleCount(large), defaults.Above);
  const ViewResult page = ViewOf(large, ViewKind::Page);
  ASSERT_TRUE(page.View.HasStandIn);
  const ViewStandIn& standIn = page.View.StandIn;
  EXPECT_LE(TriangleCount(standIn.Surface), defaults.Triangles);
  EXPECT_EQ(standIn.Light.Atlas.Cells.size(), TriangleCount(standIn.Surface));
  EXPECT_EQ(standIn.Light.Light.size(), 3U);
  EXPECT_LE(int64_t{standIn.Light.Atlas.Width} * standIn.Light.Atlas.Height, int64_t{1} << 22);

  // The page holds it: its size in the rig's JSON, its blocks.
  in_process::Collecting host(4);
  const std::vector<uint8_t> bytes = ViewPage(page.View, host.Tells.Pool());
  const std::string text(bytes.begin(), bytes.end());
  const std::string json = ViewJson(page.View);
  EXPECT_NE(json.find("\"standIn\":{\"triangles\":" + std::to_string(TriangleCount(standIn.Surface)) +
                      ",\"atlas\":[" + std::to_string(standIn.Light.Atlas.Width) + "," +
                      std::to_string(standIn.Light.Atlas.Height) + "]}"),
            std::string::npos)
      << json.substr(0, 400);
  for (const char* block : {"positions", "triangles", "texels", "light-0", "light-2", "reach-0"})
    EXPECT_NE(text.find(std::string("id=\"surfproj-stand-in-") + block + "\""), std::string::npos) << block;

  // Without the light, the bare stand-in.
  const ViewResult bare = ViewOf(large, ViewKind::Page, false);
  ASSERT_TRUE(bare.View.HasStandIn);
  const std::vector<uint8_t> bareBytes = ViewPage(bare.View, host.Tells.Pool());
  const std::string bareText(bareBytes.begin(), bareBytes.end());
  EXPECT_NE(bareText.find("id=\"surfproj-stand-in-triangles\""), std::string::npos);
  EXPECT_EQ(bareText.find("id=\"surfproj-stand-in-texels\""), std::string::npos);
  EXPECT_EQ(bareText.find("id=\"surfproj-stand-in-light-0\""), std::string::npos);

  EXPECT_FALSE(ViewOf(large, ViewKind::Gltf).View.HasStandIn);
  // At the bound, none.
  const Mesh bound = Dome(256, 128);
  ASSERT_EQ(TriangleCount(bound), defaults.Above);
  const ViewResult atBound = ViewOf(bound, ViewKind::Page, false);
  EXPECT_FALSE(atBound.View.HasStandIn);
  EXPECT_NE(ViewJson(atBound.View).find("\"standIn\":null"), std::string::npos);
}

}  // namespace

}  // namespace surfproj
