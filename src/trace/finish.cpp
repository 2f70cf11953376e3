#include "trace/finish.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace surfproj {

namespace {

// The picture and mask values of the pixels that show nothing, taken from
// their shown neighbours, ring by ring, `rings` pixels out: each pixel of a
// ring takes the mean of its neighbours that are shown or were filled by an
// earlier ring.
void Bleed(int32_t width, int32_t height, int32_t channels, int32_t rings, std::vector<uint8_t>& shown,
           std::vector<float>& linear, std::vector<float>& weight) {
  const auto w = static_cast<std::size_t>(width);
  const auto h = static_cast<std::size_t>(height);
  const auto ch = static_cast<std::size_t>(channels);
  std::vector<std::size_t> ring;
  std::vector<uint8_t> queued(w * h, 0);
  const auto neighbours = [&](std::size_t at, auto&& visit) {
    const std::size_t x = at % w;
    const std::size_t y = at / w;
    for (int dy = -1; dy <= 1; ++dy) {
      for (int dx = -1; dx <= 1; ++dx) {
        if ((dx == 0 && dy == 0) || (x == 0 && dx < 0) || (y == 0 && dy < 0) || (x + 1 == w && dx > 0) ||
            (y + 1 == h && dy > 0)) {
          continue;
        }
        visit(static_cast<std::size_t>(static_cast<std::ptrdiff_t>(at) + dy * static_cast<std::ptrdiff_t>(w) +
                                       dx));
      }
    }
  };
  for (std::size_t at = 0; at < w * h; ++at) {
    if (shown[at] != 0) continue;
    bool next = false;
    neighbours(at, [&](std::size_t other) { next = next || shown[other] != 0; });
    if (next) {
      ring.push_back(at);
      queued[at] = 1;
    }
  }
  for (int32_t k = 0; k < rings && !ring.empty(); ++k) {
    std::vector<float> values(ring.size() * (ch + 1), 0.0f);
    for (std::size_t r = 0; r < ring.size(); ++r) {
      int count = 0;
      neighbours(ring[r], [&](std::size_t other) {
        if (shown[other] == 0) return;
        for (std::size_t c = 0; c < ch; ++c) values[r * (ch + 1) + c] += linear[other * ch + c];
        values[r * (ch + 1) + ch] += weight[other];
        ++count;
      });
      for (std::size_t c = 0; c <= ch; ++c) values[r * (ch + 1) + c] /= static_cast<float>(count);
    }
    std::vector<std::size_t> nextRing;
    for (std::size_t r = 0; r < ring.size(); ++r) {
      const std::size_t at = ring[r];
      for (std::size_t c = 0; c < ch; ++c) linear[at * ch + c] = values[r * (ch + 1) + c];
      weight[at] = values[r * (ch + 1) + ch];
      shown[at] = 2;
    }
    for (const std::size_t at : ring) {
      neighbours(at, [&](std::size_t other) {
        if (shown[other] == 0 && queued[other] == 0) {
          queued[other] = 1;
          nextRing.push_back(other);
        }
      });
    }
    ring = std::move(nextRing);
  }
}

}  // namespace

LightNeed NeedOf(const Film& film, bool weightInMask) {
  LightNeed need;
  const auto ch = static_cast<std::size_t>(film.Channels);
  for (std::size_t i = 0; i < film.Weight.size(); ++i) {
    if (film.PixelFates[i][static_cast<int>(Fate::Lit)] == 0) continue;
    ++need.Shown;
    float most = 0;
    for (std::size_t c = 0; c < ch; ++c) most = std::max(most, film.LitMean[i * ch + c]);
    if (weightInMask) most *= film.Weight[i];
    need.Peak = std::max(need.Peak, most);
    if (most > 1.0f) ++need.Clipped;
  }
  return need;
}

FloatPicture TakePicture(Film& film) {
  return FloatPicture{film.Width, film.Height, film.Channels, std::move(film.Values)};
}

FloatPicture FilmPicture(const Film& film) {
  return FloatPicture{film.Width, film.Height, film.Channels, film.Values};
}

FloatPicture ThroughResponse(const FloatPicture& picture, const ProjectorResponse& response) {
  FloatPicture levels{picture.Width, picture.Height, picture.Channels, FloatValues(picture.Values.size())};
  for (std::size_t i = 0; i < picture.Values.size(); ++i) {
    const float value = picture.Values[i];
    const double light = std::isnan(value) ? 1.0 : static_cast<double>(value);
    levels.Values[i] = static_cast<float>(SrgbDecoded(ResponseLevel(response, light)));
  }
  return levels;
}

FloatPicture FinishPrewarp(Film& film, const PrewarpFinish& finish, double compensation, Picture* mask) {
  const int32_t width = film.Width;
  const int32_t height = film.Height;
  FloatPicture picture = TakePicture(film);
  const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  const int32_t channels = film.Channels;
  const auto ch = static_cast<std::size_t>(channels);
  const int32_t samples = finish.SamplesPerSide * finish.SamplesPerSide;
  if (ch > 3) return picture;  // grey or colour, nothing else
  std::vector<uint8_t> shown(pixels);
  for (std::size_t i = 0; i < pixels; ++i) shown[i] = film.PixelFates[i][static_cast<int>(Fate::Lit)] > 0;
  float background[3];
  for (int c = 0; c < 3; ++c) background[c] = SrgbToLinear(finish.Background[c]);
  if (compensation != 1.0) {
    for (std::size_t i = 0; i < pixels; ++i) {
      const float lit = film.PixelFates[i][static_cast<int>(Fate::Lit)];
      for (std::size_t c = 0; c < ch; ++c) {
        picture.Values[i * ch + c] = (static_cast<float>(compensation) * film.LitMean[i * ch + c] * lit +
                                      background[c] * (static_cast<float>(samples) - lit)) /
                                     static_cast<float>(samples);
      }
    }
  }
  std::vector<float> weight = film.Weight;
  if (finish.Bleed > 0) {
    std::vector<float>& linear = film.LitMean;
    Bleed(width, height, channels, finish.Bleed, shown, linear, weight);
    // A pixel of which only some samples show something takes the mean of
    // those for all of them; one that shows nothing, its neighbours'.
    for (std::size_t i = 0; i < pixels; ++i) {
      const bool partly = shown[i] == 1 && film.PixelFates[i][static_cast<int>(Fate::Lit)] < samples;
      if (shown[i] != 2 && !partly) continue;
      for (std::size_t c = 0; c < ch; ++c) {
        picture.Values[i * ch + c] = static_cast<float>(compensation) * linear[i * ch + c];
      }
    }
  }
  if (mask != nullptr) {
    *mask = Picture{};
    mask->Width = width;
    mask->Height = height;
    mask->Channels = 1;
    mask->Depth = 16;
    mask->Wide.resize(pixels);
    for (std::size_t i = 0; i < pixels; ++i) {
      mask->Wide[i] = static_cast<uint16_t>(std::lround(std::clamp(weight[i], 0.0f, 1.0f) * 65535.0f));
    }
  }
  return picture;
}

}  // namespace surfproj
