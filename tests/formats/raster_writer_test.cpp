// The raster writer against the plain rule of the output layout: rows from
// the top, each pixel as "R G B ", a line feed after every 11th pixel of the
// image. The writer takes the column-major raster in tiles, copies the text
// of a line whose pixels repeat the line before and writes in blocks; with a
// pool it formats blocks of rows on all threads and writes them in order. The
// sizes, contents and thread counts here cross every one of those
// boundaries.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "base/workers.h"
#include "formats/files.h"
#include "formats/format_error.h"
#include "formats/ppm.h"
#include "formats/raster.h"
#include "support/scratch_folder.h"
#include "support/test_random.h"

namespace surfproj {

namespace {

void AppendSample(std::string& text, int v) {
  if (v >= 100) text += static_cast<char>('0' + v / 100);
  if (v >= 10) text += static_cast<char>('0' + v / 10 % 10);
  text += static_cast<char>('0' + v % 10);
  text += ' ';
}

std::string Expected(const Raster& s, int32_t width, int32_t height) {
  std::string text;
  int32_t onLine = 0;
  for (int32_t y = 1; y <= height; ++y) {
    for (int32_t x = 1; x <= width; ++x) {
      const Pixel& p = RasterAt(s, x, y);
      AppendSample(text, p.R);
      AppendSample(text, p.G);
      AppendSample(text, p.B);
      if (++onLine == 11) {
        text += '\n';
        onLine = 0;
      }
    }
  }
  return text;
}

std::string Written(const Raster& s, const std::string& path, int32_t width, int32_t height,
                    WorkerPool* pool) {
  {
    OutputFile out;
    CreateOutputFile(out, path);
    WriteRasterImage(out, s, width, height, pool);
    CloseOutputFile(out);
  }
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(RasterWriter, WritesThePlainLayoutAcrossTilesRepeatsAndBlocks) {
  const ScratchFolder folder;
  const std::string path = folder.Path() + "/raster.ppm";
  const struct {
    int32_t width, height;
  } sizes[] = {{1, 1}, {11, 1}, {1, 23}, {12, 13}, {22, 257}, {300, 513}, {2100, 260}};
  // Off the stack: the raster is 75 MB.
  static Raster* const raster = new Raster();
  Raster& s = *raster;
  WorkerPool two(2);
  WorkerPool three(3);
  WorkerPool eight(8);
  WorkerPool* const pools[] = {&two, &three, &eight};
  for (const auto& size : sizes) {
    for (int content = 0; content < 4; ++content) {
      TestRandom r(static_cast<uint64_t>(size.width * 31 + size.height + content));
      for (int32_t x = 1; x <= size.width + 1; ++x) {
        for (int32_t y = 1; y <= size.height + 1; ++y) {
          Pixel p{0, 0, 0};
          if (content == 0) {
            // Random samples of every length.
            p = Pixel{static_cast<uint8_t>(r.Below(256)), static_cast<uint8_t>(r.Below(256)),
                      static_cast<uint8_t>(r.Below(256))};
          } else if (content == 1) {
            // Blocks of one colour: runs of repeated lines broken here and there.
            p = ((x / 17 + y / 9) % 3 == 0)
                    ? Pixel{static_cast<uint8_t>(x / 17), 100, static_cast<uint8_t>(y / 9)}
                    : Pixel{0, 0, 0};
          } else if (content == 2) {
            // Nearly uniform: a single pixel differs in a few lines.
            p = r.Below(5000) == 0 ? Pixel{1, 2, 3} : Pixel{255, 255, 255};
          }
          RasterAt(s, x, y) = p;  // content 3: all black
        }
      }
      const std::string expected = Expected(s, size.width, size.height);
      EXPECT_TRUE(Written(s, path, size.width, size.height, nullptr) == expected)
          << size.width << " x " << size.height << ", content " << content;
      for (WorkerPool* pool : pools) {
        EXPECT_TRUE(Written(s, path, size.width, size.height, pool) == expected)
            << size.width << " x " << size.height << ", content " << content << ", " << pool->Threads
            << " threads";
      }
    }
  }
}

// A failed write stops the run with 101 while blocks are still being
// formatted; the pool is left with no job.
TEST(RasterWriter, StopsWith101OnAFullDeviceWithAPool) {
  static Raster* const raster = new Raster();
  WorkerPool pool(4);
  OutputFile out;
  CreateOutputFile(out, "/dev/full");
  try {
    WriteRasterImage(out, *raster, 3000, 2000, &pool);
    CloseOutputFile(out);
    ADD_FAILURE() << "no stop";
  } catch (const FormatError& error) {
    EXPECT_EQ(error.Fault, FormatFault::WriteFailure);
    EXPECT_EQ(error.ErrorNumber, 101);
  }
  EXPECT_TRUE(pool.Jobs.empty());
}

}  // namespace

}  // namespace surfproj
