// The scene's records as Python objects whose fields read and write the
// scene, each value checked as the scene file's reader checks it; and the
// arrays that may stand for the surface and the pictures.
#include <pybind11/stl.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "media/design_error.h"
#include "media/mesh_placement.h"
#include "optics/camera.h"
#include "python/binding.h"

namespace surfproj::python {

namespace {

using namespace pybind11::literals;

using Triple = std::array<double, 3>;

// The limits of the scene file's reader.
constexpr int64_t MaxSamples = 1024;
constexpr std::size_t LongestFileName = 4095;

// A point as Python reads it: a tuple (x, y, z).
py::tuple TripleOf(Point3 p) { return py::make_tuple(p.x, p.y, p.z); }

Point3 PointOf(const Triple& t) { return Point3{t[0], t[1], t[2]}; }

// A place in the scene: finite and within the reach of the ray queries; a
// direction only finite.
Point3 CheckedPoint(const DesignScene& scene, const std::string& item, const Triple& value,
                    bool place = true) {
  for (std::size_t k = 0; k < 3; ++k) {
    const std::string part = item + "[" + std::to_string(k) + "]";
    if (!std::isfinite(value[k])) FailItem(scene, part, "must be a finite number");
    if (place && std::fabs(value[k]) > MaxSceneCoordinate) {
      char text[32];
      std::snprintf(text, sizeof text, "%.3g", value[k]);
      FailItem(scene, part,
               std::string(text) +
                   " is beyond 1e18 in magnitude, the largest coordinate that the ray queries take");
    }
  }
  return PointOf(value);
}

int32_t CheckedInteger(const DesignScene& scene, const std::string& item, int64_t value, int64_t low,
                       int64_t high) {
  if (value < low || value > high) {
    FailItem(scene, item,
             "must be from " + std::to_string(low) + " to " + std::to_string(high) + ", not " +
                 std::to_string(value));
  }
  return static_cast<int32_t>(value);
}

std::string CheckedFileName(const DesignScene& scene, const std::string& item, const std::string& name) {
  if (name.empty()) FailItem(scene, item, "must not be empty");
  if (name.find('\0') != std::string::npos) FailItem(scene, item, "must not hold a NUL character");
  if (name.size() > LongestFileName) {
    FailItem(scene, item,
             "the name is " + std::to_string(name.size()) + " bytes long, longer than the " +
                 std::to_string(LongestFileName) + " that a file's name may have");
  }
  return name;
}

std::string TypeOf(const py::handle& value) { return py::str(py::type::handle_of(value).attr("__name__")); }

SceneCentre& CentreOf(const CentreHandle& c) { return c.State->Scene.Centres[c.Index]; }

// Applies `change` to a copy of the centre and keeps it only when its
// rectangle is still one: a refused value changes nothing.
template <typename Change>
void ChangeCentre(const CentreHandle& c, Change change) {
  SceneCentre centre = CentreOf(c);
  change(centre);
  const CameraSettings& camera = centre.Camera;
  if (centre.Role == CentreRole::Projector && camera.Lens.Kind == LensKind::Fisheye &&
      camera.Fov > WidestProjectorFisheyeFov) {
    char text[160];
    std::snprintf(text, sizeof text, "a projector's fisheye lens sees at most %g degrees, not %g",
                  WidestProjectorFisheyeFov, camera.Fov);
    FailItem(c.State->Scene, centre.Item + ".fov", text);
  }
  CameraPart part = CameraPart::Aim;
  const std::string fault = CameraFault(centre.Camera, &part);
  if (!fault.empty()) FailItem(c.State->Scene, CameraItem(centre, part).Item, fault);
  CentreOf(c) = std::move(centre);
}

std::string Prefix(const SceneCentre& centre) { return centre.Item + "."; }

py::object ImageOf(const CentreHandle& c) {
  const py::object& held = c.State->Pictures[c.Index];
  if (!held.is_none()) return held;
  const SceneCentre& centre = CentreOf(c);
  if (centre.Image.empty()) return py::none();
  return py::str(centre.Image);
}

void SetImage(const CentreHandle& c, const py::object& value) {
  SceneState& state = *c.State;
  SceneCentre& centre = CentreOf(c);
  const std::string item = Prefix(centre) + "image";
  if (!value.is_none() && centre.Role == CentreRole::Viewer && UvContent(state.Scene)) {
    FailItem(
        state.Scene, item,
        "the content lies on the texture (content.space = \"uv\"): its picture is content.image, and the "
        "viewer only looks");
  }
  if (value.is_none()) {
    centre.Image.clear();
    state.Pictures[c.Index] = py::none();
  } else if (py::isinstance<py::str>(value)) {
    centre.Image = CheckedFileName(state.Scene, item, value.cast<std::string>());
    state.Pictures[c.Index] = py::none();
  } else {
    state.Pictures[c.Index] = HeldPicture(state.Scene, item, value);
    centre.Image.clear();
  }
  centre.ImageWhere = ItemPlace{item, {}};
}

std::string CentreRepr(const CentreHandle& c) {
  const SceneCentre& centre = CentreOf(c);
  const Point3 p = centre.Camera.Position;
  char text[160];
  std::snprintf(text, sizeof text, "<surfproj.Centre %s at (%g, %g, %g)>", centre.Phrase.c_str(), p.x, p.y,
                p.z);
  return text;
}

// A projector's name: letters, digits, '-' and '_', unlike every other's.
void SetName(const CentreHandle& c, const std::string& name) {
  const DesignScene& scene = c.State->Scene;
  const SceneCentre& centre = CentreOf(c);
  const std::string item = Prefix(centre) + "name";
  if (centre.Role == CentreRole::Viewer) FailItem(scene, item, "the viewer is called \"viewer\"");
  const std::string fault = ProjectorNameFault(name);
  if (!fault.empty()) FailItem(scene, item, fault);
  for (std::size_t k = 0; k < scene.Centres.size(); ++k) {
    if (k == c.Index) continue;
    const std::string clash = NameClashFault(name, scene.Centres[k].Name, scene.Centres[k].Item);
    if (!clash.empty()) FailItem(scene, item, clash);
  }
  SceneCentre& edited = CentreOf(c);
  edited.Name = name;
  if (ProjectorsOf(scene).size() > 1) edited.Phrase = "projector " + name;
}

void SetBrightness(const CentreHandle& c, double value) {
  const SceneCentre& centre = CentreOf(c);
  if (!std::isfinite(value) || !(value > 0)) {
    FailItem(c.State->Scene, Prefix(centre) + "brightness", "must be greater than 0");
  }
  CentreOf(c).Brightness = value;
}

py::object ReferenceDistanceOf(const CentreHandle& c) {
  const double d = CentreOf(c).ReferenceDistance;
  return d > 0 ? py::object(py::float_(d)) : py::object(py::none());
}

void SetReferenceDistance(const CentreHandle& c, const std::optional<double>& value) {
  const SceneCentre& centre = CentreOf(c);
  if (value && !(std::isfinite(*value) && *value > 0 && *value <= MaxSceneCoordinate)) {
    FailItem(c.State->Scene, Prefix(centre) + "reference_distance",
             "must be greater than 0 and at most 1e18");
  }
  CentreOf(c).ReferenceDistance = value ? *value : 0;
}

const char* ProjectorOnly = "the viewer has no light of its own: it is a projector's key";

std::string ResponseOf(const CentreHandle& c) {
  const ProjectorResponse& response = CentreOf(c).Response;
  return response.Kind == ResponseKind::Table ? response.File : ResponseName(response);
}

void SetResponse(const CentreHandle& c, const std::string& text) {
  const SceneCentre& centre = CentreOf(c);
  const std::string item = Prefix(centre) + "response";
  if (centre.Role == CentreRole::Viewer) FailItem(c.State->Scene, item, ProjectorOnly);
  ProjectorResponse response;
  bool file = false;
  const std::string cause = ParseResponse(text, response, file);
  if (!cause.empty()) FailItem(c.State->Scene, item, cause);
  if (file) response.File = CheckedFileName(c.State->Scene, item, text);
  SceneCentre& edited = CentreOf(c);
  edited.Response = response;
  edited.ResponseWhere = ItemPlace{item, {}};
}

void SetBlack(const CentreHandle& c, double value) {
  const SceneCentre& centre = CentreOf(c);
  const std::string item = Prefix(centre) + "black";
  if (centre.Role == CentreRole::Viewer) FailItem(c.State->Scene, item, ProjectorOnly);
  if (!(std::isfinite(value) && value >= 0 && value <= MaxProjectorBlack)) {
    char text[64];
    std::snprintf(text, sizeof text, "%g", MaxProjectorBlack);
    FailItem(c.State->Scene, item,
             std::string("must be from 0 to ") + text +
                 " (the light at input 0, relative to the projector's white)");
  }
  CentreOf(c).Black = value;
}

py::tuple ColourGainOf(const CentreHandle& c) {
  const std::array<double, 3>& g = CentreOf(c).Colour;
  return py::make_tuple(g[0], g[1], g[2]);
}

void SetColourGain(const CentreHandle& c, const Triple& value) {
  const SceneCentre& centre = CentreOf(c);
  const std::string item = Prefix(centre) + "colour_gain";
  if (centre.Role == CentreRole::Viewer) FailItem(c.State->Scene, item, ProjectorOnly);
  for (std::size_t k = 0; k < 3; ++k) {
    if (!(std::isfinite(value[k]) && value[k] > 0 && value[k] <= MaxColourGain)) {
      FailItem(c.State->Scene, item + "[" + std::to_string(k) + "]",
               "must be greater than 0 and at most " + std::to_string(static_cast<int>(MaxColourGain)));
    }
  }
  CentreOf(c).Colour = value;
}

// The dtype's name as numpy spells it.
std::string DtypeName(const py::array& array) { return py::str(array.dtype()); }

std::string ShapeText(const py::array& array) {
  std::string text = "(";
  for (py::ssize_t k = 0; k < array.ndim(); ++k) text += (k ? ", " : "") + std::to_string(array.shape(k));
  return text + (array.ndim() == 1 ? ",)" : ")");
}

}  // namespace

void FailItem(const DesignScene& scene, const std::string& item, const std::string& cause) {
  throw SceneError(Locate(scene, ItemPlace{item, {}}) + ": " + cause);
}

py::object HeldPicture(const DesignScene& scene, const std::string& item, const py::handle& value) {
  if (!py::isinstance<py::array>(value)) {
    FailItem(scene, item, "must be a file name or a numpy array, not " + TypeOf(value));
  }
  const auto array = py::reinterpret_borrow<py::array>(value);
  const char kind = array.dtype().kind();
  const std::size_t itemSize = array.dtype().itemsize();
  const bool integer = kind == 'u' && (itemSize == 1 || itemSize == 2);
  const bool real = kind == 'f' && (itemSize == 4 || itemSize == 8);
  if (!integer && !real) {
    FailItem(scene, item, "the picture must be of uint8, uint16 or float (0 to 1), not " + DtypeName(array));
  }
  const py::ssize_t channels = array.ndim() == 3 ? array.shape(2) : 1;
  const bool shapeOk = (array.ndim() == 2 || array.ndim() == 3) &&
                       (integer ? channels >= 1 && channels <= 4 : channels == 1 || channels == 3);
  if (!shapeOk) {
    FailItem(scene, item,
             std::string("the picture must be an array of height x width") +
                 (integer ? ", or height x width x 1 to 4 (grey, grey and alpha, colour, colour and alpha)"
                          : " or height x width x 3") +
                 ", not of shape " + ShapeText(array));
  }
  const int64_t height = array.shape(0);
  const int64_t width = array.shape(1);
  if (width < 1 || height < 1 || width > MaxImageSide || height > MaxImageSide ||
      width * height > MaxImagePixels) {
    FailItem(scene, item,
             "the picture, " + std::to_string(width) + " x " + std::to_string(height) +
                 " pixels, is empty or larger than " + std::to_string(MaxImageSide) + " a side or " +
                 std::to_string(MaxImagePixels / 1000000) + " Mpixel");
  }
  const py::module_ numpy = py::module_::import("numpy");
  // A copy of its own, so that a later change of the caller's array does
  // not change the scene.
  const py::object dtype = real ? py::object(numpy.attr("float64")) : py::object(array.dtype());
  py::array held = numpy.attr("array")(array, "dtype"_a = dtype, "order"_a = "C", "copy"_a = true);
  if (real) {
    const auto values = held.cast<py::array_t<double, py::array::c_style>>();
    const double* data = values.data();
    for (py::ssize_t k = 0; k < values.size(); ++k) {
      if (!(data[k] >= 0.0 && data[k] <= 1.0)) {
        const py::ssize_t pixel = k / channels;
        char text[160];
        std::snprintf(text, sizeof text,
                      "the picture's values must be from 0 to 1, not %g (row %lld, column %lld)", data[k],
                      static_cast<long long>(pixel / width), static_cast<long long>(pixel % width));
        FailItem(scene, item, text);
      }
    }
  }
  held.attr("setflags")("write"_a = false);
  return std::move(held);
}

LinearImage HeldToLinear(const py::object& held, Rgb8 background) {
  const auto array = py::reinterpret_borrow<py::array>(held);
  ImageHeader header;
  header.Height = static_cast<int32_t>(array.shape(0));
  header.Width = static_cast<int32_t>(array.shape(1));
  header.Channels = array.ndim() == 3 ? static_cast<int32_t>(array.shape(2)) : 1;
  if (array.dtype().kind() == 'u' && array.dtype().itemsize() == 1) {
    return SamplesToLinear(static_cast<const uint8_t*>(array.data()), header, background);
  }
  if (array.dtype().kind() == 'u') {
    return SamplesToLinear(static_cast<const uint16_t*>(array.data()), header, background);
  }
  // Linear light already: 0 .. 1 as 0 .. 65535.
  LinearImage image{header.Width, header.Height, header.Channels, {}};
  const auto* values = static_cast<const double*>(array.data());
  image.Samples.resize(static_cast<std::size_t>(array.size()));
  for (std::size_t k = 0; k < image.Samples.size(); ++k) {
    image.Samples[k] = static_cast<uint16_t>(std::lround(values[k] * 65535.0));
  }
  return image;
}

namespace {

// Each vertex's texture coordinates, N x 2 with v from the texture's
// bottom, as the mesh's corners' (image coordinates, v from the top).
void SetArrayUv(const DesignScene& scene, const py::handle& uv, std::size_t vertices, Mesh& mesh) {
  if (!py::isinstance<py::array>(uv)) {
    FailItem(scene, "surface", "the texture coordinates must be a numpy array, not " + TypeOf(uv));
  }
  const auto given = py::reinterpret_borrow<py::array>(uv);
  if (given.dtype().kind() != 'f' || given.ndim() != 2 || given.shape(1) != 2 ||
      static_cast<std::size_t>(given.shape(0)) != vertices) {
    FailItem(scene, "surface",
             "the texture coordinates must be an N x 2 array of floats, one row a vertex (" +
                 std::to_string(vertices) + "), not " + DtypeName(given) + " of shape " + ShapeText(given));
  }
  const auto values = py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(given);
  if (!values) throw py::error_already_set();
  const double* at = values.data();
  mesh.CornerUv.resize(2 * mesh.Triangles.size());
  for (std::size_t c = 0; c < mesh.Triangles.size(); ++c) {
    const std::size_t v = mesh.Triangles[c];
    mesh.CornerUv[2 * c] = static_cast<float>(at[2 * v]);
    mesh.CornerUv[2 * c + 1] = static_cast<float>(1 - at[2 * v + 1]);
  }
}

}  // namespace

Mesh MeshOfArrays(const DesignScene& scene, const py::handle& vertices, const py::handle& triangles,
                  const py::handle& uv) {
  for (const auto& [value, name] : {std::pair{vertices, "vertices"}, std::pair{triangles, "triangles"}}) {
    if (!py::isinstance<py::array>(value)) {
      FailItem(scene, "surface", std::string("the ") + name + " must be a numpy array, not " + TypeOf(value));
    }
  }
  const auto v = py::reinterpret_borrow<py::array>(vertices);
  const auto t = py::reinterpret_borrow<py::array>(triangles);
  if (v.dtype().kind() != 'f' || v.ndim() != 2 || v.shape(1) != 3) {
    FailItem(
        scene, "surface",
        "the vertices must be an N x 3 array of float64, not " + DtypeName(v) + " of shape " + ShapeText(v));
  }
  const char kind = t.dtype().kind();
  if ((kind != 'i' && kind != 'u') || t.ndim() != 2 || t.shape(1) != 3) {
    FailItem(scene, "surface",
             "the triangles must be an M x 3 array of int32 or int64, not " + DtypeName(t) + " of shape " +
                 ShapeText(t));
  }
  const auto count = static_cast<uint64_t>(v.shape(0));
  if (count > MaxMeshVertices) {
    FailItem(scene, "surface",
             "the mesh has " + std::to_string(count) + " vertices, more than the " +
                 std::to_string(MaxMeshVertices) + " that 32-bit vertex numbers reach");
  }
  const auto points = py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(v);
  const auto corners = py::array_t<int64_t, py::array::c_style | py::array::forcecast>::ensure(t);
  if (!points || !corners) throw py::error_already_set();
  Mesh mesh;
  mesh.Vertices.resize(static_cast<std::size_t>(points.size()));
  const double* xyz = points.data();
  // Single precision, as the mesh files are read.
  for (std::size_t k = 0; k < mesh.Vertices.size(); ++k) mesh.Vertices[k] = static_cast<float>(xyz[k]);
  mesh.Triangles.resize(static_cast<std::size_t>(corners.size()));
  const int64_t* numbers = corners.data();
  for (std::size_t k = 0; k < mesh.Triangles.size(); ++k) {
    if (numbers[k] < 0 || static_cast<uint64_t>(numbers[k]) >= count) {
      FailItem(scene, "surface",
               "triangle " + std::to_string(k / 3) + " names vertex " + std::to_string(numbers[k]) +
                   ", not one of the " + std::to_string(count) + " vertices (0 to " +
                   std::to_string(static_cast<int64_t>(count) - 1) + ")");
    }
    mesh.Triangles[k] = static_cast<uint32_t>(numbers[k]);
  }
  if (mesh.Triangles.empty()) FailItem(scene, "surface", "the mesh holds no triangle");
  if (!uv.is_none()) SetArrayUv(scene, uv, count, mesh);
  return mesh;
}

namespace {

// The centre's fields, each read and written through the scene.

py::tuple PositionOf(const CentreHandle& c) { return TripleOf(CentreOf(c).Camera.Position); }

void SetPosition(const CentreHandle& c, const Triple& value) {
  ChangeCentre(c, [&](SceneCentre& centre) {
    centre.Camera.Position = CheckedPoint(c.State->Scene, Prefix(centre) + "position", value);
    centre.PositionWhere = ItemPlace{Prefix(centre) + "position", {}};
  });
}

// The aim's fields, None for a rectangle by corners, which they cannot change.
void RefuseByCorners(const CentreHandle& c, const SceneCentre& centre, const std::string& item) {
  if (centre.Camera.ByCorners) {
    FailItem(c.State->Scene, item, "the rectangle is given by corners: give look_at and fov with aim()");
  }
}

py::object LookAtOf(const CentreHandle& c) {
  const CameraSettings& r = CentreOf(c).Camera;
  return r.ByCorners ? py::object(py::none()) : py::object(TripleOf(r.LookAt));
}

void SetLookAt(const CentreHandle& c, const Triple& value) {
  ChangeCentre(c, [&](SceneCentre& centre) {
    const std::string item = Prefix(centre) + "look_at";
    RefuseByCorners(c, centre, item);
    centre.Camera.LookAt = CheckedPoint(c.State->Scene, item, value);
    centre.CameraWhere.Where = ItemPlace{item, {}};
  });
}

py::object UpOf(const CentreHandle& c) {
  const CameraSettings& r = CentreOf(c).Camera;
  return r.ByCorners ? py::object(py::none()) : py::object(TripleOf(r.Up));
}

void SetUp(const CentreHandle& c, const Triple& value) {
  ChangeCentre(c, [&](SceneCentre& centre) {
    const std::string item = Prefix(centre) + "up";
    RefuseByCorners(c, centre, item);
    centre.Camera.Up = CheckedPoint(c.State->Scene, item, value, false);
    centre.CameraWhere.UpWhere = ItemPlace{item, {}};
  });
}

py::object FovOf(const CentreHandle& c) {
  const CameraSettings& r = CentreOf(c).Camera;
  return r.ByCorners ? py::object(py::none()) : py::object(py::float_(r.Fov));
}

void SetFov(const CentreHandle& c, double value) {
  ChangeCentre(c, [&](SceneCentre& centre) {
    const std::string item = Prefix(centre) + "fov";
    RefuseByCorners(c, centre, item);
    if (!std::isfinite(value)) FailItem(c.State->Scene, item, "must be a finite number");
    centre.Camera.Fov = value;
    centre.CameraWhere.FovWhere = ItemPlace{item, {}};
  });
}

py::object ThrowRatioOf(const CentreHandle& c) {
  const CameraSettings& r = CentreOf(c).Camera;
  if (r.ByCorners) return py::none();
  return py::float_(r.Lens.ThrowRatio > 0 ? r.Lens.ThrowRatio : 1 / (2 * std::tan(r.Fov * DoublePi / 360)));
}

void SetThrowRatio(const CentreHandle& c, double value) {
  ChangeCentre(c, [&](SceneCentre& centre) {
    const std::string item = Prefix(centre) + "throw_ratio";
    RefuseByCorners(c, centre, item);
    if (!std::isfinite(value) || !(value > 0)) {
      FailItem(c.State->Scene, item, "must be more than 0 (the throw distance over the image's width)");
    }
    centre.Camera.Lens.ThrowRatio = value;
    centre.Camera.Fov = 2 * std::atan(1 / (2 * value)) * 180 / DoublePi;
    centre.CameraWhere.FovWhere = ItemPlace{item, {}};
  });
}

py::tuple LensShiftOf(const CentreHandle& c) {
  const LensSettings& lens = CentreOf(c).Camera.Lens;
  return py::make_tuple(lens.Shift[0], lens.Shift[1]);
}

void SetLensShift(const CentreHandle& c, const std::array<double, 2>& value) {
  ChangeCentre(c, [&](SceneCentre& centre) {
    const std::string item = Prefix(centre) + "lens_shift";
    if (centre.Camera.ByCorners && (value[0] != 0 || value[1] != 0)) {
      FailItem(c.State->Scene, item, "the rectangle is given by corners, which are already shifted");
    }
    for (std::size_t k = 0; k < 2; ++k) {
      if (!std::isfinite(value[k]))
        FailItem(c.State->Scene, item + "[" + std::to_string(k) + "]", "must be a finite number");
      if (std::fabs(value[k]) > 10)
        FailItem(c.State->Scene, item, "a shift of more than 10 pictures is not a lens's");
    }
    centre.Camera.Lens.Shift = value;
    centre.CameraWhere.ShiftWhere = ItemPlace{item, {}};
  });
}

py::object DistortionOf(const CentreHandle& c) {
  const LensSettings& lens = CentreOf(c).Camera.Lens;
  if (!lens.Distorted) return py::none();
  const auto& k = lens.Distortion;
  if (lens.Kind == LensKind::Fisheye) return py::make_tuple(k[0], k[1], k[2], k[3]);
  return py::make_tuple(k[0], k[1], k[2], k[3], k[4]);
}

void SetDistortion(const CentreHandle& c, const std::optional<std::vector<double>>& value) {
  ChangeCentre(c, [&](SceneCentre& centre) {
    const std::string item = Prefix(centre) + "distortion";
    LensSettings& lens = centre.Camera.Lens;
    const bool fisheye = lens.Kind == LensKind::Fisheye;
    if (lens.Kind == LensKind::Equirectangular && value) {
      FailItem(c.State->Scene, item, "an equirectangular lens has no distortion");
    }
    if (value && value->size() != (fisheye ? 4U : 5U)) {
      FailItem(c.State->Scene, item,
               fisheye ? "must be four numbers (k1, k2, k3, k4), a fisheye's, of the angle from its axis"
                       : "must be five numbers (k1, k2, p1, p2, k3)");
    }
    lens.Distortion = std::array<double, 5>{};
    if (value) std::copy(value->begin(), value->end(), lens.Distortion.begin());
    for (std::size_t k = 0; k < 5; ++k) {
      if (!std::isfinite(lens.Distortion[k])) {
        FailItem(c.State->Scene, item + "[" + std::to_string(k) + "]", "must be a finite number");
      }
    }
    lens.Distorted =
        std::any_of(lens.Distortion.begin(), lens.Distortion.end(), [](double d) { return d != 0; });
    if (lens.Distorted && centre.Camera.ByCorners) {
      FailItem(c.State->Scene, item, "the rectangle is given by corners: a distortion needs a lens by aim");
    }
    centre.CameraWhere.DistortionWhere = ItemPlace{item, {}};
  });
}

py::object ResolutionOf(const CentreHandle& c) {
  const SceneCentre& centre = CentreOf(c);
  if (centre.Camera.Resolution.Width == 0) return py::none();
  return py::make_tuple(centre.Camera.Resolution.Width, centre.Camera.Resolution.Height);
}

void SetResolution(const CentreHandle& c, const std::optional<std::array<int64_t, 2>>& value) {
  // Through the camera's checks: the resolution's aspect decides where a
  // lens's fold falls in its picture.
  ChangeCentre(c, [&](SceneCentre& centre) {
    const std::string item = Prefix(centre) + "resolution";
    int32_t size[2] = {0, 0};
    if (value) {
      for (std::size_t k = 0; k < 2; ++k) {
        size[k] = CheckedInteger(c.State->Scene, item + "[" + std::to_string(k) + "]", (*value)[k], 1,
                                 MaxImageSide);
      }
    }
    centre.Camera.Resolution.Width = size[0];
    centre.Camera.Resolution.Height = size[1];
    centre.CameraWhere.ResolutionWhere = ItemPlace{item, {}};
  });
}

py::object CornersOf(const CentreHandle& c) {
  const CameraSettings& r = CentreOf(c).Camera;
  if (!r.ByCorners) return py::none();
  py::list corners;
  for (const Point3& p : r.Corners) corners.append(TripleOf(p));
  return std::move(corners);
}

// The centre's camera with a new image plane to come: its position and
// resolution kept, its aim and lens (and where they stood) let go.
CameraSettings FreshAim(SceneCentre& centre) {
  CameraSettings fresh;
  fresh.Position = centre.Camera.Position;
  fresh.Resolution = centre.Camera.Resolution;
  const ItemPlace resolution = centre.CameraWhere.ResolutionWhere;
  centre.CameraWhere = CameraPlaces{};
  centre.CameraWhere.ResolutionWhere = resolution;
  return fresh;
}

void SetCorners(const CentreHandle& c, const std::array<Triple, 4>& value) {
  ChangeCentre(c, [&](SceneCentre& centre) {
    CameraSettings rect = FreshAim(centre);
    rect.ByCorners = true;
    centre.CameraWhere.Where = ItemPlace{Prefix(centre) + "corners", {}};
    for (std::size_t k = 0; k < 4; ++k) {
      const std::string item = Prefix(centre) + "corners[" + std::to_string(k) + "]";
      rect.Corners[k] = CheckedPoint(c.State->Scene, item, value[k]);
    }
    centre.Camera = rect;
  });
}

void Aim(const CentreHandle& c, const Triple& lookAt, double fov, const Triple& up) {
  ChangeCentre(c, [&](SceneCentre& centre) {
    const DesignScene& scene = c.State->Scene;
    const std::string prefix = Prefix(centre);
    CameraSettings rect = FreshAim(centre);
    rect.LookAt = CheckedPoint(scene, prefix + "look_at", lookAt);
    if (!std::isfinite(fov)) FailItem(scene, prefix + "fov", "must be a finite number");
    rect.Fov = fov;
    rect.Up = CheckedPoint(scene, prefix + "up", up, false);
    centre.CameraWhere.Where = ItemPlace{prefix + "look_at", {}};
    centre.CameraWhere.FovWhere = ItemPlace{prefix + "fov", {}};
    centre.CameraWhere.UpWhere = ItemPlace{prefix + "up", {}};
    centre.Camera = rect;
  });
}

// The output's fields.

OutputSettings& OutputOf(const OutputHandle& o) { return o.State->Scene.Output; }

py::object FileOf(const OutputHandle& o) {
  const std::string& file = OutputOf(o).File;
  return file.empty() ? py::object(py::none()) : py::object(py::str(file));
}

void SetFile(const OutputHandle& o, const std::optional<std::string>& value) {
  OutputOf(o).File = value ? CheckedFileName(o.State->Scene, "output.file", *value) : std::string();
  OutputOf(o).FileWhere = ItemPlace{"output.file", {}};
}

void SetWidth(const OutputHandle& o, int64_t value) {
  OutputOf(o).Width = CheckedInteger(o.State->Scene, "output.width", value, 1, MaxImageSide);
}

py::object HeightOf(const OutputHandle& o) {
  const int32_t height = OutputOf(o).Height;
  return height > 0 ? py::object(py::int_(height)) : py::object(py::none());
}

void SetHeight(const OutputHandle& o, const std::optional<int64_t>& value) {
  OutputOf(o).Height = value ? CheckedInteger(o.State->Scene, "output.height", *value, 1, MaxImageSide) : 0;
  OutputOf(o).HeightWhere = ItemPlace{"output.height", {}};
}

void SetSamples(const OutputHandle& o, int64_t value) {
  const int32_t n = CheckedInteger(o.State->Scene, "output.samples", value, 1, MaxSamples);
  const auto side = static_cast<int64_t>(std::lround(std::sqrt(static_cast<double>(n))));
  if (side * side != n) {
    FailItem(o.State->Scene, "output.samples",
             "must be a square number (1, 4, 9, 16 ...), not " + std::to_string(n));
  }
  OutputOf(o).Samples = n;
}

// A value that must be one of two names: true for the second; the
// message of the scene file's reader otherwise.
bool SecondOf(const DesignScene& scene, const std::string& item, const std::string& value, const char* first,
              const char* second) {
  if (value != first && value != second) {
    FailItem(
        scene, item,
        std::string("must be \"") + first + "\" or \"" + second + "\", not \"" + ShownName(value) + "\"");
  }
  return value == second;
}

const char* FilterOf(const OutputHandle& o) {
  return OutputOf(o).Sampling == Filter::Nearest ? "nearest" : "bilinear";
}

void SetFilter(const OutputHandle& o, const std::string& name) {
  OutputOf(o).Sampling = SecondOf(o.State->Scene, "output.filter", name, "bilinear", "nearest")
                             ? Filter::Nearest
                             : Filter::Bilinear;
}

py::tuple BackgroundOf(const OutputHandle& o) {
  const Rgb8& b = OutputOf(o).Background;
  return py::make_tuple(b[0], b[1], b[2]);
}

void SetBackground(const OutputHandle& o, const std::array<int64_t, 3>& value) {
  Rgb8 colour;
  for (std::size_t k = 0; k < 3; ++k) {
    const std::string item = "output.background[" + std::to_string(k) + "]";
    colour[k] = static_cast<uint8_t>(CheckedInteger(o.State->Scene, item, value[k], 0, 255));
  }
  OutputOf(o).Background = colour;
}

void SetBleed(const OutputHandle& o, int64_t value) {
  OutputOf(o).Bleed = CheckedInteger(o.State->Scene, "output.bleed", value, 0, 1024);
}

void SetDepth(const OutputHandle& o, int64_t value) {
  if (value != 8 && value != 16) {
    FailItem(o.State->Scene, "output.depth", "must be 8 or 16, not " + std::to_string(value));
  }
  OutputOf(o).Depth = static_cast<int32_t>(value);
}

LightSettings& LightOf(const LightHandle& l) { return l.State->Scene.Light; }

const char* ModelOf(const LightHandle& l) { return LightOf(l).Model->Name; }

void SetModel(const LightHandle& l, const std::string& name) {
  const LightModel* model = LightModelNamed(name);
  if (model == nullptr) {
    FailItem(l.State->Scene, "light.model",
             "must be " + LightModelChoices() + ", not \"" + ShownName(name) + "\"");
  }
  LightOf(l).Model = model;
}

const char* CompensateOf(const LightHandle& l) {
  switch (LightOf(l).Compensate) {
    case Compensation::Uniform:
      return "uniform";
    case Compensation::Picture:
      return "picture";
    default:
      return "none";
  }
}

const char* PictureAndLift =
    "a lift goes with one factor for the show (compensate = \"uniform\", \"none\" or a gain): compensate = "
    "\"picture\" would scale the lifted black with each picture";

void SetCompensate(const LightHandle& l, const std::string& name) {
  const DesignScene& scene = l.State->Scene;
  Compensation mode = Compensation::None;
  if (name == "uniform") {
    mode = Compensation::Uniform;
  } else if (name == "picture") {
    mode = Compensation::Picture;
  } else if (name != "none") {
    FailItem(scene, "light.compensate",
             "must be \"none\" or \"uniform\" or \"picture\", not \"" + ShownName(name) + "\"");
  }
  if (mode != Compensation::None && LightOf(l).Gain > 0) {
    FailItem(scene, "light.compensate", "give either compensate or gain, not both (set gain to None first)");
  }
  if (mode == Compensation::Picture && LightOf(l).Lift) FailItem(scene, "light.compensate", PictureAndLift);
  LightOf(l).Compensate = mode;
}

py::object GainOf(const LightHandle& l) {
  const double gain = LightOf(l).Gain;
  return gain > 0 ? py::object(py::float_(gain)) : py::object(py::none());
}

void SetGain(const LightHandle& l, const std::optional<double>& value) {
  const DesignScene& scene = l.State->Scene;
  if (value && !(std::isfinite(*value) && *value > 0 && *value <= MaxLightGain)) {
    FailItem(scene, "light.gain", "must be greater than 0 and at most " + std::to_string(int(MaxLightGain)));
  }
  if (value && LightOf(l).Compensate != Compensation::None) {
    FailItem(scene, "light.gain", "give either compensate or gain, not both (gain is the factor by hand)");
  }
  LightOf(l).Gain = value ? *value : 0;
}

const char* LiftOf(const LightHandle& l) { return LightOf(l).Lift ? "lift" : "none"; }

void SetLift(const LightHandle& l, const std::string& name) {
  const DesignScene& scene = l.State->Scene;
  const bool lift = SecondOf(scene, "light.black", name, "none", "lift");
  if (lift && LightOf(l).Compensate == Compensation::Picture) FailItem(scene, "light.black", PictureAndLift);
  LightOf(l).Lift = lift;
}

std::string CurveOf(const LightHandle& l) { return BlendShapeName(LightOf(l).Curve); }

void SetCurve(const LightHandle& l, const std::string& text) {
  BlendShape shape;
  const std::string cause = ParseBlendShape(text, shape);
  if (!cause.empty()) FailItem(l.State->Scene, "light.blend_curve", cause);
  LightOf(l).Curve = shape;
}

py::object BlendWidthOf(const LightHandle& l) {
  const double width = LightOf(l).BlendWidth;
  return width > 0 ? py::object(py::float_(width)) : py::object(py::none());
}

void SetBlendWidth(const LightHandle& l, const std::optional<double>& value) {
  if (value && !(std::isfinite(*value) && *value > 0 && *value <= MaxImageSide)) {
    FailItem(l.State->Scene, "light.blend_width", "must be greater than 0 (and at most 30000 pixels)");
  }
  LightOf(l).BlendWidth = value ? *value : 0;
}

// The surface: its file's name, or the arrays given for it.
py::object SurfaceOf(const SceneHandle& s) {
  const SceneState& state = *s.State;
  if (!state.HasMesh) return py::str(state.Scene.SurfaceFile);
  const Mesh& mesh = state.Surface;
  py::array_t<float> vertices({static_cast<py::ssize_t>(mesh.Vertices.size() / 3), py::ssize_t{3}});
  std::copy(mesh.Vertices.begin(), mesh.Vertices.end(), vertices.mutable_data());
  py::array_t<int64_t> triangles({static_cast<py::ssize_t>(mesh.Triangles.size() / 3), py::ssize_t{3}});
  std::copy(mesh.Triangles.begin(), mesh.Triangles.end(), triangles.mutable_data());
  if (!HasTextureCoordinates(mesh)) return py::make_tuple(vertices, triangles);
  // Each vertex's coordinates as given, v from the texture's bottom.
  py::array_t<float> uv({static_cast<py::ssize_t>(mesh.Vertices.size() / 3), py::ssize_t{2}});
  float* out = uv.mutable_data();
  std::fill(out, out + mesh.Vertices.size() / 3 * 2, NAN);
  for (std::size_t c = 0; c < mesh.Triangles.size(); ++c) {
    const std::size_t v = mesh.Triangles[c];
    out[2 * v] = mesh.CornerUv[2 * c];
    out[2 * v + 1] = 1 - mesh.CornerUv[2 * c + 1];
  }
  return py::make_tuple(vertices, triangles, uv);
}

void SetSurface(const SceneHandle& s, const py::object& value) {
  SceneState& state = *s.State;
  if (py::isinstance<py::str>(value)) {
    state.Scene.SurfaceFile = CheckedFileName(state.Scene, "surface.file", value.cast<std::string>());
    state.Scene.SurfaceWhere = ItemPlace{"surface.file", {}};
    state.HasMesh = false;
    state.Surface = Mesh{};
    return;
  }
  if (!py::isinstance<py::tuple>(value) || (py::len(value) != 2 && py::len(value) != 3)) {
    FailItem(state.Scene, "surface",
             "must be a file name or a tuple (vertices, triangles) or (vertices, triangles, uv) of numpy "
             "arrays, not " +
                 TypeOf(value));
  }
  const auto arrays = value.cast<py::tuple>();
  state.Surface = MeshOfArrays(state.Scene, arrays[0], arrays[1],
                               py::len(arrays) == 3 ? py::handle(arrays[2]) : py::handle(py::none()));
  state.HasMesh = true;
  state.Scene.SurfaceWhere = ItemPlace{"surface", {}};
}

// The surface's placement: up, scale and transform.
const char* SurfaceUpOf(const SceneHandle& s) { return s.State->Scene.Placement.Up == MeshUp::Y ? "y" : "z"; }

void SetSurfaceUp(const SceneHandle& s, const std::string& value) {
  s.State->Scene.Placement.Up =
      SecondOf(s.State->Scene, "surface.up", value, "z", "y") ? MeshUp::Y : MeshUp::Z;
  s.State->Scene.UpFromFormat = false;
}

double SurfaceScaleOf(const SceneHandle& s) { return s.State->Scene.Placement.Scale; }

void SetSurfaceScale(const SceneHandle& s, double value) {
  if (!std::isfinite(value) || !(value > 0)) {
    FailItem(s.State->Scene, "surface.scale", "must be more than 0 (0.001 for a mesh in millimetres)");
  }
  s.State->Scene.Placement.Scale = value;
}

py::object SurfaceTransformOf(const SceneHandle& s) {
  const MeshPlacement& placement = s.State->Scene.Placement;
  if (!placement.HasTransform) return py::none();
  py::list rows;
  for (std::size_t r = 0; r < 4; ++r) {
    rows.append(py::make_tuple(placement.Transform[4 * r], placement.Transform[4 * r + 1],
                               placement.Transform[4 * r + 2], placement.Transform[4 * r + 3]));
  }
  return std::move(rows);
}

void SetSurfaceTransform(const SceneHandle& s,
                         const std::optional<std::array<std::array<double, 4>, 4>>& value) {
  MeshPlacement& placement = s.State->Scene.Placement;
  if (!value) {
    placement.HasTransform = false;
    return;
  }
  std::array<double, 16> m{};
  for (std::size_t r = 0; r < 4; ++r) {
    for (std::size_t k = 0; k < 4; ++k) {
      m[4 * r + k] = (*value)[r][k];
      if (!std::isfinite(m[4 * r + k])) {
        FailItem(s.State->Scene, "surface.transform[" + std::to_string(r) + "][" + std::to_string(k) + "]",
                 "must be a finite number");
      }
    }
  }
  const std::string fault = TransformFault(m);
  if (!fault.empty()) FailItem(s.State->Scene, "surface.transform", fault);
  placement.Transform = m;
  placement.HasTransform = true;
  s.State->Scene.TransformWhere = ItemPlace{"surface.transform", {}};
}

// The lens's fields.

const char* LensOf(const CentreHandle& c) { return LensName(CentreOf(c).Camera.Lens.Kind); }

void SetLens(const CentreHandle& c, const std::string& name) {
  ChangeCentre(c, [&](SceneCentre& centre) {
    const std::string item = Prefix(centre) + "lens";
    const bool viewer = centre.Role == CentreRole::Viewer;
    LensKind kind = LensKind::Perspective;
    if (name == "fisheye") {
      kind = LensKind::Fisheye;
    } else if (name == "equirectangular" && viewer) {
      kind = LensKind::Equirectangular;
    } else if (name != "perspective") {
      FailItem(c.State->Scene, item,
               std::string("must be \"perspective\" or \"fisheye\"") +
                   (viewer ? " or \"equirectangular\"" : "") + ", not \"" + ShownName(name) + "\"");
    }
    if (kind == centre.Camera.Lens.Kind) return;
    if (centre.DomeMaster.Given && kind != LensKind::Fisheye) {
      FailItem(c.State->Scene, item, "a dome master is a fisheye's frame: set dome_master to None first");
    }
    CameraSettings& camera = centre.Camera;
    camera.Lens.Kind = kind;
    // A lens of another kind: its own field by default, no distortion.
    camera.Lens.Distorted = false;
    camera.Lens.Distortion = {};
    camera.Lens.ThrowRatio = 0;
    camera.FovVertical = 0;
    if (kind == LensKind::Equirectangular) camera.Lens.Shift = {0, 0};
    if (kind != LensKind::Perspective) camera.Fov = kind == LensKind::Fisheye ? 180 : 360;
    centre.CameraWhere.LensWhere = ItemPlace{item, {}};
  });
}

py::object FovVerticalOf(const CentreHandle& c) {
  const CameraSettings& camera = CentreOf(c).Camera;
  return camera.FovVertical > 0 ? py::object(py::float_(camera.FovVertical)) : py::object(py::none());
}

void SetFovVertical(const CentreHandle& c, const std::optional<double>& value) {
  ChangeCentre(c, [&](SceneCentre& centre) {
    const std::string item = Prefix(centre) + "fov_vertical";
    if (value && centre.Camera.Lens.Kind != LensKind::Equirectangular) {
      FailItem(c.State->Scene, item, "goes with lens = \"equirectangular\" (the latitudes down its picture)");
    }
    if (value && !(std::isfinite(*value) && *value > 0 && *value <= WidestLatitudeFov)) {
      FailItem(c.State->Scene, item, "must be more than 0 and at most 180 degrees (pole to pole)");
    }
    centre.Camera.FovVertical = value ? *value : 0;
    centre.CameraWhere.FovVerticalWhere = ItemPlace{item, {}};
  });
}

py::object DomeMasterOf(const CentreHandle& c) {
  const DomeMasterSettings& dome = CentreOf(c).DomeMaster;
  if (!dome.Given) return py::none();
  py::dict preset;
  preset["front"] = TripleOf(dome.Front);
  preset["tilt"] = dome.Tilt;
  return std::move(preset);
}

void SetDomeMaster(const CentreHandle& c, const std::optional<py::dict>& value) {
  ChangeCentre(c, [&](SceneCentre& centre) {
    const DesignScene& scene = c.State->Scene;
    const std::string item = Prefix(centre) + "dome_master";
    if (centre.Role != CentreRole::Viewer) FailItem(scene, item, "a dome master is the viewer's");
    if (!value) {
      centre.DomeMaster.Given = false;
      return;
    }
    DomeMasterSettings dome;
    for (const auto& [key, entry] : *value) {
      const std::string name = py::str(key);
      if (name != "front" && name != "tilt") {
        std::string unknown = item;
        unknown += "." + name;
        FailItem(scene, unknown, "unknown key (a dome master has front and tilt)");
      }
    }
    if (!value->contains("front")) FailItem(scene, item + ".front", "missing key");
    dome.Front = CheckedPoint(scene, item + ".front", (*value)["front"].cast<Triple>());
    if (value->contains("tilt")) {
      dome.Tilt = (*value)["tilt"].cast<double>();
      if (!(dome.Tilt >= 0 && dome.Tilt < 90)) {
        FailItem(scene, item + ".tilt",
                 "must be from 0 up to 90 degrees (the dome's tilt towards its front)");
      }
    }
    const std::string fault = DomeMasterFault(centre.Camera.Position, dome);
    if (!fault.empty()) FailItem(scene, item + ".front", fault);
    CameraSettings& camera = centre.Camera;
    if (camera.Lens.Kind != LensKind::Fisheye) {
      camera.Lens = LensSettings{};
      camera.Lens.Kind = LensKind::Fisheye;
      camera.Fov = 180;
      camera.FovVertical = 0;
    }
    camera.ByCorners = false;
    AimDomeMaster(camera.Position, dome, camera);
    dome.Given = true;
    dome.Where = ItemPlace{item, {}};
    dome.FrontWhere = ItemPlace{item + ".front", {}};
    dome.TiltWhere = ItemPlace{item + ".tilt", {}};
    centre.DomeMaster = dome;
    centre.CameraWhere.Where = dome.Where;
    centre.CameraWhere.UpWhere = dome.Where;
  });
}

// The content's fields.

ContentSettings& ContentOf(const ContentHandle& h) { return h.State->Scene.Content; }

const char* SpaceOf(const ContentHandle& h) { return ContentOf(h).Space == ContentKind::Uv ? "uv" : "view"; }

void SetSpace(const ContentHandle& h, const std::string& value) {
  DesignScene& scene = h.State->Scene;
  const bool uv = SecondOf(scene, "content.space", value, "view", "uv");
  if (!uv && FindViewer(scene) == nullptr) {
    FailItem(scene, "content.space", "the scene has no viewer, whose view a content of \"view\" is");
  }
  if (uv && FindViewer(scene) != nullptr && !FindViewer(scene)->Image.empty()) {
    FailItem(scene, "content.space",
             "the viewer has an image: a content on the texture is content.image (set viewer.image to None)");
  }
  ContentOf(h).Space = uv ? ContentKind::Uv : ContentKind::View;
  ContentOf(h).SpaceWhere = ItemPlace{"content.space", {}};
}

py::object ContentImageOf(const ContentHandle& h) {
  if (!h.State->ContentPicture.is_none()) return h.State->ContentPicture;
  const std::string& image = ContentOf(h).Image;
  return image.empty() ? py::object(py::none()) : py::object(py::str(image));
}

void SetContentImage(const ContentHandle& h, const py::object& value) {
  SceneState& state = *h.State;
  ContentSettings& content = state.Scene.Content;
  if (!value.is_none() && content.Space != ContentKind::Uv) {
    FailItem(state.Scene, "content.image",
             "goes with space = \"uv\": the content of a view is the viewer's image");
  }
  if (value.is_none()) {
    content.Image.clear();
    state.ContentPicture = py::none();
  } else if (py::isinstance<py::str>(value)) {
    content.Image = CheckedFileName(state.Scene, "content.image", value.cast<std::string>());
    state.ContentPicture = py::none();
  } else {
    state.ContentPicture = HeldPicture(state.Scene, "content.image", value);
    content.Image.clear();
  }
  content.ImageWhere = ItemPlace{"content.image", {}};
}

const char* WrapOf(const ContentHandle& h) {
  return ContentOf(h).Wrap == TextureWrap::Clamp ? "clamp" : "repeat";
}

void SetWrap(const ContentHandle& h, const std::string& value) {
  ContentOf(h).Wrap = SecondOf(h.State->Scene, "content.wrap", value, "repeat", "clamp")
                          ? TextureWrap::Clamp
                          : TextureWrap::Repeat;
}

std::string OutputRepr(const OutputHandle& o) {
  const OutputSettings& out = OutputOf(o);
  return "<surfproj.Output " + std::to_string(out.Width) + " x " +
         (out.Height > 0 ? std::to_string(out.Height) : std::string("?")) + ", " +
         std::to_string(out.Samples) + " samples>";
}

}  // namespace

// The centre's lens and aim: the rectangle, the lens's kind and field.
void BindCentreLens(py::class_<CentreHandle>& centre) {
  centre
      .def_property_readonly(
          "by_corners", [](const CentreHandle& c) { return CentreOf(c).Camera.ByCorners; },
          "True when the rectangle is given by its four corners, False when by look_at and fov.")
      .def_property("look_at", &LookAtOf, &SetLookAt,
                    "The point the rectangle's middle is aimed at (None when given by corners).")
      .def_property("up", &UpOf, &SetUp,
                    "The direction that is up in the picture (None when given by corners).")
      .def_property("fov", &FovOf, &SetFov,
                    "The horizontal field of view in degrees (None when given by corners).")
      .def_property("throw_ratio", &ThrowRatioOf, &SetThrowRatio,
                    "The lens's throw distance over the picture's width (None when given by corners);\n"
                    "another way to give fov: setting it sets fov.")
      .def_property("lens_shift", &LensShiftOf, &SetLensShift,
                    "(h, v): the picture moved off the lens's axis by h of its width to the right and v of\n"
                    "its height up; (0, 0) by default.")
      .def_property("distortion", &DistortionOf, &SetDistortion,
                    "(k1, k2, p1, p2, k3), the radial-tangential model on normalised image coordinates (a\n"
                    "fisheye's (k1, k2, k3, k4), of the angle from its axis), or None: render and prewarp\n"
                    "apply it, so a prewarp's pixels are the lens's own.")
      .def_property("lens", &LensOf, &SetLens,
                    "\"perspective\" (an image plane), \"fisheye\" (azimuthal equidistant: fov is its image\n"
                    "circle's, whose diameter is the picture's width; at most 220 for a projector) or, for\n"
                    "the viewer, \"equirectangular\" (fov longitudes across, fov_vertical latitudes down).\n"
                    "Setting it gives the new lens its default field (180 or 360) and no distortion.")
      .def_property("fov_vertical", &FovVerticalOf, &SetFovVertical,
                    "An equirectangular lens's latitudes down its picture, in degrees; None: fov x height /\n"
                    "width, at most 180.")
      .def_property(
          "dome_master", &DomeMasterOf, &SetDomeMaster,
          "The viewer as a dome's master, {'front': (x, y, z), 'tilt': degrees}, or None: a fisheye\n"
          "from its position (the dome's centre) whose axis is the scene's up tilted towards the\n"
          "front, the front at the bottom of the frame.")
      .def_property("resolution", &ResolutionOf, &SetResolution,
                    "(width, height) in pixels, or None: the picture's aspect and, for the output's centre,\n"
                    "the output's size.")
      .def_property(
          "corners", &CornersOf, &SetCorners,
          "The rectangle's four corners: top left, top right, bottom right, bottom left (None when\n"
          "given by look_at and fov). Setting them gives the rectangle by its corners.")
      .def("aim", &Aim, "look_at"_a, "fov"_a, "up"_a = Triple{0, 0, 1},
           "aim(look_at, fov, up=(0, 0, 1))\n\n"
           "Gives the rectangle by aim: its middle on the line to look_at, fov degrees wide, up the\n"
           "direction that is up in the picture.")
      .def("__repr__", &CentreRepr);
}

void BindCentre(py::module_& m) {
  py::class_<CentreHandle> centre(
      m, "Centre",
      "A projector or the viewer of a scene. Its fields read and write the scene; a "
      "value is checked as the scene file's reader checks it, and a refused one "
      "(SceneError) changes nothing.");
  centre
      .def_property(
          "name", [](const CentreHandle& c) { return CentreOf(c).Name; }, &SetName,
          "Its name: a projector's `name` (letters, digits, '-' and '_'; by default p1, p2 ... in\n"
          "the order of the file), the key of its picture in prewarp()'s result; \"viewer\".")
      .def_property_readonly(
          "item", [](const CentreHandle& c) { return CentreOf(c).Item; },
          "Its table as the messages name its items: \"projector\", \"projector[2]\" (the second\n"
          "[[projector]] table), \"viewer\".")
      .def_property(
          "brightness", [](const CentreHandle& c) { return CentreOf(c).Brightness; }, &SetBrightness,
          "A projector's relative light output, > 0 (default 1).")
      .def_property("reference_distance", &ReferenceDistanceOf, &SetReferenceDistance,
                    "In the physical light model, the distance at which a projector's light is its\n"
                    "brightness; None: the distance along its axis to the surface.")
      .def_property("response", &ResponseOf, &SetResponse,
                    "How a projector's input level becomes light: \"srgb\" (default), \"gamma G\" (G from\n"
                    "0.1 to 10), or the name of a CSV table (.csv) of input level and light.")
      .def_property(
          "black", [](const CentreHandle& c) { return CentreOf(c).Black; }, &SetBlack,
          "A projector's light at input 0, relative to its white, 0 to 0.5 (default 0).")
      .def_property("colour_gain", &ColourGainOf, &SetColourGain,
                    "A projector's white as (red, green, blue), each > 0 and at most 10, relative to a\n"
                    "projector of (1, 1, 1) (default): prewarp divides its values by it.")
      .def_property_readonly(
          "role",
          [](const CentreHandle& c) {
            return CentreOf(c).Role == CentreRole::Viewer ? "viewer" : "projector";
          },
          "\"projector\" (throws its picture onto the surface) or \"viewer\" (sees it).")
      .def_property("position", &PositionOf, &SetPosition,
                    "The centre of projection (x, y, z), in the surface's units.")
      .def_property("image", &ImageOf, &SetImage,
                    "The picture: a file name (relative to the scene's folder), a numpy array, or None.\n"
                    "An array is height x width (grey) or height x width x 3 (colour), rows from the top:\n"
                    "uint8 or uint16 are sRGB samples, read as the same samples in a PNG or PPM file are\n"
                    "(x 1 to 4 channels: grey, grey and alpha, colour, colour and alpha; alpha is laid on\n"
                    "output.background); float (0 to 1) is linear light, as render() returns it.\n"
                    "The scene keeps a read-only copy.");
  BindCentreLens(centre);
}

void BindOutput(py::module_& m) {
  py::class_<OutputHandle>(m, "Output",
                           "The scene's [output]: the traced picture's file, size and sampling. Its fields "
                           "read and write the scene; a refused value (SceneError) changes nothing.")
      .def_property("file", &FileOf, &SetFile,
                    "The output's file, for the commands (render() and prewarp() return arrays and write "
                    "nothing).")
      .def_property(
          "width", [](const OutputHandle& o) { return OutputOf(o).Width; }, &SetWidth,
          "The traced picture's width in pixels.")
      .def_property("height", &HeightOf, &SetHeight,
                    "The height in pixels; None: from the aspect of the output centre's corners.")
      .def_property(
          "samples", [](const OutputHandle& o) { return OutputOf(o).Samples; }, &SetSamples,
          "Samples a pixel, a square number (1, 4, 9, 16 ...).")
      .def_property("filter", &FilterOf, &SetFilter,
                    "How a source picture is sampled: \"bilinear\" or \"nearest\".")
      .def_property("background", &BackgroundOf, &SetBackground,
                    "The colour (red, green, blue, 0 to 255, sRGB) of what no source lights, and under a\n"
                    "picture's alpha.")
      .def_property(
          "bleed", [](const OutputHandle& o) { return OutputOf(o).Bleed; }, &SetBleed,
          "prewarp: pixels (0 to 1024, default 2) over which the values shown are carried into\n"
          "the samples that show nothing.")
      .def_property(
          "depth", [](const OutputHandle& o) { return OutputOf(o).Depth; }, &SetDepth,
          "Bits a channel of the pictures: 8 (default) or 16.")
      .def("__repr__", &OutputRepr);
}

void BindLight(py::module_& m) {
  py::class_<LightHandle>(m, "Light",
                          "The scene's [light]: how the projectors' values become light, and what prewarp\n"
                          "does with the light they can give. A refused value (SceneError) changes nothing.")
      .def_property("model", &ModelOf, &SetModel,
                    "\"flat\": a value times the projector's brightness; \"physical\": also falling\n"
                    "with distance, incidence and the angle off the projector's axis.")
      .def_property("compensate", &CompensateOf, &SetCompensate,
                    "prewarp and warp_map: \"none\" (what needs more than full output is clipped),\n"
                    "\"uniform\" (one factor for the show: the largest at which white needs no more than\n"
                    "full output) or \"picture\" (prewarp: each picture's own factor).")
      .def_property("gain", &GainOf, &SetGain,
                    "The factor the target is seen at, by hand (> 0), in place of compensate; None: not\n"
                    "given.")
      .def_property("black", &LiftOf, &SetLift,
                    "\"none\" (default) or \"lift\": the content's floor raised where fewer projectors\n"
                    "overlap, so that the black seen is the same everywhere.")
      .def_property("blend_curve", &CurveOf, &SetCurve,
                    "The blend's ramp: \"smooth\" (default), \"linear\", \"cosine\" or \"power P\".")
      .def_property("blend_width", &BlendWidthOf, &SetBlendWidth,
                    "prewarp: the blend's width in each projector's pixels; None: a tenth of its width.")
      .def("__repr__", [](const LightHandle& l) {
        return std::string("<surfproj.Light ") + ModelOf(l) + ", compensate " + CompensateOf(l) + ">";
      });
}

void BindContent(py::module_& m) {
  py::class_<ContentHandle>(m, "Content",
                            "The scene's [content]: what the projectors together must put on the surface. A\n"
                            "refused value (SceneError) changes nothing.")
      .def_property("space", &SpaceOf, &SetSpace,
                    "\"view\" (the viewer's picture through its lens, the default) or \"uv\" (on the\n"
                    "surface's texture coordinates: each point shows the texture there, whoever looks).")
      .def_property("image", &ContentImageOf, &SetContentImage,
                    "A uv content's texture: a file name, a numpy array (as a centre's image) or None.")
      .def_property("wrap", &WrapOf, &SetWrap,
                    "A texture coordinate outside 0 .. 1: \"repeat\" (the default) or \"clamp\".")
      .def("__repr__",
           [](const ContentHandle& h) { return std::string("<surfproj.Content ") + SpaceOf(h) + ">"; });
}

void BindScene(py::module_& m) {
  py::class_<SceneHandle>(
      m, "Scene",
      "A scene: the surface, the projector, the viewer and the output, as load_scene() or\n"
      "scene_from_text() read them. Its fields read and write the scene; the surface and\n"
      "the pictures may be numpy arrays instead of files.")
      .def_property_readonly(
          "path", [](const SceneHandle& s) { return s.State->Scene.Path; },
          "The scene file's name, as the messages name it.")
      .def_property_readonly(
          "folder", [](const SceneHandle& s) { return s.State->Scene.Folder; },
          "The folder where the scene's relative file names start.")
      .def_property(
          "surface", &SurfaceOf, &SetSurface,
          "The surface: the mesh file's name (relative to the scene's folder), or a tuple\n"
          "(vertices, triangles) of numpy arrays: vertices N x 3 float64 (kept in single precision, as\n"
          "mesh files are read), triangles M x 3 int32 or int64, vertex numbers from 0. Triangles\n"
          "are two-sided. Reading it back gives the file's name or the arrays as kept (float32, int64).")
      .def_property("surface_up", &SurfaceUpOf, &SetSurfaceUp,
                    "The surface's up axis: \"z\" (the scene's) or \"y\" (turned: (x, y, z) to (x, -z, y));\n"
                    "a glTF file's default is \"y\". Applied to a file's mesh and to arrays alike.")
      .def_property(
          "surface_scale", &SurfaceScaleOf, &SetSurfaceScale,
          "The factor the surface's coordinates are multiplied by (0.001 for a mesh in millimetres).")
      .def_property("surface_transform", &SurfaceTransformOf, &SetSurfaceTransform,
                    "A 4 x 4 row-major matrix applied to the surface after its up and scale, or None.")
      .def_property_readonly(
          "projectors",
          [](const SceneHandle& s) {
            std::vector<CentreHandle> list;
            for (const SceneCentre* centre : ProjectorsOf(s.State->Scene)) {
              list.push_back(
                  CentreHandle{s.State, static_cast<std::size_t>(centre - s.State->Scene.Centres.data())});
            }
            return list;
          },
          "The projectors, in the order of the scene file.")
      .def_property_readonly(
          "viewer",
          [](const SceneHandle& s) -> py::object {
            const SceneCentre* viewer = FindViewer(s.State->Scene);
            if (viewer == nullptr) return py::none();
            return py::cast(
                CentreHandle{s.State, static_cast<std::size_t>(viewer - s.State->Scene.Centres.data())});
          },
          "The viewer; None in a scene whose content lies on the texture without one.")
      .def_property_readonly(
          "output", [](const SceneHandle& s) { return OutputHandle{s.State}; },
          "The output: size and sampling.")
      .def_property_readonly(
          "light", [](const SceneHandle& s) { return LightHandle{s.State}; },
          "The light: its model, the compensation and the blend's width.")
      .def_property_readonly(
          "content", [](const SceneHandle& s) { return ContentHandle{s.State}; },
          "The content: where it lies (the viewer's view, or the surface's texture) and its picture.")
      .def("__repr__", [](const SceneHandle& s) { return "<surfproj.Scene " + s.State->Scene.Path + ">"; });
}

}  // namespace surfproj::python
