// The designer's pipelines called in process, as the Python module calls
// them: a host that keeps what it is told, the gallery's corner scene with
// an output table of the test's own, and a trace without files with its
// pictures as written.
#pragma once

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "designer/host.h"
#include "designer/inputs.h"
#include "designer/render.h"
#include "scene/scene.h"
#include "trace/kernel.h"

namespace surfproj {

namespace in_process {

const std::string CornerScene = std::string(SURFPROJ_SOURCE_DIR) + "/examples/designer/corner/corner.toml";

// The gallery's corner scene with its [output] table replaced.
inline DesignScene CornerWith(const std::string& output) {
  std::ifstream in(CornerScene);
  std::stringstream text;
  text << in.rdbuf();
  std::string scene = text.str();
  scene.resize(scene.find("[output]"));
  return ParseScene(scene + output, CornerScene);
}

// A host on a pool of its own that keeps its warnings and notes, in order.
struct Collecting {
  explicit Collecting(int threads = 1) : Tells(threads) {
    Tells.Warn = [this](const std::string& text) { Warned.push_back(text); };
    Tells.Note = [this](const std::string& text) { Notes.push_back(text); };
  }
  Collecting(const Collecting&) = delete;
  Collecting& operator=(const Collecting&) = delete;

  Host Tells;
  Warnings Warned;
  Warnings Notes;
};

inline TraceRequest WithoutFiles(TraceMode mode, FilmLayers keep = {}) {
  TraceRequest request;
  request.Mode = mode;
  request.Files = false;
  request.Keep = keep;
  return request;
}

// A trace through the pipeline: its result, each output as written, and
// what the host was told on the way (the result's own warnings stay in it).
struct Traced {
  TraceResult Result;
  std::vector<Picture> Written;
  Warnings Warned;
  Warnings Notes;

  const Film& FilmOf(std::size_t output = 0) const { return Result.Outputs.at(output).Trace; }
};

inline Traced TraceThrough(const DesignScene& scene, const TraceRequest& request, const Inputs& inputs = {},
                           int threads = 1) {
  Collecting host(threads);
  Traced traced;
  traced.Result = TraceScene(scene, inputs, request, host.Tells);
  for (std::size_t k = 0; k < traced.Result.Outputs.size(); ++k)
    traced.Written.push_back(EncodedPicture(traced.Result, k));
  traced.Warned = host.Warned;
  traced.Notes = host.Notes;
  return traced;
}

}  // namespace in_process

}  // namespace surfproj
