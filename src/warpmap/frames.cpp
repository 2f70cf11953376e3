#include "warpmap/frames.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <future>
#include <utility>

#include "media/design_error.h"
#include "media/picture_file.h"

namespace surfproj {

namespace {

// Reads up to `size` bytes; fewer only at the end of the stream.
std::size_t ReadFully(std::FILE* file, uint8_t* data, std::size_t size) {
  std::size_t got = 0;
  while (got < size) {
    const std::size_t n = std::fread(data + got, 1, size - got, file);
    if (n == 0) break;
    got += n;
  }
  return got;
}

}  // namespace

std::vector<uint8_t> Rgb24Of(const LinearImage& image) {
  const std::size_t pixels = static_cast<std::size_t>(image.Width) * static_cast<std::size_t>(image.Height);
  std::vector<uint8_t> frame(3 * pixels);
  for (std::size_t p = 0; p < pixels; ++p) {
    for (int c = 0; c < 3; ++c) {
      const std::size_t from = image.Channels == 1 ? p : 3 * p + static_cast<std::size_t>(c);
      frame[3 * p + static_cast<std::size_t>(c)] = LinearToSrgb(image.Samples[from] / 65535.0f);
    }
  }
  return frame;
}

bool ParseFramePattern(const std::string& text, FramePattern& pattern) {
  const std::size_t at = text.find('%');
  if (at == std::string::npos) return false;
  std::size_t k = at + 1;
  int width = 0;
  if (k < text.size() && text[k] == '0') {
    ++k;
    while (k < text.size() && text[k] >= '0' && text[k] <= '9' && width < 10)
      width = 10 * width + (text[k++] - '0');
    if (width == 0) return false;
  }
  if (k >= text.size() || text[k] != 'd' || text.find('%', k) != std::string::npos) return false;
  pattern.Head = text.substr(0, at);
  pattern.Tail = text.substr(k + 1);
  pattern.Width = width;
  return true;
}

std::string FrameName(const FramePattern& pattern, long number) {
  std::string digits = std::to_string(number);
  if (static_cast<int>(digits.size()) < pattern.Width) digits.insert(0, pattern.Width - digits.size(), '0');
  return pattern.Head + digits + pattern.Tail;
}

std::vector<long> FramesOf(const std::string& text, const FramePattern& pattern) {
  const std::size_t slash = pattern.Head.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : pattern.Head.substr(0, slash + 1);
  const std::string prefix = slash == std::string::npos ? "" : pattern.Head.substr(0, slash + 1);
  const std::string start = pattern.Head.substr(prefix.size());
  std::vector<long> numbers;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr)
    throw DesignError(ShownName(text) + ": cannot open the folder: " + std::strerror(errno));
  while (const dirent* entry = ::readdir(dir)) {
    const std::string file = entry->d_name;
    if (file.size() <= start.size() + pattern.Tail.size() || file.compare(0, start.size(), start) != 0 ||
        file.compare(file.size() - pattern.Tail.size(), pattern.Tail.size(), pattern.Tail) != 0)
      continue;
    const std::string digits = file.substr(start.size(), file.size() - start.size() - pattern.Tail.size());
    if (digits.size() > 9 ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
      continue;
    const long number = std::stol(digits);
    // The name that the pattern gives the number must be the file's own.
    if (FrameName(pattern, number) != prefix + file) continue;
    numbers.push_back(number);
  }
  ::closedir(dir);
  std::sort(numbers.begin(), numbers.end());
  if (numbers.empty()) throw DesignError(ShownName(text) + ": no file matches the numbered pattern");
  return numbers;
}

namespace {

// A file's identity, whatever its name.
using FileIdentity = std::pair<dev_t, ino_t>;

bool IdentityOf(const std::string& path, FileIdentity& identity) {
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) return false;
  identity = {info.st_dev, info.st_ino};
  return true;
}

// Refuses an output frame that is an input frame or one of `others`.
void RefuseFramesThatAreInputs(const FrameSequence& sequence, const std::vector<std::string>& others) {
  std::vector<FileIdentity> inputs;
  FileIdentity identity;
  for (const long number : sequence.Numbers) {
    if (IdentityOf(FrameName(sequence.In, number), identity)) inputs.push_back(identity);
  }
  for (const std::string& other : others) {
    if (IdentityOf(other, identity)) inputs.push_back(identity);
  }
  std::sort(inputs.begin(), inputs.end());
  for (const long number : sequence.Numbers) {
    const std::string name = FrameName(sequence.Out, number);
    if (IdentityOf(name, identity) && std::binary_search(inputs.begin(), inputs.end(), identity)) {
      throw DesignError(ShownName(name) + ": the output is one of the inputs");
    }
  }
}

}  // namespace

FrameSequence PlanSequence(const std::string& in, const std::string& out,
                           const std::vector<std::string>& others) {
  FrameSequence sequence;
  if (!ParseFramePattern(out, sequence.Out)) {
    throw DesignError(ShownName(out) +
                      ": the output of a numbered sequence must be a pattern too (one %d or %0Nd)");
  }
  ParseFramePattern(in, sequence.In);
  sequence.Numbers = FramesOf(in, sequence.In);
  const std::string first = FrameName(sequence.Out, sequence.Numbers.front());
  CheckOutputPath(first);
  PictureFormatOf(first);
  RefuseFramesThatAreInputs(sequence, others);
  return sequence;
}

void ApplySequence(const ProjectorMap& map, const FrameSequence& sequence, WorkerPool& pool,
                   const FrameProgress& progress) {
  PreparedMap prepared;
  std::string first;
  Picture picture{map.Width, map.Height, 3, PictureBytes(3 * map.U.size()), 8, {}};
  const std::vector<long>& frames = sequence.Numbers;
  for (std::size_t k = 0; k < frames.size(); ++k) {
    const std::string name = FrameName(sequence.In, frames[k]);
    try {
      const LinearImage image = ReadImage(name, Rgb8{0, 0, 0});
      if (k == 0) {
        prepared = PrepareMap(map, image.Width, image.Height);
        first = name;
      } else if (image.Width != prepared.ContentWidth || image.Height != prepared.ContentHeight) {
        throw DesignError(ShownName(name) + ": " + std::to_string(image.Width) + " x " +
                          std::to_string(image.Height) + " pixels, but the sequence's first frame, " +
                          ShownName(first) + ", has " + std::to_string(prepared.ContentWidth) + " x " +
                          std::to_string(prepared.ContentHeight));
      }
      ApplyMap(prepared, Rgb24Of(image).data(), picture.Samples.data(), pool);
      WritePicture(FrameName(sequence.Out, frames[k]), picture, &pool);
    } catch (const DesignError& error) {
      throw DesignError(std::string(error.what()) + " (the sequence stopped at frame " +
                        std::to_string(frames[k]) + "; " + std::to_string(k) +
                        " frames before it were written)");
    }
    if (progress) progress(static_cast<int64_t>(k + 1));
  }
}

int64_t ApplyRaw(const PreparedMap& map, const FrameStream& in, const FrameStream& out, WorkerPool& pool,
                 const FrameProgress& progress) {
  const std::size_t inBytes =
      3 * static_cast<std::size_t>(map.ContentWidth) * static_cast<std::size_t>(map.ContentHeight);
  // Frame `number` into `frame`: false at the end of the stream.
  const auto readFrame = [&](std::vector<uint8_t>& frame, int64_t number) {
    const std::size_t got = ReadFully(in.File, frame.data(), inBytes);
    if (got == 0 && !std::ferror(in.File)) return false;
    if (got < inBytes) {
      throw DesignError(ShownName(in.Name) + ": frame " + std::to_string(number) + " (from 0): " +
                        (std::ferror(in.File)
                             ? std::string("cannot read: ") + std::strerror(errno)
                             : "short read: " + std::to_string(got) + " of its " + std::to_string(inBytes) +
                                   " bytes (rgb24 frames of " + std::to_string(map.ContentWidth) + " x " +
                                   std::to_string(map.ContentHeight) + ")"));
    }
    return true;
  };
  const auto writeFrame = [&](const std::vector<uint8_t>& warped, int64_t number) {
    if (std::fwrite(warped.data(), 1, warped.size(), out.File) != warped.size()) {
      throw DesignError(ShownName(out.Name) + ": frame " + std::to_string(number) +
                        ": cannot write: " + std::strerror(errno));
    }
  };
  std::vector<uint8_t> frames[2] = {std::vector<uint8_t>(inBytes), std::vector<uint8_t>(inBytes)};
  std::vector<uint8_t> warped[2] = {std::vector<uint8_t>(3 * map.Taps.size()),
                                    std::vector<uint8_t>(3 * map.Taps.size())};
  bool more = readFrame(frames[0], 0);
  // Declared after the buffers: a future that goes waits for its thread.
  std::future<void> writing;
  int64_t number = 0;
  for (; more; ++number) {
    const std::size_t k = static_cast<std::size_t>(number % 2);
    std::future<bool> reading =
        std::async(std::launch::async, readFrame, std::ref(frames[1 - k]), number + 1);
    ApplyMap(map, frames[k].data(), warped[k].data(), pool);
    if (writing.valid()) {
      writing.get();
      if (progress) progress(number);
    }
    writing = std::async(std::launch::async, writeFrame, std::cref(warped[k]), number);
    more = reading.get();
  }
  if (writing.valid()) {
    writing.get();
    if (progress) progress(number);
  }
  return number;
}

}  // namespace surfproj
