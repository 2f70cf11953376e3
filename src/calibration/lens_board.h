// A camera's lens from photos of a ChArUco board (the aruco module's
// chessboard whose white squares hold numbered markers): the board's
// picture to print or show, and the calibration of a camera from its
// photos of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "media/image.h"
#include "optics/camera.h"

namespace surfproj {

// The board: its squares across and down (the markers from the aruco
// module's 5 x 5 dictionary of 100, each 0.7 of a square).
struct BoardLayout {
  int32_t Columns = 7;
  int32_t Rows = 5;
};

// The board drawn at `size` pixels (8-bit grey, a white margin around
// it); DesignError for a board of fewer than 3 x 3 squares or more
// markers than the dictionary holds.
Picture BoardPicture(const BoardLayout& board, PixelSize size);

// One photo's finding.
struct BoardPhoto {
  std::string File;
  std::size_t Corners = 0;  // the board's inner corners found
  bool Used = false;        // enough corners (6) to take part
};

struct LensCalibration {
  PixelSize Resolution;  // of the photos
  PixelIntrinsics Lens;  // focal length, principal point, k1 k2 p1 p2 k3
  double Rms = 0;        // pixels, over every corner used
  std::vector<BoardPhoto> Photos;
};

// The least photos whose corners solve a lens.
constexpr std::size_t LeastBoardPhotos = 3;

// Calibrates the lens from photos of the board, all of one size (the one
// focal length across and down). DesignError for a photo that cannot be
// read, photos of different sizes, fewer than LeastBoardPhotos photos in
// which the board is found.
LensCalibration CalibrateLens(const std::vector<std::string>& photos, const BoardLayout& board);

// The lens as the keys of a centre's table: resolution, fov, lens_shift,
// distortion, after a comment line with the RMS and the photos used.
std::string LensTable(const LensCalibration& lens);

}  // namespace surfproj
