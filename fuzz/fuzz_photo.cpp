// A scan's photos on any bytes: the file read as the grey values a photo
// is decoded from (PNG, JPEG, PNM and the other pictures stb reads, 8 or
// 16 bits), and the bytes' lines as the names of a folder's files among
// which a frame's photo is found.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "calibration/structured_light.h"
#include "media/design_error.h"
#include "media/image.h"

using namespace surfproj;

namespace {

#define CHECK(condition)                                      \
  do {                                                        \
    if (!(condition)) {                                       \
      std::fprintf(stderr, "check failed: %s\n", #condition); \
      std::abort();                                           \
    }                                                         \
  } while (0)

bool StartsWith(std::string_view text, std::string_view start) {
  return text.substr(0, start.size()) == start;
}

// The bytes as a photo's file: one line naming it, or the photo of the
// size its header gives, a value a pixel.
void ReadAsPhoto(const uint8_t* data, size_t size) {
  static const std::string path = "/tmp/fuzz_photo-" + std::to_string(::getpid());
  std::FILE* file = std::fopen(path.c_str(), "wb");
  CHECK(file != nullptr);
  CHECK(size == 0 || std::fwrite(data, 1, size, file) == size);
  CHECK(std::fclose(file) == 0);
  try {
    const StoredGrey photo = ReadStoredGrey(path);
    CHECK(photo.Width >= 1 && photo.Height >= 1);
    CHECK(photo.Depth == 8 || photo.Depth == 16);
    CHECK(photo.Values.size() ==
          static_cast<std::size_t>(photo.Width) * static_cast<std::size_t>(photo.Height));
    // The header read alone gives the same size.
    const ImageHeader header = ReadImageHeader(path);
    CHECK(header.Width == photo.Width && header.Height == photo.Height);
  } catch (const DesignError& error) {
    CHECK(StartsWith(error.what(), path));
  }
}

// The bytes' lines as a folder's names: a frame's photo is the one named
// as the frame with an extension, or one line naming the folder.
void FindAsNames(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> names;
  for (std::size_t at = 0; at <= text.size();) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    names.emplace_back(text.substr(at, end - at));
    at = end + 1;
  }
  for (std::size_t k = 0; k < 3; ++k) {
    const std::string stem = FrameStem(k);
    try {
      const std::string photo = FramePhoto("photos", names, stem);
      CHECK(StartsWith(photo, "photos/" + stem + "."));
      CHECK(photo.size() > stem.size() + 8);
      const std::string name = photo.substr(7);
      std::size_t same = 0;
      for (const std::string& n : names) same += n == name ? 1 : 0;
      CHECK(same == 1);
    } catch (const DesignError& error) {
      CHECK(StartsWith(error.what(), "photos: "));
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ReadAsPhoto(data, size);
  FindAsNames(data, size);
  return 0;
}
