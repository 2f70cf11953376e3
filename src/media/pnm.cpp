#include "media/pnm.h"

#include <stdio.h>
#include <sys/stat.h>

#include <cctype>

#include "media/design_error.h"

namespace surfproj {

namespace {

// The next decimal number of a header or a plain picture, passing over
// white space and comments; -1 when there is none (or it is too large).
int64_t ReadNumber(std::FILE* file) {
  int c = std::fgetc(file);
  while (c != EOF && (std::isspace(c) != 0 || c == '#')) {
    if (c == '#') {
      while (c != EOF && c != '\n' && c != '\r') c = std::fgetc(file);
    }
    c = std::fgetc(file);
  }
  if (c == EOF || std::isdigit(c) == 0) return -1;
  int64_t value = 0;
  while (c != EOF && std::isdigit(c) != 0) {
    value = value * 10 + (c - '0');
    if (value > 1000000000) return -1;
    c = std::fgetc(file);
  }
  // The one character after the number (white space) is consumed: for a raw
  // picture it is the single separator before the binary values.
  if (c != EOF && std::isspace(c) == 0) return -1;
  return value;
}

// The bytes of the file after its current position.
uint64_t RemainingBytes(std::FILE* file) {
  struct stat info;
  const long at = std::ftell(file);
  if (at < 0 || ::fstat(::fileno(file), &info) != 0 || info.st_size < at) return 0;
  return static_cast<uint64_t>(info.st_size - at);
}

}  // namespace

PnmHeader ReadPnmHeader(const std::string& path, std::FILE* file) {
  const int p = std::fgetc(file);
  const int kind = std::fgetc(file);
  PnmHeader header;
  if (p != 'P' || (kind != '2' && kind != '3' && kind != '5' && kind != '6')) {
    throw DesignError(path +
                      ": a portable anymap of a kind that is not read (PPM and PGM are: P2, P3, P5, P6)");
  }
  header.Plain = kind == '2' || kind == '3';
  header.Image.Channels = kind == '3' || kind == '6' ? 3 : 1;
  const int64_t width = ReadNumber(file);
  const int64_t height = ReadNumber(file);
  const int64_t maxValue = ReadNumber(file);
  if (width < 0 || height < 0 || maxValue < 0)
    throw DesignError(path + ": the picture's header is malformed");
  if (maxValue < 1 || maxValue > 65535) {
    throw DesignError(path + ": the maximum value " + std::to_string(maxValue) + " is not in 1 .. 65535");
  }
  // Sizes beyond the limits are refused by the caller; held here so that
  // they do not overflow.
  header.Image.Width = static_cast<int32_t>(width > 1000000 ? 1000000 : width);
  header.Image.Height = static_cast<int32_t>(height > 1000000 ? 1000000 : height);
  header.MaxValue = static_cast<int32_t>(maxValue);
  return header;
}

std::vector<uint16_t> ReadPnmValues(const std::string& path, std::FILE* file, const PnmHeader& header) {
  const std::size_t count = static_cast<std::size_t>(header.Image.Width) *
                            static_cast<std::size_t>(header.Image.Height) *
                            static_cast<std::size_t>(header.Image.Channels);
  const std::string cutShort = path + ": the file ends before the picture's last pixel";
  // What the header claims is checked against what the file holds before
  // anything is allocated for it: a raw value takes one or two bytes, a
  // plain one a digit and a separator (none after the last).
  const std::size_t valueBytes = header.MaxValue > 255 ? 2 : 1;
  const uint64_t needed = header.Plain ? 2 * static_cast<uint64_t>(count) - 1 : count * valueBytes;
  if (count > 0 && RemainingBytes(file) < needed) throw DesignError(cutShort);
  std::vector<uint16_t> values(count);
  if (header.Plain) {
    for (std::size_t i = 0; i < count; ++i) {
      const int64_t value = ReadNumber(file);
      if (value < 0) throw DesignError(feof(file) != 0 ? cutShort : path + ": a pixel value is malformed");
      if (value > header.MaxValue) {
        throw DesignError(path + ": the pixel value " + std::to_string(value) +
                          " exceeds the maximum value " + std::to_string(header.MaxValue));
      }
      values[i] = static_cast<uint16_t>(value);
    }
    return values;
  }
  const std::size_t width = valueBytes;
  std::vector<uint8_t> bytes(count * width);
  if (std::fread(bytes.data(), 1, bytes.size(), file) != bytes.size()) throw DesignError(cutShort);
  for (std::size_t i = 0; i < count; ++i) {
    const int value = width == 2 ? bytes[2 * i] * 256 + bytes[2 * i + 1] : bytes[i];
    if (value > header.MaxValue) {
      throw DesignError(path + ": the pixel value " + std::to_string(value) + " exceeds the maximum value " +
                        std::to_string(header.MaxValue));
    }
    values[i] = static_cast<uint16_t>(value);
  }
  return values;
}

}  // namespace surfproj
