// pattern's picture: numbered crosshairs on a grid, white lines one pixel
// (or, on large pictures, a few) wide through a pixel's centre, numbers in
// a block font large enough to read across a room.
#include <algorithm>
#include <cmath>

#include "designer/cross_pattern.h"
#include "media/design_error.h"

namespace surfproj {

namespace {

// The digits 0 to 9, 5 x 7 cells, a row a byte (the high five bits).
constexpr uint8_t Digits[10][7] = {
    {0x70, 0x88, 0x98, 0xA8, 0xC8, 0x88, 0x70}, {0x20, 0x60, 0x20, 0x20, 0x20, 0x20, 0x70},
    {0x70, 0x88, 0x08, 0x10, 0x20, 0x40, 0xF8}, {0xF8, 0x10, 0x20, 0x10, 0x08, 0x88, 0x70},
    {0x10, 0x30, 0x50, 0x90, 0xF8, 0x10, 0x10}, {0xF8, 0x80, 0xF0, 0x08, 0x08, 0x88, 0x70},
    {0x30, 0x40, 0x80, 0xF0, 0x88, 0x88, 0x70}, {0xF8, 0x08, 0x10, 0x20, 0x40, 0x40, 0x40},
    {0x70, 0x88, 0x88, 0x70, 0x88, 0x88, 0x70}, {0x70, 0x88, 0x88, 0x78, 0x08, 0x10, 0x60},
};

struct Canvas {
  Picture& Image;
  void Fill(int32_t x0, int32_t y0, int32_t x1, int32_t y1, Rgb8 colour) {
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, Image.Width);
    y1 = std::min(y1, Image.Height);
    for (int32_t y = y0; y < y1; ++y) {
      for (int32_t x = x0; x < x1; ++x) {
        uint8_t* at =
            &Image.Samples[3 * (static_cast<std::size_t>(y) * static_cast<std::size_t>(Image.Width) +
                                static_cast<std::size_t>(x))];
        at[0] = colour[0];
        at[1] = colour[1];
        at[2] = colour[2];
      }
    }
  }
};

void DrawNumber(Canvas& canvas, int32_t number, int32_t x, int32_t y, int32_t cell, Rgb8 colour) {
  const std::string text = std::to_string(number);
  for (const char c : text) {
    const uint8_t* rows = Digits[c - '0'];
    for (int32_t r = 0; r < 7; ++r) {
      for (int32_t b = 0; b < 5; ++b) {
        if ((rows[r] >> (7 - b) & 1) != 0)
          canvas.Fill(x + b * cell, y + r * cell, x + (b + 1) * cell, y + (r + 1) * cell, colour);
      }
    }
    x += 6 * cell;
  }
}

}  // namespace

CrossPattern MakeCrossPattern(int32_t width, int32_t height, int32_t columns, int32_t rows) {
  if (width < 1 || height < 1 || width > MaxImageSide || height > MaxImageSide) {
    throw DesignError("--resolution: the sides must be from 1 to " + std::to_string(MaxImageSide) +
                      " pixels");
  }
  if (static_cast<int64_t>(width) * height > MaxImagePixels) {
    throw DesignError("--resolution: " + std::to_string(width) + " x " + std::to_string(height) +
                      " pixels is larger than " + std::to_string(MaxImagePixels / 1000000) + " Mpixel");
  }
  if (columns < 1 || rows < 1 || columns > width || rows > height) {
    throw DesignError("--grid: from 1 x 1 to one crosshair a pixel, not " + std::to_string(columns) + " x " +
                      std::to_string(rows));
  }
  CrossPattern pattern;
  Picture& image = pattern.Image;
  image.Width = width;
  image.Height = height;
  image.Channels = 3;
  image.Samples.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3, 0);
  Canvas canvas{image};
  const double cellWidth = static_cast<double>(width) / columns;
  const double cellHeight = static_cast<double>(height) / rows;
  const auto arm = static_cast<int32_t>(std::max(2.0, 0.3 * std::min(cellWidth, cellHeight)));
  const int32_t half = std::min(width, height) / 1500;  // the lines' half-width beyond their centre pixel
  const auto cell = static_cast<int32_t>(std::max(1.0, std::floor(0.22 * cellHeight / 7)));
  const Rgb8 white{255, 255, 255};
  const Rgb8 yellow{255, 230, 0};
  for (int32_t r = 0; r < rows; ++r) {
    for (int32_t c = 0; c < columns; ++c) {
      const auto x = static_cast<int32_t>(std::floor((c + 0.5) * cellWidth));
      const auto y = static_cast<int32_t>(std::floor((r + 0.5) * cellHeight));
      pattern.Crosses.push_back({x + 0.5, y + 0.5});
      canvas.Fill(x - arm, y - half, x + arm + 1, y + half + 1, white);
      canvas.Fill(x - half, y - arm, x + half + 1, y + arm + 1, white);
      DrawNumber(canvas, r * columns + c + 1, x + 2 * cell + half, y - 9 * cell - half, cell, yellow);
    }
  }
  return pattern;
}

}  // namespace surfproj
