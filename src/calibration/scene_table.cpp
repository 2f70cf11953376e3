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

// How the scene file gives the centre's table.
enum class TableForm {
  Header,         // [projector], [viewer], an element of [[projector]]: its header and the lines below
  Dotted,         // projector.position = ... lines among the file's first keys
  Inline,         // projector = { ... }
  InlineElement,  // { ... }, an element of projector = [ ... ]
};

struct CentreSource {
  const toml::table* Table = nullptr;  // null when the text has no table at the centre's place
  TableForm Form = TableForm::Header;
  toml::source_position Begin;  // Inline: its key; InlineElement: its opening brace
  toml::source_position End;    // just past the closing brace
};

bool Continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The byte where a place of the text starts: its line from 1, its column
// from 1 in characters, as toml++ counts them (not counting a byte-order
// mark).
std::size_t Offset(std::string_view text, toml::source_position place) {
  std::size_t at = text.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
  for (toml::source_index line = 1; line < place.line && at < text.size(); ++line) {
    const std::size_t end = text.find('\n', at);
    at = end == std::string_view::npos ? text.size() : end + 1;
  }
  for (toml::source_index column = 1; column < place.column && at < text.size(); ++column) {
    ++at;
    while (at < text.size() && Continuation(text[at])) ++at;
  }
  return at;
}

// The centre's table in the parsed text: the one that starts where the
// scene file's reader found it.
CentreSource FindCentre(const toml::table& top, const SceneCentre& centre, std::string_view text) {
  const auto atCentre = [&centre](const toml::node& node) {
    return static_cast<int>(node.source().begin.line) == centre.TableWhere.Place.Line &&
           static_cast<int>(node.source().begin.column) == centre.TableWhere.Place.Column;
  };
  for (auto&& [key, node] : top) {
    if (const toml::table* table = node.as_table(); table != nullptr && atCentre(*table)) {
      CentreSource source{table, TableForm::Header, key.source().begin, table->source().end};
      if (table->is_inline()) {
        source.Form = TableForm::Inline;
      } else if (text.substr(Offset(text, table->source().begin), 1) != "[") {
        source.Form = TableForm::Dotted;
      }
      return source;
    }
    if (const toml::array* array = node.as_array()) {
      for (const toml::node& element : *array) {
        const toml::table* table = element.as_table();
        if (table == nullptr || !atCentre(*table)) continue;
        return CentreSource{table, table->is_inline() ? TableForm::InlineElement : TableForm::Header,
                            table->source().begin, table->source().end};
      }
    }
  }
  return CentreSource{};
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

// The centre's keys and their values as TOML text: position, look_at, up,
// throw_ratio or fov, lens_shift, distortion, resolution, then the
// table's other keys as the scene gives them.
std::vector<std::pair<std::string, std::string>> KeyValues(const SceneCentre& centre,
                                                           const toml::table* table) {
  const CameraSettings& rect = centre.Camera;
  std::vector<std::pair<std::string, std::string>> keys;
  keys.emplace_back("position", PointText(rect.Position));
  keys.emplace_back("look_at", PointText(rect.LookAt));
  keys.emplace_back("up", PointText(rect.Up));
  if (rect.Lens.ThrowRatio > 0) {
    keys.emplace_back("throw_ratio", Solved(rect.Lens.ThrowRatio));
  } else {
    keys.emplace_back("fov", Solved(rect.Fov));
  }
  keys.emplace_back("lens_shift", ListText(rect.Lens.Shift));
  if (rect.Lens.Distorted && rect.Lens.Kind == LensKind::Fisheye) {
    const std::array<double, 4> k = {rect.Lens.Distortion[0], rect.Lens.Distortion[1],
                                     rect.Lens.Distortion[2], rect.Lens.Distortion[3]};
    keys.emplace_back("distortion", ListText(k));
  } else if (rect.Lens.Distorted) {
    keys.emplace_back("distortion", ListText(rect.Lens.Distortion));
  }
  if (centre.Camera.Resolution.Width > 0) {
    keys.emplace_back("resolution", "[" + std::to_string(centre.Camera.Resolution.Width) + ", " +
                                        std::to_string(centre.Camera.Resolution.Height) + "]");
  }
  // The correction map's file as the centre names it, in the place of the
  // table's own key, or after the others.
  bool corrected = centre.Correction.empty();
  const auto correction = [&centre] {
    std::ostringstream value;
    value << toml::value<std::string>(centre.Correction);
    return value.str();
  };
  if (table != nullptr) {
    for (auto&& [key, node] : *table) {
      const std::string name(key.str());
      if (std::find(std::begin(LensKeys), std::end(LensKeys), name) != std::end(LensKeys)) continue;
      if (name == "correction" && !corrected) {
        keys.emplace_back(name, correction());
        corrected = true;
        continue;
      }
      std::ostringstream value;
      node.visit([&value](const auto& item) { value << item; });
      keys.emplace_back(name, value.str());
    }
  }
  if (!corrected) keys.emplace_back("correction", correction());
  return keys;
}

// The text that stands for the centre in its form: the header line and a
// line a key; a line a dotted key; one inline table, after its key when
// it has one. The inline forms end without a line end (the rest of their
// line follows them).
std::string CentreText(const SceneCentre& centre, std::string_view original, const CentreSource& source) {
  const std::vector<std::pair<std::string, std::string>> keys = KeyValues(centre, source.Table);
  std::string text;
  switch (source.Form) {
    case TableForm::Header: {
      std::string header = "[" + centre.Item + "]";
      const std::vector<std::string_view> lines = Lines(original);
      const std::size_t at = static_cast<std::size_t>(centre.TableWhere.Place.Line - 1);
      if (source.Table != nullptr && at < lines.size()) {
        std::string_view line = lines[at];
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
        header = std::string(line);
      }
      text = header + "\n";
      for (const auto& [key, value] : keys) text.append(key).append(" = ").append(value).append("\n");
      break;
    }
    case TableForm::Dotted:
      for (const auto& [key, value] : keys) {
        text.append(centre.Item).append(".").append(key).append(" = ").append(value).append("\n");
      }
      break;
    case TableForm::Inline:
    case TableForm::InlineElement:
      if (source.Form == TableForm::Inline) text = centre.Item + " = ";
      text += "{ ";
      for (std::size_t k = 0; k < keys.size(); ++k) {
        text += (k > 0 ? ", " : "") + keys[k].first + " = " + keys[k].second;
      }
      text += " }";
      break;
  }
  return text;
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
  const CentreSource source = FindCentre(top, centre, original);
  std::string text = CentreText(centre, original, source);
  if (text.back() != '\n') text += "\n";
  return text;
}

std::string WithCentreTable(std::string_view original, const SceneCentre& centre) {
  const toml::table top = toml::parse(original);
  const CentreSource source = FindCentre(top, centre, original);
  if (source.Table == nullptr) {
    throw DesignError("the " + centre.Item + "'s table is not where the scene file had it");
  }
  const std::string replacement = CentreText(centre, original, source);
  const std::vector<std::string_view> lines = Lines(original);
  std::string text;
  switch (source.Form) {
    case TableForm::Header: {
      int header = 0;
      int next = 0;
      TableLines(top, centre, header, next);
      std::size_t end = next > 0 ? static_cast<std::size_t>(next - 1) : lines.size();
      // The comments and blank lines before the next table are that table's.
      while (end > static_cast<std::size_t>(header) && BlankOrComment(lines[end - 1])) --end;
      for (std::size_t k = 0; k + 1 < static_cast<std::size_t>(header); ++k) text += lines[k];
      text += replacement;
      for (std::size_t k = end; k < lines.size(); ++k) text += lines[k];
      break;
    }
    case TableForm::Dotted: {
      // Every line of the centre's keys goes; their text stands where the
      // first of them was.
      std::vector<bool> centreLine(lines.size() + 1, false);
      std::size_t first = lines.size();
      for (auto&& [key, node] : *source.Table) {
        const std::size_t from = key.source().begin.line;
        const std::size_t to = std::min<std::size_t>(node.source().end.line, lines.size());
        for (std::size_t line = from; line <= to; ++line) centreLine[line] = true;
        first = std::min(first, from);
      }
      for (std::size_t k = 0; k < lines.size(); ++k) {
        if (k + 1 == first) text += replacement;
        if (!centreLine[k + 1]) text += lines[k];
      }
      break;
    }
    case TableForm::Inline:
    case TableForm::InlineElement:
      text = std::string(original.substr(0, Offset(original, source.Begin))) + replacement +
             std::string(original.substr(Offset(original, source.End)));
      break;
  }
  return text;
}

}  // namespace surfproj
