// How a projector's picture value becomes light on a surface point: the
// light models, one table of them by name; a projector's response (how an
// input level becomes light), its black and its colour; and the curves
// that a blend ramps a projector's share with, one table of them by name.
// The scene file's reader takes every name from these tables, and the
// trace, the finish, the preview, the maps and the Python module take the
// factors from here.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "optics/point3.h"

namespace surfproj {

// A projector's light as the models take it.
struct ProjectorLight;

// One light model: its name as the scene file gives it, what it does, and
// its factor at the surface point p whose face has the unit normal
// `normal` (either side), for the projector whose eye is `eye`.
struct LightModel {
  const char* Name;
  const char* Says;
  // True when the factor depends on the point and its face; a model that
  // does not gives the projector's brightness alone.
  bool Geometric;
  double (*Factor)(const ProjectorLight& light, Point3 eye, Point3 p, Point3 normal);
};

// The models: "flat", the value times the projector's brightness (the
// first, the default), and "physical", also falling with the distance d,
// the incidence theta and the angle alpha of the ray off the projector's
// axis: brightness x cos(theta) x (reference / d)^2 / cos^3(alpha).
const LightModel* const* LightModels();
int LightModelCount();
const LightModel& FlatLight();

// The model of that name; null for another name.
const LightModel* LightModelNamed(std::string_view name);

// The models' names as a choice lists them: "\"flat\" or \"physical\"".
std::string LightModelChoices();

// ---- the response ----

// How a projector turns an input level x (0 .. 1, the picture's value as
// the projector receives it) into light above its black, relative to its
// white (0 .. 1): the sRGB curve (the default: the projector shows the
// pictures' own encoding), a power x^gamma, or a measured table, linear
// between its rows. Every kind rises from (0, 0) to (1, 1).
enum class ResponseKind { Srgb, Gamma, Table };

// A measured table: levels strictly rising from 0 to 1, lights rising (or
// level) from 0 to 1, as many of each.
struct ResponseTable {
  std::vector<double> Levels;
  std::vector<double> Lights;
};

struct ProjectorResponse {
  ResponseKind Kind = ResponseKind::Srgb;
  double Exponent = 2.2;                      // of a gamma
  std::shared_ptr<const ResponseTable> Rows;  // of a table
  std::string File;                           // a table's file, as the scene names it
};

// The light of level x and the level of a light (the smallest level that
// gives it), each clamped to 0 .. 1 first.
double ResponseLight(const ProjectorResponse& response, double level);
double ResponseLevel(const ProjectorResponse& response, double light);

inline bool IsSrgb(const ProjectorResponse& response) { return response.Kind == ResponseKind::Srgb; }

// The response of the text the scene gives: "srgb", "gamma G" (G from
// MinGamma to MaxGamma), or the name of a table's file (ending in .csv,
// any case), which `table` is then set for (the file is read later, with
// ReadResponseTable). The cause, or "" for a response.
constexpr double MinGamma = 0.1;
constexpr double MaxGamma = 10;
std::string ParseResponse(std::string_view text, ProjectorResponse& response, bool& table);

// How messages and the statistics name a response: "srgb", "gamma 2.2",
// "table FILE".
std::string ResponseName(const ProjectorResponse& response);

// The most rows a response table holds.
constexpr int MaxResponseRows = 65536;

// A measured response from its CSV text: one row a line, "level, light"
// (numbers; blanks around them are allowed), lines from '#' and blank
// lines passed over, and a first line that does not start with a number
// taken as the columns' names. The levels rise strictly from 0 to the full
// input (1, 255, 1023 ...: the last row's), the lights rise (or stay)
// from the light at level 0 to that at full input, in any unit: both are
// read relative to the last row's, the light from the first row's (the
// projector's black is its own key). At least 2 and at most
// MaxResponseRows rows. The cause and its line and column (from 1), or ""
// with `rows` filled.
std::string ReadResponseTable(std::string_view text, ResponseTable& rows, int& line, int& column);

// ---- a projector's light ----

struct ProjectorLight {
  const LightModel* Model = &FlatLight();
  double Brightness = 1;
  double Reference = 1;  // the distance at which a physical factor is the brightness
  Point3 Axis{0, 0, 1};  // unit, from the eye, across its image plane (a fisheye's aim)
  // A fisheye lens spreads a pixel's light by the angle from its axis (its
  // distortion's k1 .. k4), where an image plane spreads it by cos^3.
  bool Fisheye = false;
  double FisheyeK[4] = {0, 0, 0, 0};
  ProjectorResponse Response;
  // The light it gives at level 0, relative to its white (0 .. 1): its
  // light at level x is Black + (1 - Black) x response(x).
  double Black = 0;
  // Its white's red, green and blue, relative to a projector of colour
  // [1, 1, 1].
  std::array<double, 3> Colour{1, 1, 1};
};

// The factor of the projector's model at p (a model that depends on no
// point gives its factor without a call: the trace asks for it at every
// sample).
inline double LightFactorAt(const ProjectorLight& light, Point3 eye, Point3 p, Point3 normal) {
  return light.Model->Geometric ? light.Model->Factor(light, eye, p, normal) : light.Brightness;
}

// True when the projector's colour is white and it gives no light at black:
// its light is its response times the factor alone.
inline bool PlainLight(const ProjectorLight& light) {
  return light.Black == 0 && light.Colour[0] == 1 && light.Colour[1] == 1 && light.Colour[2] == 1;
}

// The light that falls on a point where the projector's model gives
// `factor`, of a sample of its picture whose response is `rgb` (in its
// three channels): factor x colour x (black + (1 - black) x response), in
// place; nothing is computed that a plain light and a factor of 1 leave as
// it is.
inline void LightOnSurface(const ProjectorLight& light, double factor, float rgb[3]) {
  if (light.Black != 0) {
    for (int c = 0; c < 3; ++c) rgb[c] = static_cast<float>(light.Black + (1 - light.Black) * rgb[c]);
  }
  if (light.Colour[0] == 1 && light.Colour[1] == 1 && light.Colour[2] == 1) {
    if (factor != 1.0) {
      for (int c = 0; c < 3; ++c) rgb[c] *= static_cast<float>(factor);
    }
    return;
  }
  for (int c = 0; c < 3; ++c)
    rgb[c] *= static_cast<float>(factor * light.Colour[static_cast<std::size_t>(c)]);
}

// What a response of 1 adds above the black in channel c, per unit of the
// factor: colour x (1 - black). A prewarp divides by it.
inline double ChannelSpan(const ProjectorLight& light, int c) {
  return light.Colour[static_cast<std::size_t>(c)] * (1 - light.Black);
}

// The black it throws in channel c, per unit of the factor.
inline double ChannelBlack(const ProjectorLight& light, int c) {
  return light.Colour[static_cast<std::size_t>(c)] * light.Black;
}

// ---- the blend's curves ----

// One curve of a blend: its name as the scene file gives it, what it is,
// whether it takes an exponent ("power 2"), and the share at t, the
// distance from the edge over the blend's width, in 0 .. 1: 0 at 0, 1 at 1.
struct BlendCurve {
  const char* Name;
  const char* Says;
  bool TakesExponent;
  double (*Ramp)(double t, double exponent);
};

// The curves: "smooth" (3t^2 - 2t^3, the default), "linear" (t), "cosine"
// ((1 - cos(pi t)) / 2) and "power P" ((2t)^P / 2 below t = 1/2, 1 - (2 -
// 2t)^P / 2 above: the two halves of a ramp meet at 1/2, so that two ramps
// across one overlap add up to 1).
const BlendCurve* const* BlendCurves();
int BlendCurveCount();
const BlendCurve& SmoothCurve();

// A blend's curve and, for one that takes it, its exponent.
struct BlendShape {
  const BlendCurve* Curve = &SmoothCurve();
  double Exponent = 2;
};

inline double BlendRampAt(const BlendShape& shape, double t) { return shape.Curve->Ramp(t, shape.Exponent); }

// The bounds of a power curve's exponent.
constexpr double MinBlendPower = 0.1;
constexpr double MaxBlendPower = 10;

// The shape of the text the scene gives ("smooth", "power 2"): the cause,
// or "" with `shape` set.
std::string ParseBlendShape(std::string_view text, BlendShape& shape);

// "smooth", "power 2": how messages name it.
std::string BlendShapeName(const BlendShape& shape);

// The curves' names as a choice lists them: "\"smooth\", \"linear\",
// \"cosine\" or \"power P\"".
std::string BlendCurveChoices();

}  // namespace surfproj
