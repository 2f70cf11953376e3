// The coverage map of render and prewarp: a picture of the output's size in
// which every pixel shows what happened to its samples, one colour for each
// fate, mixed by the share of the pixel's samples in linear light.
#pragma once

#include <array>

#include "media/image.h"
#include "trace/kernel.h"

namespace surfproj {

// The colour of each fate, in the order of Fate: lit and seen (green),
// missed the surface (dark grey), hidden from the other centre (red),
// outside the other centre's image (blue).
extern const std::array<Rgb8, FateKinds> FateColours;

// The colours of a lit sample by how many sources light it: one (green, as
// in FateColours), two (yellow), three or more (orange).
extern const std::array<Rgb8, LitByKinds> LitByColours;

// The map of a film traced with its fates (FilmLayers::Fates).
Picture CoverageMap(const Film& film);

}  // namespace surfproj
