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
  CameraSettings Projector;
  CameraSettings Viewer;
};

// A rig of the mesh with a projector at each of `projectors` and the viewer,
// their cameras at 4:3; the preview's marks of them, labelled as given.
void MakeRig(const Mesh& mesh, const std::vector<CameraSettings>& projectors, const CameraSettings& viewer,
             const std::vector<std::string>& labels, Rig& rig, PreviewScene& preview) {
  rig.Surface.Rays = BuildRayScene(mesh);
  rig.Surface.Sample = SampleVertices(mesh, 100);
  for (std::size_t k = 0; k < projectors.size(); ++k) {
    Projector projector;
    projector.Name = "p" + std::to_string(k + 1);
    projector.Phrase = projectors.size() > 1 ? "projector " + projector.Name : "projector";
    projector.View = MakeCamera(projectors[k], 4.0 / 3);
    projector.Light.Axis = CameraAxis(projector.View);
    rig.Projectors.push_back(projector);
  }
  rig.Viewer.View = MakeCamera(viewer, 4.0 / 3);
  preview.Rig = &rig;
  for (std::size_t k = 0; k < CentreCount(rig); ++k) {
    preview.Marks.push_back(TraceCorners(*rig.Surface.Rays, ViewOf(rig, k), labels[k]));
  }
}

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
  surfproj::Rig Rig;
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
  CameraSettings centres[2] = {scene.Projector, scene.Viewer};
  for (CameraSettings& c : centres) {
    c.Position = TurnedAboutZ(c.Position, heading);
    c.LookAt = TurnedAboutZ(c.LookAt, heading);
  }
  MakeRig(mesh, {centres[0]}, centres[1], {"projector", "viewer"}, built.Rig, built.Preview);
}

// Every marker of the scene inside the camera's picture.
void ExpectMarkersInside(const PreviewScene& preview, const PreviewCamera& camera, const std::string& what) {
  for (std::size_t c = 0; c < preview.Marks.size(); ++c) {
    const CentreMarks& centre = preview.Marks[c];
    const Camera& view = ViewOf(*preview.Rig, c);
    std::vector<Point3> markers{view.Eye};
    for (std::size_t k = 0; k < 4; ++k) {
      markers.push_back(view.Corners[k]);
      if (centre.Hits[k]) markers.push_back(centre.HitPoints[k]);
    }
    for (const Point3& p : markers) {
      double x = -1;
      double y = -1;
      ASSERT_TRUE(ToPicture(camera, p, x, y)) << what << " " << centre.Label;
      EXPECT_TRUE(x >= 0 && x <= camera.Width && y >= 0 && y <= camera.Height)
          << what << " " << centre.Label << " at " << x << "," << y;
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
  built.Rig.Projectors[0].Picture = std::make_shared<const LinearImage>(LinearImage{1, 1, 3, {65535, 0, 0}});
  const PreviewCamera camera = PlacePreviewCamera(built.Preview, {0, 0, 1}, 500, 375);
  WorkerPool pool(2);
  const Picture picture = DrawPreview(built.Preview, camera, pool);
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
  ASSERT_TRUE(ToPicture(camera, built.Rig.Projectors[0].View.Eye, x, y));
  const auto projector = pixel(x, y);
  EXPECT_GT(projector[0], 230);
  EXPECT_GT(projector[1], 130);
  EXPECT_LT(projector[2], 80);
  ASSERT_TRUE(ToPicture(camera, built.Rig.Viewer.View.Eye, x, y));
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
  surfproj::Rig Rig;
  PreviewScene Preview;
  PreviewCamera Camera;
};

void BuildProjectors(int32_t count, Projectors& built) {
  Mesh wall;
  AddQuad(wall, {-4, 5, 0}, {4, 5, 0}, {4, 5, 4}, {-4, 5, 4});
  const double xs[3] = {-1, 1, 0};
  std::vector<CameraSettings> projectors;
  std::vector<std::string> labels;
  for (int32_t k = 0; k < count; ++k) {
    projectors.push_back(Aimed({xs[k], 0, 2}, {xs[k] / 2, 5, 2}, 40));
    labels.push_back("p" + std::to_string(k + 1));
  }
  labels.emplace_back("viewer");
  MakeRig(wall, projectors, Aimed({-2.5, 0.5, 0.6}, {-1, 5, 1}, 20), labels, built.Rig, built.Preview);
  ASSERT_TRUE(CameraFrom({0, -3, 2.2}, PointsToShow(built.Preview), {0, 0, 1}, 400, 300, built.Camera));
}

std::shared_ptr<const LinearImage> Plain(uint16_t value) {
  return std::make_shared<const LinearImage>(LinearImage{1, 1, 1, {value}});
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
  const auto a = Plain(13107);  // 0.2
  const auto b = Plain(19661);  // 0.3
  const auto black = Plain(0);
  WorkerPool pool(2);
  auto draw = [&](const std::shared_ptr<const LinearImage>& first,
                  const std::shared_ptr<const LinearImage>& second, double brightness) {
    built.Rig.Projectors[0].Picture = first;
    built.Rig.Projectors[1].Picture = second;
    built.Rig.Projectors[1].Light.Brightness = brightness;
    return DrawPreview(built.Preview, built.Camera, pool);
  };
  const Picture both = draw(a, b, 1);
  const Picture onlyA = draw(a, black, 1);
  const Picture onlyB = draw(black, b, 1);
  const Picture brighterB = draw(black, b, 2);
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
  built.Rig.Projectors[0].Picture = Plain(13107);
  built.Rig.Projectors[2].Picture = Plain(13107);
  WorkerPool pool(2);
  const Picture picture = DrawPreview(built.Preview, built.Camera, pool);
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
    ASSERT_TRUE(ToPicture(built.Camera, built.Rig.Projectors[static_cast<std::size_t>(k)].View.Eye, x, y));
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

// A wall turned away from a projector on its right: the projector's light
// falls off across it in the physical light model, and not in the flat one,
// as a render lights it.
TEST(PreviewProjectors, ThePhysicalLightModelShowsItsFalloff) {
  Mesh wall;
  AddQuad(wall, {-4, 3, 0}, {4, 7, 0}, {4, 7, 4}, {-4, 3, 4});
  Built built;
  MakeRig(wall, {Aimed({0, 0, 2}, {0, 5, 2}, 40)}, Aimed({-1, 0.5, 1.7}, {0, 5, 2}, 30),
          {"projector", "viewer"}, built.Rig, built.Preview);
  PreviewCamera camera;
  ASSERT_TRUE(CameraFrom({0, -2, 2.5}, PointsToShow(built.Preview), {0, 0, 1}, 400, 300, camera));
  Projector& projector = built.Rig.Projectors[0];
  projector.Light.Reference = 5;
  WorkerPool pool(2);
  const auto draw = [&](const LightModel& model, uint16_t value) {
    projector.Light.Model = &model;
    projector.Picture = Plain(value);
    return DrawPreview(built.Preview, camera, pool);
  };
  const Picture dark = draw(FlatLight(), 0);
  const Picture flat = draw(FlatLight(), 13107);
  const Picture physical = draw(*LightModelNamed("physical"), 13107);
  ReleaseDrawingCaches();
  // The projector's light at a point, over the flat model's there (the
  // shading of the surface taken away).
  const auto share = [&](Point3 p) {
    const double none = LightAt(dark, camera, p)[1];
    return (LightAt(physical, camera, p)[1] - none) / (LightAt(flat, camera, p)[1] - none);
  };
  const Point3 near{-1.5, 4.25, 2};
  const Point3 middle{0, 5, 2};
  const Point3 far{1.5, 5.75, 2};
  // On the axis, at the reference distance: the wall's incidence alone
  // (cos 26.6 degrees).
  EXPECT_NEAR(share(middle), 0.894, 0.04);
  // The near part of the wall is some 2.5 times as bright as the far part.
  EXPECT_GT(share(near), 2.1 * share(far));
  EXPECT_LT(share(near), 2.9 * share(far));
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

// A lens's field as the preview draws it: an image plane's rectangle by its
// corners; a distorted lens's border as its pixels' rays and its corner
// rays its corner pixels'; a fisheye's rim where its image circle (or the
// picture) ends, its top at the picture's up; an equirectangular lens's
// border on its sphere.
TEST(PreviewFields, EachLensIsDrawnAsTheCurveItIs) {
  const CameraSettings plain = Aimed({0, 0, 0}, {0, 5, 0}, 60);
  EXPECT_TRUE(OutlineOf(MakeCamera(plain, 4.0 / 3)).Lines.empty());
  const Camera plane = MakeCamera(plain, 4.0 / 3);
  EXPECT_EQ(MarkPoints(plane)[2].x, plane.Corners[2].x);

  CameraSettings bent = plain;
  bent.Lens.Distorted = true;
  bent.Lens.Distortion = {-0.2, 0.03, 0, 0, 0};
  const Camera distorted = MakeCamera(bent, 4.0 / 3);
  const FieldOutline border = OutlineOf(distorted);
  ASSERT_EQ(border.Lines.size(), 4U);
  EXPECT_EQ(border.Thick, 1U);
  for (const std::vector<Point3>& line : border.Lines) {
    for (const Point3& p : line) {
      double u = 0;
      double v = 0;
      ASSERT_TRUE(CameraCoordinates(distorted, p, u, v));
      EXPECT_NEAR(std::min({u, v, 1 - u, 1 - v}), 0, 1e-9);
    }
  }
  const std::array<Point3, 4> corners = MarkPoints(distorted);
  const double expected[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  for (std::size_t k = 0; k < 4; ++k) {
    double u = 0;
    double v = 0;
    ASSERT_TRUE(CameraCoordinates(distorted, corners[k], u, v));
    EXPECT_NEAR(u, expected[k][0], 1e-9);
    EXPECT_NEAR(v, expected[k][1], 1e-9);
  }

  for (const double aspect : {1.0, 16.0 / 9}) {
    CameraSettings fish = Aimed({1, 2, 3}, {1, 7, 3}, 200);
    fish.Lens.Kind = LensKind::Fisheye;
    const Camera fisheye = MakeCamera(fish, aspect);
    const FieldOutline rim = OutlineOf(fisheye);
    ASSERT_EQ(rim.Thick, 1U);
    for (const std::vector<Point3>& line : rim.Lines) {
      for (const Point3& p : line) {
        double u = 0;
        double v = 0;
        ASSERT_TRUE(CameraCoordinates(fisheye, p, u, v));
        // On the circle, or on the picture's edge where it cuts the circle.
        const double r = std::hypot(u - 0.5, (v - 0.5) / aspect);
        EXPECT_TRUE(std::fabs(r - 0.5) < 1e-6 || std::min(v, 1 - v) < 1e-6) << u << ", " << v;
      }
    }
    double u = 0;
    double v = 0;
    ASSERT_TRUE(CameraCoordinates(fisheye, rim.Top, u, v));
    EXPECT_NEAR(u, 0.5, 1e-9);
    EXPECT_NEAR(v, 0, 1e-6);  // the top of the circle, or of the picture that cuts it
    EXPECT_GT(rim.Top.z, 3);  // the picture's up
  }

  CameraSettings globe = Aimed({0, 0, 0}, {0, 5, 0}, 360);
  globe.Lens.Kind = LensKind::Equirectangular;
  const Camera sphere = MakeCamera(globe, 2.0);
  const FieldOutline outline = OutlineOf(sphere);
  ASSERT_GE(outline.Lines.size(), 6U);
  for (const std::vector<Point3>& line : outline.Lines) {
    for (const Point3& p : line) EXPECT_NEAR(Length(p - sphere.Eye), 1, 1e-12);
  }
  EXPECT_NEAR(outline.Top.z, 1, 1e-12);  // the top's middle: the zenith
}

}  // namespace

}  // namespace surfproj
