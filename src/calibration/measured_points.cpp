#include "calibration/measured_points.h"

#include <cmath>
#include <cstdlib>
#include <map>
#include <tuple>

#include "media/design_error.h"
#include "media/file_name.h"
#include "media/regular_file.h"

namespace surfproj {

namespace {

const char* const NumberNames[5] = {"u", "v", "x", "y", "z"};

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
    text.remove_suffix(1);
  return text;
}

std::vector<std::string_view> Fields(std::string_view line) {
  std::vector<std::string_view> fields;
  for (;;) {
    const std::size_t comma = line.find(',');
    fields.push_back(Trimmed(line.substr(0, comma)));
    if (comma == std::string_view::npos) return fields;
    line.remove_prefix(comma + 1);
  }
}

bool ParseNumber(std::string_view field, double& value) {
  if (field.empty() || field.size() > 64) return false;
  const std::string text(field);
  char* end = nullptr;
  value = std::strtod(text.c_str(), &end);
  return end == text.c_str() + text.size() && std::isfinite(value);
}

}  // namespace

std::string ShownPointName(const std::string& name) { return ShownName(PrintableText(name)); }

std::string PointPlace(const std::string& path, const MeasuredPoint& point) {
  return ShownName(path) + ":" + std::to_string(point.Line) + ": " + ShownPointName(point.Name);
}

std::vector<MeasuredPoint> ParseMeasuredPoints(std::string_view text, const std::string& path) {
  const std::string shown = ShownName(path);
  std::vector<MeasuredPoint> points;
  std::size_t columns = 0;  // 5 or 6, from the first line
  std::map<std::tuple<double, double, double>, int> seen;
  int number = 0;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    ++number;
    line = Trimmed(line.substr(0, line.find('#')));
    if (line.empty()) continue;
    const std::string where = shown + ":" + std::to_string(number);
    const std::vector<std::string_view> fields = Fields(line);
    const bool first = columns == 0;
    if (first) {
      if (fields.size() != 5 && fields.size() != 6) {
        throw DesignError(where + ": " + std::to_string(fields.size()) +
                          " fields, not 5 (u,v,x,y,z) or 6 (name,u,v,x,y,z)");
      }
      columns = fields.size();
      // A header: no number where the numbers go.
      bool anyNumber = false;
      for (std::size_t k = columns - 5; k < columns; ++k) {
        double unused = 0;
        anyNumber = anyNumber || ParseNumber(fields[k], unused);
      }
      if (!anyNumber) continue;
    } else if (fields.size() != columns) {
      throw DesignError(where + ": " + std::to_string(fields.size()) + " fields, not " +
                        std::to_string(columns) + (columns == 5 ? " (u,v,x,y,z)" : " (name,u,v,x,y,z)") +
                        " as on the first line");
    }
    MeasuredPoint point;
    point.Line = number;
    point.Name =
        columns == 6 && !fields[0].empty() ? std::string(fields[0]) : "line " + std::to_string(number);
    double values[5];
    for (std::size_t k = 0; k < 5; ++k) {
      const std::string_view field = fields[columns - 5 + k];
      if (!ParseNumber(field, values[k])) {
        throw DesignError(where + ": " + NumberNames[k] + ": \"" +
                          ShownName(PrintableText(std::string(field.substr(0, 64)))) +
                          "\" is not a finite number");
      }
    }
    point.U = values[0];
    point.V = values[1];
    point.P = Point3{values[2], values[3], values[4]};
    const auto [at, added] = seen.emplace(std::make_tuple(values[2], values[3], values[4]), number);
    if (!added) {
      throw DesignError(where + ": x,y,z: the point is given twice (also on line " +
                        std::to_string(at->second) + "): each measured point once");
    }
    points.push_back(point);
  }
  if (points.empty()) throw DesignError(shown + ": no point in the file (u,v,x,y,z a line)");
  return points;
}

std::vector<MeasuredPoint> ReadMeasuredPoints(const std::string& path) {
  RegularFile file;
  OpenRegularFile(path, "cannot open the points file", file);
  const std::string tooLarge = ShownName(path) + ": the points file is larger than " +
                               std::to_string(MaxPointsFileBytes >> 20) + " MiB";
  return ParseMeasuredPoints(
      ReadWholeFile(file, path, "cannot read the points file", MaxPointsFileBytes, tooLarge), path);
}

}  // namespace surfproj
