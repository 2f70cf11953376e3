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
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <new>
#include <string>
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
#include "warpmap/apply.h"
#include "warpmap/map_formats.h"
#include "warpmap/mpcdi.h"

namespace surfproj {

namespace {

constexpr const char* FormatNames[] = {"ffmpeg", "pfm", "mpcdi", "bourke", "stmap"};

// The formats asked for, each once, in the order given.
std::vector<std::string> FormatsOf(const std::string& list) {
  if (list.empty()) return {"ffmpeg", "pfm", "bourke", "stmap"};
  std::vector<std::string> asked;
  std::size_t at = 0;
  while (at <= list.size()) {
    const std::size_t end = std::min(list.find(',', at), list.size());
    const std::string name = list.substr(at, end - at);
    if (std::find(std::begin(FormatNames), std::end(FormatNames), name) == std::end(FormatNames)) {
      throw DesignError("--format: '" + ShownName(name) +
                        "' is not a format (ffmpeg, pfm, mpcdi, bourke, stmap)");
    }
    if (std::find(asked.begin(), asked.end(), name) == asked.end()) asked.push_back(name);
    at = end + 1;
  }
  return asked;
}

std::string Joined(const std::string& folder, const std::string& name) {
  return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
}

// The maps' folder: as asked, else SCENE-maps beside the scene file. It is
// checked before the work (an existing folder in which a file can be made,
// or a missing one whose parent exists) and made, when missing, only when
// the maps are written.
std::string MapFolder(const MapOptions& options) {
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
      CheckOutputFolder(Joined(folder, "p1.pfm"));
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

void MakeFolder(const std::string& folder) {
  struct stat info;
  if (::stat(folder.c_str(), &info) == 0) return;
  if (::mkdir(folder.c_str(), 0777) != 0) {
    throw DesignError("-o: " + ShownName(folder) + ": cannot make the folder: " + std::strerror(errno));
  }
}

// The files of every projector's map, staged and committed together.
void WriteMaps(const std::vector<ProjectorMap>& maps, const std::vector<std::string>& formats,
               const std::string& folder, const MapOptions& options, int32_t contentWidth,
               int32_t contentHeight, std::vector<std::string>& written) {
  std::vector<StagedFile> staged;
  staged.reserve(6 * maps.size() + 1);
  const auto stage = [&](const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string path = Joined(folder, name);
    staged.push_back(StageFile(path, bytes));
    written.push_back(name);
  };
  for (const std::string& format : formats) {
    if (format == "mpcdi") {
      // One container, a region for each projector.
      const std::vector<uint8_t> container = EncodeMpcdi(maps, contentWidth, contentHeight);
      if (container.empty())
        throw DesignError(ShownName(Joined(folder, "maps.mpcdi")) + ": cannot make the zip archive");
      stage("maps.mpcdi", container);
      continue;
    }
    for (const ProjectorMap& map : maps) {
      if (format == "ffmpeg") {
        const FfmpegMaps ffmpeg = EncodeFfmpegMaps(map, contentWidth, contentHeight);
        stage(map.Name + "-xmap.pgm", ffmpeg.X);
        stage(map.Name + "-ymap.pgm", ffmpeg.Y);
      } else if (format == "pfm") {
        stage(map.Name + ".pfm",
              EncodePfm(map, options.BottomFirst ? PfmRows::BottomFirst : PfmRows::TopFirst));
      } else if (format == "bourke") {
        int32_t nx = options.GridX, ny = options.GridY;
        if (nx == 0) DefaultMeshGrid(map.Width, map.Height, nx, ny);
        const std::string text = EncodeMesh(MeshNodes(map, nx, ny), nx, ny);
        stage(map.Name + ".data", std::vector<uint8_t>(text.begin(), text.end()));
      } else if (format == "stmap") {
        stage(map.Name + "-stmap.png", EncodeStmap(map));
      }
    }
  }
  std::vector<StagedFile*> all;
  all.reserve(staged.size());
  for (StagedFile& file : staged) all.push_back(&file);
  CommitTogether(all);
}

int RunWarpmap(const MapOptions& options) {
  const DesignScene scene = ReadSceneFile(options.SceneFile);
  const std::vector<std::string> formats = FormatsOf(options.Formats);
  CommandHost host(options.Threads, !options.Quiet);
  const WarpMapSetUp setUp = SetUpWarpMaps(scene, Inputs{}, host.Tells);
  Warnings& warned = host.Warned;
  const int32_t contentWidth = options.ContentWidth > 0 ? options.ContentWidth : setUp.Target.Width;
  const int32_t contentHeight = options.ContentHeight > 0 ? options.ContentHeight : setUp.Target.Height;
  if (contentWidth > MaxFfmpegContentSide || contentHeight > MaxFfmpegContentSide) {
    throw DesignError("--content: " + std::to_string(contentWidth) + " x " + std::to_string(contentHeight) +
                      " is larger than ffmpeg's maps address (" + std::to_string(MaxFfmpegContentSide) +
                      " a side)");
  }
  const std::string folder = MapFolder(options);

  const std::vector<ProjectorMap> maps = TraceWarpMaps(setUp, host.Tells);
  host.EndBar();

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
  std::vector<std::string> written;
  MakeFolder(folder);
  WriteMaps(maps, formats, folder, options, contentWidth, contentHeight, written);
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
    if (std::find(written.begin(), written.end(), "maps.mpcdi") != written.end()) {
      std::fprintf(stderr, "%s: maps.mpcdi: %zu region%s\n", ShownName(folder).c_str(), maps.size(),
                   maps.size() == 1 ? "" : "s");
    }
  }
  return 0;
}

// ---- apply ----

// The map that apply is given: a folder of warpmap's, or one .pfm file.
ProjectorMap ReadMap(const MapOptions& options) {
  const PfmRows rows = options.BottomFirst ? PfmRows::BottomFirst : PfmRows::TopFirst;
  struct stat info;
  if (::stat(options.Map.c_str(), &info) != 0) {
    throw DesignError(ShownName(options.Map) + ": cannot open: " + std::strerror(errno));
  }
  if (!S_ISDIR(info.st_mode)) {
    if (LowerExtension(options.Map) == ".mpcdi") return ReadMpcdiFile(options.Map, options.Projector);
    if (LowerExtension(options.Map) != ".pfm") {
      throw DesignError(ShownName(options.Map) +
                        ": not a map (a folder written by warpmap, a .pfm or a .mpcdi file)");
    }
    return ReadPfmFile(options.Map, rows);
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
  const std::string path = Joined(options.Map, name + ".pfm");
  if (::access(path.c_str(), F_OK) != 0) {
    throw DesignError(ShownName(options.Map) + ": --projector " + ShownName(name) +
                      ": no map of that projector in the folder (" + ShownName(name + ".pfm") + ")");
  }
  ProjectorMap map = ReadPfmFile(path, rows);
  map.Name = name;
  return map;
}

// A picture as rgb24 sRGB frame bytes (grey in all three channels).
std::vector<uint8_t> Rgb24Of(const LinearImage& image) {
  const std::size_t pixels = static_cast<std::size_t>(image.Width) * static_cast<std::size_t>(image.Height);
  std::vector<uint8_t> frame(3 * pixels);
  for (std::size_t p = 0; p < pixels; ++p) {
    for (int c = 0; c < 3; ++c) {
      const std::size_t from = image.Channels == 1 ? p : 3 * p + static_cast<std::size_t>(c);
      frame[3 * p + static_cast<std::size_t>(c)] = LinearToSrgb(image.Samples[from] / 65535.0f);
    }
  }
  return frame;
}

void ApplyPicture(const ProjectorMap& map, const MapOptions& options, WorkerPool& pool) {
  CheckOutputPath(options.Out);
  PictureFormatOf(options.Out);
  if (SameFile(options.In, options.Out) || SameFile(options.Map, options.Out)) {
    throw DesignError(ShownName(options.Out) + ": the output is one of the inputs");
  }
  const LinearImage image = ReadImage(options.In, Rgb8{0, 0, 0});
  const std::vector<uint8_t> in = Rgb24Of(image);
  const PreparedMap prepared = PrepareMap(map, image.Width, image.Height);
  Picture out{map.Width, map.Height, 3, std::vector<uint8_t>(3 * prepared.Taps.size()), 8, {}};
  ApplyMap(prepared, in.data(), out.Samples.data(), pool);
  WritePicture(options.Out, out, pool.Threads);
}

// A numbered pattern: the text before and after its one %d or %0Nd.
struct Pattern {
  std::string Head, Tail;
  int Width = 0;  // digits of %0Nd; 0 for %d
};

bool ParsePattern(const std::string& text, Pattern& pattern) {
  const std::size_t at = text.find('%');
  if (at == std::string::npos) return false;
  std::size_t k = at + 1;
  int width = 0;
  if (k < text.size() && text[k] == '0') {
    ++k;
    while (k < text.size() && text[k] >= '0' && text[k] <= '9' && width < 10)
      width = 10 * width + (text[k++] - '0');
    if (width == 0) return false;
  }
  if (k >= text.size() || text[k] != 'd' || text.find('%', k) != std::string::npos) return false;
  pattern.Head = text.substr(0, at);
  pattern.Tail = text.substr(k + 1);
  pattern.Width = width;
  return true;
}

std::string FrameName(const Pattern& pattern, long number) {
  std::string digits = std::to_string(number);
  if (static_cast<int>(digits.size()) < pattern.Width) digits.insert(0, pattern.Width - digits.size(), '0');
  return pattern.Head + digits + pattern.Tail;
}

// The numbers of the files that the pattern names, in order.
std::vector<long> FramesOf(const std::string& text, const Pattern& pattern) {
  const std::size_t slash = pattern.Head.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : pattern.Head.substr(0, slash + 1);
  const std::string prefix = slash == std::string::npos ? "" : pattern.Head.substr(0, slash + 1);
  const std::string start = pattern.Head.substr(prefix.size());
  std::vector<long> numbers;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr)
    throw DesignError(ShownName(text) + ": cannot open the folder: " + std::strerror(errno));
  while (const dirent* entry = ::readdir(dir)) {
    const std::string file = entry->d_name;
    if (file.size() <= start.size() + pattern.Tail.size() || file.compare(0, start.size(), start) != 0 ||
        file.compare(file.size() - pattern.Tail.size(), pattern.Tail.size(), pattern.Tail) != 0)
      continue;
    const std::string digits = file.substr(start.size(), file.size() - start.size() - pattern.Tail.size());
    if (digits.size() > 9 ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
      continue;
    const long number = std::stol(digits);
    // The name that the pattern gives the number must be the file's own.
    if (FrameName(pattern, number) != prefix + file) continue;
    numbers.push_back(number);
  }
  ::closedir(dir);
  std::sort(numbers.begin(), numbers.end());
  if (numbers.empty()) throw DesignError(ShownName(text) + ": no file matches the numbered pattern");
  return numbers;
}

void ApplySequence(const ProjectorMap& map, const MapOptions& options, WorkerPool& pool) {
  Pattern in, out;
  if (!ParsePattern(options.Out, out)) {
    throw DesignError(ShownName(options.Out) +
                      ": the output of a numbered sequence must be a pattern too (one %d or %0Nd)");
  }
  ParsePattern(options.In, in);
  const std::vector<long> frames = FramesOf(options.In, in);
  CheckOutputPath(FrameName(out, frames.front()));
  PictureFormatOf(FrameName(out, frames.front()));
  PreparedMap prepared;
  std::string first;
  ProgressBar bar = StartProgress(static_cast<int64_t>(frames.size()), !options.Quiet);
  Picture picture{map.Width, map.Height, 3, std::vector<uint8_t>(3 * map.U.size()), 8, {}};
  for (std::size_t k = 0; k < frames.size(); ++k) {
    const std::string name = FrameName(in, frames[k]);
    try {
      const LinearImage image = ReadImage(name, Rgb8{0, 0, 0});
      if (k == 0) {
        prepared = PrepareMap(map, image.Width, image.Height);
        first = name;
      } else if (image.Width != prepared.ContentWidth || image.Height != prepared.ContentHeight) {
        throw DesignError(ShownName(name) + ": " + std::to_string(image.Width) + " x " +
                          std::to_string(image.Height) + " pixels, but the sequence's first frame, " +
                          ShownName(first) + ", has " + std::to_string(prepared.ContentWidth) + " x " +
                          std::to_string(prepared.ContentHeight));
      }
      ApplyMap(prepared, Rgb24Of(image).data(), picture.Samples.data(), pool);
      WritePicture(FrameName(out, frames[k]), picture, pool.Threads);
    } catch (const DesignError& error) {
      EndProgress(bar);
      throw DesignError(std::string(error.what()) + " (the sequence stopped at frame " +
                        std::to_string(frames[k]) + "; " + std::to_string(k) +
                        " frames before it were written)");
    }
    ShowProgress(bar, static_cast<int64_t>(k + 1));
  }
  EndProgress(bar);
}

// Reads up to `size` bytes; fewer only at the end of the stream.
std::size_t ReadFully(std::FILE* file, uint8_t* data, std::size_t size) {
  std::size_t got = 0;
  while (got < size) {
    const std::size_t n = std::fread(data + got, 1, size - got, file);
    if (n == 0) break;
    got += n;
  }
  return got;
}

// An output file written under a temporary name, renamed over the output
// when every frame is in; removed when the command fails.
struct RawOutput {
  std::string Path, Temporary;
  std::FILE* File = nullptr;
  RawOutput() = default;
  RawOutput(const RawOutput&) = delete;
  RawOutput& operator=(const RawOutput&) = delete;
  ~RawOutput() {
    if (File != nullptr && File != stdout) std::fclose(File);
    if (!Temporary.empty()) ::unlink(Temporary.c_str());
  }
};

void OpenRawOutput(const std::string& path, RawOutput& out) {
  if (path == "-") {
    out.File = stdout;
    return;
  }
  CheckOutputFolder(path);
  std::string name = path + ".XXXXXX";
  const int fd = ::mkstemp(name.data());
  if (fd < 0) throw DesignError(ShownName(path) + ": cannot write the output: " + std::strerror(errno));
  out.Path = path;
  out.Temporary = name;
  out.File = ::fdopen(fd, "wb");
  if (out.File == nullptr) {
    ::close(fd);
    throw DesignError(ShownName(path) + ": cannot write the output: " + std::strerror(errno));
  }
}

void CloseRawOutput(RawOutput& out) {
  const bool flushed = std::fflush(out.File) == 0;
  if (!flushed)
    throw DesignError(ShownName(out.Path.empty() ? "-" : out.Path) +
                      ": cannot write the output: " + std::strerror(errno));
  if (out.File == stdout) return;
  const int closed = std::fclose(out.File);
  out.File = nullptr;
  if (closed != 0 || ::rename(out.Temporary.c_str(), out.Path.c_str()) != 0) {
    throw DesignError(ShownName(out.Path) + ": cannot write the output: " + std::strerror(errno));
  }
  out.Temporary.clear();
}

// Frames are read, warped and written at once: while the pool warps frame
// n, one thread reads frame n + 1 and another writes frame n - 1.
void ApplyRaw(const ProjectorMap& map, const MapOptions& options, WorkerPool& pool) {
  if (static_cast<int64_t>(options.RawWidth) * options.RawHeight > MaxContentPixels) {
    throw DesignError("--raw: " + std::to_string(options.RawWidth) + " x " +
                      std::to_string(options.RawHeight) + " is larger than a frame may be (" +
                      std::to_string(MaxContentPixels / 1000000) + " Mpixel)");
  }
  std::FILE* in = stdin;
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> owned(nullptr, std::fclose);
  const std::string inName = options.In == "-" ? "standard input" : options.In;
  const std::string outName = options.Out == "-" ? "standard output" : options.Out;
  if (options.In != "-") {
    owned.reset(std::fopen(options.In.c_str(), "rb"));
    if (!owned) throw DesignError(ShownName(options.In) + ": cannot open: " + std::strerror(errno));
    in = owned.get();
  }
  RawOutput out;
  OpenRawOutput(options.Out, out);
  const PreparedMap prepared = PrepareMap(map, options.RawWidth, options.RawHeight);
  const std::size_t inBytes =
      3 * static_cast<std::size_t>(options.RawWidth) * static_cast<std::size_t>(options.RawHeight);
  // Frame `number` into `frame`: false at the end of the stream.
  const auto readFrame = [&](std::vector<uint8_t>& frame, int64_t number) {
    const std::size_t got = ReadFully(in, frame.data(), inBytes);
    if (got == 0 && !std::ferror(in)) return false;
    if (got < inBytes) {
      throw DesignError(ShownName(inName) + ": frame " + std::to_string(number) + " (from 0): " +
                        (std::ferror(in)
                             ? std::string("cannot read: ") + std::strerror(errno)
                             : "short read: " + std::to_string(got) + " of its " + std::to_string(inBytes) +
                                   " bytes (rgb24 frames of " + std::to_string(options.RawWidth) + " x " +
                                   std::to_string(options.RawHeight) + ")"));
    }
    return true;
  };
  const auto writeFrame = [&](const std::vector<uint8_t>& warped, int64_t number) {
    if (std::fwrite(warped.data(), 1, warped.size(), out.File) != warped.size()) {
      throw DesignError(ShownName(outName) + ": frame " + std::to_string(number) +
                        ": cannot write: " + std::strerror(errno));
    }
  };
  std::vector<uint8_t> frames[2] = {std::vector<uint8_t>(inBytes), std::vector<uint8_t>(inBytes)};
  std::vector<uint8_t> warped[2] = {std::vector<uint8_t>(3 * prepared.Taps.size()),
                                    std::vector<uint8_t>(3 * prepared.Taps.size())};
  bool more = readFrame(frames[0], 0);
  // Declared after the buffers: a future that goes waits for its thread.
  std::future<void> writing;
  for (int64_t number = 0; more; ++number) {
    const std::size_t k = static_cast<std::size_t>(number % 2);
    std::future<bool> reading =
        std::async(std::launch::async, readFrame, std::ref(frames[1 - k]), number + 1);
    ApplyMap(prepared, frames[k].data(), warped[k].data(), pool);
    if (writing.valid()) writing.get();
    writing = std::async(std::launch::async, writeFrame, std::cref(warped[k]), number);
    more = reading.get();
  }
  if (writing.valid()) writing.get();
  CloseRawOutput(out);
}

int RunApply(const MapOptions& options) {
  const ProjectorMap map = ReadMap(options);
  WorkerPool pool(ThreadCount(options.Threads));
  Pattern pattern;
  if (options.RawWidth > 0) {
    ApplyRaw(map, options, pool);
  } else if (ParsePattern(options.In, pattern)) {
    ApplySequence(map, options, pool);
  } else {
    ApplyPicture(map, options, pool);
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
