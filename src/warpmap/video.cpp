#include "warpmap/video.h"

#include <algorithm>
#include <cmath>
#include <future>
#include <memory>
#include <utility>

#include "media/design_error.h"
#include "media/picture_file.h"
#include "warpmap/apply.h"

namespace surfproj {

namespace {

// Refuses an output that is an input, or two outputs that are one file.
void RefuseSharedOutputs(const std::string& in, const std::vector<VideoOutputPlan>& outputs,
                         const std::vector<std::string>& others) {
  for (std::size_t k = 0; k < outputs.size(); ++k) {
    const std::string& out = outputs[k].Path;
    bool input = SameFile(in, out);
    for (const std::string& other : others) input = input || SameFile(other, out);
    if (input) throw DesignError(ShownName(out) + ": the output is one of the inputs");
    for (std::size_t j = 0; j < k; ++j) {
      if (SameOutput(outputs[j].Path, out)) {
        throw DesignError(ShownName(out) + ": the videos of " + ShownName(outputs[j].Map->Name) + " and " +
                          ShownName(outputs[k].Map->Name) + " would be one file");
      }
    }
  }
}

// The frames that the range holds, as far as the container tells.
int64_t ExpectedFrames(const VideoInfo& info, const VideoFrameRange& range) {
  int64_t count = info.Frames;
  if (count == 0 && info.Seconds > 0 && info.RateDen > 0) {
    count = std::llround(info.Seconds * info.RateNum / info.RateDen);
  }
  if (count == 0) return range.End >= 0 ? range.End - range.First : 0;
  const int64_t end = range.End >= 0 ? std::min(range.End, count) : count;
  return std::max<int64_t>(0, end - range.First);
}

// The outputs' frames of one step, written by each output on a thread of
// its own: the audio read before the frame, then the frame.
void WriteStep(std::vector<std::unique_ptr<VideoWriter>>& writers,
               const std::vector<std::vector<uint8_t>>& warped, int64_t time, const AudioPacketsPtr& audio) {
  std::vector<std::future<void>> writing;
  writing.reserve(writers.size());
  for (std::size_t o = 0; o < writers.size(); ++o) {
    writing.push_back(std::async(std::launch::async, [&writers, &warped, o, time, audio] {
      writers[o]->WriteAudio(audio);
      writers[o]->WriteFrame(warped[o].data(), time);
    }));
  }
  // Every thread is waited for before the first failure goes on.
  for (std::future<void>& one : writing) one.wait();
  for (std::future<void>& one : writing) one.get();
}

// The audio after the last frame, then each output ended, in parallel.
void FinishOutputs(std::vector<std::unique_ptr<VideoWriter>>& writers, const AudioPacketsPtr& tail) {
  std::vector<std::future<void>> ending;
  ending.reserve(writers.size());
  for (const std::unique_ptr<VideoWriter>& writer : writers) {
    VideoWriter* w = writer.get();
    ending.push_back(std::async(std::launch::async, [w, tail] {
      w->WriteAudio(tail);
      w->Finish();
    }));
  }
  for (std::future<void>& one : ending) one.wait();
  for (std::future<void>& one : ending) one.get();
}

}  // namespace

VideoApplied ApplyVideo(const std::string& in, const std::vector<VideoOutputPlan>& outputs,
                        const VideoApplyOptions& options, WorkerPool& pool, const VideoProgress& progress,
                        const std::vector<std::string>& others) {
  RefuseSharedOutputs(in, outputs, others);
  VideoReader reader(in, options.Encoding.Threads);
  VideoApplied applied;
  applied.Input = reader.Info();
  const VideoInfo& info = applied.Input;
  reader.Select(options.Frames);
  std::vector<std::unique_ptr<VideoWriter>> writers;
  std::vector<PreparedMap> prepared;
  for (const VideoOutputPlan& output : outputs) {
    writers.push_back(std::make_unique<VideoWriter>(output.Path, reader, output.Map->Width,
                                                    output.Map->Height, options.Encoding));
    applied.Encodings.push_back(writers.back()->Description());
    prepared.push_back(PrepareMap(*output.Map, info.Width, info.Height));
  }
  const int64_t total = ExpectedFrames(info, options.Frames);
  VideoStep steps[2];
  std::vector<std::vector<uint8_t>> warped[2];
  for (auto& slot : warped) {
    for (const PreparedMap& map : prepared) slot.emplace_back(3 * map.Taps.size());
  }
  bool more = reader.Read(steps[0]);
  // Declared after the buffers: a future that goes waits for its thread.
  std::future<void> writing;
  std::future<bool> reading;
  int64_t number = 0;
  for (; more; ++number) {
    const std::size_t k = static_cast<std::size_t>(number % 2);
    VideoStep& step = steps[k];
    reading = std::async(std::launch::async, [&reader, &steps, k] { return reader.Read(steps[1 - k]); });
    for (std::size_t o = 0; o < prepared.size(); ++o)
      ApplyMap(prepared[o], step.Rgb.data(), warped[k][o].data(), pool);
    if (writing.valid()) {
      writing.get();
      if (progress) progress(number, total);
    }
    if (applied.First < 0) applied.First = step.Number;
    applied.Last = step.Number;
    writing = std::async(std::launch::async, [&writers, &warped, k, time = step.Time, audio = step.Audio] {
      WriteStep(writers, warped[k], time, audio);
    });
    more = reading.get();
  }
  if (writing.valid()) {
    writing.get();
    if (progress) progress(number, total);
  }
  if (number == 0) throw DesignError(ShownName(in) + ": no frame of the video could be decoded");
  applied.Frames = number;
  FinishOutputs(writers, steps[number % 2].Audio);
  std::vector<StagedFile*> staged;
  staged.reserve(writers.size());
  for (const std::unique_ptr<VideoWriter>& writer : writers) staged.push_back(&writer->Output());
  CommitTogether(staged);
  return applied;
}

}  // namespace surfproj
