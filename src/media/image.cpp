#include "media/image.h"

#include <stb_image.h>
#include <stdio.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "media/design_error.h"
#include "media/pnm.h"
#include "media/regular_file.h"

namespace surfproj {

const char* const ReadableImageFormats = "PNG (8 and 16 bit), JPEG, BMP, TGA, PPM and PGM (plain and raw)";

namespace {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// The picture file, a regular one, open at its start; `shown` names it in
// the messages.
File OpenForReading(const std::string& path, const std::string& shown) {
  RegularFile regular;
  OpenRegularFile(path, "cannot open", regular);
  if (regular.Size == 0) throw DesignError(shown + ": the file is empty");
  File file(::fdopen(regular.Descriptor, "rb"));
  if (!file) throw DesignError(shown + ": cannot open: " + std::strerror(errno));
  regular.Release();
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

// The kinds of picture that the decoder would read but that are refused:
// each with the bytes it starts with.
struct RefusedKind {
  const char* Start;
  std::size_t Length;
  const char* Name;
};
const RefusedKind RefusedKinds[] = {
    {"GIF8", 4, "a GIF picture"},
    {"8BPS", 4, "a PSD picture"},
    {"#?RADIANCE", 10, "a Radiance HDR picture"},
    {"#?RGBE", 6, "a Radiance HDR picture"},
    {"\x53\x80\xF6\x34", 4, "a PIC picture"},
};

// The first bytes of the file (as many as there are, up to `count`), the
// file left at its start.
std::string FirstBytes(std::FILE* file, std::size_t count) {
  std::string bytes(count, '\0');
  bytes.resize(std::fread(bytes.data(), 1, count, file));
  std::rewind(file);
  return bytes;
}

// The size that a PNG file's header gives (its IHDR chunk), for the
// refusal of one too large for the decoder; false when it has none.
bool PngHeaderSize(const std::string& start, int64_t& width, int64_t& height, int& channels) {
  if (start.size() < 26 || start.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0 ||
      start.compare(12, 4, "IHDR") != 0) {
    return false;
  }
  const auto word = [&start](std::size_t at) {
    int64_t value = 0;
    for (std::size_t k = 0; k < 4; ++k) value = value * 256 + static_cast<unsigned char>(start[at + k]);
    return value;
  };
  width = word(16);
  height = word(20);
  const int colourType = static_cast<unsigned char>(start[25]);
  channels = colourType == 2 ? 3 : colourType == 4 ? 2 : colourType == 6 ? 4 : 1;
  return true;
}

// Refuses a header that claims more pixels than the file's bytes can hold,
// before the decoder allocates them (it fills what a short file lacks with
// zeros, so a BMP of 24 bytes could ask for 900 Mpixel). Uncompressed BMP
// and TGA hold every pixel's bits; the compressed formats at most what
// their coding packs into a byte: a 1-bit PNG 8 pixels a byte of 1032
// deflated ones, a JPEG one bit a block of 64 pixels (the DC code), an RLE
// TGA 128 pixels in 2 bytes.
void CheckHeldBy(const std::string& path, std::FILE* file, const std::string& start, int width, int height) {
  struct stat held {};
  if (::fstat(::fileno(file), &held) != 0 || held.st_size <= 0) return;
  const auto bytes = static_cast<double>(held.st_size);
  const double pixels = static_cast<double>(width) * static_cast<double>(height);
  const auto byteAt = [&start](std::size_t at) {
    return at < start.size() ? static_cast<unsigned char>(start[at]) : 0u;
  };
  bool raw = false;
  double perByte = 0;  // the most pixels a byte of the file can give
  if (start.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0) {
    perByte = 8 * 1032.0;
  } else if (start.compare(0, 2, "\xFF\xD8") == 0) {
    perByte = 8 * 64.0;
  } else if (start.compare(0, 2, "BM") == 0) {
    const unsigned bits = byteAt(28) | (byteAt(29) << 8);
    raw = true;
    perByte = 8.0 / std::max(1u, bits);
  } else {
    const unsigned type = byteAt(2);
    const unsigned bits = byteAt(16);
    raw = type == 1 || type == 2 || type == 3;
    perByte = raw ? 8.0 / std::max(1u, bits) : 64.0;
  }
  if (pixels <= bytes * perByte) return;
  throw DesignError(path + (raw ? ": the file ends before the picture's last pixel"
                                : ": cannot decode the picture: the file is cut short or damaged"));
}

// The header of a picture that the decoder reads, refused when the size
// limits or the file's bytes cannot hold it; the file left at its start.
ImageHeader StbHeader(const std::string& path, std::FILE* file) {
  const std::string start = FirstBytes(file, 32);
  const std::string notRead =
      std::string("not a picture in a format that is read (") + ReadableImageFormats + ")";
  for (const RefusedKind& kind : RefusedKinds) {
    if (start.compare(0, kind.Length, kind.Start, kind.Length) == 0) {
      std::string message = path + ": " + kind.Name;
      message += ", ";
      message += notRead;
      throw DesignError(message);
    }
  }
  int width = 0;
  int height = 0;
  int channels = 0;
  if (stbi_info_from_file(file, &width, &height, &channels) == 0) {
    int64_t pngWidth = 0;
    int64_t pngHeight = 0;
    int pngChannels = 0;
    if (!PngHeaderSize(start, pngWidth, pngHeight, pngChannels)) throw DesignError(path + ": " + notRead);
    // A PNG that the decoder refuses from its header holds more than it
    // takes: too large, or not a PNG after all.
    CheckSize(path, pngWidth, pngHeight);
    throw DesignError(path + ": the picture is " + std::to_string(pngWidth) + " x " +
                      std::to_string(pngHeight) + " pixels of " + std::to_string(pngChannels) +
                      " channels, more than the PNG decoder takes (1 GiB), or its header is damaged");
  }
  std::rewind(file);
  // A size beyond the limits is named as such before the file is weighed.
  CheckSize(path, width, height);
  CheckHeldBy(path, file, start, width, height);
  return ImageHeader{width, height, channels};
}

// The decoder's reason for a failure, in words; never empty (the decoder
// gives none for some files that end early).
std::string DecodeFailure() {
  const char* reason = stbi_failure_reason();
  if (reason == nullptr || *reason == '\0' || std::strcmp(reason, "outofdata") == 0) {
    return "the file is cut short or damaged";
  }
  return reason;
}

// Linear light (0 .. 65535) of every file value 0 .. maxValue.
std::vector<uint16_t> LinearTable(int32_t maxValue) {
  std::vector<uint16_t> table(static_cast<std::size_t>(maxValue) + 1);
  for (int32_t v = 0; v <= maxValue; ++v) {
    const double x = static_cast<double>(v) / maxValue;
    const double linear = SrgbDecoded(x);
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
    if (!data) throw DesignError(path + ": cannot decode the picture: " + DecodeFailure());
    return ToLinear(data.get(), ImageHeader{width, height, channels}, 65535, background);
  }
  const std::unique_ptr<uint8_t, StbFree> data(stbi_load_from_file(file, &width, &height, &channels, 0));
  if (!data) throw DesignError(path + ": cannot decode the picture: " + DecodeFailure());
  if (width != header.Width || height != header.Height)
    throw DesignError(path + ": the picture changed size");
  return ToLinear(data.get(), ImageHeader{width, height, channels}, 255, background);
}

// File values as stored grey values.
template <typename Value>
StoredGrey ToStoredGrey(const Value* values, const ImageHeader& header, int32_t maxValue) {
  const bool hasAlpha = header.Channels == 2 || header.Channels == 4;
  const int32_t colours = hasAlpha ? header.Channels - 1 : header.Channels;
  StoredGrey grey;
  grey.Width = header.Width;
  grey.Height = header.Height;
  grey.Depth = maxValue > 255 ? 16 : 8;
  const std::size_t pixels = static_cast<std::size_t>(header.Width) * static_cast<std::size_t>(header.Height);
  grey.Values.resize(pixels);
  const double scale = 65535.0 / maxValue;
  for (std::size_t i = 0; i < pixels; ++i) {
    const Value* in = values + i * static_cast<std::size_t>(header.Channels);
    uint32_t sum = 0;
    for (int32_t c = 0; c < colours; ++c) sum += in[c];
    const double mean = static_cast<double>(sum) / colours;
    grey.Values[i] = static_cast<uint16_t>(std::min(65535.0, std::floor(mean * scale + 0.5)));
  }
  return grey;
}

}  // namespace

StoredGrey ReadStoredGrey(const std::string& path) {
  const std::string shown = ShownName(path);
  const File file = OpenForReading(path, shown);
  if (StartsAsPnm(file.get())) {
    const PnmHeader header = ReadPnmHeader(shown, file.get());
    CheckSize(shown, header.Image.Width, header.Image.Height);
    const std::vector<uint16_t> values = ReadPnmValues(shown, file.get(), header);
    return ToStoredGrey(values.data(), header.Image, header.MaxValue);
  }
  const ImageHeader header = StbHeader(shown, file.get());
  int width = 0;
  int height = 0;
  int channels = 0;
  const bool sixteen = stbi_is_16_bit_from_file(file.get()) != 0;
  std::rewind(file.get());
  if (sixteen) {
    const std::unique_ptr<uint16_t, StbFree> data(
        stbi_load_from_file_16(file.get(), &width, &height, &channels, 0));
    if (!data) throw DesignError(shown + ": cannot decode the picture: " + DecodeFailure());
    return ToStoredGrey(data.get(), ImageHeader{width, height, channels}, 65535);
  }
  const std::unique_ptr<uint8_t, StbFree> data(
      stbi_load_from_file(file.get(), &width, &height, &channels, 0));
  if (!data) throw DesignError(shown + ": cannot decode the picture: " + DecodeFailure());
  if (width != header.Width || height != header.Height)
    throw DesignError(shown + ": the picture changed size");
  return ToStoredGrey(data.get(), ImageHeader{width, height, channels}, 255);
}

ImageHeader ReadImageHeader(const std::string& path) {
  const std::string shown = ShownName(path);
  const File file = OpenForReading(path, shown);
  if (StartsAsPnm(file.get())) {
    const ImageHeader header = ReadPnmHeader(shown, file.get()).Image;
    CheckSize(shown, header.Width, header.Height);
    return header;
  }
  return StbHeader(shown, file.get());
}

LinearImage ReadImage(const std::string& path, Rgb8 background) {
  const std::string shown = ShownName(path);
  const File file = OpenForReading(path, shown);
  if (StartsAsPnm(file.get())) {
    const PnmHeader header = ReadPnmHeader(shown, file.get());
    CheckSize(shown, header.Image.Width, header.Image.Height);
    const std::vector<uint16_t> values = ReadPnmValues(shown, file.get(), header);
    return ToLinear(values.data(), header.Image, header.MaxValue, background);
  }
  const ImageHeader header = StbHeader(shown, file.get());
  return DecodeWithStb(shown, file.get(), header, background);
}

LinearImage SamplesToLinear(const uint8_t* samples, const ImageHeader& header, Rgb8 background) {
  return ToLinear(samples, header, 255, background);
}

LinearImage SamplesToLinear(const uint16_t* samples, const ImageHeader& header, Rgb8 background) {
  return ToLinear(samples, header, 65535, background);
}

double SrgbDecoded(double x) { return x <= 0.04045 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4); }

float SrgbToLinear(uint8_t value) {
  const double x = value / 255.0;
  return static_cast<float>(SrgbDecoded(x));
}

namespace {

// The linear values half-way between neighbouring 8-bit sRGB values:
// Thresholds[k] lies between value k and value k + 1.
// Start[i] counts the thresholds below (i - 1) / Buckets: a count that a
// value in the bucket of i (value x Buckets, rounded down) reaches at
// least, from which it counts on through the few thresholds of its bucket.
struct SrgbThresholds {
  static constexpr int Buckets = 4096;
  float Values[255];
  uint8_t Start[Buckets + 1];
  SrgbThresholds() {
    for (int k = 0; k < 255; ++k) {
      const double x = (k + 0.5) / 255.0;
      Values[k] = static_cast<float>(SrgbDecoded(x));
    }
    int below = 0;
    for (int i = 0; i <= Buckets; ++i) {
      while (below < 255 && Values[below] < static_cast<double>(i - 1) / Buckets) ++below;
      Start[i] = static_cast<uint8_t>(below);
    }
  }
};

const SrgbThresholds Thresholds;

}  // namespace

uint8_t LinearToSrgb(float linear) {
  // The number of thresholds at or below the value is the nearest sRGB
  // value (255 for NaN, which no threshold is above).
  if (!(linear >= 0.0f)) return linear < 0.0f ? 0 : 255;
  if (linear >= 1.0f) return 255;
  int k = Thresholds.Start[static_cast<int>(linear * static_cast<float>(SrgbThresholds::Buckets))];
  while (k < 255 && Thresholds.Values[k] <= linear) ++k;
  return static_cast<uint8_t>(k);
}

}  // namespace surfproj

namespace surfproj {

uint16_t LinearToSrgb16(float linear) {
  if (!(linear >= 0.0f)) return linear < 0.0f ? 0 : 65535;
  if (linear >= 1.0f) return 65535;
  const double x = linear;
  const double encoded = x <= 0.0031308 ? 12.92 * x : 1.055 * std::pow(x, 1.0 / 2.4) - 0.055;
  return static_cast<uint16_t>(std::lround(std::clamp(encoded, 0.0, 1.0) * 65535.0));
}

}  // namespace surfproj

namespace surfproj {

Picture EncodeSrgb(const FloatPicture& picture, int32_t depth, WorkerPool* pool) {
  Picture out;
  out.Width = picture.Width;
  out.Height = picture.Height;
  out.Channels = picture.Channels;
  out.Depth = depth == 16 ? 16 : 8;
  const std::size_t row =
      static_cast<std::size_t>(picture.Width) * static_cast<std::size_t>(picture.Channels);
  if (out.Depth == 16) {
    out.Wide.resize(picture.Values.size());
  } else {
    out.Samples.resize(picture.Values.size());
  }
  ForEachTask(pool, picture.Height, [&](int32_t y) {
    const std::size_t first = static_cast<std::size_t>(y) * row;
    if (out.Depth == 16) {
      for (std::size_t i = first; i < first + row; ++i) out.Wide[i] = LinearToSrgb16(picture.Values[i]);
    } else {
      for (std::size_t i = first; i < first + row; ++i) out.Samples[i] = LinearToSrgb(picture.Values[i]);
    }
  });
  return out;
}

}  // namespace surfproj
