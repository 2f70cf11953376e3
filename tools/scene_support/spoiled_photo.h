// A camera's photo as a real camera spoils it, for the scan's tests and
// benchmark: the light in linear values (0 .. 1 the projector's white), a
// 5 % ambient light, vignetting, a blur of one pixel, the camera's gamma,
// noise of two levels in 255 and a few saturated pixels, as 8-bit grey.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace surfproj {

struct PhotoSpoiling {
  double Ambient = 0.05;
  double Vignetting = 0.3;  // the light lost at the corners
  double Blur = 1.0;        // the Gaussian's sigma in pixels
  double Gamma = 2.2;
  double Noise = 2.0;  // sigma in levels of 255
  int Saturated = 40;  // pixels at 255 in every photo
  uint64_t Seed = 1;
};

// `light` holds width x height values, rows from the top; NaN is no light.
inline std::vector<uint8_t> SpoiledPhoto(const std::vector<float>& light, int width, int height,
                                         const PhotoSpoiling& s) {
  const std::size_t n = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  std::vector<double> value(n);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const double dx = (x + 0.5) / width - 0.5;
      const double dy = (y + 0.5) / height - 0.5;
      const double r2 = (dx * dx + dy * dy) * 2;  // 1 at the corners
      const std::size_t i = static_cast<std::size_t>(y) * width + x;
      const double l = std::isfinite(light[i]) ? light[i] : 0.0;
      value[i] = (s.Ambient + 0.9 * l) * (1 - s.Vignetting * r2);
    }
  }
  // The blur: a separable Gaussian of radius 3 sigma.
  const int radius = std::max(1, static_cast<int>(std::ceil(3 * s.Blur)));
  std::vector<double> kernel(static_cast<std::size_t>(2 * radius + 1));
  double sum = 0;
  for (int k = -radius; k <= radius; ++k) {
    kernel[static_cast<std::size_t>(k + radius)] = std::exp(-0.5 * k * k / (s.Blur * s.Blur));
    sum += kernel[static_cast<std::size_t>(k + radius)];
  }
  for (double& k : kernel) k /= sum;
  std::vector<double> across(n);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      double a = 0;
      for (int k = -radius; k <= radius; ++k) {
        const int xx = std::clamp(x + k, 0, width - 1);
        a += kernel[static_cast<std::size_t>(k + radius)] * value[static_cast<std::size_t>(y) * width + xx];
      }
      across[static_cast<std::size_t>(y) * width + x] = a;
    }
  }
  uint64_t state = s.Seed * 2654435761ULL + 0x9E3779B97F4A7C15ULL;
  const auto uniform = [&state] {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return (static_cast<double>(state >> 11) + 0.5) / 9007199254740992.0;
  };
  std::vector<uint8_t> photo(n);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      double a = 0;
      for (int k = -radius; k <= radius; ++k) {
        const int yy = std::clamp(y + k, 0, height - 1);
        a += kernel[static_cast<std::size_t>(k + radius)] * across[static_cast<std::size_t>(yy) * width + x];
      }
      const double encoded = std::pow(std::clamp(a, 0.0, 1.0), 1 / s.Gamma) * 255;
      const double gauss = std::sqrt(-2 * std::log(uniform())) * std::cos(6.283185307179586 * uniform());
      photo[static_cast<std::size_t>(y) * width + x] =
          static_cast<uint8_t>(std::clamp(std::lround(encoded + s.Noise * gauss), 0L, 255L));
    }
  }
  // The same few pixels saturated in every photo (a highlight, a hot pixel).
  uint64_t fixed = 12345;
  for (int k = 0; k < s.Saturated; ++k) {
    fixed = fixed * 6364136223846793005ULL + 1442695040888963407ULL;
    photo[static_cast<std::size_t>((fixed >> 11) % n)] = 255;
  }
  return photo;
}

}  // namespace surfproj
