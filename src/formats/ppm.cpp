#include "formats/ppm.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "base/stop_locations.h"
#include "base/types.h"
#include "formats/format_error.h"

namespace surfproj {

namespace {

// A token: its value, or bad.
struct Token {
  bool Good;
  int64_t Value;
};

// Blank, tab, LF, VT, FF, CR.
bool IsWhite(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Skips a comment whose '#' has been read, up to and including its LF.
void SkipComment(InputFile& in) {
  int c = ReadByte(in);
  while (c != EndOfInput && c != '\n') c = ReadByte(in);
}

// The token rule. White space before the token is skipped (and, in the
// header, comments); then the digits; the first byte that is not a digit
// ends the token and is consumed. A token that meets another byte first is
// bad and consumes just that byte; so is an empty one at the end of the file,
// one of more than MaxNumberDigits digits and one above 2147483647.
Token ReadToken(InputFile& in, bool header) {
  int c = ReadByte(in);
  for (;;) {
    while (IsWhite(c)) c = ReadByte(in);
    if (!(header && c == '#')) break;
    SkipComment(in);
    c = ReadByte(in);
  }
  if (!IsDigit(c)) return Token{false, 0};
  int digits = 0;
  int64_t value = 0;
  while (IsDigit(c)) {
    ++digits;
    if (value <= INT32_MAX) value = value * 10 + (c - '0');
    c = ReadByte(in);
  }
  // The byte that ended the token is consumed; in the header a '#' there
  // starts a comment, which goes with it.
  if (header && c == '#') SkipComment(in);
  if (digits > MaxNumberDigits || value > INT32_MAX) return Token{false, 0};
  return Token{true, value};
}

bool ScalesSamples(int32_t maxSampleValue) { return maxSampleValue >= 256 && maxSampleValue <= 65535; }

// The temporary file is part of writing the output.
[[noreturn]] void ThrowForSpill(uint32_t location) {
  ThrowFormatError(FormatFault::WriteFailure, 101, location);
}

// Moves the held bytes to the temporary file, creating it the first time.
void SpillHeld(HeaderText& text) {
  if (text.Spill == nullptr) text.Spill = std::tmpfile();
  if (text.Spill == nullptr) ThrowForSpill(LocHeaderSpill);
  if (std::fwrite(text.Held.data(), 1, text.Held.size(), text.Spill) != text.Held.size()) {
    ThrowForSpill(LocHeaderSpill);
  }
  text.Held.clear();
}

// Calls take(data, size) for every byte of the text, in order.
template <typename Take>
void ForEachHeaderBlock(const HeaderText& text, Take take) {
  if (text.Spill != nullptr) {
    if (std::fflush(text.Spill) != 0 || std::fseek(text.Spill, 0, SEEK_SET) != 0) {
      ThrowForSpill(LocHeaderSpillBack);
    }
    char block[HeaderMemoryBytes];
    for (;;) {
      const std::size_t n = std::fread(block, 1, sizeof block, text.Spill);
      if (n > 0) take(block, n);
      if (n < sizeof block) break;
    }
    if (std::ferror(text.Spill) != 0) ThrowForSpill(LocHeaderSpillBack);
    // Appends go on at the end, as they would without the read-back.
    if (std::fseek(text.Spill, 0, SEEK_END) != 0) ThrowForSpill(LocHeaderSpillBack);
  }
  if (!text.Held.empty()) take(text.Held.data(), text.Held.size());
}

// Reads line 1 and checks its magic; true when the line ended (so that
// comment lines may follow), false when header data follows on it. The
// white space after the magic goes to `text` as it is read and is dropped
// again when header data follows.
bool ReadMagicLine(InputFile& in, HeaderText& text) {
  const int c1 = ReadByte(in);
  const int c2 = ReadByte(in);
  if (c1 != 'P' || c2 != '3') ThrowFormatError(FormatFault::BadMagic, 106, LocBadMagic);
  ResetHeaderText(text, "P3");
  int c = PeekByte(in);
  if (c != EndOfInput && c != '\n' && !IsWhite(c)) ThrowFormatError(FormatFault::BadMagic, 106, LocBadMagic);
  for (;;) {
    c = PeekByte(in);
    if (c == EndOfInput) break;
    if (c == '\n') {
      ReadByte(in);
      break;
    }
    if (!IsWhite(c)) {
      // Header data on line 1 ("P3 13 2 255"): it stays to be read as
      // numbers, and the output's line 1 is the magic alone.
      ResetHeaderText(text, "P3\n");
      return false;
    }
    AppendHeaderByte(text, static_cast<char>(c));
    ReadByte(in);
  }
  AppendHeaderByte(text, '\n');
  return true;
}

void WriteLine(OutputFile& out, const std::string& text) {
  std::string line = text;
  line.push_back('\n');
  WriteText(out, line);
}

// "R " for every sample value, the blank included, in the low bytes of a
// 32-bit word (written whole, then the position advances by Length).
struct SampleText {
  char Text[4];
  uint32_t Length;
};

struct SampleTable {
  SampleText Entry[256];
  SampleTable() {
    for (int v = 0; v < 256; ++v) {
      SampleText& e = Entry[v];
      std::memset(e.Text, ' ', sizeof e.Text);
      int n = 0;
      if (v >= 100) e.Text[n++] = static_cast<char>('0' + v / 100);
      if (v >= 10) e.Text[n++] = static_cast<char>('0' + v / 10 % 10);
      e.Text[n++] = static_cast<char>('0' + v % 10);
      e.Text[n++] = ' ';
      e.Length = static_cast<uint32_t>(n);
    }
  }
};

constexpr std::size_t WriteBufferSize = 1u << 20;
// The pixels of one output line, "R G B " each, and their line feed.
constexpr int32_t PixelsPerLine = 11;
// The longest line: eleven times "255 255 255 " and a line feed.
constexpr std::size_t MaxLineBytes = PixelsPerLine * 12 + 1;
// Rows taken from the column-major raster at a time, and columns read down
// together: long runs of each column per visit, short runs of each row per
// write.
constexpr int32_t TileRows = 256;
constexpr int32_t TileColumns = 8;
// A repeated line is copied in blocks of this many bytes.
constexpr std::size_t CopyBlock = 16;

// Appends the text of `count` pixels at p; returns the new end. The three
// offsets of a pixel are summed apart from the running position, so that
// only one addition per pixel waits for the one before.
inline char* FormatPixels(const SampleTable& table, const Pixel* pixels, int32_t count, char* p) {
  for (int32_t i = 0; i < count; ++i) {
    const SampleText& red = table.Entry[pixels[i].R];
    const SampleText& green = table.Entry[pixels[i].G];
    const SampleText& blue = table.Entry[pixels[i].B];
    const uint32_t afterRed = red.Length;
    const uint32_t afterGreen = afterRed + green.Length;
    std::memcpy(p, red.Text, 4);
    std::memcpy(p + afterRed, green.Text, 4);
    std::memcpy(p + afterGreen, blue.Text, 4);
    p += afterGreen + blue.Length;
  }
  return p;
}

// tile[r * width + x] becomes pixel (x + 1, top + r + 1), r < rows: the
// tile's rows follow one another, in the order in which they are written.
// The columns of the next block are fetched ahead.
void GatherTile(const Raster& raster, int32_t width, int32_t top, int32_t rows, Pixel* tile) {
  for (int32_t x0 = 0; x0 < width; x0 += TileColumns) {
    const int32_t x1 = std::min(width, x0 + TileColumns);
    for (int32_t x = x1; x < std::min(width, x1 + TileColumns); ++x) {
      const char* column = reinterpret_cast<const char*>(&raster.Pixels[x][top]);
      for (int32_t offset = 0; offset < rows * 3; offset += 64) __builtin_prefetch(column + offset);
    }
    for (int32_t r = 0; r < rows; ++r) {
      Pixel* row = &tile[static_cast<std::size_t>(r) * width];
      for (int32_t x = x0; x < x1; ++x) row[x] = raster.Pixels[x][top + r];
    }
  }
}

// There are at least BlocksPerThread blocks per thread of the parallel
// writer, each of at most RasterBlockPixels pixels (and at least one row).
constexpr int64_t BlocksPerThread = 4;
// The longest text of a pixel, "255 255 255 ".
constexpr std::size_t MaxPixelBytes = 12;
// Room for every pixel's longest text, the line feeds, and the blank bytes
// that the last sample's 4-byte copy writes past the end.
constexpr std::size_t BlockTextBytes =
    RasterBlockPixels * MaxPixelBytes + RasterBlockPixels / PixelsPerLine + 1 + 4;

// The text of `count` pixels, the first of them `onLine` pixels into its
// output line: the bytes that the serial writer gives for them.
char* FormatBlock(const SampleTable& table, const Pixel* pixels, int64_t count, int32_t onLine, char* p) {
  int64_t done = 0;
  while (done < count) {
    const int32_t take = static_cast<int32_t>(std::min<int64_t>(PixelsPerLine - onLine, count - done));
    p = FormatPixels(table, pixels + done, take, p);
    done += take;
    onLine += take;
    if (onLine == PixelsPerLine) {
      *p++ = '\n';
      onLine = 0;
    }
  }
  return p;
}

// Blocks of rows formatted in waves, one block per thread and wave, each wave
// formatted while the wave before it is written.
void WriteRasterInBlocks(OutputFile& out, const Raster& raster, int32_t width, int32_t height,
                         WorkerPool& pool, RasterWriterBlocks& slots) {
  static const SampleTable table;
  const int64_t threads = std::min(pool.Threads, slots.Count / 2);
  const int64_t spread = (height + BlocksPerThread * threads - 1) / (BlocksPerThread * threads);
  const int32_t rowsPerBlock =
      static_cast<int32_t>(std::max<int64_t>(1, std::min<int64_t>(spread, RasterBlockPixels / width)));
  const int32_t blocks = (height + rowsPerBlock - 1) / rowsPerBlock;
  const int32_t wave = static_cast<int32_t>(std::min<int64_t>(threads, blocks));
  // Declared after the slots: a failed write waits for the formatting jobs
  // before the slots go.
  const JobsDrain drain(pool);
  const int32_t waves = (blocks + wave - 1) / wave;
  auto post = [&](int32_t w) {
    const int32_t first = w * wave;
    RasterTextBlock* set = &slots.Blocks[static_cast<std::size_t>(w % 2) * static_cast<std::size_t>(wave)];
    PostJob(pool, std::min(wave, blocks - first),
            [&raster, set, first, rowsPerBlock, width, height](int32_t t) {
              const int32_t top = (first + t) * rowsPerBlock;
              const int32_t rows = std::min(rowsPerBlock, height - top);
              RasterTextBlock& slot = set[t];
              GatherTile(raster, width, top, rows, slot.Tile.get());
              const int64_t start = static_cast<int64_t>(top) * width;
              const int32_t onLine = static_cast<int32_t>(start % PixelsPerLine);
              const char* end = FormatBlock(table, slot.Tile.get(), static_cast<int64_t>(rows) * width,
                                            onLine, slot.Text.get());
              slot.Length = static_cast<std::size_t>(end - slot.Text.get());
            });
  };
  post(0);
  FinishJobs(pool);
  for (int32_t w = 0; w < waves; ++w) {
    if (w + 1 < waves) post(w + 1);
    const int32_t count = std::min(wave, blocks - w * wave);
    const RasterTextBlock* set =
        &slots.Blocks[static_cast<std::size_t>(w % 2) * static_cast<std::size_t>(wave)];
    for (int32_t t = 0; t < count; ++t) WriteBytes(out, set[t].Text.get(), set[t].Length);
    FinishJobs(pool);
  }
}

}  // namespace

HeaderText::~HeaderText() {
  if (Spill != nullptr) std::fclose(Spill);
}

void AppendHeaderByte(HeaderText& text, char c) {
  if (text.Held.size() >= HeaderMemoryBytes) SpillHeld(text);
  text.Held.push_back(c);
  ++text.Length;
}

void ResetHeaderText(HeaderText& text, std::string_view bytes) {
  if (text.Spill != nullptr) {
    std::fclose(text.Spill);
    text.Spill = nullptr;
  }
  text.Held.reserve(HeaderMemoryBytes);
  text.Held.assign(bytes.data(), bytes.size());
  text.Length = static_cast<int64_t>(bytes.size());
}

void WriteHeaderText(const HeaderText& text, OutputFile& out) {
  ForEachHeaderBlock(text, [&out](const char* data, std::size_t size) { WriteBytes(out, data, size); });
}

void ReadHeaderLine(InputFile& in, HeaderText& text) {
  for (;;) {
    const int c = ReadByte(in);
    if (c == EndOfInput || c == '\n') break;
    AppendHeaderByte(text, static_cast<char>(c));
  }
  AppendHeaderByte(text, '\n');
}

int32_t ReadNumber(InputFile& in) {
  const Token t = ReadToken(in, true);
  return t.Good ? static_cast<int32_t>(t.Value) : BadNumber;
}

uint8_t ReadSample(InputFile& in, int32_t maxSampleValue) {
  const Token t = ReadToken(in, false);
  if (!t.Good) return 0;
  if (ScalesSamples(maxSampleValue)) {
    const int64_t s = std::min<int64_t>(t.Value, maxSampleValue);
    return static_cast<uint8_t>((s * 255 * 2 + maxSampleValue) / (2 * static_cast<int64_t>(maxSampleValue)));
  }
  return static_cast<uint8_t>(t.Value & 0xFF);
}

int32_t OutputMaxValue(int32_t maxSampleValue) {
  return ScalesSamples(maxSampleValue) ? 255 : maxSampleValue;
}

void ReadImageHeader(InputFile& in, PpmHeader& header) {
  const bool lineEnded = ReadMagicLine(in, header.Text);
  if (lineEnded) {
    while (PeekByte(in) == '#') ReadHeaderLine(in, header.Text);
  }
  header.Width = ReadNumber(in);
  header.Height = ReadNumber(in);
  header.MaxValue = ReadNumber(in);
}

void WriteImageHeader(OutputFile& out, const PpmHeader& header, int32_t outputWidth, int32_t outputHeight) {
  WriteHeaderText(header.Text, out);
  WriteLine(out, std::to_string(outputWidth) + " " + std::to_string(outputHeight));
  WriteLine(out, std::to_string(OutputMaxValue(header.MaxValue)));
}

void CopyImageHeader(InputFile& in, const std::string& outputName, OutputFile& out, int32_t outputWidth,
                     int32_t outputHeight, int32_t& sourceWidth, int32_t& sourceHeight,
                     int32_t& maxSampleValue) {
  PpmHeader header;
  ReadImageHeader(in, header);
  CreateOutputFile(out, outputName, &in);
  WriteImageHeader(out, header, outputWidth, outputHeight);
  sourceWidth = header.Width;
  sourceHeight = header.Height;
  maxSampleValue = header.MaxValue;
}

void WriteRasterImage(OutputFile& out, const Raster& raster, int32_t outputWidth, int32_t outputHeight,
                      WorkerPool* pool) {
  const int32_t width = std::min(outputWidth, RasterSide);
  const int32_t height = std::min(outputHeight, RasterSide);
  if (width <= 0 || height <= 0) return;
  if (pool != nullptr && pool->Threads > 1) {
    RasterWriterBlocks blocks;
    if (!AllocateRasterWriterBlocks(blocks, pool->Threads)) throw std::bad_alloc();
    WriteRasterInBlocks(out, raster, width, height, *pool, blocks);
    return;
  }

  static const SampleTable table;
  // Room for a last line beyond the flush mark, and for the blocks of its
  // copy that run past it.
  std::unique_ptr<char[]> buffer(new char[WriteBufferSize + MaxLineBytes + CopyBlock]);
  std::unique_ptr<Pixel[]> tile(new Pixel[static_cast<std::size_t>(TileRows) * width]);
  char* const begin = buffer.get();
  char* p = begin;
  // Pixels already on the current output line; lines run on across rows.
  int32_t onLine = 0;
  // The last whole line formatted from this tile: its pixels and its text,
  // which a line of the same pixels copies. The text stays in the buffer
  // after a flush, since the next lines are written at its other end.
  const Pixel* lastPixels = nullptr;
  const char* lastText = nullptr;
  std::size_t lastLength = 0;

  for (int32_t top = 0; top < height; top += TileRows) {
    const int32_t rows = std::min(TileRows, height - top);
    GatherTile(raster, width, top, rows, tile.get());
    lastPixels = nullptr;
    const Pixel* next = tile.get();
    int32_t left = rows * width;
    while (left > 0) {
      if (onLine == 0 && left >= PixelsPerLine) {
        char* const line = p;
        if (lastPixels != nullptr && std::memcmp(next, lastPixels, PixelsPerLine * sizeof(Pixel)) == 0) {
          // In blocks of 16 bytes: the last block runs past the line into
          // room that the next text overwrites. When the last line ends
          // where this one begins, every block reads bytes of the last line
          // before they are overwritten, up to its end.
          for (std::size_t done = 0; done < lastLength; done += CopyBlock) {
            std::memcpy(p + done, lastText + done, CopyBlock);
          }
          p += lastLength;
        } else {
          p = FormatPixels(table, next, PixelsPerLine, p);
          *p++ = '\n';
        }
        lastPixels = next;
        lastText = line;
        lastLength = static_cast<std::size_t>(p - line);
        next += PixelsPerLine;
        left -= PixelsPerLine;
      } else {
        const int32_t take = std::min(PixelsPerLine - onLine, left);
        p = FormatPixels(table, next, take, p);
        next += take;
        left -= take;
        onLine += take;
        if (onLine == PixelsPerLine) {
          *p++ = '\n';
          onLine = 0;
        }
        lastPixels = nullptr;
      }
      if (static_cast<std::size_t>(p - begin) >= WriteBufferSize) {
        WriteBytes(out, begin, static_cast<std::size_t>(p - begin));
        p = begin;
      }
    }
  }
  WriteBytes(out, begin, static_cast<std::size_t>(p - begin));
}

bool AllocateRasterWriterBlocks(RasterWriterBlocks& blocks, int32_t threads) {
  blocks.Count = 2 * threads;
  blocks.Blocks.reset(new (std::nothrow) RasterTextBlock[static_cast<std::size_t>(blocks.Count)]);
  bool complete = blocks.Blocks != nullptr;
  for (int32_t i = 0; complete && i < blocks.Count; ++i) {
    RasterTextBlock& block = blocks.Blocks[i];
    block.Text.reset(new (std::nothrow) char[BlockTextBytes]);
    block.Tile.reset(new (std::nothrow) Pixel[RasterBlockPixels]);
    complete = block.Text != nullptr && block.Tile != nullptr;
  }
  if (complete) return true;
  blocks = RasterWriterBlocks();
  return false;
}

void WriteRasterImage(OutputFile& out, const Raster& raster, int32_t outputWidth, int32_t outputHeight,
                      WorkerPool& pool, RasterWriterBlocks& blocks) {
  const int32_t width = std::min(outputWidth, RasterSide);
  const int32_t height = std::min(outputHeight, RasterSide);
  if (width <= 0 || height <= 0) return;
  if (pool.Threads > 1 && blocks.Count >= 4) {
    WriteRasterInBlocks(out, raster, width, height, pool, blocks);
  } else {
    WriteRasterImage(out, raster, width, height);
  }
}

}  // namespace surfproj
