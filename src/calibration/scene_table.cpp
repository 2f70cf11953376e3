#include "calibration/scene_table.h"

#include <toml++/toml.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <vector>

#include "media/design_error.h"

namespace surfproj {

namespace {

// The keys that CentreTable writes itself.
const char* const LensKeys[] = {"position", "look_at",    "up",         "fov",       "throw_ratio",
                                "corners",  "lens_shift", "distortion", "resolution"};

// A solved number to 9 significant digits: well below a micrometre in a
// room, a thousandth of a pixel on its picture.
std::string Solved(double value) {
  char text[40];
  std::snprintf(text, sizeof text, "%.9g", value);
  return ShortestNumber(std::strtod(text, nullptr));
}

std::string PointText(Point3 p) { return "[" + Solved(p.x) + ", " + Solved(p.y) + ", " + Solved(p.z) + "]"; }

template <std::size_t N>
std::string ListText(const std::array<double, N>& values) {
  std::string text = "[";
  for (std::size_t k = 0; k < N; ++k) text += (k > 0 ? ", " : "") + Solved(values[k]);
  return text + "]";
}

// The table's header line (from 1) and that of the next table after it; 0
// when there is none.
void TableLines(const toml::table& top, const SceneCentre& centre, int& header, int& next) {
  std::vector<int> starts;
  for (auto&& [key, node] : top) {
    if (const toml::table* table = node.as_table())
      starts.push_back(static_cast<int>(table->source().begin.line));
    if (const toml::array* array = node.as_array(); array != nullptr && array->is_array_of_tables()) {
      for (const toml::node& element : *array)
        starts.push_back(static_cast<int>(element.source().begin.line));
    }
  }
  std::sort(starts.begin(), starts.end());
  header = centre.TableWhere.Place.Line;
  next = 0;
  for (const int line : starts) {
    if (line > header) {
      next = line;
      break;
    }
  }
}

const toml::table* OriginalTable(const toml::table& top, const SceneCentre& centre) {
  for (auto&& [key, node] : top) {
    if (const toml::table* table = node.as_table();
        table != nullptr && static_cast<int>(table->source().begin.line) == centre.TableWhere.Place.Line) {
      return table;
    }
    if (const toml::array* array = node.as_array(); array != nullptr && array->is_array_of_tables()) {
      for (const toml::node& element : *array) {
        if (static_cast<int>(element.source().begin.line) == centre.TableWhere.Place.Line)
          return element.as_table();
      }
    }
  }
  return nullptr;
}

std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    lines.push_back(text.substr(0, end == std::string_view::npos ? text.size() : end + 1));
    text.remove_prefix(lines.back().size());
  }
  return lines;
}

bool BlankOrComment(std::string_view line) {
  const std::size_t first = line.find_first_not_of(" \t\r\n");
  return first == std::string_view::npos || line[first] == '#';
}

}  // namespace

std::string ShortestNumber(double value) {
  char text[40];
  for (int digits = 1; digits <= 17; ++digits) {
    std::snprintf(text, sizeof text, "%.*g", digits, value);
    if (std::strtod(text, nullptr) == value) break;
  }
  std::string shown = text;
  // TOML needs a digit before and after a decimal point; "1e-05" is fine.
  if (shown.find_first_of(".en") == std::string::npos) shown += ".0";
  return shown;
}

std::string CentreTable(const SceneCentre& centre, std::string_view original) {
  const toml::table top = toml::parse(original);
  const toml::table* table = OriginalTable(top, centre);
  std::string header = "[" + centre.Item + "]";
  if (table != nullptr) {
    const std::vector<std::string_view> lines = Lines(original);
    const std::size_t at = static_cast<std::size_t>(centre.TableWhere.Place.Line - 1);
    if (at < lines.size()) {
      std::string_view line = lines[at];
      while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
      header = std::string(line);
    }
  }
  const CameraSpec& rect = centre.Camera;
  std::string text = header + "\n";
  text += "position = " + PointText(rect.Position) + "\n";
  text += "look_at = " + PointText(rect.LookAt) + "\n";
  text += "up = " + PointText(rect.Up) + "\n";
  if (rect.Lens.ThrowRatio > 0) {
    text += "throw_ratio = " + Solved(rect.Lens.ThrowRatio) + "\n";
  } else {
    text += "fov = " + Solved(rect.Fov) + "\n";
  }
  text += "lens_shift = " + ListText(rect.Lens.Shift) + "\n";
  if (rect.Lens.Distorted) text += "distortion = " + ListText(rect.Lens.Distortion) + "\n";
  if (centre.Camera.Resolution.Width > 0) {
    text += "resolution = [" + std::to_string(centre.Camera.Resolution.Width) + ", " +
            std::to_string(centre.Camera.Resolution.Height) + "]\n";
  }
  if (table != nullptr) {
    for (auto&& [key, node] : *table) {
      const std::string name(key.str());
      if (std::find(std::begin(LensKeys), std::end(LensKeys), name) != std::end(LensKeys)) continue;
      std::ostringstream value;
      node.visit([&value](const auto& item) { value << item; });
      text += name + " = " + value.str() + "\n";
    }
  }
  return text;
}

std::string WithCentreTable(std::string_view original, const SceneCentre& centre) {
  const toml::table top = toml::parse(original);
  int header = 0;
  int next = 0;
  TableLines(top, centre, header, next);
  const std::vector<std::string_view> lines = Lines(original);
  if (header < 1 || static_cast<std::size_t>(header) > lines.size()) {
    throw DesignError("the " + centre.Item + "'s table is not where the scene file had it");
  }
  std::size_t end = next > 0 ? static_cast<std::size_t>(next - 1) : lines.size();
  // The comments and blank lines before the next table are that table's.
  while (end > static_cast<std::size_t>(header) && BlankOrComment(lines[end - 1])) --end;
  std::string text;
  for (std::size_t k = 0; k + 1 < static_cast<std::size_t>(header); ++k) text += lines[k];
  text += CentreTable(centre, original);
  for (std::size_t k = end; k < lines.size(); ++k) text += lines[k];
  return text;
}

}  // namespace surfproj
