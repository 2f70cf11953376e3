// The formats that warpmap writes, in one table: each one's name, what it
// is, whether it is written by default, its files, its conventions and
// its writer. Every caller (the command, the Python module, the help's
// test) reads the formats from here.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "warpmap/map_formats.h"
#include "warpmap/mpcdi.h"
#include "warpmap/projector_map.h"

namespace surfproj {

// What a writer is told besides the maps and the content's size.
struct MapFileOptions {
  PfmRows Rows = PfmRows::BottomFirst;  // of the .pfm files
  int32_t GridX = 0;                    // the mesh's nodes; 0: DefaultMeshGrid of each projector
  int32_t GridY = 0;
  MpcdiOptions Container;      // the container's v and alpha depth
  std::string Folder;          // where the files will go, as a message names them
  WorkerPool* Pool = nullptr;  // the files are encoded on it (none: on the calling thread)
};

// One file to write: its name in the maps' folder and its bytes.
struct MapFile {
  std::string Name;
  std::vector<uint8_t> Bytes;
};

// Every projector's map in the format's files, in the order of the maps
// and, for each, of the format's file patterns. DesignError when a file
// cannot be made.
using MapWriter = std::vector<MapFile> (*)(const std::vector<ProjectorMap>& maps, int32_t contentWidth,
                                           int32_t contentHeight, const MapFileOptions& options);

// Whether a format writes files for each projector or one for all.
enum class MapFileScope { PerProjector, OneForAll };

// Where readers of a format go wrong, as the manual's table of
// conventions has it.
struct MapConventions {
  const char* Origin;        // where the content's (0, 0) is
  const char* Rows;          // the order of the stored rows
  const char* Units;         // of the stored coordinates
  const char* NothingShown;  // the values of a pixel that shows nothing
};

struct MapFormat {
  const char* Name;
  const char* Description;  // one line
  bool Default;             // written when no format is asked for
  MapFileScope Scope;
  // The files' names: "{name}" stands for the projector's name in those
  // of a PerProjector format.
  std::vector<const char*> Files;
  MapConventions Conventions;
  MapWriter Write;
};

// The table, in the order that messages list the formats.
const std::vector<MapFormat>& MapFormats();

// The files that come with the formats of files for each projector, for
// the light that players multiply and add beside the coordinates: each
// projector's gain picture ({name}-gain.png, always), its black offset
// ({name}-black.png, of maps with offsets) and its levels
// ({name}-response.cube, of a projector of another response than sRGB);
// in the order of the maps. Their patterns, in that order, and when each
// is written.
std::vector<MapFile> CompanionFiles(const std::vector<ProjectorMap>& maps);
const std::vector<const char*>& CompanionPatterns();
struct Companion {
  const char* Pattern;
  const char* When;  // "always", or the light that needs it
};
const std::vector<Companion>& Companions();

// The format of that name; nullptr when there is none.
const MapFormat* FindMapFormat(const std::string& name);

// The formats of a comma-separated list, each once, in the order given;
// the default ones, in the table's order, for an empty list. DesignError
// "'NAME' is not a format (ffmpeg, pfm, ...)" for any other name (an
// empty one too); the caller prefixes its option.
std::vector<const MapFormat*> ParseMapFormats(const std::string& list);

// The names, as the help lists them: the default formats, then the others,
// and which ones the default is, "ffmpeg, pfm, bourke, stmap, mpcdi
// (default: all but mpcdi)".
std::string MapFormatsHelp();

// The format's conventions as one short line.
std::string ConventionsText(const MapFormat& format);

// The file that a pattern gives a projector.
std::string MapFileName(const char* pattern, const std::string& projector);

// `name` in `folder` ("" for the current one).
std::string MapFilePath(const std::string& folder, const std::string& name);

}  // namespace surfproj
