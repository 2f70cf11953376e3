/*
 * Writes a rig as a binary glTF file: the surface as a mesh, then a camera node and a frustum of
 * lines for each centre. RigGlb sets the order, and the helpers that add objects append to one
 * Builder and return the index by which later objects refer to them. The light's texture has to go
 * in first, because it and the baked material refer to index 0. Surface and frustum vertices are
 * stored less view.Origin, and their nodes' translations add it back.
 */
#include "view/gltf_rig.h"

#include <tiny_gltf.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <string>

#include "media/png_encoder.h"
#include "preview/preview.h"

namespace surfproj {

namespace {

using tinygltf::Value;

// The near plane of the cameras, in metres.
constexpr double CameraNear = 0.01;

Value PointValue(Point3 p) { return Value(Value::Array{Value(p.x), Value(p.y), Value(p.z)}); }

// The model and its one buffer, filled in order.
struct Builder {
  // Objects refer to each other by their position in its vectors, so entries may be appended but
  // not removed or reordered.
  tinygltf::Model Model;

  Builder() {
    Model.buffers.emplace_back();
    Model.asset.version = "2.0";
    Model.asset.generator = std::string("surfproj ") + SURFPROJ_VERSION;
  }

  std::vector<unsigned char>& Bytes() { return Model.buffers.front().data; }

  // The bytes in a view of their own, at a multiple of 4 bytes.
  int View(const void* data, std::size_t size, int target) {
    std::vector<unsigned char>& bytes = Bytes();
    // Pads with zeros up to the next multiple of 4, so 5 bytes become 8: glTF wants accessor data
    // aligned to its component size, and floats and 32-bit indices take 4 bytes. The offset below
    // must be read after this step.
    bytes.resize((bytes.size() + 3) / 4 * 4, 0);
    tinygltf::BufferView view;
    view.buffer = 0;
    view.byteOffset = bytes.size();
    view.byteLength = size;
    view.target = target;
    const auto* from = static_cast<const unsigned char*>(data);
    // The source must lie outside this buffer, since growing it may move its bytes.
    bytes.insert(bytes.end(), from, from + size);
    Model.bufferViews.push_back(view);
    return static_cast<int>(Model.bufferViews.size() - 1);
  }

  // Points (x, y, z a vertex) as an accessor, with their bounds.
  int Vec3(const std::vector<float>& values) {
    tinygltf::Accessor accessor;
    accessor.bufferView = View(values.data(), values.size() * sizeof(float), TINYGLTF_TARGET_ARRAY_BUFFER);
    accessor.componentType = TINYGLTF_COMPONENT_TYPE_FLOAT;
    accessor.type = TINYGLTF_TYPE_VEC3;
    accessor.count = values.size() / 3;
    std::array<double, 3> low{0, 0, 0};
    std::array<double, 3> high{0, 0, 0};
    for (std::size_t i = 0; i < values.size(); ++i) {
      // Widened from the stored float, not from the original double, so the bounds agree exactly
      // with the data in the file.
      const double v = values[i];
      const std::size_t c = i % 3;
      // The first vertex replaces the zeros: points at x = 5 and x = 7 give a low of 5, not 0.
      low[c] = i < 3 ? v : std::min(low[c], v);
      high[c] = i < 3 ? v : std::max(high[c], v);
    }
    accessor.minValues.assign(low.begin(), low.end());
    accessor.maxValues.assign(high.begin(), high.end());
    Model.accessors.push_back(accessor);
    return static_cast<int>(Model.accessors.size() - 1);
  }

  // Pairs of texture coordinates. No bounds are written, as glTF demands them of positions only.
  int Vec2(const std::vector<float>& values) {
    tinygltf::Accessor accessor;
    accessor.bufferView = View(values.data(), values.size() * sizeof(float), TINYGLTF_TARGET_ARRAY_BUFFER);
    accessor.componentType = TINYGLTF_COMPONENT_TYPE_FLOAT;
    accessor.type = TINYGLTF_TYPE_VEC2;
    accessor.count = values.size() / 2;
    Model.accessors.push_back(accessor);
    return static_cast<int>(Model.accessors.size() - 1);
  }

  // Three indices a triangle, so two triangles give a count of 6. The element array target keeps
  // them in a view apart from the vertex attributes.
  int Indices(const std::vector<uint32_t>& values) {
    tinygltf::Accessor accessor;
    accessor.bufferView =
        View(values.data(), values.size() * sizeof(uint32_t), TINYGLTF_TARGET_ELEMENT_ARRAY_BUFFER);
    accessor.componentType = TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT;
    accessor.type = TINYGLTF_TYPE_SCALAR;
    accessor.count = values.size();
    Model.accessors.push_back(accessor);
    return static_cast<int>(Model.accessors.size() - 1);
  }

  // A plain material: unlit in one colour (sRGB), or a matte grey that the
  // tool shades.
  int Material(const std::string& name, const Rgb8& colour, bool unlit) {
    tinygltf::Material material;
    material.name = name;
    // glTF takes colour factors in linear light, so the sRGB values are decoded first; a grey of
    // 160 comes to about 0.35.
    material.pbrMetallicRoughness.baseColorFactor = {SrgbToLinear(colour[0]), SrgbToLinear(colour[1]),
                                                     SrgbToLinear(colour[2]), 1.0};
    // Left out of a glTF file, this factor counts as 1, and the surface would be shaded as bare
    // metal.
    material.pbrMetallicRoughness.metallicFactor = 0;
    material.pbrMetallicRoughness.roughnessFactor = 1;
    if (unlit) Unlit(material);
    Model.materials.push_back(material);
    return static_cast<int>(Model.materials.size() - 1);
  }

  // The empty object is the whole of the extension on a material. Its name must also stand in the
  // file's list of used extensions, once however many materials carry it, hence the search.
  void Unlit(tinygltf::Material& material) {
    material.extensions["KHR_materials_unlit"] = Value(Value::Object{});
    std::vector<std::string>& used = Model.extensionsUsed;
    if (std::find(used.begin(), used.end(), "KHR_materials_unlit") == used.end())
      used.emplace_back("KHR_materials_unlit");
  }

  int Node(tinygltf::Node node) {
    Model.nodes.push_back(std::move(node));
    return static_cast<int>(Model.nodes.size() - 1);
  }
};

// The triangles in the file's frame, each with its own three vertices and
// its face's normal, less the origin.
struct Corners {
  // Three floats a vertex, in step with Normals: glTF wants the same vertex count in every
  // attribute of a primitive.
  std::vector<float> Positions;
  std::vector<float> Normals;
  // Two floats a vertex, filled for lit triangles alone.
  std::vector<float> Texels;
};

// The three corners of a triangle get the same normal, which is why they cannot share vertices
// with its neighbours and why the face is shaded flat.
void AddCorner(Corners& out, Point3 p, Point3 normal) {
  for (const double v : {p.x, p.y, p.z}) out.Positions.push_back(static_cast<float>(v));
  for (const double v : {normal.x, normal.y, normal.z}) out.Normals.push_back(static_cast<float>(v));
}

// Vertex 2 starts at float 6. The index is widened before it is multiplied, so that a large one
// does not wrap in 32 bits.
Point3 MeshPoint(const Mesh& mesh, uint32_t v) {
  const float* at = &mesh.Vertices[3 * static_cast<std::size_t>(v)];
  return Point3{at[0], at[1], at[2]};
}

// Without a bake the mesh keeps its shared vertices and indices. With one it is split into at most
// two primitives without indices, lit triangles under the texture and the others in matte grey,
// because a primitive has a single material.
int SurfacePrimitiveMesh(Builder& b, const SceneView& view, const Rgb8& grey) {
  const Mesh& mesh = view.Rig->Surface.Placed;
  tinygltf::Mesh surface;
  surface.name = "surface";
  const int matte = b.Material("surface", grey, false);
  if (!view.Baked) {
    std::vector<float> positions(mesh.Vertices.size());
    for (std::size_t i = 0; i < mesh.Vertices.size() / 3; ++i) {
      const Point3 p = GltfPoint(MeshPoint(mesh, static_cast<uint32_t>(i)) - view.Origin);
      positions[3 * i] = static_cast<float>(p.x);
      positions[3 * i + 1] = static_cast<float>(p.y);
      positions[3 * i + 2] = static_cast<float>(p.z);
    }
    tinygltf::Primitive primitive;
    // No normals are given here; glTF then has the viewer compute flat ones from the triangles.
    primitive.attributes["POSITION"] = b.Vec3(positions);
    primitive.indices = b.Indices(mesh.Triangles);
    primitive.material = matte;
    primitive.mode = TINYGLTF_MODE_TRIANGLES;
    surface.primitives.push_back(primitive);
  } else {
    const BakedLight& light = view.Light;
    Corners lit;
    Corners unlit;
    // The atlas cells and the lit flags are looked up by the same t, so the light must have been
    // baked on this very mesh with its triangles in this order.
    for (std::size_t t = 0; t < TriangleCount(mesh); ++t) {
      std::array<Point3, 3> v;
      for (std::size_t k = 0; k < 3; ++k)
        v[k] = GltfPoint(MeshPoint(mesh, mesh.Triangles[3 * t + k]) - view.Origin);
      // Taken from points already in the file's axes, so the normal needs no turning of its own.
      // The test that follows is negated so that a NaN is replaced as well as a zero length.
      Point3 normal = Unit(Cross(v[1] - v[0], v[2] - v[0]));
      // A triangle of no area (a mesh's pole, a sliver) draws nothing, but
      // its normal must still be of unit length: glTF's up.
      if (!(Dot(normal, normal) > 0.5)) normal = Point3{0, 1, 0};
      Corners& into = light.TriangleLit[t] != 0 ? lit : unlit;
      for (const Point3& p : v) AddCorner(into, p, normal);
      // The matte material has no texture, so unlit corners need no texture coordinates.
      if (&into != &lit) continue;
      const std::array<double, 6> texels = CornerTexels(light.Atlas.Cells[t]);
      for (std::size_t k = 0; k < 3; ++k) {
        // Texels become shares of the atlas: 512 in a width of 2048 gives 0.25. The vertical one
        // is not flipped, as both the atlas and glTF count from the top-left corner.
        lit.Texels.push_back(static_cast<float>(texels[2 * k] / light.Atlas.Width));
        lit.Texels.push_back(static_cast<float>(texels[2 * k + 1] / light.Atlas.Height));
      }
    }
    // Skipped when empty, since a glTF accessor must hold at least one element. The same holds for
    // the unlit part.
    if (!lit.Positions.empty()) {
      tinygltf::Material material;
      material.name = "baked light";
      // This is the texture that AddLightTexture adds, which has to have run by now.
      material.pbrMetallicRoughness.baseColorTexture.index = 0;
      material.pbrMetallicRoughness.metallicFactor = 0;
      material.pbrMetallicRoughness.roughnessFactor = 1;
      b.Unlit(material);
      b.Model.materials.push_back(material);
      tinygltf::Primitive primitive;
      primitive.attributes["POSITION"] = b.Vec3(lit.Positions);
      primitive.attributes["NORMAL"] = b.Vec3(lit.Normals);
      primitive.attributes["TEXCOORD_0"] = b.Vec2(lit.Texels);
      primitive.material = static_cast<int>(b.Model.materials.size() - 1);
      primitive.mode = TINYGLTF_MODE_TRIANGLES;
      surface.primitives.push_back(primitive);
    }
    if (!unlit.Positions.empty()) {
      tinygltf::Primitive primitive;
      primitive.attributes["POSITION"] = b.Vec3(unlit.Positions);
      primitive.attributes["NORMAL"] = b.Vec3(unlit.Normals);
      primitive.material = matte;
      primitive.mode = TINYGLTF_MODE_TRIANGLES;
      surface.primitives.push_back(primitive);
    }
  }
  b.Model.meshes.push_back(surface);
  return static_cast<int>(b.Model.meshes.size() - 1);
}

// The light's texture: the PNG of every projector's light added up.
void AddLightTexture(Builder& b, const SceneView& view, WorkerPool& pool) {
  // The total is already encoded in sRGB, which is how glTF reads a base colour texture, so the
  // pixels go in unchanged.
  const std::vector<uint8_t> png = EncodePng(view.Light.Total, &pool);
  if (png.empty()) throw std::runtime_error("the baked light could not be encoded");
  tinygltf::Image image;
  image.name = "baked light";
  image.mimeType = "image/png";
  // A target of 0 leaves the view unmarked, as a picture is neither vertex nor index data.
  image.bufferView = b.View(png.data(), png.size(), 0);
  b.Model.images.push_back(image);
  tinygltf::Sampler sampler;
  sampler.magFilter = TINYGLTF_TEXTURE_FILTER_LINEAR;
  // Linear without mipmaps: the smaller levels would average across the gutters and mix the light
  // of neighbouring cells.
  sampler.minFilter = TINYGLTF_TEXTURE_FILTER_LINEAR;
  // Clamping keeps a sample at the atlas's edge from blending with the opposite edge.
  sampler.wrapS = TINYGLTF_TEXTURE_WRAP_CLAMP_TO_EDGE;
  sampler.wrapT = TINYGLTF_TEXTURE_WRAP_CLAMP_TO_EDGE;
  b.Model.samplers.push_back(sampler);
  tinygltf::Texture texture;
  texture.source = 0;
  texture.sampler = 0;
  b.Model.textures.push_back(texture);
}

// The rotation (x, y, z, w) whose matrix has the columns x, y, z (a right-
// handed frame of unit vectors).
std::array<double, 4> Quaternion(Point3 x, Point3 y, Point3 z) {
  const double m[3][3] = {{x.x, y.x, z.x}, {x.y, y.y, z.y}, {x.z, y.z, z.z}};
  const double trace = m[0][0] + m[1][1] + m[2][2];
  std::array<double, 4> q{};
  // Each branch divides by four times one component, chosen so that it is not near zero. A half
  // turn about x has the diagonal 1, -1, -1 and a trace of -1, so w is 0 and useless as a divisor;
  // the next branch gets s = 4 and the result (1, 0, 0, 0).
  if (trace > 0) {
    const double s = 2 * std::sqrt(1 + trace);
    q = {(m[2][1] - m[1][2]) / s, (m[0][2] - m[2][0]) / s, (m[1][0] - m[0][1]) / s, s / 4};
  } else if (m[0][0] > m[1][1] && m[0][0] > m[2][2]) {
    const double s = 2 * std::sqrt(1 + m[0][0] - m[1][1] - m[2][2]);
    q = {s / 4, (m[0][1] + m[1][0]) / s, (m[0][2] + m[2][0]) / s, (m[2][1] - m[1][2]) / s};
  } else if (m[1][1] > m[2][2]) {
    const double s = 2 * std::sqrt(1 + m[1][1] - m[0][0] - m[2][2]);
    q = {(m[0][1] + m[1][0]) / s, s / 4, (m[1][2] + m[2][1]) / s, (m[0][2] - m[2][0]) / s};
  } else {
    const double s = 2 * std::sqrt(1 + m[2][2] - m[0][0] - m[1][1]);
    q = {(m[0][2] + m[2][0]) / s, (m[1][2] + m[2][1]) / s, s / 4, (m[1][0] - m[0][1]) / s};
  }
  // glTF requires a unit quaternion; this removes what rounding, or axes slightly out of square,
  // leave over.
  const double length = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
  for (double& c : q) c /= length;
  return q;
}

// A centre's camera node: at its eye, looking along its image plane's
// normal (glTF's cameras look down their -Z, +Y up), with the field of its
// picture's height and its aspect; the lens's shift, its distortion and the
// image plane's corners in the extras, as glTF's cameras have none. A
// fisheye or equirectangular lens, which no glTF camera holds, is the
// perspective camera of its nominal image plane (90 degrees across on its
// aim), its own lens in the extras.
int CameraNode(Builder& b, const ViewCentre& centre, const Camera& camera, double size) {
  const Point3 axis = CameraAxis(camera);
  const std::array<Point3, 4>& c = camera.Corners;
  const double distance = std::fabs(Dot(axis, camera.Origin - camera.Eye));
  // The mean of the left and right sides, because moved corners can make them differ; the width is
  // averaged likewise.
  const double height = 0.5 * (Length(c[3] - c[0]) + Length(c[2] - c[1]));
  const double width = 0.5 * (Length(c[1] - c[0]) + Length(c[2] - c[3]));
  tinygltf::Camera gltf;
  gltf.name = centre.Name;
  gltf.type = "perspective";
  // In radians, as glTF wants it: a height of 1 at a distance of 0.5 gives 2 atan(1), or 90
  // degrees.
  gltf.perspective.yfov = 2 * std::atan(0.5 * height / distance);
  gltf.perspective.aspectRatio = CameraAspect(camera);
  gltf.perspective.znear = CameraNear;
  // At least 10 metres, so that a tiny or zero size still leaves the far plane well beyond the
  // near one.
  gltf.perspective.zfar = std::max(100 * size, 1000 * CameraNear);
  b.Model.cameras.push_back(gltf);

  const Point3 up = GltfPoint(-1.0 * camera.AxisY);
  const Point3 back = GltfPoint(-1.0 * axis);
  // Y cross Z is X, so this order makes the frame right-handed, as Quaternion needs; swapped
  // operands would give a mirrored frame that no rotation can express.
  const Point3 right = Cross(up, back);
  const std::array<double, 4> q = Quaternion(right, up, back);
  tinygltf::Node node;
  node.name = centre.Name;
  node.camera = static_cast<int>(b.Model.cameras.size() - 1);
  // The eye goes in whole, without taking off the origin: the node has no vertices, and its
  // translation is held in doubles.
  const Point3 eye = GltfPoint(camera.Eye);
  node.translation = {eye.x, eye.y, eye.z};
  node.rotation = {q[0], q[1], q[2], q[3]};

  const Point3 middle = 0.25 * (c[0] + c[1] + c[2] + c[3]);
  // The point of the image plane straight ahead of the eye. The shift is how far the picture's
  // middle lies from it, in picture widths and heights, positive to the right and up: 0.5 to the
  // right on a width of 2 gives 0.25.
  const Point3 foot = camera.Eye + Dot(axis, camera.Origin - camera.Eye) * axis;
  Value::Object lens;
  lens["role"] = Value(std::string(centre.Projector ? "projector" : centre.IsCamera ? "camera" : "viewer"));
  lens["resolution"] = Value(Value::Array{Value(centre.Pixels.Width), Value(centre.Pixels.Height)});
  lens["lens_shift"] = Value(Value::Array{Value(Dot(middle - foot, camera.AxisX) / width),
                                          Value(-Dot(middle - foot, camera.AxisY) / height)});
  if (WideLens(camera)) {
    const Camera::WideLens& wide = camera.Wide;
    lens["lens"] = Value(std::string(LensName(camera.Kind)));
    lens["fov"] = Value(wide.Across * 180 / DoublePi);
    // Replaces the shift set above, which measured only the nominal image plane. The signs stay
    // the same: a lens centre at 0.4 across means a shift of 0.1 to the right.
    lens["lens_shift"] = Value(Value::Array{Value(0.5 - wide.Centre[0]), Value(wide.Centre[1] - 0.5)});
    if (camera.Kind == LensKind::Equirectangular) {
      lens["fov_vertical"] = Value(wide.Down * 180 / DoublePi);
    } else {
      Value::Array k;
      // Zeros stand in when the distortion is switched off, so stored coefficients that have no
      // effect are not passed on as if they had.
      for (const double coefficient : wide.K) k.emplace_back(wide.Distorted ? coefficient : 0.0);
      lens["distortion_k1_k2_k3_k4"] = Value(k);
    }
  } else {
    Value::Array k;
    for (const double coefficient : camera.Distortion) k.emplace_back(camera.Distorted ? coefficient : 0.0);
    lens["distortion_k1_k2_p1_p2_k3"] = Value(k);
    Value::Array corners;
    // These are whole positions in the file's axes, unlike the frustum's vertices, which are less
    // the origin.
    for (const Point3& corner : c) corners.push_back(PointValue(GltfPoint(corner)));
    lens["image_plane_corners"] = Value(corners);
  }
  Value::Object extras;
  extras["surfproj"] = Value(lens);
  node.extras = Value(extras);
  return b.Node(std::move(node));
}

// A centre's frustum as lines, less the origin: the rays from its eye
// through its picture's corners to where they meet the surface (or, when
// they miss, as far again as the scene is large), and the image plane's
// outline; a fisheye's or an equirectangular lens's drawn from its rays as
// the preview draws it (its corner rays, and its field's outline).
int FrustumNode(Builder& b, const SceneView& view, const ViewCentre& centre, const Camera& camera) {
  std::vector<float> positions;
  // Each call adds one vertex, and the line mode joins them two by two, so calls must come in
  // pairs.
  const auto add = [&](Point3 p) {
    const Point3 q = GltfPoint(p - view.Origin);
    for (const double v : {q.x, q.y, q.z}) positions.push_back(static_cast<float>(v));
  };
  const bool wide = WideLens(camera);
  const std::array<Point3, 4> marks = wide ? MarkPoints(camera) : camera.Corners;
  for (std::size_t k = 0; k < 4; ++k) {
    const Point3 corner = marks[k];
    // A ray that misses ends 0.6 of the view's size from the eye: with a size of 10 and a corner 2
    // away, the factor is 3 and the end lies 6 away. The tiny floor avoids a division by zero when
    // corner and eye coincide.
    const Point3 far = centre.Marks.Hits[k]
                           ? centre.Marks.HitPoints[k]
                           : camera.Eye + (0.6 * view.Size / std::max(Length(corner - camera.Eye), 1e-300)) *
                                              (corner - camera.Eye);
    add(camera.Eye);
    add(far);
  }
  if (wide) {
    for (const std::vector<Point3>& line : OutlineOf(camera).Lines) {
      // Inner points are added twice, as the end of one segment and the start of the next. Adding
      // to k rather than subtracting from the unsigned size keeps an empty line from wrapping
      // round.
      for (std::size_t k = 0; k + 1 < line.size(); ++k) {
        add(line[k]);
        add(line[k + 1]);
      }
    }
  } else {
    for (std::size_t k = 0; k < 4; ++k) {
      add(camera.Corners[k]);
      // The remainder brings the last side back to corner 0 and closes the outline.
      add(camera.Corners[(k + 1) % 4]);
    }
  }
  tinygltf::Primitive primitive;
  primitive.attributes["POSITION"] = b.Vec3(positions);
  // Unlit, because lines carry no normals to shade by and should show the centre's colour as it
  // is.
  primitive.material = b.Material(centre.Name + " frustum", centre.Colour, true);
  primitive.mode = TINYGLTF_MODE_LINE;
  tinygltf::Mesh mesh;
  mesh.name = centre.Name + " frustum";
  mesh.primitives.push_back(primitive);
  b.Model.meshes.push_back(mesh);
  tinygltf::Node node;
  node.name = centre.Name + " frustum";
  node.mesh = static_cast<int>(b.Model.meshes.size() - 1);
  const Point3 origin = GltfPoint(view.Origin);
  node.translation = {origin.x, origin.y, origin.z};
  return b.Node(std::move(node));
}

}  // namespace

std::vector<uint8_t> RigGlb(const SceneView& view, WorkerPool& pool) {
  Builder b;
  // Has to come before the surface, whose baked material names texture 0.
  if (view.Baked) AddLightTexture(b, view, pool);
  tinygltf::Scene scene;
  scene.name = view.Title;
  tinygltf::Node surface;
  surface.name = "surface";
  surface.mesh = SurfacePrimitiveMesh(b, view, Rgb8{160, 160, 160});
  const Point3 origin = GltfPoint(view.Origin);
  surface.translation = {origin.x, origin.y, origin.z};
  scene.nodes.push_back(b.Node(std::move(surface)));
  const Rig& rig = *view.Rig;
  // The same k picks the centre and the rig's view, so both must be in the same order. The surface
  // is node 0, and centre k takes nodes 2k + 1 and 2k + 2.
  for (std::size_t k = 0; k < view.Centres.size(); ++k) {
    scene.nodes.push_back(CameraNode(b, view.Centres[k], ViewOf(rig, k), view.Size));
    scene.nodes.push_back(FrustumNode(b, view, view.Centres[k], ViewOf(rig, k)));
  }
  Value::Object frame;
  frame["units"] = Value(std::string("metres"));
  frame["up"] = Value(std::string("+Y; the scene's point (x, y, z), Z up, is (x, z, -y) here"));
  Value::Object extras;
  extras["surfproj"] = Value(frame);
  scene.extras = Value(extras);
  b.Model.scenes.push_back(scene);
  b.Model.defaultScene = 0;
  // glTF does not allow a buffer of no bytes, so an empty one gets four zeros.
  if (b.Bytes().empty()) b.Bytes().assign(4, 0);

  std::ostringstream out;
  tinygltf::TinyGLTF writer;
  // The last two arguments turn indented JSON off and the binary container on, which carries the
  // buffer inside the same file.
  if (!writer.WriteGltfSceneToStream(&b.Model, out, false, true)) {
    throw std::runtime_error("the glTF file could not be written");
  }
  const std::string bytes = out.str();
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

}  // namespace surfproj
