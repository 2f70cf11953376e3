// The module `surfproj`: the designer's library on numpy arrays. Every call
// takes the library's steps in the order of the commands' bodies, so that
// its pictures are the commands' files; mistakes raise SceneError with the
// commands' line, warnings go through Python's warnings module.
#include <pybind11/stl.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <exception>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/workers.h"
#include "designer/render.h"
#include "designer/scene_preview.h"
#include "designer/scene_view.h"
#include "designer/warp_maps.h"
#include "media/design_error.h"
#include "media/picture_file.h"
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
struct Gathered {
  DesignScene Scene;
  surfproj::Inputs Inputs;
};

Gathered Gather(const SceneHandle& s) {
  const SceneState& state = *s.State;
  Gathered in;
  in.Scene = state.Scene;
  in.Inputs.HasSurface = state.HasMesh;
  if (state.HasMesh) in.Inputs.Surface = state.Surface;
  const std::size_t centres = in.Scene.Centres.size();
  in.Inputs.Pictures.resize(centres);
  for (std::size_t k = 0; k < centres; ++k) {
    if (state.Pictures[k].is_none()) continue;
    in.Inputs.Pictures[k] =
        std::make_shared<const LinearImage>(HeldToLinear(state.Pictures[k], in.Scene.Output.Background));
  }
  if (!state.ContentPicture.is_none()) {
    in.Inputs.Content =
        std::make_shared<const LinearImage>(HeldToLinear(state.ContentPicture, in.Scene.Output.Background));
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

// How often a call without a progress callback takes the interpreter to
// look for a signal: often enough that Ctrl-C stops it at once, seldom
// enough that other Python threads hardly wait for it.
constexpr std::chrono::milliseconds SignalLook{20};

// The host of a call without the interpreter: its pool, the warnings kept
// for Python's warnings module, and a progress step on the calling thread
// that takes the interpreter to look for a signal (Ctrl-C: Python's handler
// raises KeyboardInterrupt) and to call the progress callback. When either
// raises, what it raised is kept, the host is asked to stop, and the call
// raises it once the trace has stopped (the callback is not called again).
// Python runs its signal handlers on the main thread alone: elsewhere, and
// without a callback, the step is left out.
struct CallHost {
  CallHost(int threads, const py::object& progress, bool signals) : Tells(threads) {
    Tells.Warn = [this](const std::string& text) { Warned.push_back(text); };
    const bool callback = !progress.is_none();
    if (!callback && !signals) return;
    Tells.Progress = [this, &progress, callback, signals](int64_t done, int64_t all) {
      if (ProgressFailure) return;
      if (!callback) {
        const auto now = std::chrono::steady_clock::now();
        if (now < NextLook) return;
        NextLook = now + SignalLook;
      }
      const py::gil_scoped_acquire acquire;
      try {
        if (signals && PyErr_CheckSignals() != 0) throw py::error_already_set();
        if (callback) progress(done, all);
      } catch (...) {
        ProgressFailure = std::current_exception();
        Tells.Stop.store(true);
      }
    };
  }
  CallHost(const CallHost&) = delete;
  CallHost& operator=(const CallHost&) = delete;

  Host Tells;
  Warnings Warned;
  std::exception_ptr ProgressFailure;
  std::chrono::steady_clock::time_point NextLook{};
};

// True on the interpreter's main thread, where its signal handlers run.
bool OnMainThread() {
  const py::module_ threading = py::module_::import("threading");
  return threading.attr("current_thread")().is(threading.attr("main_thread")());
}

void CheckProgress(const py::object& progress) {
  if (!progress.is_none() && !PyCallable_Check(progress.ptr())) {
    throw SceneError("progress: must be callable (rows done, rows in all), not " +
                     std::string(py::str(py::type::handle_of(progress).attr("__name__"))));
  }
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

// A picture as height x width x 3, grey in all three channels: its linear
// light as float32.
py::array LinearArray(const FloatPicture& picture) {
  const auto h = static_cast<py::ssize_t>(picture.Height);
  const auto w = static_cast<py::ssize_t>(picture.Width);
  const std::size_t pixels = static_cast<std::size_t>(h) * static_cast<std::size_t>(w);
  const auto channels = static_cast<std::size_t>(picture.Channels);
  py::array_t<float> array({h, w, py::ssize_t{3}});
  float* out = array.mutable_data();
  for (std::size_t i = 0; i < pixels; ++i) {
    for (std::size_t c = 0; c < 3; ++c)
      out[3 * i + c] = picture.Values[i * channels + (channels == 1 ? 0 : c)];
  }
  return std::move(array);
}

// A picture as written, height x width x 3: its values (uint8, or uint16
// for a 16-bit picture).
py::array EncodedArray(const Picture& picture) {
  const auto h = static_cast<py::ssize_t>(picture.Height);
  const auto w = static_cast<py::ssize_t>(picture.Width);
  const std::size_t pixels = static_cast<std::size_t>(h) * static_cast<std::size_t>(w);
  const auto channels = static_cast<std::size_t>(picture.Channels);
  auto fill = [&](auto* out, const auto& values) {
    for (std::size_t i = 0; i < pixels; ++i) {
      for (std::size_t c = 0; c < 3; ++c) out[3 * i + c] = values[i * channels + (channels == 1 ? 0 : c)];
    }
  };
  if (picture.Depth == 16) {
    py::array_t<uint16_t> array({h, w, py::ssize_t{3}});
    fill(array.mutable_data(), picture.Wide);
    return std::move(array);
  }
  py::array_t<uint8_t> array({h, w, py::ssize_t{3}});
  fill(array.mutable_data(), picture.Samples);
  return std::move(array);
}

// A trace and, when asked for, its pictures as written (encoded on the
// call's pool).
struct Traced {
  TraceResult Result;
  std::vector<Picture> Encoded;
};

py::array OutputArray(const Traced& traced, std::size_t k) {
  return traced.Encoded.empty() ? LinearArray(traced.Result.Outputs[k].Finished)
                                : EncodedArray(traced.Encoded[k]);
}

py::array FatesArray(const Film& film) {
  py::array_t<uint16_t> array({static_cast<py::ssize_t>(film.Height), static_cast<py::ssize_t>(film.Width),
                               static_cast<py::ssize_t>(FateKinds)});
  uint16_t* out = array.mutable_data();
  for (const auto& counts : film.PixelFates) out = std::copy(counts.begin(), counts.end(), out);
  return std::move(array);
}

// Runs `work` on a host of its own without the interpreter; the warnings
// it told and then those it returned are told in order.
// A call stopped by its progress step raises what the step caught
// (KeyboardInterrupt, or the callback's exception), with nothing returned.
template <typename Work>
void RunHosted(const std::string& scenePath, int threads, const py::object& progress, Work work) {
  const bool signals = OnMainThread();
  Warnings warned;
  std::exception_ptr progressFailure;
  RunFree(scenePath, warned, [&] {
    CallHost host(threads, progress, signals);
    try {
      work(host, warned);
    } catch (const TraceStopped&) {
      warned.insert(warned.begin(), host.Warned.begin(), host.Warned.end());
      if (!host.ProgressFailure) throw;
      progressFailure = host.ProgressFailure;
      return;
    } catch (...) {
      warned.insert(warned.begin(), host.Warned.begin(), host.Warned.end());
      throw;
    }
    warned.insert(warned.begin(), host.Warned.begin(), host.Warned.end());
    progressFailure = host.ProgressFailure;
  });
  if (progressFailure) std::rethrow_exception(progressFailure);
}

// A render or a prewarp, through the commands' pipeline.
Traced TraceCall(const SceneHandle& s, TraceMode mode, int threads, const py::object& progress, bool srgb,
                 bool keepFates, bool keepWeights) {
  const int count = CheckedThreads(threads);
  CheckProgress(progress);
  const Gathered in = Gather(s);
  TraceRequest request;
  request.Mode = mode;
  request.Files = false;
  request.Keep.Fates = keepFates;
  request.Keep.LitMean = keepWeights;
  Traced traced;
  RunHosted(in.Scene.Path, count, progress, [&](CallHost& host, Warnings& after) {
    traced.Result = TraceScene(in.Scene, in.Inputs, request, host.Tells);
    after = traced.Result.Warned;
    for (std::size_t k = 0; srgb && k < traced.Result.Outputs.size(); ++k) {
      traced.Encoded.push_back(EncodedPicture(traced.Result, k, &host.Tells.Pool()));
    }
  });
  return traced;
}

py::object Render(const SceneHandle& s, int threads, const py::object& progress, const std::string& encoding,
                  bool fates) {
  const bool srgb = WantsSrgb(encoding);
  const Traced traced = TraceCall(s, TraceMode::Render, threads, progress, srgb, fates, false);
  py::array picture = OutputArray(traced, 0);
  if (!fates) return std::move(picture);
  return py::make_tuple(picture, FatesArray(traced.Result.Outputs.front().Trace));
}

// A prewarp's blend weights, height x width float32 (0 where a pixel
// shows nothing, before the bleed).
py::array WeightArray(const Film& film) {
  py::array_t<float> array({static_cast<py::ssize_t>(film.Height), static_cast<py::ssize_t>(film.Width)});
  std::copy(film.Weight.begin(), film.Weight.end(), array.mutable_data());
  return std::move(array);
}

py::dict Prewarp(const SceneHandle& s, int threads, const py::object& progress, const std::string& encoding,
                 bool weights) {
  const bool srgb = WantsSrgb(encoding);
  const Traced traced = TraceCall(s, TraceMode::Prewarp, threads, progress, srgb, false, weights);
  const TraceResult& result = traced.Result;
  py::dict pictures;
  for (std::size_t k = 0; k < result.Plan.Outputs.size(); ++k) {
    const std::string& name = s.State->Scene.Centres[result.Plan.Outputs[k].Centre].Name;
    py::array picture = OutputArray(traced, k);
    if (weights) {
      pictures[py::str(name)] = py::make_tuple(picture, WeightArray(result.Outputs[k].Trace));
    } else {
      pictures[py::str(name)] = picture;
    }
  }
  return pictures;
}

// A map's values of Channels a pixel as a height x width (x 3) array.
py::array_t<float> MapValues(const ProjectorMap& map, const std::vector<float>& values) {
  std::vector<py::ssize_t> shape{static_cast<py::ssize_t>(map.Height), static_cast<py::ssize_t>(map.Width)};
  if (map.Channels == 3) shape.push_back(3);
  py::array_t<float> array(shape);
  std::copy(values.begin(), values.end(), array.mutable_data());
  return array;
}

py::tuple WarpMap(const SceneHandle& s, const std::string& name, int threads, bool light) {
  const int count = CheckedThreads(threads);
  const Gathered in = Gather(s);
  std::vector<ProjectorMap> maps;
  bool known = false;
  for (const SceneCentre* projector : ProjectorsOf(in.Scene)) known = known || projector->Name == name;
  if (!known) {
    std::string names;
    for (const SceneCentre* projector : ProjectorsOf(in.Scene))
      names += (names.empty() ? "" : ", ") + projector->Name;
    throw SceneError("name: the scene has no projector \"" + ShownName(name) +
                     "\" (its projectors: " + names + ")");
  }
  RunHosted(in.Scene.Path, count, py::none(), [&](CallHost& host, Warnings&) {
    const WarpMapSetUp setUp = SetUpWarpMaps(in.Scene, in.Inputs, host.Tells);
    maps = TraceWarpMaps(setUp, host.Tells);
  });
  for (const ProjectorMap& map : maps) {
    if (map.Name != name) continue;
    const std::vector<py::ssize_t> shape{static_cast<py::ssize_t>(map.Height),
                                         static_cast<py::ssize_t>(map.Width)};
    py::array_t<double> u(shape);
    py::array_t<double> v(shape);
    std::copy(map.U.begin(), map.U.end(), u.mutable_data());
    std::copy(map.V.begin(), map.V.end(), v.mutable_data());
    if (!light) return py::make_tuple(u, v, MapValues(map, map.Weight));
    py::object offset = py::none();
    if (!map.Offset.empty()) offset = MapValues(map, map.Offset);
    py::object levels = py::none();
    if (!map.Levels.empty()) {
      py::array_t<float> steps(static_cast<py::ssize_t>(map.Levels.size()));
      std::copy(map.Levels.begin(), map.Levels.end(), steps.mutable_data());
      levels = steps;
    }
    return py::make_tuple(u, v, MapValues(map, map.Weight), offset, levels);
  }
  throw SceneError("name: no map was made for the projector \"" + ShownName(name) + "\"");
}

// The formats that warpmap writes, from its table.
py::list MapFormatList() {
  py::list formats;
  for (const MapFormat& format : MapFormats()) {
    py::list files;
    for (const char* pattern : format.Files) files.append(pattern);
    const bool perProjector = format.Scope == MapFileScope::PerProjector;
    py::list companions;
    if (perProjector) {
      for (const Companion& companion : Companions())
        companions.append(py::make_tuple(companion.Pattern, companion.When));
    }
    formats.append(py::dict("name"_a = format.Name, "description"_a = format.Description,
                            "default"_a = format.Default, "files"_a = files, "per_projector"_a = perProjector,
                            "companions"_a = companions, "conventions"_a = ConventionsText(format)));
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

// The levels given to apply(): none, or a float32 array of 2 to 65536
// levels in 0 .. 1.
std::vector<float> CheckedLevels(const py::object& given) {
  std::vector<float> levels;
  if (given.is_none()) return levels;
  const bool fits = py::isinstance<py::array>(given) &&
                    py::reinterpret_borrow<py::array>(given).dtype().is(py::dtype::of<float>()) &&
                    py::reinterpret_borrow<py::array>(given).ndim() == 1;
  py::array_t<float, py::array::c_style | py::array::forcecast> steps;
  if (fits) steps = py::array_t<float, py::array::c_style | py::array::forcecast>::ensure(given);
  if (!fits || steps.size() < 2 || steps.size() > 65536) {
    throw SceneError(
        "levels: must be a float32 array of 2 to 65536 levels (as warp_map(light=True) gives it), not " +
        Described(given));
  }
  levels.assign(steps.data(), steps.data() + steps.size());
  for (const float level : levels) {
    if (!(level >= 0 && level <= 1)) throw SceneError("levels: a level is not in 0 .. 1");
  }
  return levels;
}

// The map of apply()'s arrays, each pixel's values checked as a map file's
// are; `offset` empty for none.
void FillMap(ProjectorMap& map, const float* weights, const float* offset) {
  const std::size_t pixels = map.U.size();
  const auto channels = static_cast<std::size_t>(map.Channels);
  map.Weight.resize(pixels * channels);
  if (offset != nullptr) map.Offset.resize(pixels * channels);
  const auto width = static_cast<std::size_t>(map.Width);
  for (std::size_t p = 0; p < pixels; ++p) {
    for (std::size_t c = 0; c < channels; ++c) {
      const std::size_t at = p * channels + c;
      std::string cause = MapPixelFault(map.U[p], map.V[p], weights[at]);
      const float added = offset != nullptr ? offset[at] : 0.0f;
      if (cause.empty() && !(added >= 0 && added <= 1)) cause = "the offset is not in 0 .. 1";
      if (!cause.empty()) {
        throw SceneError("u, v, weight: pixel (" + std::to_string(p % width) + ", " +
                         std::to_string(p / width) + ") from the top left: " + cause);
      }
      map.Weight[at] = MapPixelWeight(map.U[p], weights[at]);
      if (offset != nullptr) map.Offset[at] = std::isnan(map.U[p]) ? 0.0f : added;
    }
  }
}

// A map given as the arrays of warp_map() applied to an sRGB frame, as the
// apply command applies a map read from its files.
py::array ApplyArrays(const py::object& uGiven, const py::object& vGiven, const py::object& weightGiven,
                      const py::object& frameGiven, int threads, const py::object& offsetGiven,
                      const py::object& levelsGiven) {
  const int count = CheckedThreads(threads);
  const auto u =
      CheckedArray<double>(uGiven, "u", 2, "a height x width float64 array (as warp_map() gives it)");
  const auto v =
      CheckedArray<double>(vGiven, "v", 2, "a height x width float64 array (as warp_map() gives it)");
  // The gain of one channel, or of three.
  const bool colour =
      py::isinstance<py::array>(weightGiven) && py::reinterpret_borrow<py::array>(weightGiven).ndim() == 3;
  const auto weight = CheckedArray<float>(weightGiven, "weight", colour ? 3 : 2,
                                          "a height x width (x 3) float32 array (as warp_map() gives it)");
  const bool offsets = !offsetGiven.is_none();
  py::array_t<float, py::array::c_style> offset;
  if (offsets) {
    offset = CheckedArray<float>(offsetGiven, "offset", colour ? 3 : 2,
                                 colour ? "a height x width x 3 float32 array, as weight is"
                                        : "a height x width float32 array, as weight is");
  }
  std::vector<float> levels = CheckedLevels(levelsGiven);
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
  if (offsets) sameShape("offset", offset);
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
  map.Channels = colour ? 3 : 1;
  map.Levels = std::move(levels);
  FillMap(map, weight.data(), offsets ? offset.data() : nullptr);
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
  const Gathered in = Gather(s);
  PreviewRequest request;
  request.Files = false;
  request.Width = width;
  request.FromItem = "camera_from";
  if (cameraFrom) {
    for (std::size_t k = 0; k < 3; ++k) {
      if (!std::isfinite((*cameraFrom)[k])) {
        throw SceneError("camera_from[" + std::to_string(k) + "]: must be a finite number");
      }
    }
    request.HasFrom = true;
    request.From = Point3{(*cameraFrom)[0], (*cameraFrom)[1], (*cameraFrom)[2]};
  }
  Picture picture;
  RunHosted(in.Scene.Path, count, py::none(), [&](CallHost& host, Warnings&) {
    picture = MakePreview(in.Scene, in.Inputs, request, host.Tells).Drawn;
  });
  return EncodedArray(picture);
}

// view() and export(): the set-up in 3D written as the commands write it
// (the page, the glTF file), through the same pipeline; the path written.
std::string WriteView(const SceneHandle& s, ViewKind kind, const std::string& path, int width, bool light,
                      int threads) {
  if (kind == ViewKind::Page && (width < MinViewWidth || width > MaxViewWidth)) {
    throw SceneError("width: must be from " + std::to_string(MinViewWidth) + " to " +
                     std::to_string(MaxViewWidth) + ", not " + std::to_string(width));
  }
  if (path.empty()) throw SceneError("path: the file to write, not an empty name");
  const int count = CheckedThreads(threads);
  const Gathered in = Gather(s);
  ViewRequest request;
  request.Kind = kind;
  request.Output = path;
  request.OutputItem = "path";
  request.Width = width;
  request.Light = light;
  std::string written;
  RunHosted(in.Scene.Path, count, py::none(), [&](CallHost& host, Warnings&) {
    ViewResult result = MakeView(in.Scene, in.Inputs, request, host.Tells);
    WriteFileSafely(result.Plan.Output, ViewBytes(result, kind, host.Tells.Pool()));
    written = result.Plan.Output;
  });
  return written;
}

void BindViewCalls(py::module_& m) {
  m.def(
      "view",
      [](const SceneHandle& s, const std::string& path, int width, int threads) {
        return WriteView(s, ViewKind::Page, path, width, true, threads);
      },
      "scene"_a, "path"_a, "width"_a = 1200, "threads"_a = 0,
      "view(scene, path, width=1200, threads=0) -> str\n\n"
      "Writes the page that `surfproj view` writes (path must end in .html): the set-up in 3D\n"
      "for a browser, opened from disk, with every projector's light baked onto the surface;\n"
      "its view width pixels across at the viewer's aspect. Gives the path written.");
  m.def(
      "export",
      [](const SceneHandle& s, const std::string& path, bool light, int threads) {
        return WriteView(s, ViewKind::Gltf, path, 1200, light, threads);
      },
      "scene"_a, "path"_a, "light"_a = true, "threads"_a = 0,
      "export(scene, path, light=True, threads=0) -> str\n\n"
      "Writes the rig as the glTF binary file that `surfproj export` writes (path must end in\n"
      ".glb): the surface with the baked light as its texture (light=False: bare), each centre\n"
      "as a camera, the frusta as lines; metres, Y up. Gives the path written.");
}

SceneHandle Wrap(DesignScene scene) {
  auto state = std::make_shared<SceneState>();
  state->Pictures.assign(scene.Centres.size(), py::none());
  state->ContentPicture = py::none();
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

// The calls of the warp maps: a projector's map, warpmap's formats, a map
// applied to a frame.
void BindMapCalls(py::module_& m) {
  m.def("warp_map", &WarpMap, "scene"_a, "name"_a, "threads"_a = 0, "light"_a = false,
        "warp_map(scene, name, threads=0, light=False) -> (u, v, weight)\n\n"
        "The warp map of the projector `name` that `surfproj warpmap` writes: three height x width\n"
        "arrays over its picture's pixels, rows from the top, each value taken at the pixel's\n"
        "centre: u, v (float64) the point of the target picture (the content) the pixel shows,\n"
        "absolute and normalised, u = 0 at its left edge and 1 at its right, v = 0 at its top and\n"
        "1 at its bottom, NaN where the pixel shows nothing; weight (float32) its gain, what the\n"
        "content's linear light is multiplied by: blend weight x compensation / the pixel's light\n"
        "(1 with one projector of brightness 1 in the flat model, 0 where it shows nothing;\n"
        "height x width x 3 when the projectors' colour gains are not grey).\n"
        "light: True gives (u, v, weight, offset, levels): offset the linear light added (a black\n"
        "lift) as weight's shape, or None; levels (float32) the projector's input level for the\n"
        "linear light i / (len - 1), or None for the sRGB response. Ctrl-C stops it between rows.");
  m.def("map_formats", &MapFormatList,
        "map_formats() -> list\n\n"
        "The formats that `surfproj warpmap --format` writes, in the order its messages list them:\n"
        "one dict each, with name, description (one line), default (True when written without\n"
        "--format), files (the names it writes, {name} standing for the projector's),\n"
        "per_projector, companions (the light's files that come with a format of files for each\n"
        "projector, as (pattern, when it is written)) and conventions (the content's origin, the\n"
        "stored rows' order, the units, the values of a pixel that shows nothing).");
  m.def("apply", &ApplyArrays, "u"_a, "v"_a, "weight"_a, "frame"_a, "threads"_a = 0, "offset"_a = py::none(),
        "levels"_a = py::none(),
        "apply(u, v, weight, frame, threads=0, offset=None, levels=None) -> array\n\n"
        "A warp map applied to one frame, as `surfproj apply` applies a map file: u, v (float64)\n"
        "and weight (float32, the gain; x 3 for one in each channel), height x width arrays over\n"
        "the projector's pixels as warp_map() gives them, and frame, the content as a uint8 sRGB\n"
        "array of any height x width x 3. Gives the projector's frame, height x width x 3 uint8 in\n"
        "its levels: each pixel the content at (u, v), bilinear between the content's pixel\n"
        "centres in linear light, times its gain, plus its offset (0 .. 1, as weight's shape),\n"
        "through the levels (warp_map(light=True)'s; None: sRGB); black where u and v are NaN\n"
        "(nothing shown). A weight of NaN counts as 1, as in a map file without weights. The\n"
        "interpreter is released while the frame is warped.\n"
        "Raises SceneError for an array of the wrong type or shape, or a value out of range.");
}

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
        "encoding: 'linear' gives the trace's own light as float32, the values that the written\n"
        "  sRGB bytes encode before they are rounded and clipped (what -o NAME.exr writes);\n"
        "  'srgb' gives those values, byte for byte the file's: uint8, or uint16 for output.depth\n"
        "  16 (grey pictures in all three channels).\n"
        "fates: True also gives, as (picture, fates), a height x width x 4 uint16 array: the samples\n"
        "  of each pixel that were lit (by any projector), missed the surface, were hidden from\n"
        "  every projector whose picture holds the point, and fell outside every picture.\n"
        "threads: 0 for every core. The interpreter is released while the scene is traced; other\n"
        "  Python threads run meanwhile.\n"
        "progress: called as progress(rows_done, rows_in_all) now and then, on the calling thread.\n"
        "  What it raises stops the trace at the next row and is raised by the call, as Ctrl-C\n"
        "  (KeyboardInterrupt) is, with or without progress; nothing is returned.\n\n"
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
        "  projector's picture. Ctrl-C or what progress raises stops it as it stops render().");
  m.def("preview", &Preview, "scene"_a, "width"_a = 1200, "threads"_a = 0, "camera_from"_a = py::none(),
        "preview(scene, width=1200, threads=0, camera_from=None) -> array\n\n"
        "The picture of the scene's set-up that `surfproj preview` writes (the surface, the centres,\n"
        "their rectangles and corner rays, the legend below), as a uint8 sRGB array of\n"
        "height x width x 3, width from 64 to 8000. Drawn even when the scene has mistakes, which\n"
        "come as warnings. camera_from=(x, y, z) puts the camera there, aimed at the scene's middle\n"
        "(as the command's --from); None places it to see the whole scene.");
  BindViewCalls(m);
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
  BindContent(m);
  BindScene(m);
  BindCalls(m);
  BindMapCalls(m);
}
