// The module `surfproj`: the designer's library on numpy arrays. Every call
// takes the library's steps in the order of the commands' bodies, so that
// its pictures are the commands' files; mistakes raise SceneError with the
// commands' line, warnings go through Python's warnings module.
#include <pybind11/stl.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <exception>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/workers.h"
#include "media/design_error.h"
#include "python/binding.h"
#include "warpmap/apply.h"
#include "warpmap/map_formats.h"
#include "warpmap/map_registry.h"

namespace surfproj::python {

namespace {

using namespace pybind11::literals;

// The most threads a call takes, as the commands' --threads.
constexpr int MaxThreads = 4096;

// What a call traces: a copy of the scene and its arrays, taken while the
// interpreter is held, so that the work can go on without it.
struct Inputs {
  DesignScene Scene;
  bool HasMesh = false;
  Mesh Surface;
  GivenPictures Given;
  std::vector<LinearImage> Pictures;  // by centre; empty where the file is read
  std::vector<const LinearImage*> Held;
};

Inputs Gather(const SceneHandle& s) {
  const SceneState& state = *s.State;
  Inputs in;
  in.Scene = state.Scene;
  in.HasMesh = state.HasMesh;
  if (in.HasMesh) in.Surface = state.Surface;
  const std::size_t centres = in.Scene.Centres.size();
  in.Given.resize(centres);
  in.Pictures.resize(centres);
  in.Held.resize(centres, nullptr);
  for (std::size_t k = 0; k < centres; ++k) {
    if (state.Pictures[k].is_none()) continue;
    in.Pictures[k] = HeldToLinear(state.Pictures[k], in.Scene.Output.Background);
    in.Given[k] = ImageHeader{in.Pictures[k].Width, in.Pictures[k].Height, in.Pictures[k].Channels};
    in.Held[k] = &in.Pictures[k];
  }
  return in;
}

int CheckedThreads(int threads) {
  if (threads < 0 || threads > MaxThreads) {
    throw SceneError("threads: must be from 0 (every core) to " + std::to_string(MaxThreads) + ", not " +
                     std::to_string(threads));
  }
  return threads > 0 ? threads : HardwareThreads();
}

bool WantsSrgb(const std::string& encoding) {
  if (encoding != "linear" && encoding != "srgb") {
    throw SceneError("encoding: must be \"linear\" or \"srgb\", not \"" + ShownName(encoding) + "\"");
  }
  return encoding == "srgb";
}

// The surface and the pictures, as the commands load them (the mesh's
// warnings first, before a picture is read, which may fail).
SceneAssets Load(const Inputs& in, const std::string& meshFile, const std::vector<PictureToRead>& pictures,
                 int threads, Warnings& warned) {
  SceneAssets assets =
      in.HasMesh ? SurfaceFromMesh(in.Scene, in.Surface, Locate(in.Scene, in.Scene.SurfaceWhere), threads)
                 : LoadSurface(in.Scene, meshFile, threads);
  warned.insert(warned.end(), assets.Warned.begin(), assets.Warned.end());
  LoadPicturesWith(in.Scene, pictures, in.Held, assets);
  return assets;
}

// Runs `work` without the interpreter; then tells its warnings and raises
// what it threw, as SceneError with the commands' line.
template <typename Work>
void RunFree(const std::string& scenePath, Warnings& warned, Work work) {
  std::exception_ptr failure;
  {
    const py::gil_scoped_release release;
    try {
      work();
    } catch (...) {
      failure = std::current_exception();
    }
  }
  const py::module_ warnings = py::module_::import("warnings");
  const py::object category = py::module_::import("surfproj").attr("SceneWarning");
  for (const std::string& text : warned) warnings.attr("warn")(text, category, "stacklevel"_a = 2);
  if (!failure) return;
  try {
    std::rethrow_exception(failure);
  } catch (const DesignError& error) {
    throw SceneError(error.what());
  } catch (const std::bad_alloc&) {
    throw SceneError(ShownName(scenePath) + ": not enough memory for the scene");
  } catch (const py::error_already_set&) {
    throw;
  } catch (const SceneError&) {
    throw;
  } catch (const std::exception& error) {
    throw SceneError(ShownName(scenePath) + ": " + error.what());
  }
}

// The library's sRGB picture as height x width x 3: the same values
// (uint8, or uint16 for a 16-bit picture), or their linear light.
py::array PictureArray(const Picture& picture, bool srgb) {
  const auto h = static_cast<py::ssize_t>(picture.Height);
  const auto w = static_cast<py::ssize_t>(picture.Width);
  const std::size_t pixels = static_cast<std::size_t>(h) * static_cast<std::size_t>(w);
  const int channels = picture.Channels;
  const bool wide = picture.Depth == 16;
  auto fill = [&](auto* out, auto value) {
    for (std::size_t i = 0; i < pixels; ++i) {
      for (int c = 0; c < 3; ++c) {
        const std::size_t at = i * channels + (channels == 1 ? 0 : c);
        out[3 * i + c] = value(wide ? picture.Wide[at] : picture.Samples[at]);
      }
    }
  };
  if (srgb && wide) {
    py::array_t<uint16_t> array({h, w, py::ssize_t{3}});
    fill(array.mutable_data(), [](uint16_t v) { return v; });
    return std::move(array);
  }
  if (srgb) {
    py::array_t<uint8_t> array({h, w, py::ssize_t{3}});
    fill(array.mutable_data(), [](uint16_t v) { return static_cast<uint8_t>(v); });
    return std::move(array);
  }
  py::array_t<float> array({h, w, py::ssize_t{3}});
  if (wide) {
    fill(array.mutable_data(), [](uint16_t v) {
      const double x = v / 65535.0;
      return static_cast<float>(x <= 0.04045 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4));
    });
    return std::move(array);
  }
  float linear[256];
  for (int v = 0; v < 256; ++v) linear[v] = SrgbToLinear(static_cast<uint8_t>(v));
  fill(array.mutable_data(), [&linear](uint16_t v) { return linear[v]; });
  return std::move(array);
}

py::array FatesArray(const TraceResult& result, int32_t width, int32_t height) {
  py::array_t<uint16_t> array({static_cast<py::ssize_t>(height), static_cast<py::ssize_t>(width),
                               static_cast<py::ssize_t>(FateKinds)});
  uint16_t* out = array.mutable_data();
  for (const auto& counts : result.PixelFates) out = std::copy(counts.begin(), counts.end(), out);
  return std::move(array);
}

struct Traced {
  TracePlan Plan;
  SceneTrace Trace;
};

// A render or a prewarp, as the command's body takes its steps.
Traced TraceCall(const SceneHandle& s, TraceMode mode, int threads, const py::object& progress,
                 bool keepFates, bool keepWeights) {
  const int count = CheckedThreads(threads);
  if (!progress.is_none() && !PyCallable_Check(progress.ptr())) {
    throw SceneError("progress: must be callable (rows done, rows in all), not " +
                     std::string(py::str(py::type::handle_of(progress).attr("__name__"))));
  }
  const Inputs in = Gather(s);
  Warnings warned;
  Traced traced;
  std::exception_ptr progressFailure;
  RunFree(in.Scene.Path, warned, [&] {
    traced.Plan = PlanTraceInMemory(in.Scene, mode, in.Given);
    const TracePlan& plan = traced.Plan;
    const SceneAssets assets = Load(in, plan.MeshFile, plan.Pictures, count, warned);
    const Warnings behind = RectangleWarnings(in.Scene, plan, assets);
    warned.insert(warned.end(), behind.begin(), behind.end());
    TraceOptions options;
    options.Threads = count;
    options.KeepPixelFates = keepFates;
    options.KeepLinear = keepWeights;
    const int64_t rowsInAll = TotalRows(plan);
    if (!progress.is_none()) {
      // On this thread: the interpreter is taken for each call. A callback
      // that raises is not called again; what it raised is raised at the end.
      options.Progress = [&progress, &progressFailure, rowsInAll](int32_t rows) {
        if (progressFailure) return;
        const py::gil_scoped_acquire acquire;
        try {
          progress(rows, rowsInAll);
        } catch (...) {
          progressFailure = std::current_exception();
        }
      };
    }
    traced.Trace = TraceScene(in.Scene, plan, assets, options, warned);
    for (std::size_t k = 0; k < traced.Trace.Results.size(); ++k) {
      for (const std::string& warning : LitWarnings(traced.Trace.Results[k])) {
        warned.push_back(plan.Outputs.size() > 1
                             ? in.Scene.Centres[plan.Outputs[k].Centre].Called + ": " + warning
                             : warning);
      }
    }
  });
  if (progressFailure) std::rethrow_exception(progressFailure);
  return traced;
}

py::object Render(const SceneHandle& s, int threads, const py::object& progress, const std::string& encoding,
                  bool fates) {
  const bool srgb = WantsSrgb(encoding);
  const Traced traced = TraceCall(s, TraceMode::Render, threads, progress, fates, false);
  const TraceResult& result = traced.Trace.Results.front();
  py::array picture = PictureArray(result.Output, srgb);
  if (!fates) return std::move(picture);
  return py::make_tuple(picture, FatesArray(result, traced.Plan.Width, traced.Plan.Height));
}

// A prewarp's blend weights, height x width float32 (0 where a pixel
// shows nothing, before the bleed).
py::array WeightArray(const TraceResult& result, const TraceOutput& output) {
  py::array_t<float> array({static_cast<py::ssize_t>(output.Height), static_cast<py::ssize_t>(output.Width)});
  std::copy(result.Weight.begin(), result.Weight.end(), array.mutable_data());
  return std::move(array);
}

py::dict Prewarp(const SceneHandle& s, int threads, const py::object& progress, const std::string& encoding,
                 bool weights) {
  const bool srgb = WantsSrgb(encoding);
  const Traced traced = TraceCall(s, TraceMode::Prewarp, threads, progress, false, weights);
  py::dict pictures;
  for (std::size_t k = 0; k < traced.Plan.Outputs.size(); ++k) {
    const TraceOutput& output = traced.Plan.Outputs[k];
    const std::string& name = s.State->Scene.Centres[output.Centre].Id;
    py::array picture = PictureArray(traced.Trace.Results[k].Output, srgb);
    if (weights) {
      pictures[py::str(name)] = py::make_tuple(picture, WeightArray(traced.Trace.Results[k], output));
    } else {
      pictures[py::str(name)] = picture;
    }
  }
  return pictures;
}

py::tuple WarpMap(const SceneHandle& s, const std::string& name, int threads) {
  const int count = CheckedThreads(threads);
  const Inputs in = Gather(s);
  Warnings warned;
  std::vector<ProjectorMap> maps;
  bool known = false;
  for (const SceneCentre* projector : ProjectorsOf(in.Scene)) known = known || projector->Id == name;
  if (!known) {
    std::string names;
    for (const SceneCentre* projector : ProjectorsOf(in.Scene))
      names += (names.empty() ? "" : ", ") + projector->Id;
    throw SceneError("name: the scene has no projector \"" + ShownName(name) +
                     "\" (its projectors: " + names + ")");
  }
  RunFree(in.Scene.Path, warned, [&] {
    const TracePlan plan = PlanTraceInMemory(in.Scene, TraceMode::Prewarp, in.Given);
    const SceneAssets assets = Load(in, plan.MeshFile, plan.Pictures, count, warned);
    const Warnings behind = RectangleWarnings(in.Scene, plan, assets);
    warned.insert(warned.end(), behind.begin(), behind.end());
    maps = WarpMapsOf(in.Scene, plan, assets, count);
  });
  for (const ProjectorMap& map : maps) {
    if (map.Name != name) continue;
    const std::vector<py::ssize_t> shape{static_cast<py::ssize_t>(map.Height),
                                         static_cast<py::ssize_t>(map.Width)};
    py::array_t<double> u(shape);
    py::array_t<double> v(shape);
    py::array_t<float> weight(shape);
    std::copy(map.U.begin(), map.U.end(), u.mutable_data());
    std::copy(map.V.begin(), map.V.end(), v.mutable_data());
    std::copy(map.Weight.begin(), map.Weight.end(), weight.mutable_data());
    return py::make_tuple(u, v, weight);
  }
  throw SceneError("name: no map was made for the projector \"" + ShownName(name) + "\"");
}

// The formats that warpmap writes, from its table.
py::list MapFormatList() {
  py::list formats;
  for (const MapFormat& format : MapFormats()) {
    py::list files;
    for (const char* pattern : format.Files) files.append(pattern);
    formats.append(py::dict("name"_a = format.Name, "description"_a = format.Description,
                            "default"_a = format.Default, "files"_a = files,
                            "conventions"_a = ConventionsText(format)));
  }
  return formats;
}

// What a value given to apply() is, for its message.
std::string Described(const py::handle& value) {
  if (!py::isinstance<py::array>(value)) {
    return "a " + std::string(py::str(py::type::handle_of(value).attr("__name__")));
  }
  const py::array array = py::reinterpret_borrow<py::array>(value);
  std::string shape;
  for (py::ssize_t k = 0; k < array.ndim(); ++k) {
    shape += (k == 0 ? "" : ", ") + std::to_string(array.shape(k));
  }
  if (array.ndim() == 1) shape += ",";
  return "a " + std::string(py::str(array.dtype())) + " array of shape (" + shape + ")";
}

// The argument as a C-contiguous array of type T with `dims` dimensions
// (the last of three holding 3); SceneError for anything else.
template <typename T>
py::array_t<T, py::array::c_style> CheckedArray(const py::handle& value, const char* item, int dims,
                                                const char* expected) {
  const bool fits = py::isinstance<py::array>(value) &&
                    py::reinterpret_borrow<py::array>(value).dtype().is(py::dtype::of<T>()) &&
                    py::reinterpret_borrow<py::array>(value).ndim() == dims &&
                    (dims == 2 || py::reinterpret_borrow<py::array>(value).shape(2) == 3);
  if (!fits) {
    throw SceneError(std::string(item) + ": must be " + expected + ", not " + Described(value));
  }
  return py::array_t<T, py::array::c_style | py::array::forcecast>::ensure(value);
}

std::string ShapeText(const py::array& array) {
  return "(" + std::to_string(array.shape(0)) + ", " + std::to_string(array.shape(1)) + ")";
}

// A map given as the arrays of warp_map() applied to an sRGB frame, as the
// apply command applies a map read from its files.
py::array ApplyArrays(const py::object& uGiven, const py::object& vGiven, const py::object& weightGiven,
                      const py::object& frameGiven, int threads) {
  const int count = CheckedThreads(threads);
  const auto u =
      CheckedArray<double>(uGiven, "u", 2, "a height x width float64 array (as warp_map() gives it)");
  const auto v =
      CheckedArray<double>(vGiven, "v", 2, "a height x width float64 array (as warp_map() gives it)");
  const auto weight = CheckedArray<float>(weightGiven, "weight", 2,
                                          "a height x width float32 array (as warp_map() gives it)");
  const auto frame = CheckedArray<uint8_t>(frameGiven, "frame", 3,
                                           "a height x width x 3 uint8 array (sRGB, rows from the top)");
  const auto sameShape = [&u](const char* item, const py::array& array) {
    if (array.shape(0) != u.shape(0) || array.shape(1) != u.shape(1)) {
      throw SceneError(std::string(item) + ": its shape, " + ShapeText(array) + ", is not u's, " +
                       ShapeText(u));
    }
  };
  sameShape("v", v);
  sameShape("weight", weight);
  const py::ssize_t height = u.shape(0), width = u.shape(1);
  if (height < 1 || width < 1 || height > MaxMapSide || width > MaxMapSide || height * width > MaxMapPixels) {
    throw SceneError("u: a map of " + std::to_string(width) + " x " + std::to_string(height) +
                     " pixels; each side must be from 1 to " + std::to_string(MaxMapSide) + ", and at most " +
                     std::to_string(MaxMapPixels / 1000000) + " Mpixel in all");
  }
  const py::ssize_t frameHeight = frame.shape(0), frameWidth = frame.shape(1);
  if (frameHeight < 1 || frameWidth < 1 || frameHeight > MaxMapSide || frameWidth > MaxMapSide ||
      frameHeight * frameWidth > MaxContentPixels) {
    throw SceneError("frame: " + std::to_string(frameWidth) + " x " + std::to_string(frameHeight) +
                     " pixels; each side must be from 1 to " + std::to_string(MaxMapSide) + ", and at most " +
                     std::to_string(MaxContentPixels / 1000000) + " Mpixel in all");
  }
  ProjectorMap map;
  map.Width = static_cast<int32_t>(width);
  map.Height = static_cast<int32_t>(height);
  const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  map.U.assign(u.data(), u.data() + pixels);
  map.V.assign(v.data(), v.data() + pixels);
  map.Weight.resize(pixels);
  const float* weights = weight.data();
  for (std::size_t p = 0; p < pixels; ++p) {
    const std::string cause = MapPixelFault(map.U[p], map.V[p], weights[p]);
    if (!cause.empty()) {
      throw SceneError("u, v, weight: pixel (" + std::to_string(p % static_cast<std::size_t>(width)) + ", " +
                       std::to_string(p / static_cast<std::size_t>(width)) + ") from the top left: " + cause);
    }
    map.Weight[p] = MapPixelWeight(map.U[p], weights[p]);
  }
  py::array_t<uint8_t> out({height, width, py::ssize_t{3}});
  uint8_t* to = out.mutable_data();
  const uint8_t* from = frame.data();
  bool enough = true;
  {
    const py::gil_scoped_release release;
    try {
      WorkerPool pool(count);
      const PreparedMap prepared =
          PrepareMap(map, static_cast<int32_t>(frameWidth), static_cast<int32_t>(frameHeight));
      ApplyMap(prepared, from, to, pool);
    } catch (const std::bad_alloc&) {
      enough = false;
    }
  }
  if (!enough) throw SceneError("apply: not enough memory for the map");
  return std::move(out);
}

py::array Preview(const SceneHandle& s, int width, int threads,
                  const std::optional<std::array<double, 3>>& cameraFrom) {
  if (width < 64 || width > 8000) {
    throw SceneError("width: must be from 64 to 8000, not " + std::to_string(width));
  }
  const int count = CheckedThreads(threads);
  const Inputs in = Gather(s);
  Warnings warned;
  Picture picture;
  RunFree(in.Scene.Path, warned, [&] {
    const PreviewPlan plan = PlanPreviewInMemory(in.Scene, width, in.Given);
    const SceneAssets assets = Load(in, plan.MeshFile, plan.Pictures, count, warned);
    const PreviewScene preview = BuildPreview(in.Scene, plan, assets, warned);
    PreviewRequest request;
    request.Width = width;
    request.FromItem = "camera_from";
    if (cameraFrom) {
      request.HasFrom = true;
      request.From = Point3{(*cameraFrom)[0], (*cameraFrom)[1], (*cameraFrom)[2]};
      for (std::size_t k = 0; k < 3; ++k) {
        if (!std::isfinite((*cameraFrom)[k])) {
          throw DesignError("camera_from[" + std::to_string(k) + "]: must be a finite number");
        }
      }
      if (!(MaxAbs(request.From) <= MaxSceneCoordinate)) {
        throw DesignError("camera_from: " + PointText(request.From) +
                          " is beyond 1e18 in magnitude, the largest coordinate that the ray queries take");
      }
    }
    const PreviewCamera camera = ChoosePreviewCamera(in.Scene, request, plan, preview, warned);
    picture = DrawPreview(preview, camera, count);
  });
  return PictureArray(picture, true);
}

SceneHandle Wrap(DesignScene scene) {
  auto state = std::make_shared<SceneState>();
  state->Pictures.assign(scene.Centres.size(), py::none());
  state->Scene = std::move(scene);
  return SceneHandle{state};
}

// A scene read by the library, its DesignError raised as SceneError.
template <typename Read>
SceneHandle ReadScene(Read read) {
  try {
    return Wrap(read());
  } catch (const DesignError& error) {
    throw SceneError(error.what());
  }
}

}  // namespace

void BindCalls(py::module_& m) {
  m.def(
      "load_scene", [](const std::string& path) { return ReadScene([&] { return ReadSceneFile(path); }); },
      "path"_a,
      "load_scene(path) -> Scene\n\n"
      "Reads and checks the scene file (TOML), as the commands do. Relative names in it start at\n"
      "the file's folder. Raises SceneError (\"PATH:LINE:COLUMN: ITEM: cause\") for a mistake.");
  m.def(
      "scene_from_text",
      [](const std::string& text, const std::string& folder, const std::string& name) {
        const std::string path = folder.empty() || folder == "." ? name : folder + "/" + name;
        return ReadScene([&] { return ParseScene(text, path); });
      },
      "text"_a, "folder"_a = ".", "name"_a = "scene.toml",
      "scene_from_text(text, folder='.', name='scene.toml') -> Scene\n\n"
      "Reads a scene from TOML text, as if it were the file FOLDER/NAME: relative names start at\n"
      "folder, and messages name that file. Raises SceneError for a mistake.");
  m.def("render", &Render, "scene"_a, "threads"_a = 0, "progress"_a = py::none(), "encoding"_a = "linear",
        "fates"_a = false,
        "render(scene, threads=0, progress=None, encoding='linear', fates=False) -> array\n\n"
        "What the viewer sees of the projectors' pictures on the surface: the picture that\n"
        "`surfproj render` writes, as a height x width x 3 array, rows from the top.\n\n"
        "encoding: 'linear' gives float32 linear light (0 to 1) of the written sRGB values;\n"
        "  'srgb' gives those values, byte for byte the file's: uint8, or uint16 for output.depth\n"
        "  16 (grey pictures in all three channels).\n"
        "fates: True also gives, as (picture, fates), a height x width x 4 uint16 array: the samples\n"
        "  of each pixel that were lit (by any projector), missed the surface, were hidden from\n"
        "  every projector whose picture holds the point, and fell outside every picture.\n"
        "threads: 0 for every core. The interpreter is released while the scene is traced; other\n"
        "  Python threads run meanwhile.\n"
        "progress: called as progress(rows_done, rows_in_all) now and then, on the calling thread.\n\n"
        "Warnings (SceneWarning) go through the warnings module; a mistake raises SceneError with\n"
        "the command's message.");
  m.def("prewarp", &Prewarp, "scene"_a, "threads"_a = 0, "progress"_a = py::none(), "encoding"_a = "linear",
        "weights"_a = false,
        "prewarp(scene, threads=0, progress=None, encoding='linear', weights=False) -> dict\n\n"
        "The picture each projector must throw for the viewer to see the viewer's image: the\n"
        "pictures that `surfproj prewarp` writes, as {projector name: height x width x 3 array},\n"
        "in the order of the scene's projectors (a 16-bit output gives uint16 with 'srgb').\n"
        "weights: True gives {name: (picture, weights)}, weights a height x width float32 array of\n"
        "  each pixel's blend weight (the share of the light it puts on the surface that is its\n"
        "  own; 1 with one projector, 0 where the pixel shows nothing, before the bleed).\n"
        "encoding, threads and progress as for render(); progress counts the rows of every\n"
        "  projector's picture.");
  m.def("warp_map", &WarpMap, "scene"_a, "name"_a, "threads"_a = 0,
        "warp_map(scene, name, threads=0) -> (u, v, weight)\n\n"
        "The warp map of the projector `name` that `surfproj warpmap` writes: three height x width\n"
        "arrays over its picture's pixels, rows from the top, each value taken at the pixel's\n"
        "centre: u, v (float64) the point of the target picture (the content) the pixel shows,\n"
        "absolute and normalised, u = 0 at its left edge and 1 at its right, v = 0 at its top and\n"
        "1 at its bottom, NaN where the pixel shows nothing; weight (float32) its blend weight\n"
        "(1 with one projector, 0 where it shows nothing).");
  m.def("map_formats", &MapFormatList,
        "map_formats() -> list\n\n"
        "The formats that `surfproj warpmap --format` writes, in the order its messages list them:\n"
        "one dict each, with name, description (one line), default (True when written without\n"
        "--format), files (the names it writes, {name} standing for the projector's) and\n"
        "conventions (the content's origin, the stored rows' order, the units, the values of a\n"
        "pixel that shows nothing).");
  m.def("apply", &ApplyArrays, "u"_a, "v"_a, "weight"_a, "frame"_a, "threads"_a = 0,
        "apply(u, v, weight, frame, threads=0) -> array\n\n"
        "A warp map applied to one frame, as `surfproj apply` applies a map file: u, v (float64)\n"
        "and weight (float32), height x width arrays over the projector's pixels as warp_map()\n"
        "gives them, and frame, the content as a uint8 sRGB array of any height x width x 3.\n"
        "Gives the projector's frame, height x width x 3 uint8 sRGB: each pixel the content at\n"
        "(u, v), bilinear between the content's pixel centres in linear light, times its weight;\n"
        "black where u and v are NaN (nothing shown). A weight of NaN counts as 1, as in a map\n"
        "file without weights. The interpreter is released while the frame is warped.\n"
        "Raises SceneError for an array of the wrong type or shape, or a value out of range.");
  m.def("preview", &Preview, "scene"_a, "width"_a = 1200, "threads"_a = 0, "camera_from"_a = py::none(),
        "preview(scene, width=1200, threads=0, camera_from=None) -> array\n\n"
        "The picture of the scene's set-up that `surfproj preview` writes (the surface, the centres,\n"
        "their rectangles and corner rays, the legend below), as a uint8 sRGB array of\n"
        "height x width x 3, width from 64 to 8000. Drawn even when the scene has mistakes, which\n"
        "come as warnings. camera_from=(x, y, z) puts the camera there, aimed at the scene's middle\n"
        "(as the command's --from); None places it to see the whole scene.");
}

}  // namespace surfproj::python

PYBIND11_MODULE(surfproj, m) {
  namespace py = pybind11;
  using namespace surfproj::python;
  m.doc() =
      "surfproj: the designer's library on numpy arrays.\n\n"
      "load_scene() or scene_from_text() give a Scene, whose fields read and write as Python\n"
      "values; render(), prewarp() and preview() give the commands' pictures as arrays.\n"
      "Mistakes raise SceneError (a ValueError) with the commands' one-line message; warnings\n"
      "are SceneWarning (a UserWarning), through the warnings module.";
  // Each call's docstring begins with its own signature, in Python's terms.
  py::options options;
  options.disable_function_signatures();
  py::register_exception<SceneError>(m, "SceneError", PyExc_ValueError);
  m.attr("SceneError").attr("__doc__") =
      "A mistake in a scene or a call: the commands' one line (file, line and column, item, cause).";
  const py::object warning = py::reinterpret_steal<py::object>(PyErr_NewExceptionWithDoc(
      "surfproj.SceneWarning", "A warning about a scene: what the commands print after \"warning:\".",
      PyExc_UserWarning, nullptr));
  m.attr("SceneWarning") = warning;
  BindCentre(m);
  BindOutput(m);
  BindLight(m);
  BindScene(m);
  BindCalls(m);
}
