// The warp-map commands: warpmap (a scene in, each projector's map out in
// the formats players read) and apply (a map applied to a picture, a
// numbered sequence of pictures, a raw rgb24 stream, or every projector's
// map to a video file).
#pragma once

#include <cstdint>
#include <string>

#include "warpmap/map_formats.h"
#include "warpmap/mpcdi.h"

namespace surfproj {

enum class MapCommand { Warpmap, Apply };

struct MapOptions {
  std::string SceneFile;
  std::string Folder;       // warpmap's -o; empty: SCENE-maps beside the scene file
  std::string Formats;      // comma-separated; empty: every one but mpcdi
  bool BottomFirst = true;  // the PFM's rows
  MpcdiOptions Container;
  MapWeights Weights = MapWeights::Linear;
  int32_t GridX = 0;  // 0: the default grid
  int32_t GridY = 0;
  int32_t ContentWidth = 0;  // 0: the target picture's size
  int32_t ContentHeight = 0;
  int Threads = 0;
  bool Quiet = false;
  bool Strict = false;

  std::string Map;
  std::string In;
  std::string Out;
  std::string Projector;
  int32_t RawWidth = 0;  // 0: not raw
  int32_t RawHeight = 0;
  // A video's output (media/video_file.h).
  std::string Codec;    // empty: the container's default
  double Quality = -1;  // below 0: the encoder's default
  int64_t FirstFrame = 0;
  int64_t EndFrame = -1;  // below 0: to the end
  bool FramesGiven = false;
};

// Runs the command; messages go to standard error. The exit status: 0
// done, 1 a mistake in the input, a failure to write, or (warpmap with
// Strict) a warning.
int RunMapCommand(MapCommand command, const MapOptions& options);

}  // namespace surfproj
