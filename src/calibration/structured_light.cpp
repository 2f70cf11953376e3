#include "calibration/structured_light.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

#include "media/design_error.h"

namespace surfproj {

namespace {

uint32_t GrayOf(uint32_t value) { return value ^ (value >> 1); }

uint32_t BinaryOf(uint32_t gray) {
  for (uint32_t shift = 1; shift < 32; shift <<= 1) gray ^= gray >> shift;
  return gray;
}

// The rows a task of the decoding takes.
constexpr int32_t RowsATask = 16;

}  // namespace

int32_t GrayBits(int32_t pixels) {
  int32_t bits = 1;
  while (bits < 31 && (int64_t{1} << bits) < pixels) ++bits;
  return bits;
}

std::vector<PatternFrame> GrayCodeFrames(PixelSize projector) {
  std::vector<PatternFrame> frames;
  frames.push_back(PatternFrame{FrameKind::White, 0, false});
  frames.push_back(PatternFrame{FrameKind::Black, 0, false});
  for (const FrameKind kind : {FrameKind::Columns, FrameKind::Rows}) {
    const int32_t bits = GrayBits(kind == FrameKind::Columns ? projector.Width : projector.Height);
    for (int32_t bit = 0; bit < bits; ++bit) {
      frames.push_back(PatternFrame{kind, bit, false});
      frames.push_back(PatternFrame{kind, bit, true});
    }
  }
  return frames;
}

Picture PatternPicture(PixelSize projector, const PatternFrame& frame) {
  Picture picture;
  picture.Width = projector.Width;
  picture.Height = projector.Height;
  picture.Channels = 1;
  const std::size_t w = static_cast<std::size_t>(projector.Width);
  picture.Samples.assign(w * static_cast<std::size_t>(projector.Height), 0);
  if (frame.Kind == FrameKind::White || frame.Kind == FrameKind::Black) {
    std::fill(picture.Samples.begin(), picture.Samples.end(), frame.Kind == FrameKind::White ? 255 : 0);
    return picture;
  }
  const bool columns = frame.Kind == FrameKind::Columns;
  const int32_t bits = GrayBits(columns ? projector.Width : projector.Height);
  const uint32_t shift = static_cast<uint32_t>(bits - 1 - frame.Bit);
  for (int32_t y = 0; y < projector.Height; ++y) {
    for (int32_t x = 0; x < projector.Width; ++x) {
      const uint32_t code = GrayOf(static_cast<uint32_t>(columns ? x : y));
      const bool on = ((code >> shift) & 1U) != 0;
      picture.Samples[static_cast<std::size_t>(y) * w + static_cast<std::size_t>(x)] =
          on != frame.Inverse ? 255 : 0;
    }
  }
  return picture;
}

std::string FrameStem(std::size_t k) {
  char text[32];
  std::snprintf(text, sizeof text, "frame-%02zu", k);
  return text;
}

std::string FramePhoto(const std::string& folder, const std::vector<std::string>& names,
                       const std::string& stem) {
  std::vector<std::string> found;
  for (const std::string& name : names) {
    const std::size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot == stem.size() && dot + 1 < name.size() &&
        name.compare(0, dot, stem) == 0) {
      found.push_back(name);
    }
  }
  if (found.empty()) {
    throw DesignError(ShownName(folder) + ": no photo of " + stem + " (" + stem +
                      ".png, .jpg or any picture's extension)");
  }
  if (found.size() > 1) {
    std::sort(found.begin(), found.end());
    throw DesignError(ShownName(folder) + ": two photos of " + stem + ": " + ShownName(found[0]) + " and " +
                      ShownName(found[1]) + ": keep one");
  }
  return folder + "/" + found.front();
}

std::string FrameLabel(const PatternFrame& frame) {
  switch (frame.Kind) {
    case FrameKind::White:
      return "white";
    case FrameKind::Black:
      return "black";
    default:
      break;
  }
  return std::string(frame.Kind == FrameKind::Columns ? "columns" : "rows") + " bit " +
         std::to_string(frame.Bit) + (frame.Inverse ? " inverse" : "");
}

namespace {

// The photos by what they show: the white, the black, and each axis's
// pairs (the photo of a bit's frame, then of its inverse).
struct SortedPhotos {
  const StoredGrey* White = nullptr;
  const StoredGrey* Black = nullptr;
  int32_t Bits[2] = {0, 0};
  std::vector<const StoredGrey*> Coded[2];
};

SortedPhotos SortPhotos(const std::vector<PatternFrame>& frames, const std::vector<const StoredGrey*>& photos,
                        PixelSize projector) {
  if (frames.size() != photos.size() || photos.empty()) {
    throw DesignError("the decoding needs one photo a frame");
  }
  SortedPhotos sorted;
  sorted.Bits[0] = GrayBits(projector.Width);
  sorted.Bits[1] = GrayBits(projector.Height);
  for (int axis = 0; axis < 2; ++axis)
    sorted.Coded[axis].assign(2 * static_cast<std::size_t>(sorted.Bits[axis]), nullptr);
  for (std::size_t k = 0; k < frames.size(); ++k) {
    const PatternFrame& f = frames[k];
    if (f.Kind == FrameKind::White) {
      sorted.White = photos[k];
    } else if (f.Kind == FrameKind::Black) {
      sorted.Black = photos[k];
    } else {
      const int axis = f.Kind == FrameKind::Columns ? 0 : 1;
      sorted.Coded[axis].at(2 * static_cast<std::size_t>(f.Bit) + (f.Inverse ? 1 : 0)) = photos[k];
    }
  }
  bool every = sorted.White != nullptr && sorted.Black != nullptr;
  for (int axis = 0; axis < 2; ++axis) {
    every = every && std::find(sorted.Coded[axis].begin(), sorted.Coded[axis].end(), nullptr) ==
                         sorted.Coded[axis].end();
  }
  if (!every) throw DesignError("the decoding needs every frame's photo");
  return sorted;
}

// What camera pixel i becomes, and its column and row when decoded.
PixelFate DecodePixel(const SortedPhotos& photos, std::size_t i, PixelSize projector,
                      const DecodeThresholds& thresholds, int32_t decoded[2]) {
  const double full = 65535.0;
  const double w = photos.White->Values[i];
  const double contrast = w - photos.Black->Values[i];
  if (w >= thresholds.Saturated * full) return PixelFate::Saturated;
  if (!(contrast >= thresholds.Contrast * full)) return PixelFate::Dark;
  const double clear = thresholds.Clear * contrast;
  const int32_t sizes[2] = {projector.Width, projector.Height};
  for (int axis = 0; axis < 2; ++axis) {
    uint32_t gray = 0;
    int32_t unclear = 0;
    for (int32_t bit = 0; bit < photos.Bits[axis]; ++bit) {
      const std::size_t pair = 2 * static_cast<std::size_t>(bit);
      const double d =
          static_cast<double>(photos.Coded[axis][pair]->Values[i]) - photos.Coded[axis][pair + 1]->Values[i];
      gray = (gray << 1) | (d > 0 ? 1U : 0U);
      if (!(std::fabs(d) >= clear)) ++unclear;
    }
    const uint32_t value = BinaryOf(gray);
    if (unclear > thresholds.UnclearBits || value >= static_cast<uint32_t>(sizes[axis])) {
      return PixelFate::Unclear;
    }
    decoded[axis] = static_cast<int32_t>(value);
  }
  return PixelFate::Kept;
}

}  // namespace

DecodedMap DecodeGrayCode(const std::vector<PatternFrame>& frames,
                          const std::vector<const StoredGrey*>& photos, PixelSize projector,
                          const DecodeThresholds& thresholds, WorkerPool* pool) {
  const SortedPhotos sorted = SortPhotos(frames, photos, projector);
  DecodedMap map;
  map.Width = sorted.White->Width;
  map.Height = sorted.White->Height;
  map.Projector = projector;
  const std::size_t pixels = static_cast<std::size_t>(map.Width) * static_cast<std::size_t>(map.Height);
  map.Column.assign(pixels, -1);
  map.Row.assign(pixels, -1);
  map.Fate.assign(pixels, PixelFate::Dark);
  const int32_t tasks = (map.Height + RowsATask - 1) / RowsATask;
  std::vector<std::array<uint64_t, PixelFateKinds>> counts(static_cast<std::size_t>(std::max(tasks, 1)));
  ForEachTask(pool, tasks, [&](int32_t task) {
    std::array<uint64_t, PixelFateKinds>& counted = counts[static_cast<std::size_t>(task)];
    counted.fill(0);
    const int32_t first = task * RowsATask;
    const int32_t last = std::min(map.Height, first + RowsATask);
    for (std::size_t i = static_cast<std::size_t>(first) * map.Width;
         i < static_cast<std::size_t>(last) * map.Width; ++i) {
      int32_t decoded[2] = {0, 0};
      const PixelFate fate = DecodePixel(sorted, i, projector, thresholds, decoded);
      map.Fate[i] = fate;
      if (fate == PixelFate::Kept) {
        map.Column[i] = decoded[0];
        map.Row[i] = decoded[1];
      }
      ++counted[static_cast<std::size_t>(fate)];
    }
  });
  for (const auto& counted : counts) {
    for (int k = 0; k < PixelFateKinds; ++k) map.Counts[k] += counted[static_cast<std::size_t>(k)];
  }
  return map;
}

namespace {

// The least-squares quadratic value = c0 + c1 x + c2 y + c3 x^2 + c4 x y +
// c5 y^2 through the samples of one window (x, y from its centre, in its
// radii), for the columns and the rows; false when they do not fix one.
// A plane would be biased at the centre by the map's curvature (a window's
// mean of its second-order terms), which the perspective and the surface
// give it.
constexpr int FitTerms = 6;

// The terms of a window's offsets, (dx, dy) in its radii, row by row.
std::vector<std::array<double, FitTerms>> WindowTerms(int32_t radius) {
  std::vector<std::array<double, FitTerms>> terms;
  const double scale = 1.0 / radius;
  for (int32_t dy = -radius; dy <= radius; ++dy) {
    for (int32_t dx = -radius; dx <= radius; ++dx) {
      const double x = dx * scale;
      const double y = dy * scale;
      terms.push_back({1, x, y, x * x, x * y, y * y});
    }
  }
  return terms;
}

// The normal equations of a window: they start as those of every pixel
// of it (the same for every window), and a pixel left out takes its terms
// away, so that a window with most of its pixels costs little more than
// its values' sums.
struct SurfaceFit {
  double Normal[FitTerms][FitTerms] = {};
  double Sides[2][FitTerms] = {};  // per value: the sums of value times each term
  double Count = 0;

  static SurfaceFit Whole(const std::vector<std::array<double, FitTerms>>& terms) {
    SurfaceFit fit;
    for (const std::array<double, FitTerms>& term : terms) {
      for (int r = 0; r < FitTerms; ++r) {
        for (int c = 0; c < FitTerms; ++c) fit.Normal[r][c] += term[r] * term[c];
      }
    }
    fit.Count = static_cast<double>(terms.size());
    return fit;
  }

  void Take(const std::array<double, FitTerms>& term, double u, double v) {
    for (int r = 0; r < FitTerms; ++r) {
      Sides[0][r] += u * term[r];
      Sides[1][r] += v * term[r];
    }
  }

  void Leave(const std::array<double, FitTerms>& term) {
    for (int r = 0; r < FitTerms; ++r) {
      for (int c = 0; c < FitTerms; ++c) Normal[r][c] -= term[r] * term[c];
    }
    Count -= 1;
  }

  // Gaussian elimination with partial pivoting of the normal equations.
  bool Solve(double out[2][FitTerms]) const {
    double m[FitTerms][FitTerms + 2];
    for (int r = 0; r < FitTerms; ++r) {
      for (int c = 0; c < FitTerms; ++c) m[r][c] = Normal[r][c];
      m[r][FitTerms] = Sides[0][r];
      m[r][FitTerms + 1] = Sides[1][r];
    }
    const double least = 1e-9 * std::max(Count, 1.0);
    for (int c = 0; c < FitTerms; ++c) {
      int pivot = c;
      for (int r = c + 1; r < FitTerms; ++r) {
        if (std::fabs(m[r][c]) > std::fabs(m[pivot][c])) pivot = r;
      }
      if (!(std::fabs(m[pivot][c]) > least)) return false;
      if (pivot != c) {
        for (int k = 0; k < FitTerms + 2; ++k) std::swap(m[c][k], m[pivot][k]);
      }
      for (int r = c + 1; r < FitTerms; ++r) {
        const double f = m[r][c] / m[c][c];
        for (int k = c; k < FitTerms + 2; ++k) m[r][k] -= f * m[c][k];
      }
    }
    for (int side = 0; side < 2; ++side) {
      for (int r = FitTerms - 1; r >= 0; --r) {
        double sum = m[r][FitTerms + side];
        for (int k = r + 1; k < FitTerms; ++k) sum -= m[r][k] * out[side][k];
        out[side][r] = sum / m[r][r];
      }
    }
    return true;
  }
};

double FitValue(const double c[FitTerms], const std::array<double, FitTerms>& term) {
  double value = 0;
  for (int k = 0; k < FitTerms; ++k) value += c[k] * term[static_cast<std::size_t>(k)];
  return value;
}

// Whether a kept pixel is decoded to one of the projector's outermost
// columns or rows (which also take in the blur beyond the picture's edge).
bool OnTheEdge(const DecodedMap& map, std::size_t at) {
  const int32_t column = map.Column[at];
  const int32_t row = map.Row[at];
  return column == 0 || row == 0 || column == map.Projector.Width - 1 || row == map.Projector.Height - 1;
}

// How far a decoded pixel may be from the window's fit and still agree.
constexpr double Agreement = 1.5;

}  // namespace

std::vector<Correspondence> SampleCorrespondences(const DecodedMap& map, int32_t step, int32_t radius,
                                                  WorkerPool* pool) {
  step = std::max(step, 1);
  radius = std::max(radius, 1);
  const int32_t across = (map.Width + step - 1) / step;
  const int32_t down = (map.Height + step - 1) / step;
  std::vector<std::vector<Correspondence>> rows(static_cast<std::size_t>(std::max(down, 0)));
  const int32_t window = (2 * radius + 1) * (2 * radius + 1);
  const std::vector<std::array<double, FitTerms>> terms = WindowTerms(radius);
  const SurfaceFit whole = SurfaceFit::Whole(terms);
  ForEachTask(pool, down, [&](int32_t j) {
    const int32_t cy = j * step + step / 2;
    if (cy >= map.Height) return;
    for (int32_t i = 0; i < across; ++i) {
      const int32_t cx = i * step + step / 2;
      if (cx >= map.Width || map.Fate[static_cast<std::size_t>(cy) * map.Width + cx] != PixelFate::Kept)
        continue;
      if (cx < radius || cy < radius || cx + radius >= map.Width || cy + radius >= map.Height) continue;
      // Two passes: a fit of every kept pixel, then of those that agree with it.
      double fit[2][FitTerms] = {};
      bool fitted = false;
      int32_t agreeing = 0;
      for (int pass = 0; pass < 2; ++pass) {
        SurfaceFit sums = whole;
        std::size_t offset = 0;
        for (int32_t dy = -radius; dy <= radius; ++dy) {
          for (int32_t dx = -radius; dx <= radius; ++dx, ++offset) {
            const std::array<double, FitTerms>& term = terms[offset];
            const std::size_t at = static_cast<std::size_t>(cy + dy) * map.Width + (cx + dx);
            if (map.Fate[at] != PixelFate::Kept || OnTheEdge(map, at)) {
              sums.Leave(term);
              continue;
            }
            const double u = map.Column[at] + 0.5;
            const double v = map.Row[at] + 0.5;
            if (pass == 1 && (std::fabs(u - FitValue(fit[0], term)) > Agreement ||
                              std::fabs(v - FitValue(fit[1], term)) > Agreement)) {
              sums.Leave(term);
              continue;
            }
            sums.Take(term, u, v);
          }
        }
        if (4 * sums.Count < 3 * window) {
          fitted = false;
          break;
        }
        agreeing = static_cast<int32_t>(sums.Count);
        fitted = sums.Solve(fit);
        if (!fitted) break;
      }
      if (!fitted || 4 * agreeing < 3 * window) continue;
      rows[static_cast<std::size_t>(j)].push_back(Correspondence{cx + 0.5, cy + 0.5, fit[0][0], fit[1][0]});
    }
  });
  std::vector<Correspondence> all;
  for (const std::vector<Correspondence>& row : rows) all.insert(all.end(), row.begin(), row.end());
  return all;
}

}  // namespace surfproj
