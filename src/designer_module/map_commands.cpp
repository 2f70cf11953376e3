// warpmap and apply: the map computed by the designer's library and
// written in every format asked for; a map read and applied frame by frame.
#include "designer_module/map_commands.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "designer/scene_files.h"
#include "designer/warp_maps.h"
#include "designer_module/design_support.h"
#include "designer_module/progress.h"
#include "designer_module/signals.h"
#include "media/design_error.h"
#include "media/file_name.h"
#include "media/image.h"
#include "media/picture_file.h"
#include "media/regular_file.h"
#include "media/video_file.h"
#include "warpmap/apply.h"
#include "warpmap/frames.h"
#include "warpmap/map_formats.h"
#include "warpmap/map_registry.h"
#include "warpmap/mpcdi.h"
#include "warpmap/video.h"

namespace surfproj {

namespace {

// The formats asked for, each once, in the order given.
std::vector<const MapFormat*> FormatsOf(const std::string& list) {
  try {
    return ParseMapFormats(list);
  } catch (const DesignError& error) {
    throw PrefixedError("--format", error);
  }
}

// The maps' folder: as asked, else SCENE-maps beside the scene file. It is
// checked before the work (an existing folder in which a file can be made,
// and where no file to write is a folder, or a missing one whose parent
// exists) and made, when missing, only when the maps are written.
std::string MapFolder(const MapOptions& options, const std::vector<const MapFormat*>& formats,
                      const std::vector<std::string>& projectors) {
  std::string folder = options.Folder;
  if (folder.empty()) {
    const std::string& scene = options.SceneFile;
    const std::string base = BaseName(scene);
    const std::string stem = base.substr(0, base.size() - LowerExtension(base).size());
    folder = scene.substr(0, scene.size() - base.size()) + stem + "-maps";
  }
  struct stat info;
  if (::stat(folder.c_str(), &info) == 0) {
    if (!S_ISDIR(info.st_mode)) throw DesignError("-o: " + ShownName(folder) + ": not a folder");
    try {
      CheckOutputFolder(MapFilePath(folder, "p1.pfm"));
      for (const MapFormat* format : formats) {
        std::vector<const char*> patterns = format->Files;
        if (format->Scope == MapFileScope::PerProjector) {
          patterns.insert(patterns.end(), CompanionPatterns().begin(), CompanionPatterns().end());
        }
        for (const char* pattern : patterns) {
          if (format->Scope == MapFileScope::OneForAll) {
            CheckOutputFolder(MapFilePath(folder, pattern));
            continue;
          }
          for (const std::string& name : projectors) {
            CheckOutputFolder(MapFilePath(folder, MapFileName(pattern, name)));
          }
        }
      }
    } catch (const DesignError& error) {
      throw PrefixedError("-o", error);
    }
  } else {
    try {
      CheckOutputFolder(folder);
    } catch (const DesignError& error) {
      throw PrefixedError("-o", error);
    }
  }
  return folder;
}

// Makes the folder when it is missing; true when it was made.
bool MakeFolder(const std::string& folder) {
  struct stat info;
  if (::stat(folder.c_str(), &info) == 0) return false;
  if (::mkdir(folder.c_str(), 0777) != 0) {
    throw DesignError("-o: " + ShownName(folder) + ": cannot make the folder: " + std::strerror(errno));
  }
  return true;
}

// The files of every projector's map in each format, encoded on the pool
// and staged format by format (a format's files written and flushed side by
// side, each on a thread of its own) and committed together; their names,
// in order.
std::vector<std::string> WriteMaps(const std::vector<ProjectorMap>& given,
                                   const std::vector<const MapFormat*>& formats, const std::string& folder,
                                   const MapOptions& options, int32_t contentWidth, int32_t contentHeight,
                                   WorkerPool& pool) {
  MapFileOptions fileOptions;
  fileOptions.Rows = options.BottomFirst ? PfmRows::BottomFirst : PfmRows::TopFirst;
  fileOptions.GridX = options.GridX;
  fileOptions.GridY = options.GridY;
  fileOptions.Container = options.Container;
  fileOptions.Folder = folder;
  fileOptions.Pool = &pool;
  std::vector<StagedFile> staged;
  std::vector<std::string> written;
  bool perProjector = false;
  // The weights as the players asked for read them.
  std::vector<ProjectorMap> encoded;
  if (options.Weights != MapWeights::Linear) {
    for (const ProjectorMap& map : given) encoded.push_back(WeightsFor(map, options.Weights));
  }
  const std::vector<ProjectorMap>& maps = encoded.empty() ? given : encoded;
  for (const MapFormat* format : formats) {
    perProjector = perProjector || format->Scope == MapFileScope::PerProjector;
    const std::vector<MapFile> files = format->Write(maps, contentWidth, contentHeight, fileOptions);
    const std::size_t first = staged.size();
    staged.resize(first + files.size());
    ParallelFor(pool, static_cast<int32_t>(files.size()), [&](int32_t k) {
      const MapFile& file = files[static_cast<std::size_t>(k)];
      staged[first + static_cast<std::size_t>(k)] = StageFile(MapFilePath(folder, file.Name), file.Bytes);
    });
    for (const MapFile& file : files) written.push_back(file.Name);
  }
  if (perProjector) {
    for (const MapFile& file : CompanionFiles(maps)) {
      staged.push_back(StageFile(MapFilePath(folder, file.Name), file.Bytes));
      written.push_back(file.Name);
    }
  }
  std::vector<StagedFile*> all;
  all.reserve(staged.size());
  for (StagedFile& file : staged) all.push_back(&file);
  CommitTogether(all);
  // A projector's black or levels from an earlier scene that no longer
  // needs them would be taken by apply: they go.
  if (perProjector) {
    for (const ProjectorMap& map : maps) {
      for (const char* pattern : CompanionPatterns()) {
        const std::string name = MapFileName(pattern, map.Name);
        if (std::find(written.begin(), written.end(), name) != written.end()) continue;
        const std::string path = MapFilePath(folder, name);
        struct stat info;
        if (::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) ::unlink(path.c_str());
      }
    }
  }
  return written;
}

// The warning of gains above 1, which a format of 0 .. 1 holds clipped.
void WarnClippedGains(const std::vector<ProjectorMap>& maps, Warnings& warned) {
  for (const ProjectorMap& map : maps) {
    const GainClip clip = ClippedGains(map);
    if (clip.Pixels == 0) continue;
    char text[320];
    std::snprintf(text, sizeof text,
                  "%s: %llu pixels (%s of the map) ask more than the projector has, gains up to %.4g: the "
                  "formats of 0 .. 1 (the gain picture, the ST map, the mesh, the container's alpha map) "
                  "hold them clipped to 1, the PFM as they are (light.compensate = \"uniform\" keeps "
                  "every gain within 1)",
                  map.Name.c_str(), static_cast<unsigned long long>(clip.Pixels),
                  Percent(clip.Pixels, map.U.size()).c_str(), static_cast<double>(clip.Largest));
    Warn({text}, warned);
  }
}

int RunWarpmap(const MapOptions& options) {
  const DesignScene scene = ReadSceneFile(options.SceneFile);
  const std::vector<const MapFormat*> formats = FormatsOf(options.Formats);
  WarpMapSetUp setUp;  // released after the host's pool
  CommandHost host(options.Threads, !options.Quiet);
  setUp = SetUpWarpMaps(scene, Inputs{}, host.Tells, PixelSize{options.ContentWidth, options.ContentHeight});
  Warnings& warned = host.Warned;
  const int32_t contentWidth = options.ContentWidth > 0 ? options.ContentWidth : setUp.Target.Width;
  const int32_t contentHeight = options.ContentHeight > 0 ? options.ContentHeight : setUp.Target.Height;
  if (contentWidth > MaxFfmpegContentSide || contentHeight > MaxFfmpegContentSide) {
    throw DesignError("--content: " + std::to_string(contentWidth) + " x " + std::to_string(contentHeight) +
                      " is larger than ffmpeg's maps address (" + std::to_string(MaxFfmpegContentSide) +
                      " a side)");
  }
  std::vector<std::string> projectors;
  for (const Projector& projector : setUp.Rig.Projectors) projectors.push_back(projector.Name);
  const std::string folder = MapFolder(options, formats, projectors);

  ShowLight show;
  const std::vector<ProjectorMap> maps = TraceWarpMaps(setUp, host.Tells, &show);
  host.EndBar();
  WarnClippedGains(maps, warned);

  std::vector<uint64_t> shown;
  for (std::size_t k = 0; k < maps.size(); ++k) {
    const ProjectorMap& map = maps[k];
    shown.push_back(static_cast<uint64_t>(
        std::count_if(map.U.begin(), map.U.end(), [](double u) { return !std::isnan(u); })));
    if (shown.back() == 0) {
      Warn({"nothing of the " + scene.Centres[setUp.Plan.Outputs[k].Centre].Phrase +
            "'s picture shows the target: every pixel's ray missed the surface, was hidden or fell outside "
            "it"},
           warned);
    }
  }
  if (options.Strict && !warned.empty()) {
    std::fprintf(stderr, "surfproj: %s: not written: --strict makes every warning an error\n",
                 ShownName(folder).c_str());
    return 1;
  }
  // A folder made for the maps goes again when they cannot be written.
  const bool made = MakeFolder(folder);
  std::vector<std::string> written;
  try {
    written = WriteMaps(maps, formats, folder, options, contentWidth, contentHeight, host.Tells.Pool());
  } catch (...) {
    if (made) ::rmdir(folder.c_str());
    throw;
  }
  if (!options.Quiet) {
    for (std::size_t k = 0; k < maps.size(); ++k) {
      const ProjectorMap& map = maps[k];
      std::string names;
      for (const std::string& name : written) {
        if (name.rfind(map.Name, 0) == 0 &&
            (name.size() > map.Name.size() &&
             (name[map.Name.size()] == '.' || name[map.Name.size()] == '-'))) {
          names += " " + name;
        }
      }
      std::fprintf(stderr, "%s: %s: %d x %d pixels, %s show the target; content %d x %d;%s\n",
                   ShownName(folder).c_str(), map.Name.c_str(), map.Width, map.Height,
                   Percent(shown[k], map.U.size()).c_str(), contentWidth, contentHeight, names.c_str());
    }
    if (show.Mode == Compensation::Uniform || show.Lifted || show.Given) {
      std::fprintf(stderr, "%s: %s\n", ShownName(folder).c_str(),
                   ShowLightText(show, "the viewer sees the content").c_str());
    }
    if (std::find(written.begin(), written.end(), "maps.mpcdi") != written.end()) {
      std::fprintf(stderr, "%s: maps.mpcdi: %zu region%s\n", ShownName(folder).c_str(), maps.size(),
                   maps.size() == 1 ? "" : "s");
    }
  }
  return 0;
}

// ---- apply ----

// A file beside a map, whole; false when there is none.
bool ReadBeside(const std::string& path, int64_t largest, std::vector<uint8_t>& bytes) {
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) return false;
  RegularFile file;
  OpenRegularFile(path, "cannot open", file);
  const std::string text =
      ReadWholeFile(file, path, "cannot read", largest, ShownName(path) + ": larger than such a file can be");
  bytes.assign(text.begin(), text.end());
  return true;
}

// The map's values a pixel made `channels`, a grey's copied to three.
void ToChannels(std::vector<float>& values, int32_t from, std::size_t pixels) {
  if (from == 3 || values.empty()) return;
  std::vector<float> three(3 * pixels);
  for (std::size_t p = 0; p < pixels; ++p) three[3 * p] = three[3 * p + 1] = three[3 * p + 2] = values[p];
  values = std::move(three);
}

// The light that comes beside a projector's PFM in its folder: the gain
// picture when it is in colour (the PFM holds a grey's gain), the black
// offset, the levels of its response.
void ReadCompanions(const std::string& folder, const std::string& name, ProjectorMap& map) {
  const std::size_t pixels = map.U.size();
  std::vector<uint8_t> bytes;
  std::vector<float> colour;
  int32_t colourChannels = 1;
  const std::string gain = MapFilePath(folder, MapFileName(CompanionPatterns()[0], name));
  if (ReadBeside(gain, 64 + MaxMapPixels * 8, bytes)) {
    std::vector<float> values = DecodeLinearPicture(gain, bytes, map.Width, map.Height, colourChannels);
    if (colourChannels == 3) colour = std::move(values);
  }
  std::vector<float> offset;
  int32_t offsetChannels = 1;
  const std::string black = MapFilePath(folder, MapFileName(CompanionPatterns()[1], name));
  if (ReadBeside(black, 64 + MaxMapPixels * 8, bytes)) {
    offset = DecodeLinearPicture(black, bytes, map.Width, map.Height, offsetChannels);
  }
  const std::string cube = MapFilePath(folder, MapFileName(CompanionPatterns()[2], name));
  if (ReadBeside(cube, 16 << 20, bytes))
    map.Levels = DecodeLevelsCube(cube, std::string(bytes.begin(), bytes.end()));
  if (!colour.empty() || offsetChannels == 3) {
    map.Channels = 3;
    if (!colour.empty()) {
      map.Weight = std::move(colour);
    } else {
      ToChannels(map.Weight, 1, pixels);
    }
    ToChannels(offset, offsetChannels, pixels);
  }
  const auto channels = static_cast<std::size_t>(map.Channels);
  for (std::size_t p = 0; p < pixels; ++p) {
    if (!std::isnan(map.U[p])) continue;
    for (std::size_t c = 0; c < channels; ++c) {
      map.Weight[p * channels + c] = 0;
      if (!offset.empty()) offset[p * channels + c] = 0;
    }
  }
  map.Offset = std::move(offset);
}

// The map that apply is given: a folder of warpmap's, or one .pfm file,
// each with the light beside it; `file` is the file it was read from.
ProjectorMap ReadMap(const MapOptions& options, std::string& file) {
  const PfmRows rows = options.BottomFirst ? PfmRows::BottomFirst : PfmRows::TopFirst;
  struct stat info;
  if (::stat(options.Map.c_str(), &info) != 0) {
    throw DesignError(ShownName(options.Map) + ": cannot open: " + std::strerror(errno));
  }
  file = options.Map;
  if (!S_ISDIR(info.st_mode)) {
    if (LowerExtension(options.Map) == ".mpcdi") {
      ProjectorMap map = ReadMpcdiFile(options.Map, options.Projector, options.Container);
      LinearWeights(map, options.Weights);
      return map;
    }
    if (LowerExtension(options.Map) != ".pfm") {
      throw DesignError(ShownName(options.Map) +
                        ": not a map (a folder written by warpmap, a .pfm or a .mpcdi file)");
    }
    if (!options.Projector.empty()) {
      throw DesignError(ShownName(options.Map) + ": --projector " + ShownName(options.Projector) +
                        ": a .pfm file is one projector's map: there is no projector to choose (a folder "
                        "written by warpmap or a .mpcdi holds several)");
    }
    ProjectorMap map = ReadPfmFile(options.Map, rows);
    const std::string base = BaseName(options.Map);
    ReadCompanions(options.Map.substr(0, options.Map.size() - base.size()), base.substr(0, base.size() - 4),
                   map);
    LinearWeights(map, options.Weights);
    return map;
  }
  std::string name = options.Projector;
  if (name.empty()) {
    std::vector<std::string> found;
    if (DIR* dir = ::opendir(options.Map.c_str())) {
      while (const dirent* entry = ::readdir(dir)) {
        const std::string file = entry->d_name;
        if (LowerExtension(file) == ".pfm") found.push_back(file.substr(0, file.size() - 4));
      }
      ::closedir(dir);
    }
    if (found.size() != 1) {
      throw DesignError(ShownName(options.Map) + ": " +
                        (found.empty() ? std::string("no map (NAME.pfm) in the folder")
                                       : "maps of " + std::to_string(found.size()) +
                                             " projectors in the folder: name one with --projector"));
    }
    name = found.front();
  }
  const std::string path = MapFilePath(options.Map, name + ".pfm");
  file = path;
  if (::access(path.c_str(), F_OK) != 0) {
    throw DesignError(ShownName(options.Map) + ": --projector " + ShownName(name) +
                      ": no map of that projector in the folder (" + ShownName(name + ".pfm") + ")");
  }
  ProjectorMap map = ReadPfmFile(path, rows);
  map.Name = name;
  ReadCompanions(options.Map, name, map);
  LinearWeights(map, options.Weights);
  return map;
}

// The content's picture (`in`, its rgb24 of `image`'s size) through the
// map: the projector's picture.
Picture Warped(const ProjectorMap& map, const LinearImage& image, const std::vector<uint8_t>& in,
               WorkerPool& pool) {
  const PreparedMap prepared = PrepareMap(map, image.Width, image.Height);
  Picture out{map.Width, map.Height, 3, PictureBytes(3 * prepared.Taps.size()), 8, {}};
  ApplyMap(prepared, in.data(), out.Samples.data(), pool);
  return out;
}

void ApplyPicture(const ProjectorMap& map, const std::string& mapFile, const MapOptions& options,
                  WorkerPool& pool) {
  CheckOutputPath(options.Out);
  PictureFormatOf(options.Out);
  if (SameFile(options.In, options.Out) || SameFile(mapFile, options.Out)) {
    throw DesignError(ShownName(options.Out) + ": the output is one of the inputs");
  }
  const LinearImage image = ReadImage(options.In, Rgb8{0, 0, 0});
  WritePicture(options.Out, Warped(map, image, Rgb24Of(image), pool), &pool);
}

void ApplyNumbered(const ProjectorMap& map, const std::string& mapFile, const MapOptions& options,
                   WorkerPool& pool) {
  const FrameSequence sequence = PlanSequence(options.In, options.Out, {mapFile});
  ProgressBar bar = StartProgress(static_cast<int64_t>(sequence.Numbers.size()), !options.Quiet);
  try {
    ApplySequence(map, sequence, pool, [&bar](int64_t frames) { ShowProgress(bar, frames); });
  } catch (const DesignError&) {
    EndProgress(bar);
    throw;
  }
  EndProgress(bar);
}

// The raw output: standard output, or a file written under a temporary
// name (listed for the signal handler), put in place when every frame is
// in and removed when the command fails; a pipe or a device is written
// straight into.
struct RawOutput {
  StagedFile Staged;
  std::FILE* File = nullptr;
  RawOutput() = default;
  RawOutput(const RawOutput&) = delete;
  RawOutput& operator=(const RawOutput&) = delete;
  ~RawOutput() {
    if (File != nullptr && File != stdout) std::fclose(File);
  }
};

void OpenRawOutput(const std::string& path, RawOutput& out) {
  if (path == "-") {
    out.File = stdout;
    return;
  }
  int fd = -1;
  out.Staged = OpenStagedStream(path, fd);
  out.File = ::fdopen(fd, "wb");
  if (out.File == nullptr) {
    ::close(fd);
    throw DesignError(ShownName(path) + ": cannot write the output: " + std::strerror(errno));
  }
}

void CloseRawOutput(RawOutput& out) {
  const bool flushed = std::fflush(out.File) == 0;
  if (!flushed)
    throw DesignError(ShownName(out.Staged.Name.empty() ? "-" : out.Staged.Name) +
                      ": cannot write the output: " + std::strerror(errno));
  if (out.File == stdout) return;
  const bool synced = out.Staged.Straight || ::fsync(::fileno(out.File)) == 0;
  const int err = errno;
  const int closed = std::fclose(out.File);
  out.File = nullptr;
  if (!synced || closed != 0) {
    throw DesignError(ShownName(out.Staged.Name) +
                      ": cannot write the output: " + std::strerror(synced ? errno : err));
  }
  CommitStaged(out.Staged);
}

// The identity of a file (`path`), or of standard input or output (`-`,
// descriptor `standard`); false when there is none to compare.
bool StreamIdentity(const std::string& path, int standard, struct stat& info) {
  return path == "-" ? ::fstat(standard, &info) == 0 : ::stat(path.c_str(), &info) == 0;
}

// Refuses a raw output that is its input stream or the map's file, under
// any name (a link, a hard link, standard input redirected from it): a
// file would lose what is still to be read, a pipe would read its own
// frames without end. A device (a terminal) may be both.
void RefuseRawOutputThatIsAnInput(const MapOptions& options, const std::string& mapFile) {
  struct stat out;
  if (!StreamIdentity(options.Out, STDOUT_FILENO, out) || !(S_ISREG(out.st_mode) || S_ISFIFO(out.st_mode))) {
    return;
  }
  for (const auto& [input, standard] :
       {std::pair<std::string, int>{options.In, STDIN_FILENO}, std::pair<std::string, int>{mapFile, -1}}) {
    struct stat in;
    if (StreamIdentity(input, standard, in) && in.st_dev == out.st_dev && in.st_ino == out.st_ino) {
      throw DesignError(ShownName(options.Out == "-" ? "standard output" : options.Out) +
                        ": the output is one of the inputs");
    }
  }
}

void ApplyRawStream(const ProjectorMap& map, const std::string& mapFile, const MapOptions& options,
                    WorkerPool& pool) {
  if (static_cast<int64_t>(options.RawWidth) * options.RawHeight > MaxContentPixels) {
    throw DesignError("--raw: " + std::to_string(options.RawWidth) + " x " +
                      std::to_string(options.RawHeight) + " is larger than a frame may be (" +
                      std::to_string(MaxContentPixels / 1000000) + " Mpixel)");
  }
  RefuseRawOutputThatIsAnInput(options, mapFile);
  std::FILE* in = stdin;
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> owned(nullptr, std::fclose);
  if (options.In != "-") {
    owned.reset(std::fopen(options.In.c_str(), "rb"));
    if (!owned) throw DesignError(ShownName(options.In) + ": cannot open: " + std::strerror(errno));
    in = owned.get();
  }
  RawOutput out;
  OpenRawOutput(options.Out, out);
  const PreparedMap prepared = PrepareMap(map, options.RawWidth, options.RawHeight);
  ApplyRaw(prepared, {in, options.In == "-" ? "standard input" : options.In},
           {out.File, options.Out == "-" ? "standard output" : options.Out}, pool, {});
  CloseRawOutput(out);
}

// The maps that a video plays through: the one named by --projector, else
// every projector's of the folder (its NAME.pfm, by name) or the
// container (in its order), or the one .pfm; `files`, the files read.
std::vector<ProjectorMap> ReadVideoMaps(const MapOptions& options, std::vector<std::string>& files) {
  struct stat info;
  if (!options.Projector.empty() || ::stat(options.Map.c_str(), &info) != 0) {
    files.emplace_back();
    std::vector<ProjectorMap> maps{ReadMap(options, files.back())};
    return maps;
  }
  if (!S_ISDIR(info.st_mode)) {
    files.push_back(options.Map);
    if (LowerExtension(options.Map) == ".mpcdi") {
      std::vector<ProjectorMap> maps = ReadMpcdiRegions(options.Map, options.Container);
      for (ProjectorMap& map : maps) LinearWeights(map, options.Weights);
      return maps;
    }
    std::vector<ProjectorMap> maps{ReadMap(options, files.back())};
    const std::string base = BaseName(options.Map);
    maps.front().Name = base.substr(0, base.size() - 4);
    return maps;
  }
  std::vector<std::string> names;
  if (DIR* dir = ::opendir(options.Map.c_str())) {
    while (const dirent* entry = ::readdir(dir)) {
      const std::string file = entry->d_name;
      if (LowerExtension(file) == ".pfm") names.push_back(file.substr(0, file.size() - 4));
    }
    ::closedir(dir);
  }
  if (names.empty()) throw DesignError(ShownName(options.Map) + ": no map (NAME.pfm) in the folder");
  std::sort(names.begin(), names.end());
  std::vector<ProjectorMap> maps;
  for (const std::string& name : names) {
    MapOptions one = options;
    one.Projector = name;
    files.emplace_back();
    maps.push_back(ReadMap(one, files.back()));
  }
  return maps;
}

// Each map's output: OUT with every {name} its projector's name; with
// several maps OUT must have one.
std::vector<VideoOutputPlan> VideoOutputs(const std::string& out, const std::vector<ProjectorMap>& maps) {
  static const std::string Place = "{name}";
  if (maps.size() > 1 && out.find(Place) == std::string::npos) {
    std::string names;
    for (const ProjectorMap& map : maps) names += (names.empty() ? "" : ", ") + map.Name;
    throw DesignError(ShownName(out) + ": the maps are of " + std::to_string(maps.size()) + " projectors (" +
                      ShownName(names) +
                      "): put {name} in the output's name, or choose one with --projector");
  }
  std::vector<VideoOutputPlan> outputs;
  for (const ProjectorMap& map : maps) {
    std::string path = out;
    for (std::size_t at = path.find(Place); at != std::string::npos;
         at = path.find(Place, at + map.Name.size())) {
      path.replace(at, Place.size(), map.Name);
    }
    outputs.push_back({&map, path});
  }
  return outputs;
}

// One picture through every projector's map: OUT with {name} as each
// projector's name, the pictures put in place together (a failure writes
// none).
void ApplyPictures(const MapOptions& options, WorkerPool& pool) {
  std::vector<std::string> files;
  const std::vector<ProjectorMap> maps = ReadVideoMaps(options, files);
  const std::vector<VideoOutputPlan> outputs = VideoOutputs(options.Out, maps);
  for (std::size_t k = 0; k < outputs.size(); ++k) {
    const std::string& out = outputs[k].Path;
    CheckOutputPath(out);
    PictureFormatOf(out);
    bool input = SameFile(options.In, out);
    for (const std::string& file : files) input = input || SameFile(file, out);
    if (input) throw DesignError(ShownName(out) + ": the output is one of the inputs");
    for (std::size_t j = 0; j < k; ++j) {
      if (SameOutput(outputs[j].Path, out)) {
        throw DesignError(ShownName(out) + ": the outputs of " + ShownName(outputs[j].Map->Name) + " and " +
                          ShownName(outputs[k].Map->Name) + " are one file");
      }
    }
  }
  const LinearImage image = ReadImage(options.In, Rgb8{0, 0, 0});
  const std::vector<uint8_t> in = Rgb24Of(image);
  std::vector<StagedFile> staged;
  staged.reserve(outputs.size());
  for (const VideoOutputPlan& output : outputs)
    staged.push_back(StagePicture(output.Path, Warped(*output.Map, image, in, pool), &pool));
  std::vector<StagedFile*> all;
  all.reserve(staged.size());
  for (StagedFile& file : staged) all.push_back(&file);
  CommitTogether(all);
}

void ApplyVideoFile(const MapOptions& options, WorkerPool& pool) {
  std::vector<std::string> files;
  const std::vector<ProjectorMap> maps = ReadVideoMaps(options, files);
  const std::vector<VideoOutputPlan> outputs = VideoOutputs(options.Out, maps);
  VideoApplyOptions video;
  video.Encoding.Codec = options.Codec;
  video.Encoding.Quality = options.Quality;
  video.Encoding.Threads = options.Threads;
  video.Frames = {options.FirstFrame, options.EndFrame};
  ProgressBar bar = StartFrameProgress(!options.Quiet);
  VideoApplied applied;
  try {
    applied = ApplyVideo(
        options.In, outputs, video, pool,
        [&bar](int64_t done, int64_t total) { ShowFrameProgress(bar, done, total); }, files);
  } catch (const DesignError&) {
    EndProgress(bar);
    throw;
  }
  EndProgress(bar);
  if (options.Quiet) return;
  const std::string audio =
      applied.Input.AudioStreams == 0 ? "no audio"
      : applied.Input.AudioStreams == 1
          ? "its audio copied"
          : "its " + std::to_string(applied.Input.AudioStreams) + " audio streams copied";
  for (std::size_t k = 0; k < outputs.size(); ++k) {
    std::fprintf(stderr, "%s: %s: %lld frames (%lld to %lld) of %s, %d x %d, %s; %s\n",
                 ShownName(outputs[k].Path).c_str(), outputs[k].Map->Name.c_str(),
                 static_cast<long long>(applied.Frames), static_cast<long long>(applied.First),
                 static_cast<long long>(applied.Last), ShownName(options.In).c_str(), outputs[k].Map->Width,
                 outputs[k].Map->Height, applied.Encodings[k].c_str(), audio.c_str());
  }
}

// The options that only a video's output takes.
void RefuseVideoOptions(const MapOptions& options) {
  const char* given = !options.Codec.empty() ? "--codec"
                      : options.Quality >= 0 ? "--quality"
                      : options.FramesGiven  ? "--frames"
                                             : nullptr;
  if (given != nullptr) {
    throw DesignError(std::string(given) + ": only a video output (" + ShownName(options.Out) +
                      " is not one: .mkv, .mp4, .mov ...) is encoded");
  }
}

int RunApply(const MapOptions& options) {
  WorkerPool pool(ThreadCount(options.Threads));
  if (options.RawWidth == 0 && IsVideoFileName(options.Out)) {
    ApplyVideoFile(options, pool);
    return 0;
  }
  RefuseVideoOptions(options);
  FramePattern pattern;
  if (options.RawWidth == 0 && options.Projector.empty() && options.Out.find("{name}") != std::string::npos &&
      !ParseFramePattern(options.In, pattern)) {
    ApplyPictures(options, pool);
    return 0;
  }
  std::string mapFile;
  const ProjectorMap map = ReadMap(options, mapFile);
  if (options.RawWidth > 0) {
    ApplyRawStream(map, mapFile, options, pool);
  } else if (ParseFramePattern(options.In, pattern)) {
    ApplyNumbered(map, mapFile, options, pool);
  } else {
    ApplyPicture(map, mapFile, options, pool);
  }
  return 0;
}

}  // namespace

int RunMapCommand(MapCommand command, const MapOptions& options) {
  const SignalCleanup cleanup;
  const std::string input = command == MapCommand::Warpmap ? options.SceneFile : options.Map;
  try {
    return command == MapCommand::Warpmap ? RunWarpmap(options) : RunApply(options);
  } catch (const DesignError& error) {
    std::fprintf(stderr, "surfproj: %s\n", error.what());
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "surfproj: %s: not enough memory\n", ShownName(input).c_str());
  } catch (const std::exception& error) {
    std::fprintf(stderr, "surfproj: %s: %s\n", ShownName(input).c_str(), error.what());
  }
  return 1;
}

}  // namespace surfproj
