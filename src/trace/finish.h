// The finishing stage: a film made into the pictures that are written. A
// render's picture is its film's values; a prewarp's is scaled by the
// compensation (every pixel recomputed when it is not 1) and bled into the
// pixels that show nothing, with each projector's blend weights in a mask
// beside it when asked for. Encoding to 8 or 16 bits is the writer's
// (media/image.h, EncodeSrgb), or a float file's.
#pragma once

#include <cstdint>

#include "media/image.h"
#include "optics/light.h"
#include "trace/kernel.h"

namespace surfproj {

// What a prewarp's finish needs of the scene.
struct PrewarpFinish {
  Rgb8 Background{0, 0, 0};
  int32_t SamplesPerSide = 1;
  int32_t Bleed = 2;  // pixels that show nothing take the nearest shown values this far out
};

// The light a prewarp's picture asks of its projector: its pixels that show
// something, those that need more than full output, and the most that any
// needs (the largest channel of its value, with the blend weight in it when
// the weight is in a mask).
struct LightNeed {
  uint64_t Shown = 0;
  uint64_t Clipped = 0;
  float Peak = 0;
};
// Of a film traced with its fates and lit means.
LightNeed NeedOf(const Film& film, bool weightInMask);

// A render's picture: its film's values, copied, or taken from the film
// (which keeps its other layers).
FloatPicture FilmPicture(const Film& film);
FloatPicture TakePicture(Film& film);

// A prewarp's picture for a projector of another response than sRGB: each
// value (its linear light, clamped to 0 .. 1) as the linear light whose
// sRGB encoding is the projector's level for it, so that the sRGB encoder
// (EncodeSrgb) writes that level.
FloatPicture ThroughResponse(const FloatPicture& picture, const ProjectorResponse& response);

// A prewarp's picture from its film (traced with its fates and lit means),
// and, when `mask` is given, the blend mask: 16-bit linear weights, bled
// as the picture is. The film's values go into the picture and its lit
// means are bled where they stand (its weights are left as traced).
FloatPicture FinishPrewarp(Film& film, const PrewarpFinish& finish, double compensation, Picture* mask);

}  // namespace surfproj
