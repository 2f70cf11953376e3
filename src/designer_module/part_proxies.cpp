// The functions of the designer's parts (parts.h) as the designer's module
// holds them: each call goes through the table of the part's module, which
// is loaded from this module's folder on the first call and stays loaded
// until the program ends.
#include <dlfcn.h>

#include <string>

#include "designer_module/module_boundary.h"
#include "designer_module/parts.h"
#include "media/design_error.h"

namespace surfproj {

namespace {

// The folder of this module, where its parts' modules are.
std::string ModuleFolder() {
  Dl_info info{};
  if (::dladdr(reinterpret_cast<void*>(&SurfprojModuleVersion), &info) == 0 || info.dli_fname == nullptr)
    return ".";
  const std::string path = info.dli_fname;
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

// The table of the part whose module is `file`; DesignError "the designer's
// part PATH cannot be loaded: CAUSE" when it cannot be.
const void* LoadPart(const char* file) {
  const std::string path = ModuleFolder() + "/" + file;
  void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    const char* cause = ::dlerror();
    throw DesignError("the designer's part " + path +
                      " cannot be loaded: " + (cause != nullptr ? cause : "?"));
  }
  using Entries = const void* (*)();
  const auto entries = reinterpret_cast<Entries>(::dlsym(module, "SurfprojPartEntries"));
  if (entries == nullptr) {
    ::dlclose(module);
    throw DesignError("the designer's part " + path + " cannot be loaded: it gives no SurfprojPartEntries");
  }
  return entries();
}

// The part's table, loaded once (a failed load is tried again on the next
// call).
template <typename Part>
const Part& PartOf(const char* file) {
  static const Part* const part = static_cast<const Part*>(LoadPart(file));
  return *part;
}

const CalibrationPart& SolverTable() { return PartOf<CalibrationPart>("surfproj-calibrate.so"); }
const ExrPart& ExrTable() { return PartOf<ExrPart>("surfproj-exr.so"); }
const ContainerPart& ContainerTable() { return PartOf<ContainerPart>("surfproj-container.so"); }
const ImporterPart& ImporterTable() { return PartOf<ImporterPart>("surfproj-importer.so"); }

}  // namespace

CalibrationFix ParseFix(const std::string& list) { return SolverTable().ParseFix(list); }

Calibration Calibrate(const SceneCentre& guess, const std::vector<MeasuredPoint>& points,
                      const CalibrationFix& fix, const std::string& path, bool keepOutliers) {
  return SolverTable().Calibrate(guess, points, fix, path, keepOutliers);
}

Calibration CalibrateMany(const SceneCentre& guess, const std::vector<MeasuredPoint>& points,
                          const CalibrationFix& fix, const std::string& path) {
  return SolverTable().CalibrateMany(guess, points, fix, path);
}

Picture BoardPicture(const BoardLayout& board, PixelSize size) {
  return SolverTable().BoardPicture(board, size);
}

LensCalibration CalibrateLens(const std::vector<std::string>& photos, const BoardLayout& board) {
  return SolverTable().CalibrateLens(photos, board);
}

std::string LensTable(const LensCalibration& lens) { return SolverTable().LensTable(lens); }

bool ProjectToPixel(const SceneCentre& centre, Point3 p, double& u, double& v) {
  return SolverTable().ProjectToPixel(centre, p, u, v);
}

double DistanceToMesh(const Mesh& mesh, Point3 p) { return SolverTable().DistanceToMesh(mesh, p); }

std::vector<uint8_t> EncodeExr(const FloatPicture& picture, ExrSample sample) {
  return ExrTable().EncodeExr(picture, sample);
}

std::vector<uint8_t> EncodeMpcdi(const std::vector<ProjectorMap>& maps, int32_t contentWidth,
                                 int32_t contentHeight, const MpcdiOptions& options, int level,
                                 WorkerPool* pool) {
  return ContainerTable().EncodeMpcdi(maps, contentWidth, contentHeight, options, level, pool);
}

ProjectorMap DecodeMpcdi(const std::string& name, const uint8_t* data, std::size_t size,
                         const std::string& region, const MpcdiOptions& options) {
  return ContainerTable().DecodeMpcdi(name, data, size, region, options);
}

ProjectorMap ReadMpcdiFile(const std::string& path, const std::string& region, const MpcdiOptions& options) {
  return ContainerTable().ReadMpcdiFile(path, region, options);
}

std::vector<ProjectorMap> ReadMpcdiRegions(const std::string& path, const MpcdiOptions& options) {
  return ContainerTable().ReadMpcdiRegions(path, options);
}

// A mesh that only the importer could read, while its part cannot be
// loaded, is named with the cause.
bool ImporterReads(const std::string& path) {
  const ImporterPart* part = nullptr;
  try {
    part = &ImporterTable();
  } catch (const DesignError& failure) {
    throw DesignError(path + ": cannot read the mesh: " + failure.what());
  }
  return part->ImporterReads(path);
}

// In the helper's child: a part that cannot be loaded is the importer's
// refusal, told as the cause.
bool ImportWithImporter(const std::string& path, Mesh& mesh, std::string& error) {
  try {
    return ImporterTable().ImportWithImporter(path, mesh, error);
  } catch (const DesignError& failure) {
    error = failure.what();
    return false;
  }
}

void PrepareImporter() {
  try {
    ImporterTable();
  } catch (const DesignError&) {
    // Told by each child's import.
  }
}

Mesh ImportMeshInProcess(const std::string& path) { return ImporterTable().ImportMeshInProcess(path); }

}  // namespace surfproj
