// The preview: the camera placed so that every marker (both centres, their
// rectangles' corners and the corner rays' hits) is inside the picture, for
// several scenes turned to several headings and from given points; the
// markers drawn where the camera puts them; several projectors, their light
// added and each in its colour; and the test for a centre inside a closed
// surface.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "../trace/trace_scenes.h"
#include "preview/camera.h"
#include "preview/preview.h"

namespace surfproj {

namespace {

using trace_scenes::AddQuad;
using trace_scenes::Aimed;

const double Pi = std::acos(-1.0);

Point3 TurnedAboutZ(Point3 p, double degrees) {
  const double a = degrees * Pi / 180;
  return Point3{std::cos(a) * p.x - std::sin(a) * p.y, std::sin(a) * p.x + std::cos(a) * p.y, p.z};
}

struct SceneCase {
  const char* Name;
  Mesh Surface;
  SceneCentre Projector;
  SceneCentre Viewer;
};

std::vector<SceneCase> Scenes() {
  std::vector<SceneCase> scenes;
  Mesh wall;
  AddQuad(wall, {-3, 5, 0}, {3, 5, 0}, {3, 5, 4}, {-3, 5, 4});
  scenes.push_back({"wall", wall, Aimed({0, 0, 2}, {0, 5, 2}, 40), Aimed({1, 1, 1.7}, {0, 5, 2}, 30)});
  scenes.push_back({"vault", trace_scenes::Vault(3, -6, 6, 16), Aimed({0, 1, -2.5}, {0, 4, 1}, 60),
                    Aimed({2, 0.5, -2}, {0, 4, 1.5}, 50)});
  // A projector whose rectangle looks away from the wall: its corner rays miss.
  scenes.push_back({"missing", wall, Aimed({0, 0, 2}, {0, -5, 2}, 40), Aimed({-1, 1, 1.7}, {0, 5, 2}, 30)});
  // A large floor and centres close together high above it.
  Mesh floor;
  AddQuad(floor, {-50, -50, 0}, {50, -50, 0}, {50, 50, 0}, {-50, 50, 0});
  scenes.push_back({"floor", floor, Aimed({0, 0, 10}, {0, 3, 0}, 50), Aimed({0.3, 0, 10}, {0, 2, 0}, 50)});
  return scenes;
}

struct Built {
  std::unique_ptr<RayScene> Surface;
  PreviewScene Preview;
};

void Build(const SceneCase& scene, double heading, Built& built) {
  Mesh mesh = scene.Surface;
  for (std::size_t v = 0; v + 2 < mesh.Vertices.size(); v += 3) {
    const Point3 p = TurnedAboutZ({mesh.Vertices[v], mesh.Vertices[v + 1], mesh.Vertices[v + 2]}, heading);
    mesh.Vertices[v] = static_cast<float>(p.x);
    mesh.Vertices[v + 1] = static_cast<float>(p.y);
    mesh.Vertices[v + 2] = static_cast<float>(p.z);
  }
  built.Surface = BuildRayScene(mesh);
  SceneCentre centres[2] = {scene.Projector, scene.Viewer};
  for (SceneCentre& c : centres) {
    c.Camera.Position = TurnedAboutZ(c.Camera.Position, heading);
    c.Camera.LookAt = TurnedAboutZ(c.Camera.LookAt, heading);
  }
  built.Preview.Surface = built.Surface.get();
  centres[0].Role = CentreRole::Projector;
  centres[0].Item = "projector";
  centres[1].Role = CentreRole::Viewer;
  centres[1].Item = "viewer";
  for (const SceneCentre& c : centres) {
    built.Preview.Centres.push_back(TraceCorners(*built.Surface, c, MakeCamera(c.Camera, 4.0 / 3)));
  }
  built.Preview.SurfaceSample = SampleVertices(mesh, 100);
}

// Every marker of the scene inside the camera's picture.
void ExpectMarkersInside(const PreviewScene& preview, const PreviewCamera& camera, const std::string& what) {
  for (const PreviewCentre* centre : {&FirstProjector(preview), &ViewerOf(preview)}) {
    std::vector<Point3> markers{centre->Rect.Eye};
    for (std::size_t k = 0; k < 4; ++k) {
      markers.push_back(centre->Rect.Corners[k]);
      if (centre->Hits[k]) markers.push_back(centre->HitPoints[k]);
    }
    for (const Point3& p : markers) {
      double x = -1;
      double y = -1;
      ASSERT_TRUE(ToPicture(camera, p, x, y)) << what << " " << centre->Name;
      EXPECT_TRUE(x >= 0 && x <= camera.Width && y >= 0 && y <= camera.Height)
          << what << " " << centre->Name << " at " << x << "," << y;
    }
  }
}

TEST(PreviewCamera, EveryMarkerIsInsideThePictureForAnyHeading) {
  for (const SceneCase& scene : Scenes()) {
    for (double heading = 0; heading < 360; heading += 72) {
      Built built;
      Build(scene, heading, built);
      const std::string what = std::string(scene.Name) + " heading " + std::to_string(heading);
      const PreviewCamera camera = PlacePreviewCamera(built.Preview, {0, 0, 1}, 400, 300);
      EXPECT_EQ(camera.Width, 400);
      EXPECT_EQ(camera.Height, 300);
      ExpectMarkersInside(built.Preview, camera, what);
      // Placed, the camera stands above the scene's middle, looking down.
      EXPECT_LT(camera.Forward.z, 0) << what;
    }
  }
}

TEST(PreviewCamera, FromAGivenPointEveryMarkerInFrontIsInside) {
  for (const SceneCase& scene : Scenes()) {
    Built built;
    Build(scene, 30, built);
    for (const Point3 from : {Point3{0, -20, 5}, Point3{30, 30, 30}, Point3{0, 0, 80}, Point3{-4, 2, -6}}) {
      PreviewCamera camera;
      ASSERT_TRUE(CameraFrom(from, PointsToShow(built.Preview), {0, 0, 1}, 320, 240, camera));
      EXPECT_NEAR(Length(camera.View.Eye - from), 0, 1e-9);
      ExpectMarkersInside(built.Preview, camera, std::string(scene.Name) + " from " + std::to_string(from.x));
    }
    // The middle itself cannot be looked at.
    const std::vector<Point3> points = PointsToShow(built.Preview);
    PreviewCamera camera;
    EXPECT_FALSE(CameraFrom(BoxCentre(points), points, {0, 0, 1}, 320, 240, camera));
  }
}

TEST(PreviewPicture, MarkersStandWhereTheCameraPutsThem) {
  Built built;
  Build(Scenes()[0], 0, built);
  const LinearImage red{1, 1, 3, {65535, 0, 0}};
  built.Preview.Centres[0].Picture = &red;
  const PreviewCamera camera = PlacePreviewCamera(built.Preview, {0, 0, 1}, 500, 375);
  const Picture picture = DrawPreview(built.Preview, camera, 2);
  // As the command does: the font caches that drawing filled are let go.
  ReleaseDrawingCaches();
  ASSERT_EQ(picture.Width, 500);
  ASSERT_EQ(picture.Height, 375 + LegendHeight(500));
  ASSERT_EQ(picture.Channels, 3);
  auto pixel = [&](double x, double y) {
    const std::size_t i = (static_cast<std::size_t>(y) * 500 + static_cast<std::size_t>(x)) * 3;
    return std::array<int, 3>{picture.Samples[i], picture.Samples[i + 1], picture.Samples[i + 2]};
  };
  double x = 0;
  double y = 0;
  // The projector's marker is orange, the viewer's light blue.
  ASSERT_TRUE(ToPicture(camera, FirstProjector(built.Preview).Rect.Eye, x, y));
  const auto projector = pixel(x, y);
  EXPECT_GT(projector[0], 230);
  EXPECT_GT(projector[1], 130);
  EXPECT_LT(projector[2], 80);
  ASSERT_TRUE(ToPicture(camera, ViewerOf(built.Preview).Rect.Eye, x, y));
  const auto viewer = pixel(x, y);
  EXPECT_LT(viewer[0], 90);
  EXPECT_GT(viewer[2], 230);
  // The wall's lit middle shows the projector's red picture, at the point
  // two thirds of the way from the middle to a corner hit (away from the lines).
  const Point3 lit = Point3{-0.9, 5, 2.6};
  ASSERT_TRUE(ToPicture(camera, lit, x, y));
  const auto wall = pixel(x, y);
  EXPECT_GT(wall[0], 2 * wall[1]);
  EXPECT_GT(wall[0], 2 * wall[2]);
  // Outside the projector's picture the wall is grey.
  ASSERT_TRUE(ToPicture(camera, Point3{2.8, 5, 0.2}, x, y));
  const auto grey = pixel(x, y);
  EXPECT_NEAR(grey[0], grey[1], 2);
  EXPECT_NEAR(grey[1], grey[2], 2);
  EXPECT_GT(grey[0], 60);
  // The font caches are let go as the command lets them go, or the leak
  // check at the exit finds them.
  ReleaseDrawingCaches();
}

// Two or three projectors side by side on a wall, their pictures
// overlapping in its middle, and a viewer low on the left.
struct Projectors {
  std::unique_ptr<RayScene> Surface;
  PreviewScene Preview;
  PreviewCamera Camera;
};

void BuildProjectors(int32_t count, Projectors& built) {
  Mesh wall;
  AddQuad(wall, {-4, 5, 0}, {4, 5, 0}, {4, 5, 4}, {-4, 5, 4});
  built.Surface = BuildRayScene(wall);
  built.Preview.Surface = built.Surface.get();
  const double xs[3] = {-1, 1, 0};
  for (int32_t k = 0; k < count; ++k) {
    SceneCentre projector = Aimed({xs[k], 0, 2}, {xs[k] / 2, 5, 2}, 40);
    projector.Role = CentreRole::Projector;
    projector.Item = "p" + std::to_string(k + 1);
    built.Preview.Centres.push_back(
        TraceCorners(*built.Surface, projector, MakeCamera(projector.Camera, 4.0 / 3)));
  }
  SceneCentre viewer = Aimed({-2.5, 0.5, 0.6}, {-1, 5, 1}, 20);
  viewer.Role = CentreRole::Viewer;
  viewer.Item = "viewer";
  built.Preview.Centres.push_back(TraceCorners(*built.Surface, viewer, MakeCamera(viewer.Camera, 4.0 / 3)));
  built.Preview.SurfaceSample = SampleVertices(wall, 100);
  ASSERT_TRUE(CameraFrom({0, -3, 2.2}, PointsToShow(built.Preview), {0, 0, 1}, 400, 300, built.Camera));
}

// The linear light of the picture's pixel where the point is seen.
std::array<double, 3> LightAt(const Picture& picture, const PreviewCamera& camera, Point3 p) {
  double x = 0;
  double y = 0;
  EXPECT_TRUE(ToPicture(camera, p, x, y));
  const std::size_t i =
      (static_cast<std::size_t>(y) * static_cast<std::size_t>(picture.Width) + static_cast<std::size_t>(x)) *
      3;
  return {SrgbToLinear(picture.Samples[i]), SrgbToLinear(picture.Samples[i + 1]),
          SrgbToLinear(picture.Samples[i + 2])};
}

TEST(PreviewProjectors, TheirLightAddsUpTimesTheirBrightness) {
  Projectors built;
  BuildProjectors(2, built);
  // Flat grey pictures, and a black one that puts no light where it falls.
  const LinearImage a{1, 1, 1, {13107}};  // 0.2
  const LinearImage b{1, 1, 1, {19661}};  // 0.3
  const LinearImage black{1, 1, 1, {0}};
  auto draw = [&](const LinearImage* first, const LinearImage* second, double brightness) {
    built.Preview.Centres[0].Picture = first;
    built.Preview.Centres[1].Picture = second;
    built.Preview.Centres[1].Brightness = brightness;
    return DrawPreview(built.Preview, built.Camera, 2);
  };
  const Picture both = draw(&a, &b, 1);
  const Picture onlyA = draw(&a, &black, 1);
  const Picture onlyB = draw(&black, &b, 1);
  const Picture brighterB = draw(&black, &b, 2);
  ReleaseDrawingCaches();
  // In the overlap (x from -1.3 to 1.3), in either projector's part alone.
  const struct {
    const char* Where;
    Point3 At;
    bool LitByA;
    bool LitByB;
  } points[] = {
      {"overlap", {0.35, 5, 1.55}, true, true},
      {"overlap, higher", {-0.6, 5, 2.9}, true, true},
      {"the first's alone", {-2.0, 5, 1.2}, true, false},
      {"the second's alone", {2.0, 5, 2.7}, false, true},
  };
  for (const auto& point : points) {
    SCOPED_TRACE(point.Where);
    const auto sum = LightAt(both, built.Camera, point.At);
    const auto fromA = LightAt(onlyA, built.Camera, point.At);
    const auto fromB = LightAt(onlyB, built.Camera, point.At);
    const auto twiceB = LightAt(brighterB, built.Camera, point.At);
    for (std::size_t c = 0; c < 3; ++c) {
      EXPECT_NEAR(sum[c], fromA[c] + fromB[c], 0.01);
      EXPECT_NEAR(fromA[c], point.LitByA ? 0.2 * 0.98 : 0, 0.03);
      EXPECT_NEAR(fromB[c], point.LitByB ? 0.3 * 0.98 : 0, 0.03);
      EXPECT_NEAR(twiceB[c], 2 * fromB[c], 0.015);
    }
  }
}

TEST(PreviewProjectors, EachHasItsColourInTheDrawingAndTheLegend) {
  Projectors built;
  BuildProjectors(3, built);
  // The second has no picture: its own light, tinted, still shows.
  const LinearImage grey{1, 1, 1, {13107}};
  built.Preview.Centres[0].Picture = &grey;
  built.Preview.Centres[2].Picture = &grey;
  const Picture picture = DrawPreview(built.Preview, built.Camera, 2);
  ReleaseDrawingCaches();
  ASSERT_EQ(picture.Width, 400);
  ASSERT_EQ(picture.Height, 300 + LegendHeight(400, 3));
  EXPECT_GT(LegendHeight(400, 3), LegendHeight(400, 1));
  auto sample = [&](int32_t x, int32_t y) {
    const std::size_t i = (static_cast<std::size_t>(y) * 400 + static_cast<std::size_t>(x)) * 3;
    return Rgb8{picture.Samples[i], picture.Samples[i + 1], picture.Samples[i + 2]};
  };
  auto near = [](Rgb8 a, Rgb8 b) {
    for (std::size_t c = 0; c < 3; ++c) {
      if (std::abs(a[c] - b[c]) > 6) return false;
    }
    return true;
  };
  const int32_t listBottom = 300 + LegendHeight(400, 3) - LegendHeight(400, 1);
  for (int32_t k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    const Rgb8 colour = ProjectorColourOf(k);
    // Its marker at its centre.
    double x = 0;
    double y = 0;
    ASSERT_TRUE(ToPicture(built.Camera, built.Preview.Centres[static_cast<std::size_t>(k)].Rect.Eye, x, y));
    EXPECT_TRUE(near(sample(static_cast<int32_t>(x), static_cast<int32_t>(y)), colour));
    // And in the legend's list, on its own part of the row.
    bool listed = false;
    for (int32_t ly = 300; ly < listBottom; ++ly) {
      for (int32_t lx = 0; lx < 400; ++lx) listed = listed || near(sample(lx, ly), colour);
    }
    EXPECT_TRUE(listed);
  }
  // The colours are told apart from each other and from the viewer's.
  for (int32_t k = 0; k < ProjectorPaletteSize; ++k) {
    for (int32_t j = 0; j < k; ++j) EXPECT_FALSE(near(ProjectorColourOf(k), ProjectorColourOf(j))) << j << k;
    EXPECT_FALSE(near(ProjectorColourOf(k), Rgb8{61, 199, 255})) << k;
  }
  // Where only the one without a picture lights the wall, its tint shows:
  // magenta, red and blue over green.
  const auto tinted = LightAt(picture, built.Camera, {2.0, 5, 2.7});
  EXPECT_GT(tinted[0], 2 * tinted[1]);
  EXPECT_GT(tinted[2], 1.5 * tinted[1]);
}

// A cube whose faces face outwards (counter-clockwise seen from outside);
// `open` leaves out its top, `inward` turns every face round.
Mesh Cube(bool open, bool inward) {
  Mesh mesh;
  const double l = -1;
  const double h = 1;
  AddQuad(mesh, {l, l, l}, {l, h, l}, {h, h, l}, {h, l, l});
  if (!open) AddQuad(mesh, {l, l, h}, {h, l, h}, {h, h, h}, {l, h, h});
  AddQuad(mesh, {l, l, l}, {h, l, l}, {h, l, h}, {l, l, h});
  AddQuad(mesh, {l, h, l}, {l, h, h}, {h, h, h}, {h, h, l});
  AddQuad(mesh, {l, l, l}, {l, l, h}, {l, h, h}, {l, h, l});
  AddQuad(mesh, {h, l, l}, {h, h, l}, {h, h, h}, {h, l, h});
  if (inward) {
    for (std::size_t t = 0; t < mesh.Triangles.size(); t += 3)
      std::swap(mesh.Triangles[t + 1], mesh.Triangles[t + 2]);
  }
  return mesh;
}

TEST(PreviewMistakes, ACentreInsideAClosedSurfaceFacingAwayIsFound) {
  const struct {
    bool open;
    bool inward;
    Point3 at;
    bool inside;
  } cases[] = {
      {false, false, {0.2, -0.3, 0.1}, true},  // closed, faces facing away from it
      {false, false, {0, 0, 3}, false},        // outside the box
      {true, false, {0.2, -0.3, 0.1}, false},  // the top is open: rays leave
      {false, true, {0.2, -0.3, 0.1}, false},  // closed, faces facing it: a room seen from inside
  };
  for (const auto& c : cases) {
    const std::unique_ptr<RayScene> surface = BuildRayScene(Cube(c.open, c.inward));
    EXPECT_EQ(InsideClosedSurface(*surface, c.at), c.inside) << c.open << c.inward << " " << c.at.z;
  }
}

}  // namespace

}  // namespace surfproj
