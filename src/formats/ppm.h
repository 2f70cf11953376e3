// Plain-text PPM (P3) images: the source is read one byte at a time and never
// held in memory; the output is written from the raster in one pass.
//
// Source layout: line 1 is the magic "P3" (followed by the end of the line or
// white space); then any number of comment lines starting with '#'; then
// width, height and maximum sample value; then R, G, B of every pixel, row by
// row. Numbers are runs of decimal digits; a run of white space before one is
// skipped and the byte after it is consumed. Byte 26 is the end of the file.
//
// Output layout: line 1 and the comment lines as read, each ended by LF; the
// output width, a blank and the output height; the maximum sample value; then
// every pixel as "R G B " with an LF after every 11th pixel of the image.
// Every line end is a lone LF.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "base/workers.h"
#include "formats/files.h"
#include "formats/raster.h"

namespace surfproj {

// What ReadNumber gives for an empty, over-long or out-of-range token.
constexpr int32_t BadNumber = -999;

// A token of more digits than this is a bad token.
constexpr int MaxNumberDigits = 21;

// Line 1 and the comment lines of a source header, each ended by its LF, on
// their way to the output. They are buffered in memory and, past
// HeaderMemoryBytes, in an anonymous temporary file, so that memory stays flat
// however long the header is, and the output can still be created only once
// the whole header has been read. A failure of the temporary file is error
// 101, a write failure like a failure to write the output.
constexpr std::size_t HeaderMemoryBytes = 65536;

struct HeaderText {
  std::string Held;            // the bytes not yet moved to Spill
  std::FILE* Spill = nullptr;  // the bytes before Held, once there are many
  int64_t Length = 0;          // every byte, Spill and Held

  HeaderText() = default;
  HeaderText(const HeaderText&) = delete;
  HeaderText& operator=(const HeaderText&) = delete;
  ~HeaderText();
};

void AppendHeaderByte(HeaderText& text, char c);

// Drops everything and holds `bytes` alone.
void ResetHeaderText(HeaderText& text, std::string_view bytes);

// Writes every byte of the text to `out`.
void WriteHeaderText(const HeaderText& text, OutputFile& out);

struct PpmHeader {
  // Line 1 as it is written to the output (the line whole when only white
  // space follows the magic on it: "P3", "P3\r", "P3  "; else just "P3", and
  // the rest of the line is read as header numbers), then the comment lines
  // that follow it, whole; each with an LF.
  HeaderText Text;
  int32_t Width = BadNumber;
  int32_t Height = BadNumber;
  int32_t MaxValue = BadNumber;
};

// Every byte up to the next LF (consumed) or the end of the file goes to
// `text`, then an LF; a CR stays part of the line.
void ReadHeaderLine(InputFile& in, HeaderText& text);

// One header number; '#' starts a comment to the end of its line, taken as
// white space. BadNumber for a bad token.
int32_t ReadNumber(InputFile& in);

// One sample as a byte. With a maximum sample value of 256..65535 it is
// scaled to 0..255 (round(min(s, max) * 255 / max), halves away from zero);
// otherwise it keeps its low 8 bits. A bad token gives 0.
uint8_t ReadSample(InputFile& in, int32_t maxSampleValue);

// The maximum sample value that the output states: 255 for a scaled source,
// else the source's own value (BadNumber included).
int32_t OutputMaxValue(int32_t maxSampleValue);

// Reads the whole header. A source whose line 1 does not begin with "P3"
// followed by the end of the line or white space is refused with error 106,
// a bad magic (this is checked first, so the run can call it before it
// creates the output file).
void ReadImageHeader(InputFile& in, PpmHeader& header);

// Writes the output header for an output of outputWidth x outputHeight.
void WriteImageHeader(OutputFile& out, const PpmHeader& header, int32_t outputWidth, int32_t outputHeight);

// The header step of a run: reads the header of the open source `in`, only
// then creates `out` as `outputName` (an empty name is standard output; the
// source itself is never replaced), writes the output header and gives the
// source's width, height and maximum sample value.
void CopyImageHeader(InputFile& in, const std::string& outputName, OutputFile& out, int32_t outputWidth,
                     int32_t outputHeight, int32_t& sourceWidth, int32_t& sourceHeight,
                     int32_t& maxSampleValue);

// Writes the pixels (x, y), 1 <= x <= outputWidth, 1 <= y <= outputHeight,
// of the raster, rows from the top. Sizes of 0 or below write nothing; sizes
// above the raster's side are taken as the side. With a pool of more than one
// thread, blocks of rows are formatted on all its threads while this thread
// writes the blocks before them, in order: the same bytes, and a failed write
// throws at the same place in the file as without the pool.
void WriteRasterImage(OutputFile& out, const Raster& raster, int32_t outputWidth, int32_t outputHeight,
                      WorkerPool* pool = nullptr);

// The text blocks of the writer on a pool: two per thread, each with room
// for the text of RasterBlockPixels pixels and the pixels themselves.
constexpr int32_t RasterBlockPixels = 16384;
struct RasterTextBlock {
  std::unique_ptr<char[]> Text;
  std::size_t Length = 0;
  std::unique_ptr<Pixel[]> Tile;
};
struct RasterWriterBlocks {
  std::unique_ptr<RasterTextBlock[]> Blocks;
  int32_t Count = 0;
};

// The blocks for a pool of `threads` threads; false, and no blocks, when they
// cannot be had.
bool AllocateRasterWriterBlocks(RasterWriterBlocks& blocks, int32_t threads);

// WriteRasterImage on the pool with these blocks, allocating nothing.
void WriteRasterImage(OutputFile& out, const Raster& raster, int32_t outputWidth, int32_t outputHeight,
                      WorkerPool& pool, RasterWriterBlocks& blocks);

}  // namespace surfproj
