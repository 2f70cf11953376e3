// Video files through FFmpeg's own libraries (libavformat, libavcodec,
// libswscale): a reader that decodes a file's video stream into rgb24
// frames, taking the stream's Y'CbCr matrix and range as it states them,
// and keeps its audio packets as they are; a writer that encodes rgb24
// frames into a file (its container from its name) with the same colour
// description and copies those packets. The FFmpeg headers are in
// video_file.cpp alone.
//
// Nothing here prints: FFmpeg's own messages are kept (its log callback is
// set once, for the process) and the one that explains a failure ends its
// DesignError.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "media/picture_file.h"

namespace surfproj {

// How a video's Y'CbCr values become R'G'B': the matrix and the range, as
// FFmpeg names them ("bt709", "bt470bg", "smpte170m", "smpte240m", "fcc",
// "bt2020nc", "bt2020c"; "tv" for the limited range, 16 .. 235 and 16 ..
// 240 at 8 bits, "pc" for the full range). Each is the stream's own where
// it states one; else, for the matrix, bt709 for a frame wider than 1024
// or higher than 576 pixels and smpte170m below, and the limited range
// (the full one for FFmpeg's yuvj formats). A video stored as R'G'B' has
// the matrix "rgb" and the range "pc".
struct VideoColour {
  std::string Matrix;
  std::string Range;
  bool MatrixStated = false;  // false: the default above
  bool RangeStated = false;
};

// What the reader found in the file.
struct VideoInfo {
  std::string Container;    // the demuxer's name ("matroska,webm", "mov,mp4,m4a,3gp,3g2,mj2")
  std::string Codec;        // the video decoder's name
  std::string PixelFormat;  // as decoded ("yuv420p", "gbrp")
  int32_t Width = 0;
  int32_t Height = 0;
  int32_t RateNum = 0;  // frames a second: RateNum / RateDen
  int32_t RateDen = 1;
  int64_t Frames = 0;  // the frames the container counts; 0: it counts none
  double Seconds = 0;  // the video's duration; 0: not known
  int32_t AudioStreams = 0;
  VideoColour Colour;
};

// Frames are numbered from 0 by their presentation time: the time from the
// video stream's start times the frame rate, rounded to the nearest (for a
// constant rate, the frame's place in the video). A frame without a time
// takes the number after the one before it.
struct VideoFrameRange {
  int64_t First = 0;
  int64_t End = -1;  // the first frame not read; below 0: to the video's end
};

// The audio packets that came with a frame, copied as they are; shared by
// the writers, each of which writes its own references to them.
struct AudioPackets;
using AudioPacketsPtr = std::shared_ptr<const AudioPackets>;

// One step of the reader: a frame, and the audio packets read before it.
struct VideoStep {
  std::vector<uint8_t> Rgb;  // rgb24, rows from the top; its size is kept from step to step
  int64_t Number = 0;
  int64_t Time = 0;  // from the range's start, in the stream's own unit (VideoReader::TimeBase)
  AudioPacketsPtr Audio;
};

class VideoWriter;

class VideoReader {
 public:
  // Opens the file and its best video stream, with its decoder.
  // DesignError "PATH: cause" for a file that cannot be opened or is no
  // video (FFmpeg's reason), one without a video stream (with the streams
  // it has), a stream without a decoder here, or frames larger than
  // MaxImageSide a side or MaxImagePixels in all; "PATH: the video's
  // matrix ycgco ..." for a matrix that cannot be converted to R'G'B'.
  explicit VideoReader(const std::string& path, int threads = 0);
  ~VideoReader();
  VideoReader(const VideoReader&) = delete;
  VideoReader& operator=(const VideoReader&) = delete;

  const VideoInfo& Info() const;

  // Reads only the frames of the range, and the audio from the time of its
  // first frame to that of its end (all of it for the whole video); the
  // reader seeks near the first frame when that is not 0. Times then count
  // from the range's first frame (from the file's start for the whole
  // video). DesignError "PATH: --frames A:B: ..." for a range that starts
  // at or past the frames the container counts. Called before Read.
  void Select(const VideoFrameRange& range);

  // The next frame of the range into `step` (its Rgb sized for it), with
  // the audio packets read since the last; false when there is none, with
  // the packets left up to the range's end in step.Audio. DesignError
  // "PATH: frame N: ..." for a frame that cannot be decoded or whose size
  // differs from the first's; "PATH: --frames A:B: the video has N frames"
  // when the range's first frame is not found.
  bool Read(VideoStep& step);

  // The frames read so far.
  int64_t FramesRead() const;

 private:
  friend class VideoWriter;
  struct State;
  std::unique_ptr<State> S;
};

// How a writer encodes.
struct VideoEncoding {
  std::string Codec;    // an FFmpeg encoder's name; empty: the container's default video codec
  double Quality = -1;  // below 0: the encoder's default; else crf Q or qscale Q (see the manual)
  int Threads = 0;      // the encoder's threads; 0: FFmpeg's choice
};

// True when FFmpeg has a muxer for the name's extension that writes video
// to a file (.mkv, .mp4, .mov, .avi, .webm, .nut ...), not a picture or
// raw frames.
bool IsVideoFileName(const std::string& path);

class VideoWriter {
 public:
  // The file `path`, staged (written under a temporary name beside it,
  // put in place by its commit), its container from the name: width x
  // height frames encoded as asked, in the input's pixel format where the
  // encoder takes it, else the nearest that it takes, with the input's
  // matrix and range (bt709 or smpte170m and tv for an R'G'B' input into a
  // Y'CbCr format) and its colour description; every audio stream of the
  // input copied. Its header is written now: DesignError "PATH: cause" (an
  // unknown encoder, one that is not of video, a container that cannot
  // hold the codec or the input's audio, a quality the encoder does not
  // take, a size that the pixel format cannot hold, FFmpeg's own refusal)
  // before any frame.
  VideoWriter(const std::string& path, const VideoReader& input, int32_t width, int32_t height,
              const VideoEncoding& encoding);
  ~VideoWriter();
  VideoWriter(const VideoWriter&) = delete;
  VideoWriter& operator=(const VideoWriter&) = delete;

  // One frame, rgb24 of the writer's size, at `time` (VideoStep::Time).
  void WriteFrame(const uint8_t* rgb, int64_t time);
  // The audio packets of a step (none: nothing).
  void WriteAudio(const AudioPacketsPtr& audio);
  // The encoder emptied, the file ended, flushed and closed: ready for its
  // commit. DesignError "PATH: cannot write the output: cause".
  void Finish();

  // The staged file, for CommitStaged or CommitTogether after Finish.
  StagedFile& Output();
  // "ffv1, gbrp" or "libx264, yuv420p, bt709 tv": the encoder and its format.
  std::string Description() const;

 private:
  struct State;
  std::unique_ptr<State> S;
};

}  // namespace surfproj
