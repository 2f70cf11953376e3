#include "optics/light.h"

#include <cmath>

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

}  // namespace surfproj
