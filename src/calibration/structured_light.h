// Structured light: the Gray code frames that a projector throws (its
// columns' and rows' codes, each frame with its inverse, and a white and a
// black frame), and the decoding of a camera's photos of them into the
// projector pixel that lit each camera pixel; then the decoded pixels as
// correspondences with sub-pixel projector coordinates.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/workers.h"
#include "media/image.h"
#include "optics/camera.h"

namespace surfproj {

enum class FrameKind { White, Black, Columns, Rows };

// One frame of the sequence: a code's bit (0 the coarsest) of the columns
// or the rows, or its inverse.
struct PatternFrame {
  FrameKind Kind = FrameKind::White;
  int32_t Bit = 0;
  bool Inverse = false;
};

// The bits that number `pixels` columns (or rows): at least 1.
int32_t GrayBits(int32_t pixels);

// The sequence for a projector: white, black, then each bit of the
// columns' code from the coarsest, the frame and its inverse, then the
// rows'.
std::vector<PatternFrame> GrayCodeFrames(PixelSize projector);

// The frame's picture: 8-bit grey at the projector's resolution, 255 where
// the pixel's code has the bit (or, in the inverse, has it not).
Picture PatternPicture(PixelSize projector, const PatternFrame& frame);

// "frame-07": the name of frame k without its extension (two digits, more
// past 99).
std::string FrameStem(std::size_t k);

// The photo of the frame `stem` among the names of the files in `folder`:
// FOLDER/NAME of the one NAME that is STEM.EXT (any extension, at least a
// character). DesignError naming the folder when none is, or the first two
// in byte order when more are.
std::string FramePhoto(const std::string& folder, const std::vector<std::string>& names,
                       const std::string& stem);

// "white", "black", "columns bit 3", "rows bit 0 inverse".
std::string FrameLabel(const PatternFrame& frame);

// What became of a camera pixel.
enum class PixelFate : uint8_t {
  Kept,       // decoded
  Dark,       // white and black too close: not lit (shadowed, or outside the projector's picture)
  Saturated,  // white at the top of the scale: its codes cannot be told
  Unclear,    // more bits than one whose frame and inverse are too close
};
constexpr int PixelFateKinds = 4;

// The thresholds of the decoding, as shares of the scale (0 .. 1) or of
// the pixel's white less its black.
struct DecodeThresholds {
  double Contrast = 0.03;   // least white less black, of the scale
  double Saturated = 0.99;  // white at or above this share of the scale is saturated
  double Clear = 0.2;       // least |frame - inverse|, of white less black, for a clear bit
  // The bits that may be unclear: one is a pixel on the edge between two
  // columns, which the Gray code decodes to one of the two either way.
  int32_t UnclearBits = 1;
};

// The projector pixel of every camera pixel, rows from the top.
struct DecodedMap {
  int32_t Width = 0;
  int32_t Height = 0;
  PixelSize Projector;          // the columns and rows decoded into
  std::vector<int32_t> Column;  // -1 where not kept
  std::vector<int32_t> Row;
  std::vector<PixelFate> Fate;
  uint64_t Counts[PixelFateKinds] = {0, 0, 0, 0};
};

// Decodes the photos of the frames (photos[k] of frames[k], all of one
// size) on the pool. A pixel decoded to a column or row beyond the
// projector's is Unclear.
DecodedMap DecodeGrayCode(const std::vector<PatternFrame>& frames,
                          const std::vector<const StoredGrey*>& photos, PixelSize projector,
                          const DecodeThresholds& thresholds, WorkerPool* pool = nullptr);

// A decoded correspondence: a camera pixel's centre and the projector's
// coordinates there, in pixels from the picture's top-left corner.
struct Correspondence {
  double CameraX = 0;
  double CameraY = 0;
  double U = 0;
  double V = 0;
};

// The correspondences at camera pixels `step` apart: at each, a quadratic
// fit of the decoded columns and rows (each decoded pixel stands for its
// projector pixel's centre) over the kept pixels within `radius`, where at
// least three quarters of them are kept and agree with the fit within a
// projector pixel and a half; which averages the decoding's steps into
// sub-pixel coordinates (a plane's fit would be off at the centre by the
// map's curvature). Pixels decoded to the projector's outermost
// columns and rows are left out of the fits: a blurred photo lights camera
// pixels beyond the picture's edge with the edge pixels' codes alone, and
// those would pull the fits near the edge inwards.
std::vector<Correspondence> SampleCorrespondences(const DecodedMap& map, int32_t step, int32_t radius,
                                                  WorkerPool* pool = nullptr);

}  // namespace surfproj
