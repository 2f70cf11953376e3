// The multi-projection container: a zip holding mpcdi.xml (profile 2d,
// level 2, version 1.0, one buffer that is the content, one region per
// projector covering the whole buffer; each attribute that readers spell
// differently in every spelling they read), each region's PFM (u, v in the
// buffer's normalised frame, the bottom row first, NaN in its third
// channel), its alpha map (8-bit by default, or 16-bit, grey or RGB PNG,
// linear: gammaEmbedded 1.0) and, for a map with offsets, its beta map
// (colour level 3): a player shows content x alpha x (1 - beta) + beta, so
// alpha is the gain / (1 - the offset) and beta the offset. A projector of
// another response than sRGB has its levels beside them,
// REGION-response.cube (no file of the standard's: its readers pass it
// over).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/workers.h"
#include "warpmap/projector_map.h"

namespace surfproj {

// What readers of the container disagree on: where v = 0 is (the content's
// top, or its bottom as readers that flip v for a texture take it), and the
// alpha map's bits (8, which every reader takes, or 16).
struct MpcdiOptions {
  bool VFromBottom = false;
  int32_t AlphaDepth = 8;
};

// The date that mpcdi.xml gives: fixed, so that a scene writes the same
// container every time.
constexpr const char* MpcdiDate = "2000-01-01 00:00:00";

// The deflate level of the container's members: the fastest. A region's
// PFM floats and NaN pack no smaller at the highest level (within 1% at
// 1920 x 1080) and take ten to twenty times as long (bench/warpmap_bench).
constexpr int MpcdiDeflateLevel = 1;

// The container's bytes, its members deflated at `level` (1 to 9);
// empty when the zip cannot be made (no memory).
std::vector<uint8_t> EncodeMpcdi(const std::vector<ProjectorMap>& maps, int32_t contentWidth,
                                 int32_t contentHeight, const MpcdiOptions& options = {},
                                 int level = MpcdiDeflateLevel, WorkerPool* pool = nullptr);

// The map of the region `region` (empty: the only region) of a container's
// bytes, its gains from the region's alpha map (times 1 - beta), its
// offsets from its beta map, its levels from REGION-response.cube when the
// zip holds it. Its PFM's rows are read bottom first for a version 1
// description and top first for any other (the containers of version 2.0
// that this program wrote before); v as `options` says. DesignError
// "NAME: cause"
// (a zip that cannot be read, an mpcdi.xml that is not well-formed or lacks
// the region, a file it names missing or of the wrong size), and nothing
// read is larger than the zip says its file is or than a map may be.
ProjectorMap DecodeMpcdi(const std::string& name, const uint8_t* data, std::size_t size,
                         const std::string& region, const MpcdiOptions& options = {});

// The same for the file at `path`.
ProjectorMap ReadMpcdiFile(const std::string& path, const std::string& region,
                           const MpcdiOptions& options = {});

// Every region's map of the file at `path`, in the order of mpcdi.xml;
// DesignError as DecodeMpcdi for the first region that cannot be read.
std::vector<ProjectorMap> ReadMpcdiRegions(const std::string& path, const MpcdiOptions& options = {});

}  // namespace surfproj
