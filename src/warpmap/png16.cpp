/*
 * Builds a complete PNG file in memory from 16-bit samples. EncodePng16 checks the sizes, lays out
 * the rows, deflates them with zlib and then appends the signature and the chunks in the order
 * that the format demands. PutChunk frames each chunk with its length and checksum. Sizes that do
 * not fit or a failed compression give an empty result, not an exception.
 */
#include "warpmap/png16.h"

#include <zlib.h>

#include <cstddef>
#include <string>

namespace surfproj {

namespace {

void PutBigEndian32(std::vector<uint8_t>& out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

void PutChunk(std::vector<uint8_t>& out, const char type[4], const std::vector<uint8_t>& data) {
  PutBigEndian32(out, static_cast<uint32_t>(data.size()));
  // The CRC covers the type and the data but not the length, so the start is taken after the
  // length is written.
  const std::size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  uLong crc = crc32(0L, Z_NULL, 0);
  crc = crc32(crc, out.data() + start, static_cast<uInt>(out.size() - start));
  PutBigEndian32(out, static_cast<uint32_t>(crc));
}

}  // namespace

std::vector<uint8_t> EncodePng16(int32_t width, int32_t height, int32_t channels,
                                 const std::vector<uint16_t>& samples) {
  if (width < 1 || height < 1 || (channels != 1 && channels != 3)) return {};
  const std::size_t rowSamples = static_cast<std::size_t>(width) * static_cast<std::size_t>(channels);
  if (samples.size() != rowSamples * static_cast<std::size_t>(height)) return {};

  // Each row: filter type 0, then the samples big-endian.
  std::vector<uint8_t> raw;
  // Two colour pixels are 6 samples, so their row takes 1 + 2 * 6 = 13 bytes.
  raw.reserve((1 + 2 * rowSamples) * static_cast<std::size_t>(height));
  for (int32_t y = 0; y < height; ++y) {
    raw.push_back(0);
    const uint16_t* row = samples.data() + rowSamples * static_cast<std::size_t>(y);
    for (std::size_t k = 0; k < rowSamples; ++k) {
      raw.push_back(static_cast<uint8_t>(row[k] >> 8));
      raw.push_back(static_cast<uint8_t>(row[k] & 0xFF));
    }
  }
  // packedSize goes in as the capacity, the worst case for this input, and comes back as the bytes
  // written, so packed is cut to it afterwards.
  uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
  std::vector<uint8_t> packed(packedSize);
  if (compress2(packed.data(), &packedSize, raw.data(), static_cast<uLong>(raw.size()), 6) != Z_OK) return {};
  packed.resize(packedSize);

  std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> header;
  PutBigEndian32(header, static_cast<uint32_t>(width));
  PutBigEndian32(header, static_cast<uint32_t>(height));
  header.push_back(16);                     // bit depth
  header.push_back(channels == 1 ? 0 : 2);  // grey or colour
  header.push_back(0);                      // deflate
  header.push_back(0);                      // adaptive filtering
  header.push_back(0);                      // no interlace
  PutChunk(out, "IHDR", header);
  PutChunk(out, "IDAT", packed);
  PutChunk(out, "IEND", {});
  return out;
}

}  // namespace surfproj
