#include "calibration/lens_board.h"

#include <cmath>
#include <cstdio>
#include <opencv2/aruco/charuco.hpp>
#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>

#include "calibration/scene_table.h"
#include "media/design_error.h"

namespace surfproj {

namespace {

constexpr double MarkerShare = 0.7;

cv::Ptr<cv::aruco::CharucoBoard> BoardOf(const BoardLayout& layout) {
  if (layout.Columns < 3 || layout.Rows < 3) {
    throw DesignError("--grid: a board has at least 3 x 3 squares, not " + std::to_string(layout.Columns) +
                      " x " + std::to_string(layout.Rows));
  }
  const cv::Ptr<cv::aruco::Dictionary> dictionary =
      cv::aruco::getPredefinedDictionary(cv::aruco::DICT_5X5_100);
  if (layout.Columns * layout.Rows / 2 > dictionary->bytesList.rows) {
    throw DesignError("--grid: a board of " + std::to_string(layout.Columns) + " x " +
                      std::to_string(layout.Rows) +
                      " squares needs more markers than the 100 of the dictionary");
  }
  return cv::aruco::CharucoBoard::create(layout.Columns, layout.Rows, 1.0f, static_cast<float>(MarkerShare),
                                         dictionary);
}

}  // namespace

Picture BoardPicture(const BoardLayout& layout, PixelSize size) {
  const cv::Ptr<cv::aruco::CharucoBoard> board = BoardOf(layout);
  cv::Mat drawn;
  const int margin = std::max(8, std::min(size.Width, size.Height) / 20);
  board->draw(cv::Size(size.Width, size.Height), drawn, margin, 1);
  Picture picture;
  picture.Width = drawn.cols;
  picture.Height = drawn.rows;
  picture.Channels = 1;
  picture.Samples.resize(static_cast<std::size_t>(drawn.cols) * static_cast<std::size_t>(drawn.rows));
  for (int y = 0; y < drawn.rows; ++y) {
    for (int x = 0; x < drawn.cols; ++x) {
      picture.Samples[static_cast<std::size_t>(y) * drawn.cols + x] = drawn.at<uint8_t>(y, x);
    }
  }
  return picture;
}

LensCalibration CalibrateLens(const std::vector<std::string>& photos, const BoardLayout& layout) {
  const cv::Ptr<cv::aruco::CharucoBoard> board = BoardOf(layout);
  LensCalibration result;
  std::vector<cv::Mat> corners;
  std::vector<cv::Mat> ids;
  for (const std::string& file : photos) {
    const StoredGrey grey = ReadStoredGrey(file);
    if (result.Resolution.Width == 0) {
      result.Resolution = PixelSize{grey.Width, grey.Height};
    } else if (grey.Width != result.Resolution.Width || grey.Height != result.Resolution.Height) {
      throw DesignError(ShownName(file) + ": the photo is " + std::to_string(grey.Width) + " x " +
                        std::to_string(grey.Height) + ", not " + std::to_string(result.Resolution.Width) +
                        " x " + std::to_string(result.Resolution.Height) +
                        " as the first: one camera's photos");
    }
    cv::Mat image(grey.Height, grey.Width, CV_8U);
    for (int y = 0; y < grey.Height; ++y) {
      for (int x = 0; x < grey.Width; ++x) {
        image.at<uint8_t>(y, x) =
            static_cast<uint8_t>(grey.Values[static_cast<std::size_t>(y) * grey.Width + x] >> 8);
      }
    }
    std::vector<std::vector<cv::Point2f>> markerCorners;
    std::vector<int> markerIds;
    cv::aruco::detectMarkers(image, board->dictionary, markerCorners, markerIds);
    BoardPhoto found;
    found.File = file;
    if (!markerIds.empty()) {
      cv::Mat boardCorners;
      cv::Mat boardIds;
      cv::aruco::interpolateCornersCharuco(markerCorners, markerIds, image, board, boardCorners, boardIds);
      found.Corners = static_cast<std::size_t>(boardIds.total());
      if (found.Corners >= 6) {
        found.Used = true;
        corners.push_back(boardCorners);
        ids.push_back(boardIds);
      }
    }
    result.Photos.push_back(found);
  }
  if (corners.size() < LeastBoardPhotos) {
    throw DesignError("calibrate-lens: the board is found in " + std::to_string(corners.size()) + " of the " +
                      std::to_string(photos.size()) + " photos, fewer than the " +
                      std::to_string(LeastBoardPhotos) +
                      " that solve a lens: photograph the whole board, sharp, from several angles (and give "
                      "--grid as the board was made)");
  }
  cv::Mat matrix = cv::Mat::eye(3, 3, CV_64F);
  cv::Mat distortion = cv::Mat::zeros(1, 5, CV_64F);
  std::vector<cv::Mat> rvecs;
  std::vector<cv::Mat> tvecs;
  try {
    result.Rms = cv::aruco::calibrateCameraCharuco(
        corners, ids, board, cv::Size(result.Resolution.Width, result.Resolution.Height), matrix, distortion,
        rvecs, tvecs, cv::CALIB_FIX_ASPECT_RATIO | cv::CALIB_FIX_K3);
  } catch (const cv::Exception&) {
    throw DesignError(
        "calibrate-lens: the solver finds no lens from the board's corners: photograph the board "
        "from more angles");
  }
  result.Lens.Focal = matrix.at<double>(0, 0);
  result.Lens.Cx = matrix.at<double>(0, 2);
  result.Lens.Cy = matrix.at<double>(1, 2);
  for (int k = 0; k < 5; ++k) result.Lens.K[static_cast<std::size_t>(k)] = distortion.at<double>(k);
  if (!(result.Lens.Focal > 0) || !std::isfinite(result.Rms)) {
    throw DesignError(
        "calibrate-lens: the solution does not converge: photograph the board from more angles");
  }
  return result;
}

std::string LensTable(const LensCalibration& lens) {
  CameraSettings settings;
  settings.Resolution = lens.Resolution;
  SetIntrinsics(settings, lens.Lens, false);
  std::size_t used = 0;
  for (const BoardPhoto& photo : lens.Photos) used += photo.Used ? 1 : 0;
  char comment[160];
  std::snprintf(comment, sizeof comment,
                "# from %zu photos of the board: RMS %.4f px, focal length %.6g px\n", used, lens.Rms,
                lens.Lens.Focal);
  std::string text = comment;
  text += "resolution = [" + std::to_string(settings.Resolution.Width) + ", " +
          std::to_string(settings.Resolution.Height) + "]\n";
  text += "fov = " + ShortestNumber(settings.Fov) + "\n";
  text += "lens_shift = [" + ShortestNumber(settings.Lens.Shift[0]) + ", " +
          ShortestNumber(settings.Lens.Shift[1]) + "]\n";
  text += "distortion = [";
  for (std::size_t k = 0; k < 5; ++k)
    text += (k > 0 ? ", " : "") + ShortestNumber(settings.Lens.Distortion[k]);
  text += "]\n";
  return text;
}

}  // namespace surfproj
