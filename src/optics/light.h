// How a projector's picture value becomes light on a surface point: the
// light models, one table of them by name. The scene file's reader takes a
// model's name from it, and the trace, the preview, the maps and the
// Python module take its factor from it.
#pragma once

#include <string>
#include <string_view>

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

struct ProjectorLight {
  const LightModel* Model = &FlatLight();
  double Brightness = 1;
  double Reference = 1;  // the distance at which a physical factor is the brightness
  Point3 Axis{0, 0, 1};  // unit, from the eye, across its image plane (a fisheye's aim)
  // A fisheye lens spreads a pixel's light by the angle from its axis (its
  // distortion's k1 .. k4), where an image plane spreads it by cos^3.
  bool Fisheye = false;
  double FisheyeK[4] = {0, 0, 0, 0};
};

// The factor of the projector's model at p (a model that depends on no
// point gives its factor without a call: the trace asks for it at every
// sample).
inline double LightFactorAt(const ProjectorLight& light, Point3 eye, Point3 p, Point3 normal) {
  return light.Model->Geometric ? light.Model->Factor(light, eye, p, normal) : light.Brightness;
}

}  // namespace surfproj
