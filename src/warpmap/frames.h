// A map applied to many frames: a numbered sequence of pictures, or a raw
// rgb24 stream read, warped and written at once. Nothing here prints;
// progress goes to a callback on the calling thread, mistakes are one
// DesignError each.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "base/workers.h"
#include "media/image.h"
#include "warpmap/apply.h"
#include "warpmap/projector_map.h"

namespace surfproj {

// Called with the frames done so far; empty: not called.
using FrameProgress = std::function<void(int64_t frames)>;

// A picture as rgb24 sRGB frame bytes (grey in all three channels).
std::vector<uint8_t> Rgb24Of(const LinearImage& image);

// A numbered pattern: the text before and after its one %d or %0Nd.
struct FramePattern {
  std::string Head, Tail;
  int Width = 0;  // digits of %0Nd; 0 for %d
};

// The pattern of `text`; false when it has no %d or %0Nd, or more than
// one %.
bool ParseFramePattern(const std::string& text, FramePattern& pattern);

// The name that the pattern gives a number.
std::string FrameName(const FramePattern& pattern, long number);

// The numbers of the files that the pattern names (`text`, for messages),
// in order: only those whose name is the one the pattern gives their
// number. DesignError when the folder cannot be read or no file matches.
std::vector<long> FramesOf(const std::string& text, const FramePattern& pattern);

// A numbered sequence: the input's and the output's patterns and the
// input's frames.
struct FrameSequence {
  FramePattern In, Out;
  std::vector<long> Numbers;
};

// The sequence from the pattern `in` to the pattern `out`, checked before
// any frame is read: DesignError when `out` is no pattern, no file matches
// `in`, the first output could not be written (its folder, its picture
// format), or an output frame is one of the inputs, under any name (a
// link, a hard link): an input frame or one of `others` (the map's file).
FrameSequence PlanSequence(const std::string& in, const std::string& out,
                           const std::vector<std::string>& others = {});

// Each frame of the sequence read, the map applied (prepared for the first
// frame's size, which every frame must have) and written under its number,
// on the pool; `progress` after each frame written. DesignError, with
// what was written before it, for the first frame that fails.
void ApplySequence(const ProjectorMap& map, const FrameSequence& sequence, WorkerPool& pool,
                   const FrameProgress& progress);

// A stream of frames, with its name as messages give it.
struct FrameStream {
  std::FILE* File = nullptr;
  std::string Name;
};

// rgb24 frames of the map's content size from `in` to `out`, warped on the
// pool: while the pool warps frame n, one thread reads frame n + 1 and
// another writes frame n - 1; `progress` on the calling thread as frames
// are written. The frames written; `out` is left unflushed. DesignError
// "NAME: frame N ..." for a short read (the stream's end inside a frame)
// or a failure to read or write.
int64_t ApplyRaw(const PreparedMap& map, const FrameStream& in, const FrameStream& out, WorkerPool& pool,
                 const FrameProgress& progress);

}  // namespace surfproj
