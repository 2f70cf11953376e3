/*
 * Turns projector maps into named files held in memory, through one fixed table of formats that
 * pairs each format's description with the function that writes it. A user's list of names is
 * parsed into pointers into that table, and the help and error texts are built from the same
 * table, so they follow it when an entry is added. The writers here take care of naming and
 * grouping, and leave the bytes to the encoders. Companion pictures and level curves are produced
 * apart from the formats. Nothing here touches the disk: the folder serves only to build paths.
 */
#include "warpmap/map_registry.h"

#include <algorithm>
#include <iterator>

#include "media/design_error.h"
#include "warpmap/mpcdi.h"

namespace surfproj {

namespace {

// The files' patterns, shared by the table and the writers.
constexpr const char* FfmpegX = "{name}-xmap.pgm";
constexpr const char* FfmpegY = "{name}-ymap.pgm";
constexpr const char* PfmFile = "{name}.pfm";
constexpr const char* MpcdiFile = "maps.mpcdi";
constexpr const char* MeshFile = "{name}.data";
constexpr const char* StmapFile = "{name}-stmap.png";
constexpr const char* GainFile = "{name}-gain.png";
constexpr const char* BlackFile = "{name}-black.png";
constexpr const char* LevelsFile = "{name}-response.cube";

// MapFileName replaces the first occurrence of this in a pattern; a pattern without it, such as
// MpcdiFile, names the same file for every projector.
constexpr const char* NamePlace = "{name}";

// One file a projector, named by the pattern.
template <typename Encode>
std::vector<MapFile> EachProjector(const std::vector<ProjectorMap>& maps, const char* pattern,
                                   Encode encode) {
  // The files come out in the order of the maps. The encoder runs before this returns, which is
  // why the writers' lambdas may capture their options by reference.
  std::vector<MapFile> files;
  files.reserve(maps.size());
  for (const ProjectorMap& map : maps) files.push_back({MapFileName(pattern, map.Name), encode(map)});
  return files;
}

std::vector<MapFile> WriteFfmpeg(const std::vector<ProjectorMap>& maps, int32_t contentWidth,
                                 int32_t contentHeight, const MapFileOptions& options) {
  // Two files a map, x before y, in the order of the patterns in the format's table entry: three
  // projectors give six files.
  std::vector<MapFile> files;
  files.reserve(2 * maps.size());
  for (const ProjectorMap& map : maps) {
    FfmpegMaps ffmpeg = EncodeFfmpegMaps(map, contentWidth, contentHeight, options.Pool);
    files.push_back({MapFileName(FfmpegX, map.Name), std::move(ffmpeg.X)});
    files.push_back({MapFileName(FfmpegY, map.Name), std::move(ffmpeg.Y)});
  }
  return files;
}

std::vector<MapFile> WritePfm(const std::vector<ProjectorMap>& maps, int32_t, int32_t,
                              const MapFileOptions& options) {
  return EachProjector(maps, PfmFile, [&options](const ProjectorMap& map) {
    return EncodePfm(map, options.Rows, options.Pool);
  });
}

// One container, a region for each projector.
std::vector<MapFile> WriteMpcdi(const std::vector<ProjectorMap>& maps, int32_t contentWidth,
                                int32_t contentHeight, const MapFileOptions& options) {
  std::vector<uint8_t> container =
      EncodeMpcdi(maps, contentWidth, contentHeight, options.Container, MpcdiDeflateLevel, options.Pool);
  // An empty container is how the encoder's failure shows; it becomes an error here, so that no
  // empty archive is handed on. The folder is used only to name the file in the message.
  if (container.empty())
    throw DesignError(ShownName(MapFilePath(options.Folder, MpcdiFile)) + ": cannot make the zip archive");
  std::vector<MapFile> files;
  files.push_back({MpcdiFile, std::move(container)});
  return files;
}

std::vector<MapFile> WriteMesh(const std::vector<ProjectorMap>& maps, int32_t, int32_t,
                               const MapFileOptions& options) {
  return EachProjector(maps, MeshFile, [&options](const ProjectorMap& map) {
    // Copies for each map, because the default grid depends on the map's own size: with GridX 0, a
    // 1920 x 1080 map gets 64 x 36 nodes while a map of another aspect gets its own count. A GridX
    // of 0 alone selects the default, and GridY is then overwritten too.
    int32_t nx = options.GridX, ny = options.GridY;
    if (nx == 0) DefaultMeshGrid(map.Width, map.Height, nx, ny);
    const std::string text = EncodeMesh(MeshNodes(map, nx, ny), nx, ny);
    return std::vector<uint8_t>(text.begin(), text.end());
  });
}

std::vector<MapFile> WriteStmap(const std::vector<ProjectorMap>& maps, int32_t, int32_t,
                                const MapFileOptions& options) {
  return EachProjector(maps, StmapFile,
                       [&options](const ProjectorMap& map) { return EncodeStmap(map, options.Pool); });
}

}  // namespace

const std::vector<MapFormat>& MapFormats() {
  // Built once, on the first call, and constant afterwards, so pointers to its entries stay valid
  // and can be compared for identity. The entries are positional: the conventions are origin,
  // rows, units and the mark of a pixel that shows nothing. The order of the entries is also that
  // of the default selection and of the names in messages.
  static const std::vector<MapFormat> formats = {
      {"ffmpeg",
       "ffmpeg's remap filter: the content's column and row of each pixel, nearest (16-bit PGM)",
       true,
       MapFileScope::PerProjector,
       {FfmpegX, FfmpegY},
       {"top left", "top first", "content pixels", "W, H"},
       WriteFfmpeg},
      {"pfm",
       "u, v and the gain of each pixel as float32 (PFM)",
       true,
       MapFileScope::PerProjector,
       {PfmFile},
       {"top left", "bottom first (top first with --pfm-rows top-first)", "0 .. 1", "u = v = NaN"},
       WritePfm},
      {"mpcdi",
       "the multi-projection container: one zip, a region (PFM, alpha and beta maps) for each projector",
       false,
       MapFileScope::OneForAll,
       {MpcdiFile},
       {"top left (bottom left with --mpcdi-v from-bottom)", "bottom first", "0 .. 1", "NaN, alpha 0"},
       WriteMpcdi},
      {"bourke",
       "the dome players' mesh: x y u v i (the gain) at the nodes of a grid (text)",
       true,
       MapFileScope::PerProjector,
       {MeshFile},
       {"bottom left", "bottom first", "0 .. 1", "i = 0, u, v of the nearest node shown"},
       WriteMesh},
      {"stmap",
       "the compositing ST map: u, 1 - v, 0 and the gain as alpha in a 16-bit RGBA PNG",
       true,
       MapFileScope::PerProjector,
       {StmapFile},
       {"bottom left", "top first", "0 .. 65535", "0, 0, 0, alpha 0"},
       WriteStmap},
  };
  return formats;
}

// One to three files a map: the gain picture in every case, the offsets and the levels only where
// the map carries them.
std::vector<MapFile> CompanionFiles(const std::vector<ProjectorMap>& maps) {
  std::vector<MapFile> files;
  for (const ProjectorMap& map : maps) {
    files.push_back({MapFileName(GainFile, map.Name), EncodeGainPicture(map)});
    if (!map.Offset.empty()) files.push_back({MapFileName(BlackFile, map.Name), EncodeOffsetPicture(map)});
    if (!map.Levels.empty()) {
      const std::string cube = EncodeLevelsCube(map.Levels);
      files.push_back({MapFileName(LevelsFile, map.Name), std::vector<uint8_t>(cube.begin(), cube.end())});
    }
  }
  return files;
}

const std::vector<const char*>& CompanionPatterns() {
  static const std::vector<const char*> patterns = {GainFile, BlackFile, LevelsFile};
  return patterns;
}

// The same patterns in the same order as CompanionPatterns, each with the condition under which
// CompanionFiles emits it; the three must change together.
const std::vector<Companion>& Companions() {
  static const std::vector<Companion> companions = {
      {GainFile, "always"},
      {BlackFile, "with a black lift (light.black = \"lift\")"},
      {LevelsFile, "for a projector of another response than \"srgb\""}};
  return companions;
}

const MapFormat* FindMapFormat(const std::string& name) {
  for (const MapFormat& format : MapFormats()) {
    if (name == format.Name) return &format;
  }
  return nullptr;
}

// An empty list selects the default formats in table order; otherwise the order is that of first
// mention, so "stmap,pfm,stmap" gives stmap, then pfm.
std::vector<const MapFormat*> ParseMapFormats(const std::string& list) {
  std::vector<const MapFormat*> asked;
  if (list.empty()) {
    for (const MapFormat& format : MapFormats()) {
      if (format.Default) asked.push_back(&format);
    }
    return asked;
  }
  std::size_t at = 0;
  // The bound includes list.size() so that an empty name after a trailing comma is refused: "pfm,"
  // gives "pfm", then "" at 4. Without that comma, `at` ends one past the size and the loop stops.
  // Spaces are not trimmed, so "pfm, stmap" is refused as well.
  while (at <= list.size()) {
    // With no further comma, find gives npos, the largest value, and min turns it into the end of
    // the list.
    const std::size_t end = std::min(list.find(',', at), list.size());
    const std::string name = list.substr(at, end - at);
    const MapFormat* format = FindMapFormat(name);
    if (format == nullptr) {
      std::string names;
      for (const MapFormat& known : MapFormats())
        names += (names.empty() ? "" : ", ") + std::string(known.Name);
      throw DesignError("'" + ShownName(name) + "' is not a format (" + names + ")");
    }
    if (std::find(asked.begin(), asked.end(), format) == asked.end()) asked.push_back(format);
    at = end + 1;
  }
  return asked;
}

std::string MapFormatsHelp() {
  std::string defaults, others;
  for (const MapFormat& format : MapFormats()) {
    std::string& list = format.Default ? defaults : others;
    list += (list.empty() ? "" : ", ") + std::string(format.Name);
  }
  if (others.empty()) return defaults + " (default: all)";
  // With the present table: "ffmpeg, pfm, bourke, stmap, mpcdi (default: all but mpcdi)".
  return defaults + ", " + others + " (default: all but " + others + ")";
}

std::string ConventionsText(const MapFormat& format) {
  const MapConventions& c = format.Conventions;
  return std::string("(0, 0) at the ") + c.Origin + ", rows " + c.Rows + ", in " + c.Units +
         "; a pixel that shows nothing: " + c.NothingShown;
}

std::string MapFileName(const char* pattern, const std::string& projector) {
  std::string name = pattern;
  const std::size_t at = name.find(NamePlace);
  if (at != std::string::npos) name.replace(at, std::char_traits<char>::length(NamePlace), projector);
  return name;
}

std::string MapFilePath(const std::string& folder, const std::string& name) {
  // The test for an empty folder must come first, since back() needs a non-empty string. "out" and
  // "out/" both give "out/left.pfm"; an empty folder gives the bare name.
  return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
}

}  // namespace surfproj
