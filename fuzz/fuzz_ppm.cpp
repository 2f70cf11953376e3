// The PPM reader and writer: the header read and copied to an output file,
// then samples read to the end of the file, then a raster of a size taken
// from the input written out. Only a source that is not P3 may stop (106,
// before the output exists); the output must be well formed.
#include <cstdint>
#include <cstring>
#include <string>

#include "formats/files.h"
#include "formats/ppm.h"
#include "formats/raster.h"
#include "formats/text_input.h"
#include "fuzz_support.h"

using namespace surfproj;

namespace {

size_t CountOf(const std::string& text, char c) {
  size_t n = 0;
  for (char k : text) n += (k == c);
  return n;
}

// The pixel part of an output of w x h pixels: "R G B " per pixel, an LF
// after every 11th.
void CheckPixels(const std::string& pixels, int64_t w, int64_t h) {
  const int64_t count = (w > 0 && h > 0) ? w * h : 0;
  FUZZ_CHECK(CountOf(pixels, ' ') == static_cast<size_t>(3 * count));
  FUZZ_CHECK(CountOf(pixels, '\n') == static_cast<size_t>(count / 11));
  for (char c : pixels) FUZZ_CHECK((c >= '0' && c <= '9') || c == ' ' || c == '\n');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static MemFile source("source.ppm");
  static MemFile output("output.ppm");
  // Off the stack: the raster is 75 MB.
  static Raster* const raster = new Raster();
  source.Set(data, size);
  output.Set(nullptr, 0);

  // The output size comes from the last two input bytes, kept small.
  const int32_t outW = size >= 2 ? static_cast<int32_t>(data[size - 2] % 24) - 2 : 3;
  const int32_t outH = size >= 1 ? static_cast<int32_t>(data[size - 1] % 24) - 2 : 2;

  static InputFile in;
  OpenInputFile(in, source.Path());
  OutputFile out;
  int32_t width = 0, height = 0, maxValue = 0;
  try {
    CopyImageHeader(in, output.Path(), out, outW, outH, width, height, maxValue);
  } catch (const FormatError& error) {
    FUZZ_CHECK(IsFormatErrorOf(error, FormatFault::BadMagic, 106));
    FUZZ_CHECK(!out.IsOpen);
    // Refused before anything is written.
    FUZZ_CHECK(output.Content().empty());
    FUZZ_CHECK(size < 3 || std::memcmp(data, "P3", 2) != 0 ||
               !(data[2] == ' ' || data[2] == '\t' || data[2] == '\n' || data[2] == '\r' || data[2] == '\v' ||
                 data[2] == '\f'));
    CloseInputFile(in);
    return 0;
  }
  FUZZ_CHECK(width == BadNumber || width >= 0);
  FUZZ_CHECK(height == BadNumber || height >= 0);
  FUZZ_CHECK(maxValue == BadNumber || maxValue >= 0);

  // Every sample read consumes at least one byte until the end: reading
  // twice the input's size in samples must reach the end.
  for (size_t k = 0; k < 2 * size + 2; ++k) {
    const uint8_t sample = ReadSample(in, maxValue);
    (void)sample;
  }
  FUZZ_CHECK(AtEndOfText(in));
  CloseInputFile(in);

  for (int32_t x = 1; x <= std::max(outW, 0); ++x) {
    for (int32_t y = 1; y <= std::max(outH, 0); ++y) {
      RasterAt(*raster, x, y) = Pixel{static_cast<uint8_t>(x * 37), static_cast<uint8_t>(y * 91), data[0]};
    }
  }
  WriteRasterImage(out, *raster, outW, outH);
  CloseOutputFile(out);

  // The output: line 1 the magic line, the comment lines, the size line,
  // the maximum value line, then the pixels.
  const std::string text = output.Content();
  std::string sizeLine;
  std::string maxLine;
  const size_t pixelsStart = SplitOutputHeader(text, sizeLine, maxLine);
  FUZZ_CHECK(sizeLine == std::to_string(outW) + " " + std::to_string(outH));
  FUZZ_CHECK(maxLine == std::to_string(OutputMaxValue(maxValue)));
  CheckPixels(text.substr(pixelsStart), outW, outH);
  return 0;
}
