// The rig's glTF file read back with tinygltf: every centre a camera node
// at its eye in glTF's frame (the scene's Z up turned to Y up), looking
// down its -Z along the centre's axis with its picture's up as +Y, its
// vertical field and aspect, its lens's shift in the extras; the surface's
// vertices where the scene has them.
#include <gtest/gtest.h>
#include <tiny_gltf.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "designer/in_process.h"
#include "designer/scene_view.h"
#include "view/gltf_rig.h"

namespace surfproj {

namespace {

// The vector v turned by the unit quaternion q (x, y, z, w).
Point3 Turned(const std::vector<double>& q, Point3 v) {
  const Point3 u{q[0], q[1], q[2]};
  const double w = q[3];
  const Point3 t = 2.0 * Cross(u, v);
  return v + w * t + Cross(u, t);
}

void ExpectNear(Point3 a, Point3 b, double tolerance, const std::string& what) {
  EXPECT_NEAR(a.x, b.x, tolerance) << what;
  EXPECT_NEAR(a.y, b.y, tolerance) << what;
  EXPECT_NEAR(a.z, b.z, tolerance) << what;
}

tinygltf::Model ReadBack(const std::string& scene, bool light, ViewResult& result) {
  in_process::Collecting host(4);
  ViewRequest request;
  request.Kind = ViewKind::Gltf;
  request.Files = false;
  request.Light = light;
  result = MakeView(ReadSceneFile(std::string(SURFPROJ_SOURCE_DIR) + "/" + scene), {}, request, host.Tells);
  const std::vector<uint8_t> bytes = RigGlb(result.View, host.Tells.Pool());
  tinygltf::Model model;
  tinygltf::TinyGLTF reader;
  std::string error;
  std::string warning;
  EXPECT_TRUE(reader.LoadBinaryFromMemory(&model, &error, &warning, bytes.data(),
                                          static_cast<unsigned int>(bytes.size())))
      << error;
  return model;
}

TEST(GltfRig, CamerasStandAtTheirCentresInGltfsFrame) {
  for (const char* scene : {"examples/designer/dome3/dome3.toml", "tests/fixtures/view/lenses.toml"}) {
    ViewResult result;
    const tinygltf::Model model = ReadBack(scene, false, result);
    const Rig& rig = *result.View.Rig;
    std::size_t k = 0;
    for (const tinygltf::Node& node : model.nodes) {
      if (node.camera < 0) continue;
      ASSERT_LT(k, CentreCount(rig));
      const Camera& camera = ViewOf(rig, k);
      const std::string what = std::string(scene) + ": " + node.name;
      EXPECT_EQ(node.name, result.View.Centres[k].Name);
      ExpectNear({node.translation[0], node.translation[1], node.translation[2]}, GltfPoint(camera.Eye), 1e-9,
                 what);
      ExpectNear(Turned(node.rotation, {0, 0, -1}), GltfPoint(CameraAxis(camera)), 1e-9, what + " looks");
      ExpectNear(Turned(node.rotation, {0, 1, 0}), GltfPoint(-1.0 * camera.AxisY), 1e-6, what + " up");
      const tinygltf::PerspectiveCamera& lens =
          model.cameras[static_cast<std::size_t>(node.camera)].perspective;
      EXPECT_NEAR(lens.aspectRatio, CameraAspect(camera), 1e-9) << what;
      ++k;
    }
    EXPECT_EQ(k, CentreCount(rig)) << scene;
  }
}

TEST(GltfRig, TheLensIsThePictures) {
  ViewResult result;
  const tinygltf::Model model = ReadBack("tests/fixtures/view/lenses.toml", false, result);
  const tinygltf::Node& shifted = model.nodes[1];
  ASSERT_EQ(shifted.name, "shifted");
  // fov 50 across at the picture's aspect (800 x 600): the field down.
  const tinygltf::PerspectiveCamera& lens =
      model.cameras[static_cast<std::size_t>(shifted.camera)].perspective;
  EXPECT_NEAR(lens.yfov, 2 * std::atan(std::tan(25 * DoublePi / 180) * 0.75), 1e-9);
  const tinygltf::Value& shift = shifted.extras.Get("surfproj").Get("lens_shift");
  EXPECT_NEAR(shift.Get(0).GetNumberAsDouble(), 0.08, 1e-9);
  EXPECT_NEAR(shift.Get(1).GetNumberAsDouble(), 0.12, 1e-9);
}

// The frustum node's vertices in the scene's frame.
std::vector<Point3> FrustumPoints(const tinygltf::Model& model, const std::string& name) {
  for (const tinygltf::Node& node : model.nodes) {
    if (node.name != name + " frustum") continue;
    const tinygltf::Accessor& positions = model.accessors[static_cast<std::size_t>(
        model.meshes[static_cast<std::size_t>(node.mesh)].primitives[0].attributes.at("POSITION"))];
    const tinygltf::BufferView& view = model.bufferViews[static_cast<std::size_t>(positions.bufferView)];
    const auto* values = reinterpret_cast<const float*>(&model.buffers[0].data[view.byteOffset]);
    std::vector<Point3> points;
    for (std::size_t i = 0; i < positions.count; ++i) {
      const Point3 at{values[3 * i] + node.translation[0], values[3 * i + 1] + node.translation[1],
                      values[3 * i + 2] + node.translation[2]};
      points.push_back(Point3{at.x, -at.z, at.y});
    }
    return points;
  }
  return {};
}

TEST(GltfRig, AWideLensIsItsOwnAndItsFrustumItsField) {
  ViewResult result;
  const tinygltf::Model model = ReadBack("tests/fixtures/view/wide_lenses.toml", false, result);
  const Rig& rig = *result.View.Rig;
  struct Case {
    const char* Name;
    std::size_t Centre;
    const char* Lens;
    double Fov;
    std::array<double, 2> Shift;
  };
  for (const Case& c : {Case{"fisheye", 0, "fisheye", 190, {0.02, -0.03}},
                        Case{"viewer", 2, "equirectangular", 240, {0, 0}}}) {
    const Camera& camera = ViewOf(rig, c.Centre);
    const tinygltf::Node* node = nullptr;
    for (const tinygltf::Node& n : model.nodes) {
      if (n.name == c.Name && n.camera >= 0) node = &n;
    }
    ASSERT_NE(node, nullptr) << c.Name;
    const tinygltf::Value& lens = node->extras.Get("surfproj");
    EXPECT_EQ(lens.Get("lens").Get<std::string>(), c.Lens);
    EXPECT_NEAR(lens.Get("fov").GetNumberAsDouble(), c.Fov, 1e-9) << c.Name;
    EXPECT_NEAR(lens.Get("lens_shift").Get(0).GetNumberAsDouble(), c.Shift[0], 1e-12) << c.Name;
    EXPECT_NEAR(lens.Get("lens_shift").Get(1).GetNumberAsDouble(), c.Shift[1], 1e-12) << c.Name;
    EXPECT_FALSE(lens.Has("image_plane_corners")) << c.Name << ": a wide lens has no image plane";
    ExpectNear(Turned(node->rotation, {0, 0, -1}), GltfPoint(camera.Wide.Forward), 1e-9,
               std::string(c.Name) + " looks");
    // The frustum: four rays from the eye, then the field's outline, every
    // point of which the lens sees on its field's border (a fisheye's rim
    // or the picture's edge; an equirectangular lens's edges and middle
    // lines).
    const std::vector<Point3> points = FrustumPoints(model, c.Name);
    ASSERT_GT(points.size(), 8U + 16U) << c.Name;
    for (std::size_t i = 8; i < points.size(); ++i) {
      double u = 0;
      double v = 0;
      // A hair towards the axis: a fisheye's rim lies at the very end of
      // its reach, which the file's single precision may pass.
      const Point3 d = points[i] - camera.Eye;
      const Point3 in = points[i] + 1e-6 * (Length(d) * camera.Wide.Forward - d);
      ASSERT_TRUE(CameraCoordinates(camera, in, u, v)) << c.Name << " " << i;
      double off = std::min({std::fabs(u), std::fabs(1 - u), std::fabs(v), std::fabs(1 - v)});
      if (camera.Kind == LensKind::Fisheye) {
        const double r =
            std::hypot(u - camera.Wide.Centre[0], (v - camera.Wide.Centre[1]) / camera.Wide.Aspect);
        off = std::min(off, std::fabs(r - 0.5));
      } else {
        off = std::min({off, std::fabs(u - 0.5), std::fabs(v - 0.5)});
      }
      EXPECT_LT(off, 1e-4) << c.Name << ": the outline's point " << i << " at " << u << ", " << v;
    }
  }
  EXPECT_EQ(model.nodes[3].extras.Get("surfproj").Has("lens"), false) << "a perspective lens as before";
}

TEST(GltfRig, TheBareSurfaceHoldsTheScenesVertices) {
  ViewResult result;
  const tinygltf::Model model = ReadBack("examples/designer/dome3/dome3.toml", false, result);
  const tinygltf::Node& surface = model.nodes.front();
  ASSERT_EQ(surface.name, "surface");
  const tinygltf::Accessor& positions =
      model.accessors[static_cast<std::size_t>(model.meshes[0].primitives[0].attributes.at("POSITION"))];
  const tinygltf::BufferView& view = model.bufferViews[static_cast<std::size_t>(positions.bufferView)];
  const auto* values = reinterpret_cast<const float*>(&model.buffers[0].data[view.byteOffset]);
  const Mesh& mesh = result.View.Rig->Surface.Placed;
  ASSERT_EQ(positions.count, mesh.Vertices.size() / 3);
  for (std::size_t i = 0; i < positions.count; i += 97) {
    const Point3 scene{mesh.Vertices[3 * i], mesh.Vertices[3 * i + 1], mesh.Vertices[3 * i + 2]};
    const Point3 at{values[3 * i] + surface.translation[0], values[3 * i + 1] + surface.translation[1],
                    values[3 * i + 2] + surface.translation[2]};
    ExpectNear(at, GltfPoint(scene), 1e-5, "vertex " + std::to_string(i));
  }
}

}  // namespace

}  // namespace surfproj
