// The Python module's shared pieces: the scene that Python holds, with the
// inputs it may give as arrays, and the binders of its records and calls.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <memory>
#include <string>
#include <vector>

#include "designer/host.h"
#include "media/image.h"
#include "media/mesh.h"
#include "scene/scene.h"

namespace surfproj::python {

namespace py = pybind11;

// A scene as Python edits it: the scene's records, and where the caller
// gave arrays instead of files, the surface as a mesh and each centre's
// picture as a C-contiguous array of uint8, uint16 or float32 (checked when
// given; turned into linear light when traced, on the scene's background).
struct SceneState {
  DesignScene Scene;
  bool HasMesh = false;
  Mesh Surface;
  std::vector<py::object> Pictures;  // one per centre; None: the scene's file
  py::object ContentPicture;         // a content on the texture's picture; None: content.image's file
};

// What Python holds: a Scene, and its centres and output, which share its
// state so that their fields read and write the scene itself.
struct SceneHandle {
  std::shared_ptr<SceneState> State;
};
struct CentreHandle {
  std::shared_ptr<SceneState> State;
  std::size_t Index = 0;
};
struct OutputHandle {
  std::shared_ptr<SceneState> State;
};
struct LightHandle {
  std::shared_ptr<SceneState> State;
};
struct ContentHandle {
  std::shared_ptr<SceneState> State;
};

// Raised with the message of a DesignError: the line the commands print.
class SceneError : public std::exception {
 public:
  explicit SceneError(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

// The message "PATH: ITEM: cause" for an item set from Python (it has no
// line in the file).
[[noreturn]] void FailItem(const DesignScene& scene, const std::string& item, const std::string& cause);

// A picture array checked and held as given; SceneError for a wrong shape,
// type or value.
py::object HeldPicture(const DesignScene& scene, const std::string& item, const py::handle& array);

// The held picture as the reader would have made it from the same samples.
LinearImage HeldToLinear(const py::object& held, Rgb8 background);

// The surface arrays (vertices N x 3, triangles M x 3, and when given
// each vertex's texture coordinates N x 2 with v from the texture's bottom)
// as a mesh.
Mesh MeshOfArrays(const DesignScene& scene, const py::handle& vertices, const py::handle& triangles,
                  const py::handle& uv = py::none());

// One binder per record, and one for the calls.
void BindCentre(py::module_& m);
void BindOutput(py::module_& m);
void BindLight(py::module_& m);
void BindContent(py::module_& m);
void BindScene(py::module_& m);
void BindCalls(py::module_& m);
void BindMapCalls(py::module_& m);

}  // namespace surfproj::python
