#include "media/video_file.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <utility>

#include "media/design_error.h"
#include "media/image.h"
#include "media/regular_file.h"

namespace surfproj {

namespace {

// ---- FFmpeg's messages ----

// The message being logged on this thread (FFmpeg logs a line in pieces),
// and the last whole error message.
thread_local std::string LogLine;
thread_local std::string LastLog;

void KeepLog(void* /*context*/, int level, const char* format, va_list arguments) {
  if (level > AV_LOG_ERROR) return;
  char text[1024];
  // The list is FFmpeg's, read once here.
  std::vsnprintf(text, sizeof text, format, arguments);  // NOLINT(clang-analyzer-valist.Uninitialized)
  LogLine += text;
  if (!LogLine.empty() && LogLine.back() == '\n') {
    LogLine.pop_back();
    LastLog = LogLine;
    LogLine.clear();
  }
}

// Sets the log callback once for the process, and forgets what this
// thread's last call logged.
void BeginCall() {
  static std::once_flag once;
  std::call_once(once, [] { av_log_set_callback(KeepLog); });
  LogLine.clear();
  LastLog.clear();
}

// The cause of a failure: the error code's text, and what FFmpeg logged.
std::string Cause(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  std::string cause = text;
  if (!LastLog.empty() && LastLog != cause) cause += " (" + PrintableText(ShownName(LastLog)) + ")";
  LastLog.clear();
  return cause;
}

struct InputCloser {
  void operator()(AVFormatContext* format) const { avformat_close_input(&format); }
};
struct CodecCloser {
  void operator()(AVCodecContext* codec) const { avcodec_free_context(&codec); }
};
struct FrameFreer {
  void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct PacketFreer {
  void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct ScalerFreer {
  void operator()(SwsContext* scaler) const { sws_freeContext(scaler); }
};
using FramePtr = std::unique_ptr<AVFrame, FrameFreer>;
using PacketPtr = std::unique_ptr<AVPacket, PacketFreer>;
using ScalerPtr = std::unique_ptr<SwsContext, ScalerFreer>;

FramePtr NewFrame() {
  FramePtr frame(av_frame_alloc());
  if (!frame) throw std::bad_alloc();
  return frame;
}

PacketPtr NewPacket() {
  PacketPtr packet(av_packet_alloc());
  if (!packet) throw std::bad_alloc();
  return packet;
}

// ---- colour ----

bool IsRgbFormat(AVPixelFormat format) {
  const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(format);
  return desc != nullptr && (desc->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL)) != 0;
}

bool IsJpegRange(AVPixelFormat format) {
  return format == AV_PIX_FMT_YUVJ420P || format == AV_PIX_FMT_YUVJ422P || format == AV_PIX_FMT_YUVJ444P ||
         format == AV_PIX_FMT_YUVJ440P || format == AV_PIX_FMT_YUVJ411P;
}

// The matrices that swscale converts exactly.
bool Convertible(AVColorSpace space) {
  return space == AVCOL_SPC_BT709 || space == AVCOL_SPC_FCC || space == AVCOL_SPC_BT470BG ||
         space == AVCOL_SPC_SMPTE170M || space == AVCOL_SPC_SMPTE240M || space == AVCOL_SPC_BT2020_NCL;
}

// The matrix taken for a frame of this size that states none.
AVColorSpace DefaultMatrix(int32_t width, int32_t height) {
  return width > 1024 || height > 576 ? AVCOL_SPC_BT709 : AVCOL_SPC_SMPTE170M;
}

// The colour of a stream: its matrix and range resolved as video_file.h
// states, named.
struct StreamColour {
  bool Rgb = false;
  AVColorSpace Space = AVCOL_SPC_UNSPECIFIED;
  bool Full = false;
  VideoColour Named;
};

StreamColour ColourOf(const std::string& path, const AVCodecParameters& parameters) {
  StreamColour colour;
  const auto format = static_cast<AVPixelFormat>(parameters.format);
  if (IsRgbFormat(format)) {
    colour.Rgb = true;
    colour.Full = true;
    colour.Named = {"rgb", "pc", true, true};
    return colour;
  }
  const AVColorSpace stated = parameters.color_space;
  const bool unstated =
      stated == AVCOL_SPC_UNSPECIFIED || stated == AVCOL_SPC_RESERVED || stated == AVCOL_SPC_RGB;
  if (!unstated && !Convertible(stated)) {
    const char* name = av_color_space_name(stated);
    throw DesignError(ShownName(path) + ": the video's matrix " + (name != nullptr ? name : "?") +
                      " is not one that is converted to R'G'B' (bt709, bt470bg, smpte170m, smpte240m, fcc, "
                      "bt2020nc)");
  }
  colour.Space = unstated ? DefaultMatrix(parameters.width, parameters.height) : stated;
  colour.Named.MatrixStated = !unstated;
  colour.Named.RangeStated = parameters.color_range != AVCOL_RANGE_UNSPECIFIED;
  colour.Full = parameters.color_range == AVCOL_RANGE_JPEG ||
                (parameters.color_range == AVCOL_RANGE_UNSPECIFIED && IsJpegRange(format));
  colour.Named.Matrix = av_color_space_name(colour.Space);
  colour.Named.Range = colour.Full ? "pc" : "tv";
  return colour;
}

// The scaler's filter: bicubic, the chroma at full resolution on its
// R'G'B' side (interpolated, not repeated). Its accurate rounding would
// take ten times as long for a change of one level at most.
constexpr int ScalerFlags = SWS_BICUBIC | SWS_FULL_CHR_H_INT | SWS_FULL_CHR_H_INP;

// A scaler between two formats of one size, Y'CbCr on either side through
// `colour`'s matrix and range; nullptr when swscale has no such conversion.
ScalerPtr MakeScaler(int32_t width, int32_t height, AVPixelFormat from, AVPixelFormat to,
                     const StreamColour& colour, int threads) {
  ScalerPtr scaler(sws_alloc_context());
  if (!scaler) throw std::bad_alloc();
  SwsContext* s = scaler.get();
  av_opt_set_int(s, "srcw", width, 0);
  av_opt_set_int(s, "srch", height, 0);
  av_opt_set_int(s, "src_format", from, 0);
  av_opt_set_int(s, "dstw", width, 0);
  av_opt_set_int(s, "dsth", height, 0);
  av_opt_set_int(s, "dst_format", to, 0);
  av_opt_set_int(s, "sws_flags", ScalerFlags, 0);
  av_opt_set_int(s, "threads", threads, 0);
  if (sws_init_context(s, nullptr, nullptr) < 0) return nullptr;
  if (!IsRgbFormat(from) || !IsRgbFormat(to)) {
    const int* table =
        sws_getCoefficients(colour.Space == AVCOL_SPC_UNSPECIFIED ? SWS_CS_DEFAULT : colour.Space);
    const int fromFull = IsRgbFormat(from) ? 1 : colour.Full ? 1 : 0;
    const int toFull = IsRgbFormat(to) ? 1 : colour.Full ? 1 : 0;
    sws_setColorspaceDetails(s, table, fromFull, table, toFull, 0, 1 << 16, 1 << 16);
  }
  return scaler;
}

// A frame over memory that is not FFmpeg's (the caller's rgb24 bytes),
// reference-counted as swscale's frame calls need, the memory left to its
// owner.
void NoFree(void* /*opaque*/, uint8_t* /*data*/) {}

FramePtr WrapRgb(uint8_t* rgb, int32_t width, int32_t height) {
  FramePtr frame = NewFrame();
  frame->format = AV_PIX_FMT_RGB24;
  frame->width = width;
  frame->height = height;
  const std::size_t size = 3 * static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  frame->buf[0] = av_buffer_create(rgb, size, NoFree, nullptr, 0);
  if (frame->buf[0] == nullptr) throw std::bad_alloc();
  frame->data[0] = rgb;
  frame->linesize[0] = 3 * width;
  return frame;
}

std::string StreamsOf(const AVFormatContext& format) {
  std::string list;
  for (unsigned k = 0; k < format.nb_streams; ++k) {
    const AVCodecParameters* p = format.streams[k]->codecpar;
    const char* kind = av_get_media_type_string(p->codec_type);
    list += std::string(list.empty() ? "" : ", ") + (kind != nullptr ? kind : "unknown") + " " +
            avcodec_get_name(p->codec_id);
  }
  return list.empty() ? "none" : list;
}

}  // namespace

// ---- the reader ----

// How far past the range's end the reader looks for its audio.
constexpr int64_t AudioSlackSeconds = 5;

struct AudioPackets {
  std::vector<AVPacket*> Packets;
  AudioPackets() = default;
  AudioPackets(const AudioPackets&) = delete;
  AudioPackets& operator=(const AudioPackets&) = delete;
  ~AudioPackets() {
    for (AVPacket*& packet : Packets) av_packet_free(&packet);
  }
};

struct VideoReader::State {
  std::string Path;
  std::unique_ptr<AVFormatContext, InputCloser> Format;
  std::unique_ptr<AVCodecContext, CodecCloser> Decoder;
  int VideoIndex = -1;
  std::vector<int> AudioIndices;
  AVRational TimeBase{1, 1};
  AVRational Rate{0, 1};
  int64_t Start = 0;  // the video stream's start, in TimeBase
  StreamColour Colour;
  VideoInfo Info;
  int Threads = 0;
  ScalerPtr Scaler;
  AVPixelFormat ScalerFormat = AV_PIX_FMT_NONE;
  PacketPtr Packet = NewPacket();
  FramePtr Frame = NewFrame();
  VideoFrameRange Range;
  bool Selected = false;
  int64_t Origin = 0;        // times count from here, in TimeBase
  int64_t From = INT64_MIN;  // the audio's and the frames' time range, in TimeBase
  int64_t To = INT64_MAX;
  std::vector<bool> AudioPassed;  // an audio stream's packets have passed To
  bool Sent = false;              // the end of the file was sent to the decoder
  bool DecoderDone = false;
  bool VideoDone = false;
  int64_t Previous = -1;              // the number of the frame before
  int64_t LastVideoTime = INT64_MIN;  // of the last video packet read
  bool Rewound = false;               // a seek that went past the range's start was undone
  int64_t Read = 0;
  std::shared_ptr<AudioPackets> Pending = std::make_shared<AudioPackets>();

  int64_t TimeOf(int64_t number) const { return Start + av_rescale_q(number, av_inv_q(Rate), TimeBase); }
  int64_t NumberOf(int64_t time) const {
    return av_rescale_q_rnd(time - Start, TimeBase, av_inv_q(Rate),
                            static_cast<AVRounding>(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX));
  }
  // "frame 30 (--frames 30:40)": the range's first frame, as the option gave it.
  std::string RangeText() const {
    return "frame " + std::to_string(Range.First) + " (--frames " + std::to_string(Range.First) + ":" +
           (Range.End < 0 ? "" : std::to_string(Range.End)) + ")";
  }
  void OpenFile();
  void OpenDecoder();
  void Seek();
  void Rewind();
  bool Receive(VideoStep& step);
  void Convert(VideoStep& step);
  void KeepAudio(AVPacket& packet);
  bool Demux();
};

void VideoReader::State::OpenFile() {
  {
    RegularFile file;
    OpenRegularFile(Path, "cannot open", file);
  }
  AVFormatContext* format = nullptr;
  const int opened = avformat_open_input(&format, ("file:" + Path).c_str(), nullptr, nullptr);
  if (opened < 0) throw DesignError(ShownName(Path) + ": not a video that can be read: " + Cause(opened));
  Format.reset(format);
  const int found = avformat_find_stream_info(format, nullptr);
  if (found < 0) throw DesignError(ShownName(Path) + ": not a video that can be read: " + Cause(found));
  VideoIndex = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (VideoIndex < 0) {
    throw DesignError(ShownName(Path) + ": no video stream (its streams: " + StreamsOf(*format) + ")");
  }
  for (unsigned k = 0; k < format->nb_streams; ++k) {
    if (format->streams[k]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
      AudioIndices.push_back(static_cast<int>(k));
    } else if (static_cast<int>(k) != VideoIndex) {
      format->streams[k]->discard = AVDISCARD_ALL;
    }
  }
  AudioPassed.assign(format->nb_streams, false);
}

void VideoReader::State::OpenDecoder() {
  AVStream* stream = Format->streams[VideoIndex];
  const AVCodecParameters* parameters = stream->codecpar;
  const AVCodec* codec = avcodec_find_decoder(parameters->codec_id);
  if (codec == nullptr) {
    throw DesignError(ShownName(Path) + ": its video codec, " + avcodec_get_name(parameters->codec_id) +
                      ", has no decoder in this FFmpeg");
  }
  if (parameters->width <= 0 || parameters->height <= 0 || parameters->width > MaxImageSide ||
      parameters->height > MaxImageSide ||
      static_cast<int64_t>(parameters->width) * parameters->height > MaxImagePixels) {
    throw DesignError(ShownName(Path) + ": its frames are " + std::to_string(parameters->width) + " x " +
                      std::to_string(parameters->height) + " pixels: from 1 to " +
                      std::to_string(MaxImageSide) + " a side and " +
                      std::to_string(MaxImagePixels / 1000000) + " Mpixel are read");
  }
  Decoder.reset(avcodec_alloc_context3(codec));
  if (!Decoder) throw std::bad_alloc();
  avcodec_parameters_to_context(Decoder.get(), parameters);
  Decoder->thread_count = Threads;
  Decoder->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
  Decoder->pkt_timebase = stream->time_base;
  const int opened = avcodec_open2(Decoder.get(), codec, nullptr);
  if (opened < 0) {
    throw DesignError(ShownName(Path) + ": cannot open the decoder " + codec->name + ": " + Cause(opened));
  }
  Colour = ColourOf(Path, *parameters);
  TimeBase = stream->time_base;
  Rate = av_guess_frame_rate(Format.get(), stream, nullptr);
  if (Rate.num <= 0 || Rate.den <= 0) Rate = AVRational{25, 1};
  Start = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
  VideoInfo& info = Info;
  info.Container = Format->iformat->name;
  info.Codec = codec->name;
  const char* pixels = av_get_pix_fmt_name(static_cast<AVPixelFormat>(parameters->format));
  info.PixelFormat = pixels != nullptr ? pixels : "?";
  info.Width = parameters->width;
  info.Height = parameters->height;
  info.RateNum = Rate.num;
  info.RateDen = Rate.den;
  info.Frames = stream->nb_frames > 0 ? stream->nb_frames : 0;
  if (stream->duration != AV_NOPTS_VALUE) {
    info.Seconds = stream->duration * av_q2d(stream->time_base);
  } else if (Format->duration != AV_NOPTS_VALUE) {
    info.Seconds = static_cast<double>(Format->duration) / AV_TIME_BASE;
  }
  info.AudioStreams = static_cast<int32_t>(AudioIndices.size());
  info.Colour = Colour.Named;
}

VideoReader::VideoReader(const std::string& path, int threads) : S(std::make_unique<State>()) {
  BeginCall();
  S->Path = path;
  S->Threads = threads;
  S->OpenFile();
  S->OpenDecoder();
}

VideoReader::~VideoReader() = default;

const VideoInfo& VideoReader::Info() const { return S->Info; }

int64_t VideoReader::FramesRead() const { return S->Read; }

void VideoReader::Select(const VideoFrameRange& range) {
  BeginCall();
  State& s = *S;
  s.Range = range;
  s.Selected = true;
  if (range.First > 0 && s.Info.Frames > 0 && range.First >= s.Info.Frames) {
    throw DesignError(ShownName(s.Path) + ": " + s.RangeText() + " is past the video's end: it has " +
                      std::to_string(s.Info.Frames) + " frames (0 to " + std::to_string(s.Info.Frames - 1) +
                      ")");
  }
  if (range.First > 0) {
    s.From = s.TimeOf(range.First);
    s.Origin = s.From;
    s.Seek();
  } else {
    const int64_t start = s.Format->start_time;
    s.Origin = start != AV_NOPTS_VALUE ? av_rescale_q(start, AV_TIME_BASE_Q, s.TimeBase) : 0;
  }
  if (range.End >= 0) s.To = s.TimeOf(range.End);
}

// Seeks to a key frame a second or more before the range's first frame,
// so that the audio from its time on is read too; the frames before it are
// decoded and dropped.
void VideoReader::State::Seek() {
  const int64_t second = av_rescale_q(1, AVRational{1, 1}, TimeBase);
  if (av_seek_frame(Format.get(), VideoIndex, From - second, AVSEEK_FLAG_BACKWARD) < 0) {
    av_seek_frame(Format.get(), VideoIndex, Start, AVSEEK_FLAG_BACKWARD);
  }
  avcodec_flush_buffers(Decoder.get());
  Previous = -1;
}

void VideoReader::State::Rewind() {
  Rewound = true;
  av_frame_unref(Frame.get());
  av_seek_frame(Format.get(), VideoIndex, Start, AVSEEK_FLAG_BACKWARD);
  avcodec_flush_buffers(Decoder.get());
  Pending = std::make_shared<AudioPackets>();
  AudioPassed.assign(AudioPassed.size(), false);
  Previous = -1;
}

void VideoReader::State::KeepAudio(AVPacket& packet) {
  const AVStream* stream = Format->streams[packet.stream_index];
  const int64_t time = packet.pts != AV_NOPTS_VALUE ? packet.pts : packet.dts;
  if (time != AV_NOPTS_VALUE) {
    const int64_t from = From == INT64_MIN ? INT64_MIN : av_rescale_q(From, TimeBase, stream->time_base);
    const int64_t to = To == INT64_MAX ? INT64_MAX : av_rescale_q(To, TimeBase, stream->time_base);
    if (time >= to) AudioPassed[packet.stream_index] = true;
    if (time < from || time >= to) return;
  }
  const int64_t origin = av_rescale_q(Origin, TimeBase, stream->time_base);
  AVPacket* kept = av_packet_clone(&packet);
  if (kept == nullptr) throw std::bad_alloc();
  if (kept->pts != AV_NOPTS_VALUE) kept->pts -= origin;
  if (kept->dts != AV_NOPTS_VALUE) kept->dts -= origin;
  Pending->Packets.push_back(kept);
}

// Reads the next packet: a video packet to the decoder, an audio packet
// kept; false at the end of the file (sent to the decoder once).
bool VideoReader::State::Demux() {
  av_packet_unref(Packet.get());
  const int got = av_read_frame(Format.get(), Packet.get());
  if (got == AVERROR_EOF) {
    if (!Sent) avcodec_send_packet(Decoder.get(), nullptr);
    Sent = true;
    return false;
  }
  if (got < 0) throw DesignError(ShownName(Path) + ": cannot read: " + Cause(got));
  if (Packet->stream_index == VideoIndex) {
    const int64_t time = Packet->dts != AV_NOPTS_VALUE ? Packet->dts : Packet->pts;
    if (time != AV_NOPTS_VALUE) LastVideoTime = time;
    if (VideoDone) return true;
    const int sent = avcodec_send_packet(Decoder.get(), Packet.get());
    if (sent < 0 && sent != AVERROR(EAGAIN) && sent != AVERROR_INVALIDDATA) {
      throw DesignError(ShownName(Path) + ": frame " + std::to_string(Previous + 1) +
                        ": cannot decode: " + Cause(sent));
    }
  } else if (std::find(AudioIndices.begin(), AudioIndices.end(), Packet->stream_index) !=
             AudioIndices.end()) {
    KeepAudio(*Packet);
  }
  return true;
}

void VideoReader::State::Convert(VideoStep& step) {
  const AVFrame& frame = *Frame;
  if (frame.width != Info.Width || frame.height != Info.Height) {
    throw DesignError(ShownName(Path) + ": frame " + std::to_string(step.Number) + ": " +
                      std::to_string(frame.width) + " x " + std::to_string(frame.height) +
                      " pixels, but the video's frames are " + std::to_string(Info.Width) + " x " +
                      std::to_string(Info.Height));
  }
  const auto format = static_cast<AVPixelFormat>(frame.format);
  if (!Scaler || format != ScalerFormat) {
    Scaler = MakeScaler(Info.Width, Info.Height, format, AV_PIX_FMT_RGB24, Colour, Threads);
    if (!Scaler) {
      const char* name = av_get_pix_fmt_name(format);
      throw DesignError(ShownName(Path) + ": its frames' pixel format, " + (name != nullptr ? name : "?") +
                        ", cannot be converted to rgb24");
    }
    ScalerFormat = format;
  }
  step.Rgb.resize(3 * static_cast<std::size_t>(Info.Width) * static_cast<std::size_t>(Info.Height));
  FramePtr rgb = WrapRgb(step.Rgb.data(), Info.Width, Info.Height);
  const int scaled = sws_scale_frame(Scaler.get(), rgb.get(), &frame);
  if (scaled < 0) {
    throw DesignError(ShownName(Path) + ": frame " + std::to_string(step.Number) +
                      ": cannot convert to rgb24: " + Cause(scaled));
  }
}

// The next decoded frame of the range into `step`; false when the decoder
// has none now.
bool VideoReader::State::Receive(VideoStep& step) {
  for (;;) {
    const int got = avcodec_receive_frame(Decoder.get(), Frame.get());
    if (got == AVERROR(EAGAIN)) return false;
    if (got == AVERROR_EOF) {
      DecoderDone = true;
      return false;
    }
    if (got < 0) {
      throw DesignError(ShownName(Path) + ": frame " + std::to_string(Previous + 1) +
                        ": cannot decode: " + Cause(got));
    }
    const int64_t time = Frame->best_effort_timestamp;
    const int64_t number = time == AV_NOPTS_VALUE ? Previous + 1 : NumberOf(time);
    Previous = number;
    if (Read == 0 && number > Range.First && Range.First > 0 && !Rewound) {
      // The seek went past the range's first frame: from the start again.
      Rewind();
      continue;
    }
    if (number < Range.First) {
      av_frame_unref(Frame.get());
      continue;
    }
    if (Range.End >= 0 && number >= Range.End) {
      VideoDone = true;
      av_frame_unref(Frame.get());
      return false;
    }
    step.Number = number;
    step.Time = (time == AV_NOPTS_VALUE ? TimeOf(number) : time) - Origin;
    Convert(step);
    av_frame_unref(Frame.get());
    return true;
  }
}

bool VideoReader::Read(VideoStep& step) {
  BeginCall();
  State& s = *S;
  if (!s.Selected) Select(VideoFrameRange{});
  bool got = false;
  while (!got && !s.VideoDone && !s.DecoderDone) {
    got = s.Receive(step);
    // At the end of the file the decoder has had its end: the next
    // Receive gives what it still holds.
    if (!got && !s.VideoDone && !s.DecoderDone) s.Demux();
  }
  if (got) {
    ++s.Read;
    step.Audio = std::move(s.Pending);
    s.Pending = std::make_shared<AudioPackets>();
    return true;
  }
  if (s.Read == 0 && s.Range.First > 0) {
    const int64_t frames = s.Previous + 1;
    throw DesignError(ShownName(s.Path) + ": " + s.RangeText() + " is past the video's end: it has " +
                      std::to_string(frames) + " frames" +
                      (frames > 0 ? " (0 to " + std::to_string(frames - 1) + ")" : ""));
  }
  // The audio up to the range's end, read no further than a few seconds
  // of video past it (an audio stream may end before the video).
  const auto passed = [&s] {
    return std::all_of(s.AudioIndices.begin(), s.AudioIndices.end(),
                       [&s](int index) { return s.AudioPassed[static_cast<std::size_t>(index)]; });
  };
  const int64_t slack = av_rescale_q(AudioSlackSeconds, AVRational{1, 1}, s.TimeBase);
  while (!s.Sent && !passed() && (s.To == INT64_MAX || s.LastVideoTime < s.To + slack)) s.Demux();
  step.Audio = std::move(s.Pending);
  s.Pending = std::make_shared<AudioPackets>();
  return false;
}

// ---- the writer ----

bool IsVideoFileName(const std::string& path) {
  BeginCall();
  const AVOutputFormat* format = av_guess_format(nullptr, path.c_str(), nullptr);
  if (format == nullptr || format->video_codec == AV_CODEC_ID_NONE ||
      format->video_codec == AV_CODEC_ID_RAWVIDEO || (format->flags & AVFMT_NOFILE) != 0) {
    return false;
  }
  const std::string name = format->name;
  return name != "image2" && name.find("_pipe") == std::string::npos;
}

namespace {

struct OutputFreer {
  void operator()(AVFormatContext* format) const { avformat_free_context(format); }
};

// The output's bytes go through FFmpeg's I/O to the staged file's
// descriptor; a regular file may be sought in (a container that writes its
// index at the end goes back to its header), a pipe or a device not.
struct OutputFile {
  int Descriptor = -1;
  int Failure = 0;  // the errno of a write that failed
};

int WriteOutput(void* opaque, uint8_t* data, int size) {
  auto* file = static_cast<OutputFile*>(opaque);
  int left = size;
  while (left > 0) {
    const ssize_t n = ::write(file->Descriptor, data, static_cast<std::size_t>(left));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      file->Failure = n == 0 ? ENOSPC : errno;
      return AVERROR(file->Failure);
    }
    data += n;
    left -= static_cast<int>(n);
  }
  return size;
}

int64_t SeekOutput(void* opaque, int64_t offset, int whence) {
  const auto* file = static_cast<const OutputFile*>(opaque);
  if ((whence & AVSEEK_SIZE) != 0) {
    struct stat info;
    return ::fstat(file->Descriptor, &info) == 0 ? static_cast<int64_t>(info.st_size) : AVERROR(errno);
  }
  const off_t at = ::lseek(file->Descriptor, static_cast<off_t>(offset), whence & ~AVSEEK_FORCE);
  return at < 0 ? AVERROR(errno) : static_cast<int64_t>(at);
}

// The encoder asked for, or the container's default one.
const AVCodec* EncoderOf(const std::string& path, const AVOutputFormat& container, const std::string& name) {
  if (name.empty()) {
    const AVCodecID id = av_guess_codec(&container, nullptr, path.c_str(), nullptr, AVMEDIA_TYPE_VIDEO);
    const AVCodec* encoder = avcodec_find_encoder(id);
    if (encoder == nullptr) {
      throw DesignError(ShownName(path) + ": this FFmpeg has no encoder for the container's video codec, " +
                        avcodec_get_name(id) + ": name one with --codec");
    }
    return encoder;
  }
  const AVCodec* encoder = avcodec_find_encoder_by_name(name.c_str());
  if (encoder == nullptr) {
    // A codec's name ("h264") stands for its first encoder ("libx264").
    if (const AVCodecDescriptor* codec = avcodec_descriptor_get_by_name(name.c_str())) {
      encoder = avcodec_find_encoder(codec->id);
    }
  }
  if (encoder == nullptr) {
    throw DesignError("--codec " + PrintableText(ShownName(name)) +
                      ": no such encoder in this FFmpeg (`ffmpeg -encoders` lists them)");
  }
  if (encoder->type != AVMEDIA_TYPE_VIDEO) {
    throw DesignError("--codec " + PrintableText(ShownName(name)) + ": " + encoder->name + " encodes " +
                      av_get_media_type_string(encoder->type) + ", not video");
  }
  return encoder;
}

// The input's pixel format where the encoder takes it, else the nearest
// one it takes.
AVPixelFormat PixelFormatFor(const AVCodec& encoder, AVPixelFormat input) {
  const AVPixelFormat* list = encoder.pix_fmts;
  if (list == nullptr) return input;
  for (const AVPixelFormat* p = list; *p != AV_PIX_FMT_NONE; ++p) {
    if (*p == input) return input;
  }
  return avcodec_find_best_pix_fmt_of_list(list, input, 0, nullptr);
}

// The constant quality asked for: the encoder's crf where it has one, else
// its qscale; refused for an encoder that is only lossless.
void SetQuality(const std::string& path, AVCodecContext& encoder, double quality) {
  if (quality < 0) return;
  const std::string name = encoder.codec->name;
  if (encoder.priv_data != nullptr) {
    if (const AVOption* crf = av_opt_find(encoder.priv_data, "crf", nullptr, 0, 0)) {
      // x264 and x265 hold their crf to 0 .. 51 themselves, whatever the
      // option's range says.
      const bool x26x = name == "libx264" || name == "libx264rgb" || name == "libx265";
      const double least = std::max(0.0, crf->min);
      const double most = x26x ? std::min(51.0, crf->max) : crf->max;
      if (quality < least || quality > most) {
        char range[96];
        std::snprintf(range, sizeof range, "%g to %g", least, most);
        char given[32];
        std::snprintf(given, sizeof given, "%g", quality);
        throw DesignError("--quality " + std::string(given) + ": " + name + "'s crf is from " + range);
      }
      av_opt_set_double(encoder.priv_data, "crf", quality, 0);
      return;
    }
  }
  const AVCodecDescriptor* codec = avcodec_descriptor_get(encoder.codec_id);
  if (codec != nullptr && (codec->props & AV_CODEC_PROP_LOSSLESS) != 0 &&
      (codec->props & AV_CODEC_PROP_LOSSY) == 0) {
    throw DesignError(ShownName(path) + ": --quality: " + name + " is lossless: it takes no quality");
  }
  encoder.flags |= AV_CODEC_FLAG_QSCALE;
  encoder.global_quality = static_cast<int>(std::lround(FF_QP2LAMBDA * quality));
}

}  // namespace

struct VideoWriter::State {
  std::string Path;
  StagedFile Staged;
  OutputFile File;
  std::unique_ptr<AVFormatContext, OutputFreer> Format;
  AVIOContext* Io = nullptr;
  std::unique_ptr<AVCodecContext, CodecCloser> Encoder;
  AVStream* Video = nullptr;
  std::vector<int> AudioOut;  // by the input's stream: the output's stream, or -1
  std::vector<AVRational> InTimeBases;
  AVRational InTimeBase{1, 1};
  StreamColour Colour;
  ScalerPtr Scaler;
  FramePtr Staging;  // the encoder's frame, reused
  PacketPtr Packet = NewPacket();
  int32_t Width = 0;
  int32_t Height = 0;
  int Threads = 0;
  int64_t LastPts = INT64_MIN;
  std::string Description;
  bool Finished = false;

  State() = default;
  State(const State&) = delete;
  State& operator=(const State&) = delete;
  ~State() {
    Encoder.reset();
    Format.reset();
    if (Io != nullptr) {
      av_freep(&Io->buffer);
      avio_context_free(&Io);
    }
    if (File.Descriptor >= 0) ::close(File.Descriptor);
  }

  [[noreturn]] void WriteFailed(int code) {
    throw DesignError(ShownName(Path) + ": cannot write the output: " +
                      (File.Failure != 0 ? std::string(std::strerror(File.Failure)) : Cause(code)));
  }
  void Open(const VideoReader::State& input);
  void OpenEncoder(const VideoReader::State& input, const AVCodec& codec, const VideoEncoding& encoding);
  void AddAudio(const VideoReader::State& input);
  void Mux(AVPacket& packet);
  void Drain();
};

void VideoWriter::State::Open(const VideoReader::State& input) {
  Staged = OpenStagedStream(Path, File.Descriptor);
  AVFormatContext* format = nullptr;
  const int made = avformat_alloc_output_context2(&format, nullptr, nullptr, Path.c_str());
  if (made < 0 || format == nullptr) {
    throw DesignError(ShownName(Path) + ": no container of that name: " + Cause(made));
  }
  Format.reset(format);
  constexpr int BufferBytes = 1 << 16;
  auto* buffer = static_cast<uint8_t*>(av_malloc(BufferBytes));
  if (buffer == nullptr) throw std::bad_alloc();
  const bool seekable = !Staged.Straight;
  Io = avio_alloc_context(buffer, BufferBytes, 1, &File, nullptr, WriteOutput,
                          seekable ? SeekOutput : nullptr);
  if (Io == nullptr) {
    av_free(buffer);
    throw std::bad_alloc();
  }
  Io->seekable = seekable ? AVIO_SEEKABLE_NORMAL : 0;
  format->pb = Io;
  format->flags |= AVFMT_FLAG_CUSTOM_IO;
  InTimeBase = input.TimeBase;
}

void VideoWriter::State::OpenEncoder(const VideoReader::State& input, const AVCodec& codec,
                                     const VideoEncoding& encoding) {
  const AVOutputFormat& container = *Format->oformat;
  if (avformat_query_codec(&container, codec.id, FF_COMPLIANCE_NORMAL) == 0) {
    throw DesignError(ShownName(Path) + ": the " + container.name + " container cannot hold " + codec.name +
                      " video (.mkv holds any)");
  }
  const auto inputFormat =
      static_cast<AVPixelFormat>(input.Format->streams[input.VideoIndex]->codecpar->format);
  const AVPixelFormat pixels = PixelFormatFor(codec, inputFormat);
  Encoder.reset(avcodec_alloc_context3(&codec));
  if (!Encoder) throw std::bad_alloc();
  AVCodecContext& e = *Encoder;
  e.width = Width;
  e.height = Height;
  e.pix_fmt = pixels;
  e.sample_aspect_ratio = AVRational{1, 1};
  e.framerate = input.Rate;
  e.time_base = av_inv_q(input.Rate);
  e.thread_count = encoding.Threads;
  // The input's colour: its matrix and range for a Y'CbCr output (an
  // R'G'B' input's by the output's size), its primaries and transfer.
  Colour = input.Colour;
  if (!IsRgbFormat(pixels)) {
    if (Colour.Rgb) {
      const AVColorSpace space = DefaultMatrix(Width, Height);
      Colour = StreamColour{false, space, false, {av_color_space_name(space), "tv", false, false}};
    }
    e.colorspace = Colour.Space;
    e.color_range = Colour.Full ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
  }
  const AVCodecParameters* in = input.Format->streams[input.VideoIndex]->codecpar;
  e.color_primaries = in->color_primaries;
  e.color_trc = in->color_trc;
  if ((container.flags & AVFMT_GLOBALHEADER) != 0) e.flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  SetQuality(Path, e, encoding.Quality);
  const int opened = avcodec_open2(&e, &codec, nullptr);
  if (opened < 0) {
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(pixels);
    const bool fits = desc == nullptr ||
                      (Width % (1 << desc->log2_chroma_w) == 0 && Height % (1 << desc->log2_chroma_h) == 0);
    throw DesignError(ShownName(Path) + ": " + codec.name + " cannot encode " + std::to_string(Width) +
                      " x " + std::to_string(Height) + " frames as " + av_get_pix_fmt_name(pixels) +
                      (fits ? ""
                            : " (it subsamples the chroma " + std::to_string(1 << desc->log2_chroma_w) +
                                  " x " + std::to_string(1 << desc->log2_chroma_h) +
                                  ": the map's sides must be multiples of that)") +
                      ": " + Cause(opened));
  }
  Video = avformat_new_stream(Format.get(), nullptr);
  if (Video == nullptr) throw std::bad_alloc();
  avcodec_parameters_from_context(Video->codecpar, &e);
  Video->time_base = e.time_base;
  Video->avg_frame_rate = input.Rate;
  Video->r_frame_rate = input.Rate;
  Description = std::string(codec.name) + ", " + av_get_pix_fmt_name(pixels);
  if (!IsRgbFormat(pixels)) Description += ", " + Colour.Named.Matrix + " " + (Colour.Full ? "pc" : "tv");
  Scaler = MakeScaler(Width, Height, AV_PIX_FMT_RGB24, pixels, Colour, Threads);
  if (!Scaler) {
    throw DesignError(ShownName(Path) + ": rgb24 cannot be converted to " + av_get_pix_fmt_name(pixels));
  }
}

void VideoWriter::State::AddAudio(const VideoReader::State& input) {
  const AVOutputFormat& container = *Format->oformat;
  AudioOut.assign(input.Format->nb_streams, -1);
  InTimeBases.assign(input.Format->nb_streams, AVRational{1, 1});
  for (const int index : input.AudioIndices) {
    const AVStream* from = input.Format->streams[index];
    if (avformat_query_codec(&container, from->codecpar->codec_id, FF_COMPLIANCE_NORMAL) == 0) {
      throw DesignError(ShownName(Path) + ": the " + container.name + " container cannot hold the input's " +
                        avcodec_get_name(from->codecpar->codec_id) + " audio (stream " +
                        std::to_string(index) + "; .mkv holds any)");
    }
    AVStream* to = avformat_new_stream(Format.get(), nullptr);
    if (to == nullptr || avcodec_parameters_copy(to->codecpar, from->codecpar) < 0) throw std::bad_alloc();
    to->codecpar->codec_tag = 0;
    to->time_base = from->time_base;
    to->disposition = from->disposition;
    av_dict_copy(&to->metadata, from->metadata, 0);
    AudioOut[static_cast<std::size_t>(index)] = to->index;
    InTimeBases[static_cast<std::size_t>(index)] = from->time_base;
  }
}

VideoWriter::VideoWriter(const std::string& path, const VideoReader& input, int32_t width, int32_t height,
                         const VideoEncoding& encoding)
    : S(std::make_unique<State>()) {
  BeginCall();
  State& s = *S;
  s.Path = path;
  s.Width = width;
  s.Height = height;
  s.Threads = encoding.Threads;
  // The encoder is found before the output is made.
  const AVOutputFormat* container = av_guess_format(nullptr, path.c_str(), nullptr);
  if (container == nullptr)
    throw DesignError(ShownName(path) + ": no video container has that name's ending");
  const AVCodec* codec = EncoderOf(path, *container, encoding.Codec);
  s.Open(*input.S);
  s.OpenEncoder(*input.S, *codec, encoding);
  s.AddAudio(*input.S);
  const int written = avformat_write_header(s.Format.get(), nullptr);
  if (written < 0) {
    if (s.File.Failure != 0) s.WriteFailed(written);
    throw DesignError(ShownName(path) + ": cannot begin the " + container->name + " file: " + Cause(written));
  }
}

VideoWriter::~VideoWriter() = default;

void VideoWriter::State::Mux(AVPacket& packet) {
  const int written = av_interleaved_write_frame(Format.get(), &packet);
  if (written < 0 || File.Failure != 0 || Io->error < 0) WriteFailed(written < 0 ? written : Io->error);
}

void VideoWriter::State::Drain() {
  for (;;) {
    const int got = avcodec_receive_packet(Encoder.get(), Packet.get());
    if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return;
    if (got < 0) throw DesignError(ShownName(Path) + ": cannot encode: " + Cause(got));
    av_packet_rescale_ts(Packet.get(), Encoder->time_base, Video->time_base);
    Packet->stream_index = Video->index;
    Mux(*Packet);
  }
}

void VideoWriter::WriteFrame(const uint8_t* rgb, int64_t time) {
  BeginCall();
  State& s = *S;
  AVCodecContext& e = *s.Encoder;
  // swscale only reads its source.
  FramePtr source = WrapRgb(const_cast<uint8_t*>(rgb), s.Width, s.Height);
  // The frame of the frame before, unless the encoder still holds it: a
  // new one each time would fault its pages in again.
  if (!s.Staging || av_frame_is_writable(s.Staging.get()) == 0) {
    s.Staging = NewFrame();
    s.Staging->format = e.pix_fmt;
    s.Staging->width = s.Width;
    s.Staging->height = s.Height;
    if (av_frame_get_buffer(s.Staging.get(), 0) < 0) throw std::bad_alloc();
  }
  AVFrame* frame = s.Staging.get();
  const int scaled = sws_scale_frame(s.Scaler.get(), frame, source.get());
  if (scaled < 0) throw DesignError(ShownName(s.Path) + ": cannot convert a frame: " + Cause(scaled));
  frame->colorspace = e.colorspace;
  frame->color_range = e.color_range;
  frame->color_primaries = e.color_primaries;
  frame->color_trc = e.color_trc;
  frame->sample_aspect_ratio = e.sample_aspect_ratio;
  // Times in the encoder's unit (a frame), each after the one before.
  int64_t pts = av_rescale_q_rnd(time, s.InTimeBase, e.time_base,
                                 static_cast<AVRounding>(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX));
  if (s.LastPts != INT64_MIN && pts <= s.LastPts) pts = s.LastPts + 1;
  s.LastPts = pts;
  frame->pts = pts;
  const int sent = avcodec_send_frame(&e, frame);
  if (sent < 0) throw DesignError(ShownName(s.Path) + ": cannot encode: " + Cause(sent));
  s.Drain();
}

void VideoWriter::WriteAudio(const AudioPacketsPtr& audio) {
  if (!audio) return;
  BeginCall();
  State& s = *S;
  for (const AVPacket* packet : audio->Packets) {
    const auto index = static_cast<std::size_t>(packet->stream_index);
    if (index >= s.AudioOut.size() || s.AudioOut[index] < 0) continue;
    PacketPtr copy(av_packet_clone(packet));
    if (!copy) throw std::bad_alloc();
    const AVStream* to = s.Format->streams[s.AudioOut[index]];
    av_packet_rescale_ts(copy.get(), s.InTimeBases[index], to->time_base);
    copy->stream_index = to->index;
    copy->pos = -1;
    s.Mux(*copy);
  }
}

void VideoWriter::Finish() {
  BeginCall();
  State& s = *S;
  const int sent = avcodec_send_frame(s.Encoder.get(), nullptr);
  if (sent < 0 && sent != AVERROR_EOF)
    throw DesignError(ShownName(s.Path) + ": cannot encode: " + Cause(sent));
  s.Drain();
  const int ended = av_write_trailer(s.Format.get());
  avio_flush(s.Io);
  if (ended < 0 || s.File.Failure != 0 || s.Io->error < 0) s.WriteFailed(ended < 0 ? ended : s.Io->error);
  const bool synced = s.Staged.Straight || ::fsync(s.File.Descriptor) == 0;
  const int err = errno;
  const int closed = ::close(s.File.Descriptor);
  s.File.Descriptor = -1;
  if (!synced || closed != 0) {
    throw DesignError(ShownName(s.Path) +
                      ": cannot write the output: " + std::strerror(synced ? errno : err));
  }
  s.Finished = true;
}

StagedFile& VideoWriter::Output() { return S->Staged; }

std::string VideoWriter::Description() const { return S->Description; }

}  // namespace surfproj
