// The measured points of a calibration: pixels of a centre's picture
// matched to points of the scene, from a CSV file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "optics/point3.h"

namespace surfproj {

struct MeasuredPoint {
  std::string Name;  // as the file names it, or "line N"
  double U = 0;      // pixels from the picture's left edge
  double V = 0;      // pixels from its top edge
  Point3 P;          // in the scene's frame
  int Line = 0;
};

// The largest points file that is read: 16 MiB.
constexpr int64_t MaxPointsFileBytes = int64_t{16} << 20;

// Reads "u,v,x,y,z" or "name,u,v,x,y,z" lines, an optional header line
// (a first line with no number where the numbers go), blank lines and
// comments from '#' to the end of the line, CR LF or LF. DesignError
// "PATH:LINE: ITEM: cause" for a line with the wrong number of fields, a
// field that is not a finite number, and a point of the scene given twice;
// "PATH: cause" for a file that is not a regular file, too large or holds
// no point.
// The point's name as the residual table and the messages show it:
// escaped (PrintableText), and cut when long (ShownName).
std::string ShownPointName(const std::string& name);

// "PATH:LINE: NAME", the start of every message about the point.
std::string PointPlace(const std::string& path, const MeasuredPoint& point);

std::vector<MeasuredPoint> ParseMeasuredPoints(std::string_view text, const std::string& path);
std::vector<MeasuredPoint> ReadMeasuredPoints(const std::string& path);

}  // namespace surfproj
