#include "media/png_encoder.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "base/workers.h"

namespace surfproj {

namespace {

// The filtered bytes of one band, at most (or one row, when a row is longer):
// enough bands for every core on a large picture, each band so long that the
// few bytes that end it and start the next cost nothing.
constexpr std::size_t BandBytes = std::size_t{256} * 1024;

constexpr uint8_t PaethFilter = 4;
constexpr std::size_t ChunkHead = 8;  // the length and the type
constexpr std::size_t ChunkCrc = 4;
// The zlib stream's header: deflate with a 32 KiB window, the fastest level.
constexpr uint8_t ZlibHeader[2] = {0x78, 0x01};
constexpr std::size_t ZlibTrailer = 4;  // the Adler-32 of all filtered rows

void PutBigEndian(uint8_t* at, uint32_t value) {
  at[0] = static_cast<uint8_t>(value >> 24);
  at[1] = static_cast<uint8_t>(value >> 16);
  at[2] = static_cast<uint8_t>(value >> 8);
  at[3] = static_cast<uint8_t>(value);
}

uint32_t Crc(uint32_t crc, const uint8_t* bytes, std::size_t count) {
  return static_cast<uint32_t>(crc32(crc, bytes, static_cast<uInt>(count)));
}

// Writes a whole chunk of `type` at `at`: its data is `count` bytes that are
// already in place after the head.
void FinishChunk(uint8_t* at, const char* type, std::size_t count) {
  PutBigEndian(at, static_cast<uint32_t>(count));
  std::memcpy(at + 4, type, 4);
  PutBigEndian(at + ChunkHead + count, Crc(0, at + 4, 4 + count));
}

// The Paeth filter of one row: each byte less its prediction from the bytes
// to its left (a), above (b) and above-left (c), which is the one nearest to
// a + b - c, in the order a, b, c on ties. Written without branches, so that
// the compiler vectorises the loop.
void PaethRow(const uint8_t* row, const uint8_t* above, std::size_t bytes, std::size_t pixelBytes,
              uint8_t* out) {
  for (std::size_t i = 0; i < pixelBytes; ++i) out[i] = static_cast<uint8_t>(row[i] - above[i]);
  for (std::size_t i = pixelBytes; i < bytes; ++i) {
    const int16_t a = row[i - pixelBytes];
    const int16_t b = above[i];
    const int16_t c = above[i - pixelBytes];
    const auto pa = static_cast<int16_t>(std::abs(b - c));
    const auto pb = static_cast<int16_t>(std::abs(a - c));
    const auto pc = static_cast<int16_t>(std::abs(a + b - 2 * c));
    const auto notA = static_cast<int16_t>(-static_cast<int16_t>((pa > pb) | (pa > pc)));
    const auto notB = static_cast<int16_t>(-static_cast<int16_t>(pb > pc));
    const auto bOrC = static_cast<int16_t>((b & ~notB) | (c & notB));
    const auto prediction = static_cast<int16_t>((a & ~notA) | (bOrC & notA));
    out[i] = static_cast<uint8_t>(row[i] - prediction);
  }
}

// One band's part of the file.
struct PngBand {
  std::vector<uint8_t> Chunk;  // its IDAT chunk; the last band's lacks the trailer and the CRC
  uint32_t Adler = 1;          // the Adler-32 of its filtered rows
  std::size_t Filtered = 0;    // their bytes
  uint32_t Crc = 0;            // the last band's CRC so far
  bool Ok = false;
};

// A raw deflate stream (no zlib header or trailer) that only repeats the
// previous byte: on filtered rows it compresses about as well as the full
// search of the fastest level, at a fraction of its time.
struct Deflater {
  z_stream Stream{};
  Deflater() {
    if (deflateInit2(&Stream, 1, Z_DEFLATED, -15, 8, Z_RLE) != Z_OK) throw std::bad_alloc();
  }
  ~Deflater() { deflateEnd(&Stream); }
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;
};

// Deflates all of `in` into `out` from `used` on, growing `out` as needed:
// to the stream's end for the last band, else to a sync flush, which ends
// the band's data on a byte boundary without ending the stream. False when
// zlib refuses.
bool DeflateBand(const std::vector<uint8_t>& in, bool last, std::vector<uint8_t>& out, std::size_t& used) {
  Deflater deflater;
  z_stream& stream = deflater.Stream;
  out.resize(used + deflateBound(&stream, in.size()) + 16);
  stream.next_in = const_cast<uint8_t*>(in.data());
  stream.avail_in = static_cast<uInt>(in.size());
  const int flush = last ? Z_FINISH : Z_SYNC_FLUSH;
  for (;;) {
    stream.next_out = out.data() + used;
    stream.avail_out = static_cast<uInt>(out.size() - used);
    const int result = deflate(&stream, flush);
    used = out.size() - stream.avail_out;
    if (result == Z_STREAM_END || (!last && result == Z_OK && stream.avail_out > 0)) return true;
    if (result != Z_OK && result != Z_BUF_ERROR) return false;
    out.resize(2 * out.size());
  }
}

// The bytes of one sample.
std::size_t SampleBytes(const Picture& picture) { return picture.Depth == 16 ? 2 : 1; }

// The bytes of row y as the file holds them, at `out`: the 8-bit samples as
// they are, the 16-bit ones most significant byte first.
void WideRowBytes(const Picture& picture, int32_t y, uint8_t* out) {
  const std::size_t count =
      static_cast<std::size_t>(picture.Width) * static_cast<std::size_t>(picture.Channels);
  const uint16_t* in = &picture.Wide[static_cast<std::size_t>(y) * count];
  for (std::size_t i = 0; i < count; ++i) {
    out[2 * i] = static_cast<uint8_t>(in[i] >> 8);
    out[2 * i + 1] = static_cast<uint8_t>(in[i]);
  }
}

// The rows first .. end - 1, each as its filter's number and its filtered bytes.
std::vector<uint8_t> FilterRows(const Picture& picture, int32_t first, int32_t end) {
  const std::size_t pixelBytes = static_cast<std::size_t>(picture.Channels) * SampleBytes(picture);
  const std::size_t rowBytes = static_cast<std::size_t>(picture.Width) * pixelBytes;
  std::vector<uint8_t> filtered(static_cast<std::size_t>(end - first) * (rowBytes + 1));
  // Above the first row, a row of zeros.
  const std::vector<uint8_t> zeros(first == 0 ? rowBytes : 0);
  // At 16 bits, the row and the one above it turned into the file's bytes.
  const bool wide = picture.Depth == 16;
  std::vector<uint8_t> current(wide ? rowBytes : 0);
  std::vector<uint8_t> above(wide ? rowBytes : 0);
  if (wide && first > 0) WideRowBytes(picture, first - 1, above.data());
  for (int32_t y = first; y < end; ++y) {
    uint8_t* out = &filtered[static_cast<std::size_t>(y - first) * (rowBytes + 1)];
    const uint8_t* row = nullptr;
    const uint8_t* previous = nullptr;
    if (wide) {
      WideRowBytes(picture, y, current.data());
      row = current.data();
      previous = y == 0 ? zeros.data() : above.data();
    } else {
      row = &picture.Samples[static_cast<std::size_t>(y) * rowBytes];
      previous = y == 0 ? zeros.data() : row - rowBytes;
    }
    out[0] = PaethFilter;
    PaethRow(row, previous, rowBytes, pixelBytes, out + 1);
    if (wide) current.swap(above);
  }
  return filtered;
}

PngBand MakeBand(const Picture& picture, int32_t first, int32_t end) {
  const bool isFirst = first == 0;
  const bool isLast = end == picture.Height;
  const std::vector<uint8_t> filtered = FilterRows(picture, first, end);
  PngBand band;
  band.Filtered = filtered.size();
  band.Adler = static_cast<uint32_t>(adler32(1, filtered.data(), static_cast<uInt>(filtered.size())));
  std::vector<uint8_t> data(ChunkHead);
  if (isFirst) data.insert(data.end(), ZlibHeader, ZlibHeader + 2);
  std::size_t used = data.size();
  if (!DeflateBand(filtered, isLast, data, used)) return band;
  const std::size_t count = used - ChunkHead;
  band.Chunk.resize(ChunkHead + count + (isLast ? ZlibTrailer : 0) + ChunkCrc);
  std::memcpy(band.Chunk.data(), data.data(), used);
  if (isLast) {
    // Its length and type now; the trailer and the CRC once all bands are done.
    PutBigEndian(band.Chunk.data(), static_cast<uint32_t>(count + ZlibTrailer));
    std::memcpy(band.Chunk.data() + 4, "IDAT", 4);
    band.Crc = Crc(0, band.Chunk.data() + 4, 4 + count);
  } else {
    FinishChunk(band.Chunk.data(), "IDAT", count);
  }
  band.Ok = true;
  return band;
}

// Puts the stream's trailer, the Adler-32 of every band's rows in order,
// and the CRC at the end of the last band's chunk.
void FinishStream(std::vector<PngBand>& bands) {
  uint32_t adler = bands[0].Adler;
  for (std::size_t b = 1; b < bands.size(); ++b) {
    adler = static_cast<uint32_t>(
        adler32_combine(adler, bands[b].Adler, static_cast<z_off_t>(bands[b].Filtered)));
  }
  std::vector<uint8_t>& chunk = bands.back().Chunk;
  uint8_t* trailer = chunk.data() + chunk.size() - ChunkCrc - ZlibTrailer;
  PutBigEndian(trailer, adler);
  PutBigEndian(trailer + ZlibTrailer, Crc(bands.back().Crc, trailer, ZlibTrailer));
}

// The signature, the header, the bands' chunks in order (copied on the pool)
// and the end.
std::vector<uint8_t> JoinFile(const Picture& picture, const std::vector<PngBand>& bands, WorkerPool* pool) {
  constexpr uint8_t Signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  constexpr std::size_t HeaderData = 13;
  std::vector<std::size_t> at(bands.size() + 1, sizeof Signature + ChunkHead + HeaderData + ChunkCrc);
  for (std::size_t b = 0; b < bands.size(); ++b) at[b + 1] = at[b] + bands[b].Chunk.size();
  std::vector<uint8_t> file(at.back() + ChunkHead + ChunkCrc);
  std::memcpy(file.data(), Signature, sizeof Signature);
  uint8_t* header = file.data() + sizeof Signature;
  PutBigEndian(header + ChunkHead, static_cast<uint32_t>(picture.Width));
  PutBigEndian(header + ChunkHead + 4, static_cast<uint32_t>(picture.Height));
  // 8 or 16 bits a sample, grey (0), colour (2) or colour and alpha (6);
  // deflate, adaptive filters, no interlacing.
  const uint8_t colourType = picture.Channels == 1 ? 0 : picture.Channels == 3 ? 2 : 6;
  const uint8_t rest[5] = {static_cast<uint8_t>(picture.Depth), colourType, 0, 0, 0};
  std::memcpy(header + ChunkHead + 8, rest, sizeof rest);
  FinishChunk(header, "IHDR", HeaderData);
  ForEachTask(pool, static_cast<int32_t>(bands.size()), [&](int32_t b) {
    const std::vector<uint8_t>& chunk = bands[static_cast<std::size_t>(b)].Chunk;
    std::memcpy(file.data() + at[static_cast<std::size_t>(b)], chunk.data(), chunk.size());
  });
  FinishChunk(file.data() + at.back(), "IEND", 0);
  return file;
}

}  // namespace

int32_t PngBandRows(int32_t width, int32_t channels, int32_t depth) {
  const std::size_t filteredRow =
      static_cast<std::size_t>(width) * static_cast<std::size_t>(channels) * (depth == 16 ? 2 : 1) + 1;
  return static_cast<int32_t>(std::max<std::size_t>(1, BandBytes / filteredRow));
}

std::vector<uint8_t> EncodePng(const Picture& picture, WorkerPool* pool) {
  if (picture.Width <= 0 || picture.Height <= 0 ||
      (picture.Channels != 1 && picture.Channels != 3 && picture.Channels != 4))
    return {};
  const std::size_t samples = static_cast<std::size_t>(picture.Width) *
                              static_cast<std::size_t>(picture.Height) *
                              static_cast<std::size_t>(picture.Channels);
  if (picture.Depth == 8 ? picture.Samples.size() != samples
                         : picture.Depth != 16 || picture.Wide.size() != samples) {
    return {};
  }
  const int32_t rows = PngBandRows(picture.Width, picture.Channels, picture.Depth);
  const int32_t count = (picture.Height - 1) / rows + 1;
  std::vector<PngBand> bands(static_cast<std::size_t>(count));
  ForEachTask(pool, count, [&](int32_t b) {
    bands[static_cast<std::size_t>(b)] =
        MakeBand(picture, b * rows, std::min(picture.Height, (b + 1) * rows));
  });
  for (const PngBand& band : bands) {
    if (!band.Ok) return {};
  }
  FinishStream(bands);
  return JoinFile(picture, bands, pool);
}

void AddPngGamma(std::vector<uint8_t>& png, uint32_t gamma) {
  // The signature (8 bytes) and the header chunk (13 bytes of data).
  constexpr std::size_t AfterHeader = 8 + ChunkHead + 13 + ChunkCrc;
  if (png.size() < AfterHeader || std::memcmp(png.data() + 12, "IHDR", 4) != 0) return;
  uint8_t chunk[ChunkHead + 4 + ChunkCrc];
  PutBigEndian(chunk + ChunkHead, gamma);
  FinishChunk(chunk, "gAMA", 4);
  png.insert(png.begin() + static_cast<std::ptrdiff_t>(AfterHeader), chunk, chunk + sizeof chunk);
}

}  // namespace surfproj
