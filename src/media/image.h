// Pictures in and out. Pictures that are read are held in linear light (the
// sRGB transfer undone), so that sampling and averaging mix light as it
// mixes on a surface; pictures that are written are 8-bit sRGB.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/workers.h"

namespace surfproj {

// The largest picture read or written: a side and the pixel count.
constexpr int64_t MaxImageSide = 30000;
constexpr int64_t MaxImagePixels = 300000000;

// An sRGB colour with 8 bits a channel.
using Rgb8 = std::array<uint8_t, 3>;

// A picture in linear light, 0 .. 65535 a channel, rows from the top.
struct LinearImage {
  int32_t Width = 0;
  int32_t Height = 0;
  int32_t Channels = 0;  // 1 grey, 3 red green blue
  std::vector<uint16_t> Samples;
};

// The storage of a large buffer that is written whole right after it is
// made: its values are left as the allocation finds them, so that nothing
// touches its pages before the threads that fill them (a vector of floats
// otherwise zeroes every value on the thread that makes it).
template <typename T>
struct UninitialisedAllocator : std::allocator<T> {
  template <typename U>
  struct rebind {
    using other = UninitialisedAllocator<U>;
  };
  UninitialisedAllocator() = default;
  template <typename U>
  UninitialisedAllocator(const UninitialisedAllocator<U>&) noexcept {}
  template <typename U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <typename U, typename... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};
using FloatValues = std::vector<float, UninitialisedAllocator<float>>;
// A picture's samples, filled whole where they are made.
using PictureBytes = std::vector<uint8_t, UninitialisedAllocator<uint8_t>>;
using PictureWords = std::vector<uint16_t, UninitialisedAllocator<uint16_t>>;

// A picture as it is written, rows from the top: 8-bit sRGB values in
// Samples, or, at a depth of 16, 16-bit values in Wide (sRGB for pictures,
// linear for blend masks).
struct Picture {
  int32_t Width = 0;
  int32_t Height = 0;
  int32_t Channels = 0;  // 1 grey, 3 red green blue
  PictureBytes Samples;
  int32_t Depth = 8;  // 8 or 16 bits a channel
  PictureWords Wide;
};

// A picture in linear light as floats, rows from the top, Channels values a
// pixel interleaved (1 grey; 3 red, green, blue): 1 is the picture's white,
// and a value may be above 1, 0, or NaN.
struct FloatPicture {
  int32_t Width = 0;
  int32_t Height = 0;
  int32_t Channels = 0;
  FloatValues Values;
};

// How a picture is sampled between its pixels.
enum class Filter { Bilinear, Nearest };

// What the header of a picture file says.
struct ImageHeader {
  int32_t Width = 0;
  int32_t Height = 0;
  int32_t Channels = 0;  // of the file: 1 grey, 2 grey and alpha, 3 colour, 4 colour and alpha
};

// The formats that are read, as the error messages list them.
extern const char* const ReadableImageFormats;

// Reads only the header of the picture file `path` and refuses (DesignError,
// "PATH: cause") a missing, unreadable or unsupported file and one larger
// than MaxImageSide a side or MaxImagePixels in all, before anything is
// decoded.
ImageHeader ReadImageHeader(const std::string& path);

// Reads the whole picture. An alpha channel is composited on `background`
// in linear light; a grey picture stays grey unless its alpha shows a
// background that is not grey.
LinearImage ReadImage(const std::string& path, Rgb8 background);

// A photo's values as the file stores them, in grey: the mean of its colour
// channels (alpha ignored), scaled from the file's 0 .. its largest value
// to 0 .. 65535 with no transfer undone (a camera's curve stays as it was),
// and the bits a sample that the file holds (8 or 16; a PNM's largest
// value above 255 is 16).
struct StoredGrey {
  int32_t Width = 0;
  int32_t Height = 0;
  int32_t Depth = 8;
  std::vector<uint16_t> Values;
};

// Reads a picture as ReadImage does (the same formats and refusals), as
// its stored grey values.
StoredGrey ReadStoredGrey(const std::string& path);

// Decoded samples (header.Channels a pixel, alpha last when there is one,
// 0 .. 255 or 0 .. 65535, rows from the top) in linear light, exactly as
// ReadImage turns a file's decoded samples into its picture.
LinearImage SamplesToLinear(const uint8_t* samples, const ImageHeader& header, Rgb8 background);
LinearImage SamplesToLinear(const uint16_t* samples, const ImageHeader& header, Rgb8 background);

// The sRGB transfer: an encoded value in 0 .. 1 as linear light (0 .. 1),
// in double; an 8-bit sRGB value in linear light; and a linear value
// (clamped to 0 .. 1) as the nearest 8-bit sRGB value.
double SrgbDecoded(double encoded);
float SrgbToLinear(uint8_t value);
uint8_t LinearToSrgb(float linear);
// A linear value (clamped to 0 .. 1) as the nearest 16-bit sRGB value.
uint16_t LinearToSrgb16(float linear);

// A linear picture encoded as it is written: sRGB values of `depth` (8 or
// 16) bits, each the nearest to its value clamped to 0 .. 1; by rows on the
// pool when one is given.
Picture EncodeSrgb(const FloatPicture& picture, int32_t depth, WorkerPool* pool = nullptr);

}  // namespace surfproj
