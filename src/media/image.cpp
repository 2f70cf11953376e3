#include "media/image.h"

#include <stb_image.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "media/design_error.h"
#include "media/pnm.h"

namespace surfproj {

const char* const ReadableImageFormats = "PNG (8 and 16 bit), JPEG, BMP, TGA, PPM and PGM (plain and raw)";

namespace {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

File OpenForReading(const std::string& path) {
  errno = 0;
  File file(std::fopen(path.c_str(), "rb"));
  if (!file) throw DesignError(path + ": cannot open: " + std::strerror(errno));
  // fopen opens a folder for reading on Linux; the first read fails.
  if (std::fgetc(file.get()) == EOF) {
    const int err = errno;
    if (std::ferror(file.get()) != 0) throw DesignError(path + ": cannot read: " + std::strerror(err));
    throw DesignError(path + ": the file is empty");
  }
  std::rewind(file.get());
  return file;
}

bool StartsAsPnm(std::FILE* file) {
  const int p = std::fgetc(file);
  const int kind = std::fgetc(file);
  std::rewind(file);
  return p == 'P' && kind >= '1' && kind <= '7';
}

void CheckSize(const std::string& path, int64_t width, int64_t height) {
  if (width < 1 || height < 1) throw DesignError(path + ": the picture has no pixels");
  if (width > MaxImageSide || height > MaxImageSide || width * height > MaxImagePixels) {
    throw DesignError(path + ": the picture is " + std::to_string(width) + " x " + std::to_string(height) +
                      " pixels, larger than " + std::to_string(MaxImageSide) + " a side or " +
                      std::to_string(MaxImagePixels / 1000000) + " Mpixel in all");
  }
}

ImageHeader StbHeader(const std::string& path, std::FILE* file) {
  int width = 0;
  int height = 0;
  int channels = 0;
  if (stbi_info_from_file(file, &width, &height, &channels) == 0) {
    throw DesignError(path + ": not a picture in a format that is read (" + ReadableImageFormats + ")");
  }
  std::rewind(file);
  return ImageHeader{width, height, channels};
}

// The sRGB transfer undone: an encoded value 0 .. 1 as linear light 0 .. 1.
double SrgbCurve(double x) { return x <= 0.04045 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4); }

// Linear light (0 .. 65535) of every file value 0 .. maxValue.
std::vector<uint16_t> LinearTable(int32_t maxValue) {
  std::vector<uint16_t> table(static_cast<std::size_t>(maxValue) + 1);
  for (int32_t v = 0; v <= maxValue; ++v) {
    const double x = static_cast<double>(v) / maxValue;
    const double linear = SrgbCurve(x);
    table[static_cast<std::size_t>(v)] = static_cast<uint16_t>(std::lround(linear * 65535.0));
  }
  return table;
}

// Turns file values (channels a pixel, alpha last when there is one) into
// the linear picture, compositing alpha on the background.
template <typename Value>
LinearImage ToLinear(const Value* values, const ImageHeader& header, int32_t maxValue, Rgb8 background) {
  const std::vector<uint16_t> table = LinearTable(maxValue);
  const bool hasAlpha = header.Channels == 2 || header.Channels == 4;
  const int32_t colours = hasAlpha ? header.Channels - 1 : header.Channels;
  const bool greyBackground = background[0] == background[1] && background[1] == background[2];
  LinearImage image;
  image.Width = header.Width;
  image.Height = header.Height;
  image.Channels = colours == 1 && (!hasAlpha || greyBackground) ? 1 : 3;
  float backgroundLinear[3];
  for (int c = 0; c < 3; ++c) backgroundLinear[c] = SrgbToLinear(background[c]) * 65535.0f;
  const std::size_t pixels = static_cast<std::size_t>(header.Width) * static_cast<std::size_t>(header.Height);
  image.Samples.resize(pixels * static_cast<std::size_t>(image.Channels));
  for (std::size_t i = 0; i < pixels; ++i) {
    const Value* in = values + i * static_cast<std::size_t>(header.Channels);
    uint16_t* out = &image.Samples[i * static_cast<std::size_t>(image.Channels)];
    for (int32_t c = 0; c < image.Channels; ++c) {
      const uint16_t linear = table[in[colours == 1 ? 0 : c]];
      if (!hasAlpha) {
        out[c] = linear;
        continue;
      }
      const float alpha = static_cast<float>(in[colours]) / static_cast<float>(maxValue);
      const float mixed = alpha * linear + (1.0f - alpha) * backgroundLinear[c];
      out[c] = static_cast<uint16_t>(std::lround(std::clamp(mixed, 0.0f, 65535.0f)));
    }
  }
  return image;
}

struct StbFree {
  void operator()(void* data) const { stbi_image_free(data); }
};

LinearImage DecodeWithStb(const std::string& path, std::FILE* file, const ImageHeader& header,
                          Rgb8 background) {
  int width = 0;
  int height = 0;
  int channels = 0;
  const bool sixteen = stbi_is_16_bit_from_file(file) != 0;
  std::rewind(file);
  if (sixteen) {
    const std::unique_ptr<uint16_t, StbFree> data(
        stbi_load_from_file_16(file, &width, &height, &channels, 0));
    if (!data) throw DesignError(path + ": cannot decode the picture: " + stbi_failure_reason());
    return ToLinear(data.get(), ImageHeader{width, height, channels}, 65535, background);
  }
  const std::unique_ptr<uint8_t, StbFree> data(stbi_load_from_file(file, &width, &height, &channels, 0));
  if (!data) throw DesignError(path + ": cannot decode the picture: " + stbi_failure_reason());
  if (width != header.Width || height != header.Height)
    throw DesignError(path + ": the picture changed size");
  return ToLinear(data.get(), ImageHeader{width, height, channels}, 255, background);
}

}  // namespace

ImageHeader ReadImageHeader(const std::string& path) {
  const File file = OpenForReading(path);
  ImageHeader header;
  if (StartsAsPnm(file.get())) {
    header = ReadPnmHeader(path, file.get()).Image;
  } else {
    header = StbHeader(path, file.get());
  }
  CheckSize(path, header.Width, header.Height);
  return header;
}

LinearImage ReadImage(const std::string& path, Rgb8 background) {
  const File file = OpenForReading(path);
  if (StartsAsPnm(file.get())) {
    const PnmHeader header = ReadPnmHeader(path, file.get());
    CheckSize(path, header.Image.Width, header.Image.Height);
    const std::vector<uint16_t> values = ReadPnmValues(path, file.get(), header);
    return ToLinear(values.data(), header.Image, header.MaxValue, background);
  }
  const ImageHeader header = StbHeader(path, file.get());
  CheckSize(path, header.Width, header.Height);
  return DecodeWithStb(path, file.get(), header, background);
}

float SrgbToLinear(uint8_t value) {
  const double x = value / 255.0;
  return static_cast<float>(SrgbCurve(x));
}

namespace {

// The linear values half-way between neighbouring 8-bit sRGB values:
// Thresholds[k] lies between value k and value k + 1.
struct SrgbThresholds {
  float Values[255];
  SrgbThresholds() {
    for (int k = 0; k < 255; ++k) {
      const double x = (k + 0.5) / 255.0;
      Values[k] = static_cast<float>(SrgbCurve(x));
    }
  }
};

const SrgbThresholds Thresholds;

}  // namespace

uint8_t LinearToSrgb(float linear) {
  // The number of thresholds at or below the value is the nearest sRGB value.
  const float* end = Thresholds.Values + 255;
  return static_cast<uint8_t>(std::upper_bound(Thresholds.Values, end, linear) - Thresholds.Values);
}

}  // namespace surfproj
