// Maps applied to a video file: the file decoded once, every projector's
// map applied to each frame, each projector's video encoded with the
// input's audio copied into it (media/video_file.h does the decoding and
// the encoding). Nothing here prints; progress goes to a callback on the
// calling thread, mistakes are one DesignError each.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/workers.h"
#include "media/video_file.h"
#include "warpmap/projector_map.h"

namespace surfproj {

struct VideoApplyOptions {
  VideoEncoding Encoding;  // its Threads for the decoder too
  VideoFrameRange Frames;
};

// One projector's video: its map and the file it goes to.
struct VideoOutputPlan {
  const ProjectorMap* Map = nullptr;
  std::string Path;
};

// Called with the frames written so far to every output and the frames
// expected in all (0: not known).
using VideoProgress = std::function<void(int64_t done, int64_t total)>;

struct VideoApplied {
  VideoInfo Input;
  int64_t Frames = 0;  // written to each output
  int64_t First = -1;  // the numbers of the first and the last frame written
  int64_t Last = -1;
  std::vector<std::string> Encodings;  // each output's, as VideoWriter::Description gives it
};

// The frames of the range read from `in`, every output's map applied to
// each (on the pool, prepared for the video's frame size), encoded into its
// file: while the pool warps frame n, one thread decodes frame n + 1 and
// every output encodes frame n - 1 on a thread of its own. The outputs are
// written under temporary names and put in place together once every one
// is whole; when anything fails, none is (and a signal's handler removes
// their temporaries). Refused before any frame: an output that is the
// input or one of `others` (the maps' files), two outputs that are one
// file, and what VideoReader and VideoWriter refuse.
VideoApplied ApplyVideo(const std::string& in, const std::vector<VideoOutputPlan>& outputs,
                        const VideoApplyOptions& options, WorkerPool& pool, const VideoProgress& progress,
                        const std::vector<std::string>& others = {});

}  // namespace surfproj
