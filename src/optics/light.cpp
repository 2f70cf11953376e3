#include "optics/light.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "optics/camera.h"

namespace surfproj {

namespace {

double FlatFactor(const ProjectorLight& light, Point3, Point3, Point3) { return light.Brightness; }

double PhysicalFactor(const ProjectorLight& light, Point3 eye, Point3 p, Point3 normal) {
  const Point3 toEye = eye - p;
  const double d = Length(toEye);
  if (!(d > 0)) return light.Brightness;
  const double cosTheta = std::fabs(Dot(normal, toEye)) / d;
  const double cosAlpha = -Dot(toEye, light.Axis) / d;
  const double ratio = light.Reference / d;
  if (light.Fisheye) {
    const double alpha = std::acos(std::fmax(-1.0, std::fmin(1.0, cosAlpha)));
    return light.Brightness * cosTheta * ratio * ratio * FisheyeSpread(light.FisheyeK, alpha);
  }
  return light.Brightness * cosTheta * ratio * ratio / (cosAlpha * cosAlpha * cosAlpha);
}

const LightModel Flat{"flat", "the picture's value times the projector's brightness", false, FlatFactor};
const LightModel Physical{"physical",
                          "falling with the square of the distance, the cosine of the incidence and the "
                          "lens's cos^3 off its axis",
                          true, PhysicalFactor};
const LightModel* const Models[] = {&Flat, &Physical};

// The text's words: a name, and a number after it when there is one. False
// when there are more than two, or the second is not a finite number.
bool NameAndNumber(std::string_view text, std::string& name, double& number, bool& hasNumber) {
  std::vector<std::string> words;
  std::string word;
  for (const char c : text) {
    if (c == ' ' || c == '\t') {
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else {
      word.push_back(c);
    }
  }
  if (!word.empty()) words.push_back(word);
  if (words.empty() || words.size() > 2) return false;
  name = words[0];
  hasNumber = words.size() == 2;
  if (!hasNumber) return true;
  char* end = nullptr;
  number = std::strtod(words[1].c_str(), &end);
  return end == words[1].c_str() + words[1].size() && std::isfinite(number);
}

std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

bool EndsWithCsv(std::string_view text) {
  if (text.size() < 4) return false;
  std::string end(text.substr(text.size() - 4));
  for (char& c : end) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return end == ".csv";
}

double SrgbCurve(double x) { return x <= 0.04045 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4); }

double SrgbInverse(double light) {
  return light <= 0.0031308 ? 12.92 * light : 1.055 * std::pow(light, 1.0 / 2.4) - 0.055;
}

// ---- blend curves ----

double SmoothRamp(double t, double) { return t * t * (3 - 2 * t); }
double LinearRamp(double t, double) { return t; }
double CosineRamp(double t, double) { return (1 - std::cos(DoublePi * t)) / 2; }
double PowerRamp(double t, double p) {
  return t < 0.5 ? std::pow(2 * t, p) / 2 : 1 - std::pow(2 - 2 * t, p) / 2;
}

const BlendCurve Smooth{"smooth", "3t^2 - 2t^3: continuous, with a continuous slope", false, SmoothRamp};
const BlendCurve Linear{"linear", "t", false, LinearRamp};
const BlendCurve Cosine{"cosine", "(1 - cos(pi t)) / 2", false, CosineRamp};
const BlendCurve Power{"power", "(2t)^P / 2 up to t = 1/2, 1 - (2 - 2t)^P / 2 beyond", true, PowerRamp};
const BlendCurve* const Curves[] = {&Smooth, &Linear, &Cosine, &Power};

}  // namespace

const LightModel* const* LightModels() { return Models; }

int LightModelCount() { return static_cast<int>(sizeof Models / sizeof Models[0]); }

const LightModel& FlatLight() { return Flat; }

const LightModel* LightModelNamed(std::string_view name) {
  for (const LightModel* model : Models) {
    if (name == model->Name) return model;
  }
  return nullptr;
}

std::string LightModelChoices() {
  std::string listed;
  for (const LightModel* model : Models) {
    listed += std::string(listed.empty() ? "" : " or ") + "\"" + model->Name + "\"";
  }
  return listed;
}

double ResponseLight(const ProjectorResponse& response, double level) {
  const double x = std::clamp(level, 0.0, 1.0);
  switch (response.Kind) {
    case ResponseKind::Srgb:
      return SrgbCurve(x);
    case ResponseKind::Gamma:
      return std::pow(x, response.Exponent);
    case ResponseKind::Table: {
      const std::vector<double>& levels = response.Rows->Levels;
      const std::vector<double>& lights = response.Rows->Lights;
      // The first row at or past x, and the one before it.
      const auto at = std::lower_bound(levels.begin(), levels.end(), x);
      const auto k = static_cast<std::size_t>(at - levels.begin());
      if (k == 0) return lights.front();
      if (k == levels.size()) return lights.back();
      const double t = (x - levels[k - 1]) / (levels[k] - levels[k - 1]);
      return lights[k - 1] + t * (lights[k] - lights[k - 1]);
    }
  }
  return x;
}

double ResponseLevel(const ProjectorResponse& response, double light) {
  const double y = std::clamp(light, 0.0, 1.0);
  switch (response.Kind) {
    case ResponseKind::Srgb:
      return std::clamp(SrgbInverse(y), 0.0, 1.0);
    case ResponseKind::Gamma:
      return std::pow(y, 1 / response.Exponent);
    case ResponseKind::Table: {
      const std::vector<double>& levels = response.Rows->Levels;
      const std::vector<double>& lights = response.Rows->Lights;
      // The first row whose light reaches y: the level is in the rise
      // before it (a level stretch of light gives its first level).
      const auto at = std::lower_bound(lights.begin(), lights.end(), y);
      const auto k = static_cast<std::size_t>(at - lights.begin());
      if (k == 0) return levels.front();
      if (k == lights.size()) return levels.back();
      const double t = (y - lights[k - 1]) / (lights[k] - lights[k - 1]);
      return levels[k - 1] + t * (levels[k] - levels[k - 1]);
    }
  }
  return y;
}

std::string ParseResponse(std::string_view text, ProjectorResponse& response, bool& table) {
  std::string choices = "must be \"srgb\", \"gamma G\" (G from " + Number(MinGamma) + " to " +
                        Number(MaxGamma) + ") or a CSV table's file (.csv) of input level and light";
  table = false;
  std::string name;
  double exponent = 0;
  bool hasExponent = false;
  if (EndsWithCsv(text)) {
    response = ProjectorResponse{};
    response.Kind = ResponseKind::Table;
    response.File = std::string(text);
    table = true;
    return "";
  }
  if (!NameAndNumber(text, name, exponent, hasExponent)) return choices;
  if (name == "srgb" && !hasExponent) {
    response = ProjectorResponse{};
    return "";
  }
  if (name == "gamma") {
    if (!hasExponent) return "\"gamma\" takes its exponent: \"gamma 2.2\"";
    if (!(exponent >= MinGamma && exponent <= MaxGamma)) {
      return "the gamma, " + Number(exponent) + ", is not from " + Number(MinGamma) + " to " +
             Number(MaxGamma);
    }
    response = ProjectorResponse{};
    response.Kind = ResponseKind::Gamma;
    response.Exponent = exponent;
    return "";
  }
  return choices;
}

std::string ResponseName(const ProjectorResponse& response) {
  switch (response.Kind) {
    case ResponseKind::Gamma:
      return "gamma " + Number(response.Exponent);
    case ResponseKind::Table:
      return "table " + response.File;
    default:
      return "srgb";
  }
}

namespace {

// A row's fields, split at commas, the blanks around each trimmed, each
// with its column (from 1).
using Fields = std::vector<std::pair<std::string, int>>;
Fields FieldsOf(std::string_view row) {
  Fields fields;
  std::size_t from = 0;
  while (true) {
    const std::size_t comma = std::min(row.find(',', from), row.size());
    std::size_t a = from;
    std::size_t b = comma;
    while (a < b && (row[a] == ' ' || row[a] == '\t')) ++a;
    while (b > a && (row[b - 1] == ' ' || row[b - 1] == '\t')) --b;
    fields.emplace_back(std::string(row.substr(a, b - a)), static_cast<int>(a + 1));
    if (comma == row.size()) return fields;
    from = comma + 1;
  }
}

bool IsNumber(const std::string& field, double& value) {
  if (field.empty()) return false;
  char* end = nullptr;
  value = std::strtod(field.c_str(), &end);
  return end == field.c_str() + field.size() && std::isfinite(value);
}

// What is wrong with a row after the table's rows so far, and the column
// of the fault; "" with its level and light read.
std::string RowFault(const Fields& fields, std::size_t length, const ResponseTable& rows, double& level,
                     double& light, int& column) {
  if (fields.size() != 2) {
    column = fields.size() < 2 ? static_cast<int>(length + 1) : fields[2].second;
    return fields.size() < 2 ? "a row holds two numbers, the input level and the light: the light is missing"
                             : "a row holds two numbers, the input level and the light, not " +
                                   std::to_string(fields.size());
  }
  column = fields[0].second;
  if (!IsNumber(fields[0].first, level)) return "the input level, '" + fields[0].first + "', is not a number";
  if (rows.Levels.size() >= static_cast<std::size_t>(MaxResponseRows)) {
    column = 1;
    return "more than " + std::to_string(MaxResponseRows) + " rows";
  }
  if (rows.Levels.empty() && level != 0) {
    return "the first row's input level is " + Number(level) + ": the table starts at level 0";
  }
  if (!rows.Levels.empty() && !(level > rows.Levels.back())) {
    return "the input level, " + Number(level) + ", does not rise from the row before's, " +
           Number(rows.Levels.back());
  }
  column = fields[1].second;
  if (!IsNumber(fields[1].first, light)) return "the light, '" + fields[1].first + "', is not a number";
  if (light < 0) return "the light, " + Number(light) + ", is below 0";
  if (!rows.Lights.empty() && light < rows.Lights.back()) {
    return "the light, " + Number(light) + ", falls below the row before's, " + Number(rows.Lights.back()) +
           ": a response rises with the level";
  }
  return "";
}

}  // namespace

std::string ReadResponseTable(std::string_view text, ResponseTable& rows, int& line, int& column) {
  rows = ResponseTable{};
  line = 0;
  column = 0;
  std::size_t at = 0;
  int number = 0;
  bool named = false;  // a line of the columns' names was passed over
  int lastLine = 0;
  while (at < text.size()) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    std::string_view row = text.substr(at, end - at);
    at = end + 1;
    ++number;
    if (!row.empty() && row.back() == '\r') row.remove_suffix(1);
    std::size_t first = 0;
    while (first < row.size() && (row[first] == ' ' || row[first] == '\t')) ++first;
    if (first == row.size() || row[first] == '#') continue;
    const Fields fields = FieldsOf(row);
    double level = 0;
    double light = 0;
    if (!IsNumber(fields[0].first, level) && !named && rows.Levels.empty()) {
      named = true;
      continue;
    }
    std::string fault = RowFault(fields, row.size(), rows, level, light, column);
    if (!fault.empty()) {
      line = number;
      return fault;
    }
    column = 0;
    rows.Levels.push_back(level);
    rows.Lights.push_back(light);
    lastLine = number;
  }
  if (rows.Levels.size() < 2) {
    const std::size_t held = rows.Levels.size();
    line = std::max(number, 1);
    column = 1;
    rows = ResponseTable{};
    return "the table holds " + std::to_string(held) + (held == 1 ? " row" : " rows") +
           ": a response needs at least 2 (level 0 and the full input)";
  }
  const double full = rows.Levels.back();
  const double black = rows.Lights.front();
  const double white = rows.Lights.back();
  if (!(white > black)) {
    line = lastLine;
    column = 1;
    rows = ResponseTable{};
    return "the light at the full input is no more than at level 0: the table gives no light";
  }
  for (std::size_t k = 0; k < rows.Levels.size(); ++k) {
    rows.Levels[k] /= full;
    rows.Lights[k] = (rows.Lights[k] - black) / (white - black);
  }
  rows.Levels.back() = 1;
  rows.Lights.back() = 1;
  line = 0;
  column = 0;
  return "";
}

const BlendCurve* const* BlendCurves() { return Curves; }

int BlendCurveCount() { return static_cast<int>(sizeof Curves / sizeof Curves[0]); }

const BlendCurve& SmoothCurve() { return Smooth; }

std::string ParseBlendShape(std::string_view text, BlendShape& shape) {
  std::string name;
  double exponent = 0;
  bool hasExponent = false;
  if (NameAndNumber(text, name, exponent, hasExponent)) {
    for (const BlendCurve* curve : Curves) {
      if (name != curve->Name) continue;
      if (curve->TakesExponent != hasExponent) {
        std::string cause = "\"" + name + "\"";
        cause += hasExponent ? " takes no exponent" : " takes its exponent: \"" + name + " 2\"";
        return cause;
      }
      if (hasExponent && !(exponent >= MinBlendPower && exponent <= MaxBlendPower)) {
        return "the exponent, " + Number(exponent) + ", is not from " + Number(MinBlendPower) + " to " +
               Number(MaxBlendPower);
      }
      shape.Curve = curve;
      shape.Exponent = hasExponent ? exponent : 2;
      return "";
    }
  }
  return "must be " + BlendCurveChoices();
}

std::string BlendShapeName(const BlendShape& shape) {
  return shape.Curve->TakesExponent ? std::string(shape.Curve->Name) + " " + Number(shape.Exponent)
                                    : std::string(shape.Curve->Name);
}

std::string BlendCurveChoices() {
  std::string listed;
  for (int k = 0; k < BlendCurveCount(); ++k) {
    const BlendCurve& curve = *Curves[k];
    listed += k == 0 ? "" : k + 1 == BlendCurveCount() ? " or " : ", ";
    listed += std::string("\"") + curve.Name + (curve.TakesExponent ? " P\"" : "\"");
  }
  return listed;
}

}  // namespace surfproj
