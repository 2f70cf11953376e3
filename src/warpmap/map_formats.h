// The map files that players read, written from a ProjectorMap, and the
// float map read back for apply. Every encoder returns the file's bytes
// (encoded by bands of rows on the pool where one is given: the same bytes
// for any number of threads); writing them is the caller's.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/workers.h"
#include "warpmap/projector_map.h"

namespace surfproj {

// The row order of a PFM file: the top row first, or the bottom row first
// as netpbm stores it. The file itself cannot tell which.
enum class PfmRows { TopFirst, BottomFirst };

// What a map's weights are for: the gain that multiplies the content's
// linear light (Linear), or the factor that, multiplying the content's
// sRGB-encoded value, gives that share of its light (Encoded: the sRGB
// encoding of the linear gain, exact for a pure power curve and near it
// for sRGB), for players that multiply encoded values.
enum class MapWeights { Linear, Encoded };

// The map with its weights (not its offsets, which are added light) as a
// player of that kind reads them; and a map read from such files brought
// back to linear gains (held to MaxMapGain).
ProjectorMap WeightsFor(const ProjectorMap& map, MapWeights weights);
void LinearWeights(ProjectorMap& map, MapWeights weights);

// The encoded weight of a linear gain, and back (each other's inverse on
// 0 .. MaxMapGain).
float EncodedWeight(float gain);
float LinearWeight(float encoded);

// "PF", width height, scale -1 (little-endian), then u, v, gain as
// float32 per pixel (a grey's gain, GreyGainOf, for a map of three
// channels; not clipped); NaN u and v where the pixel shows nothing.
// Encoded by bands of rows on the pool.
std::vector<uint8_t> EncodePfm(const ProjectorMap& map, PfmRows rows, WorkerPool* pool = nullptr);

// A PFM file's bytes as a map. Either byte order (the scale's sign), three
// channels only. A third channel that is NaN is a weight of 1 (a map
// without weights); without `weights` the third channel is not read (the
// map container keeps an error estimate there) and every weight is 1. NaN
// in u and v makes the pixel one that shows nothing. DesignError "NAME:
// cause" for anything else, before anything larger than the file's bytes
// is allocated.
ProjectorMap DecodePfm(const std::string& name, const uint8_t* data, std::size_t size, PfmRows rows,
                       bool weights = true);

// The largest gain that a map holds: a projector asked for a thousand
// times its light.
constexpr float MaxMapGain = 1000;

// What is wrong with one pixel's values; empty when nothing is. U and v
// are both NaN (the pixel shows nothing) or both finite; the weight (the
// gain) is from 0 to MaxMapGain, or NaN for a map without weights. Inline:
// a reader checks every pixel.
inline std::string MapPixelFault(double u, double v, float weight) {
  if (std::isnan(u) != std::isnan(v)) return "u and v must both be NaN (nothing shown) or both numbers";
  if (std::isinf(u) || std::isinf(v)) return "u or v is infinite";
  if (!std::isnan(weight) && !(weight >= 0 && weight <= MaxMapGain))
    return "the weight, " + std::to_string(weight) + ", is not in 0 .. " + std::to_string(int(MaxMapGain)) +
           " (a gain)";
  return std::string();
}

// The weight that a pixel with those values has: 0 where it shows nothing,
// 1 for a NaN weight (a map without weights).
inline float MapPixelWeight(double u, float weight) {
  return std::isnan(u) ? 0.0f : std::isnan(weight) ? 1.0f : weight;
}

// The PFM file at `path` (a regular file, at most a map's size).
ProjectorMap ReadPfmFile(const std::string& path, PfmRows rows);

// The two binary 16-bit PGM maps of ffmpeg's remap filter: the content's
// column and row of each projector pixel, nearest, for a content of the
// given size; a pixel that shows nothing gets the content's width (height),
// one past its last column (row). The pick is floor(u x W) of the u that
// the PFM stores (float32), computed in double, so that a reader of the PFM
// takes the same content pixel.
struct FfmpegMaps {
  std::vector<uint8_t> X, Y;
};
FfmpegMaps EncodeFfmpegMaps(const ProjectorMap& map, int32_t contentWidth, int32_t contentHeight,
                            WorkerPool* pool = nullptr);

// The largest content side an ffmpeg map can address (one value is kept
// for the pixels that show nothing).
constexpr int32_t MaxFfmpegContentSide = 65534;

// One node of the dome players' mesh: x from -aspect to +aspect, y from -1
// (bottom) to +1 (top); u, v in 0 .. 1 with v = 0 at the content's bottom;
// i the brightness.
struct MeshNode {
  double X = 0, Y = 0, U = 0, V = 0, I = 0;
};

// The grid's nodes, rows from the bottom, x increasing within a row. A
// node's values are the map's, interpolated between the centres of the
// four pixels around it (the edge pixels held to the picture's border);
// when one of those shows nothing, the nearest pixel's. A node whose
// nearest pixel shows nothing has i = 0 and the u, v of the nearest node
// that shows something (in the grid's steps), so that a reader that
// interpolates across a cell at the picture's edge fades the content
// nearby out instead of drawing it from the content's corner; u = v = 0
// when no node shows anything.
std::vector<MeshNode> MeshNodes(const ProjectorMap& map, int32_t nx, int32_t ny);

// The mesh text: "2", "nx ny", then one "x y u v i" line a node.
std::string EncodeMesh(const std::vector<MeshNode>& nodes, int32_t nx, int32_t ny);

// The mesh's default grid: 64 nodes across and as many down as keep the
// projector's aspect (36 for 16:9), 2 .. MaxMeshSide.
void DefaultMeshGrid(int32_t width, int32_t height, int32_t& nx, int32_t& ny);
constexpr int32_t MaxMeshSide = 1024;

// The 16-bit RGBA PNG of the compositing convention: R = u, G = 1 - v (v = 0
// at the bottom), B = 0 (compositing tools read R and G alone), A = the
// grey's gain clipped to 0 .. 1, each times 65535 and rounded; 0, 0, 0, 0
// where the pixel shows nothing. A gAMA chunk of 1.0 tells readers that
// honour it that the values are not sRGB. Encoded by bands
// (media/png_encoder.h).
std::vector<uint8_t> EncodeStmap(const ProjectorMap& map, WorkerPool* pool = nullptr);

// The rows of the map in bands of about `rowBytes`-long rows' worth of
// BandBytes each, on the pool (none: in order on this thread): encode(first,
// end) for the rows first .. end - 1 of each band.
void ForEachRowBand(int32_t height, std::size_t rowBytes, WorkerPool* pool,
                    const std::function<void(int32_t first, int32_t end)>& encode);

// The light a map carries beside its coordinates, as pictures that players
// multiply and add in linear light: 16-bit PNGs of the map's size (grey,
// or RGB for a map of three channels), linear, rows from the top, each
// value clipped to 0 .. 1 and times 65535; 0 where the pixel shows
// nothing. The gain picture, and the offset picture (of a map with
// offsets).
std::vector<uint8_t> EncodeGainPicture(const ProjectorMap& map);
std::vector<uint8_t> EncodeOffsetPicture(const ProjectorMap& map);

// The pixels of a map whose gain (in any channel) is above 1, and the
// largest gain: what a format of 0 .. 1 clips.
struct GainClip {
  uint64_t Pixels = 0;
  float Largest = 0;
};
GainClip ClippedGains(const ProjectorMap& map);

// A 16-bit (or 8-bit) grey or RGB PNG's values in 0 .. 1 (`name` names it
// in messages), of `width` x `height` pixels: DesignError for a file that
// is not such a picture or of another size. `channels` is 1 or 3.
std::vector<float> DecodeLinearPicture(const std::string& name, const std::vector<uint8_t>& bytes,
                                       int32_t width, int32_t height, int32_t& channels);

// The map's levels (ProjectorMap::Levels) as a 1D LUT in the .cube text
// that colour tools and ffmpeg's lut1d read: "LUT_1D_SIZE N", the domain
// 0 .. 1, then N lines "r g b" (the same level thrice), the level for the
// linear light i / (N - 1).
std::string EncodeLevelsCube(const std::vector<float>& levels);

// The levels of a .cube file's 1D LUT (its first channel), 2 to 65536 of
// them in 0 .. 1 over the domain 0 .. 1: DesignError "NAME:LINE: cause"
// for anything else.
std::vector<float> DecodeLevelsCube(const std::string& name, const std::string& text);

}  // namespace surfproj
