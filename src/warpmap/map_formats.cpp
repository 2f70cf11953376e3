#include "warpmap/map_formats.h"

#include <stb_image.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "media/design_error.h"
#include "media/png_encoder.h"
#include "media/regular_file.h"

namespace surfproj {

namespace {

std::size_t PixelsOf(const ProjectorMap& map) {
  return static_cast<std::size_t>(map.Width) * static_cast<std::size_t>(map.Height);
}

bool Shows(const ProjectorMap& map, std::size_t pixel) { return !std::isnan(map.U[pixel]); }

// The float's bits at `at`, least significant byte first.
void PutFloat(uint8_t* at, float value) {
  uint32_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  for (int k = 0; k < 4; ++k) at[k] = static_cast<uint8_t>(bits >> (8 * k));
}

// The bytes of a band of rows that one task encodes.
constexpr std::size_t BandBytes = std::size_t{1} << 20;

float GetFloat(const uint8_t* at, bool littleEndian) {
  uint32_t bits = 0;
  for (int k = 0; k < 4; ++k) {
    const uint32_t byte = at[littleEndian ? k : 3 - k];
    bits |= byte << (8 * k);
  }
  float value = 0;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// The header of a 16-bit PGM, and room for its samples after it; gives
// where they start.
std::size_t PutPgm16(std::vector<uint8_t>& out, int32_t width, int32_t height) {
  const std::string header = "P5\n" + std::to_string(width) + " " + std::to_string(height) + "\n65535\n";
  out.resize(header.size() + 2 * static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  std::memcpy(out.data(), header.data(), header.size());
  return header.size();
}

void PutBigEndian16(uint8_t* at, int32_t value) {
  at[0] = static_cast<uint8_t>(value >> 8);
  at[1] = static_cast<uint8_t>(value & 0xFF);
}

// The longest header item read: a longer one is refused as such.
constexpr std::size_t LongestHeaderItem = 32;

bool IsBlank(uint8_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The header's next item: a run of non-blank bytes after blanks; empty at
// the end of the data.
std::string HeaderItem(const uint8_t* data, std::size_t size, std::size_t& at) {
  while (at < size && IsBlank(data[at])) ++at;
  std::string item;
  while (at < size && item.size() < LongestHeaderItem && !IsBlank(data[at])) {
    item.push_back(static_cast<char>(data[at++]));
  }
  return item;
}

// A header item as a message quotes it: bytes that are not printable
// (the pixels' bytes, when a blank is missing) as \xHH.
std::string Printable(const std::string& item) {
  std::string shown;
  for (const char c : item) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F) {
      shown.push_back(c);
      continue;
    }
    char escaped[8];
    std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
    shown += escaped;
  }
  return shown;
}

int32_t HeaderSide(const std::string& name, const std::string& item, const char* what) {
  const bool digits = !item.empty() && item.size() <= 9 &&
                      std::all_of(item.begin(), item.end(), [](char c) { return c >= '0' && c <= '9'; });
  const long value = digits ? std::strtol(item.c_str(), nullptr, 10) : 0;
  if (value < 1 || value > MaxMapSide) {
    throw DesignError(ShownName(name) + ": header: the " + what + ", '" + Printable(item) +
                      "', is not a whole number from 1 to " + std::to_string(MaxMapSide));
  }
  return static_cast<int32_t>(value);
}

// The header's scale, with the blank after it at `at`: a number other than
// 0 followed by one blank; the cause named when a blank is missing or the
// scale is too long to read.
double HeaderScale(const std::string& name, const uint8_t* data, std::size_t size, std::size_t& at) {
  const std::string scaleText = HeaderItem(data, size, at);
  char* end = nullptr;
  const double scale = std::strtod(scaleText.c_str(), &end);
  const auto number = static_cast<std::size_t>(end - scaleText.c_str());
  const bool usable = number > 0 && std::isfinite(scale) && scale != 0;
  if (!usable || number != scaleText.size()) {
    // A number followed by a byte that is not printable: the pixels, with
    // no blank between.
    const auto next = number < scaleText.size() ? static_cast<unsigned char>(scaleText[number]) : 0;
    if (usable && (next < 0x20 || next >= 0x7F)) {
      throw DesignError(ShownName(name) + ": header: no blank after the scale, '" +
                        scaleText.substr(0, number) +
                        "': the header ends with one blank (a line feed) before the pixels");
    }
    throw DesignError(ShownName(name) + ": header: the scale, '" + Printable(scaleText) +
                      "', is not a number other than 0");
  }
  if (at < size && !IsBlank(data[at])) {
    throw DesignError(ShownName(name) + ": header: the scale, '" + scaleText + "...', is longer than " +
                      std::to_string(LongestHeaderItem) + " characters");
  }
  if (at >= size) throw DesignError(ShownName(name) + ": header: it ends before the pixels");
  return scale;
}

// The map's value at the pixel's centre grid, bilinear between the four
// pixels around (px, py) (pixel units from the top left), or the nearest
// pixel's when one of the four shows nothing. False when that shows nothing.
bool MapAt(const ProjectorMap& map, double px, double py, double& u, double& v, double& weight) {
  const int32_t lastX = map.Width - 1;
  const int32_t lastY = map.Height - 1;
  const double fx = std::clamp(px - 0.5, 0.0, static_cast<double>(lastX));
  const double fy = std::clamp(py - 0.5, 0.0, static_cast<double>(lastY));
  const auto x0 = static_cast<int32_t>(std::floor(fx));
  const auto y0 = static_cast<int32_t>(std::floor(fy));
  const int32_t x1 = std::min(x0 + 1, lastX);
  const int32_t y1 = std::min(y0 + 1, lastY);
  const double tx = fx - x0;
  const double ty = fy - y0;
  const auto at = [&map](int32_t x, int32_t y) {
    return static_cast<std::size_t>(y) * static_cast<std::size_t>(map.Width) + static_cast<std::size_t>(x);
  };
  const std::size_t p00 = at(x0, y0), p10 = at(x1, y0), p01 = at(x0, y1), p11 = at(x1, y1);
  if (Shows(map, p00) && Shows(map, p10) && Shows(map, p01) && Shows(map, p11)) {
    const auto mix = [&](double a, double b, double c, double d) {
      return (a * (1 - tx) + b * tx) * (1 - ty) + (c * (1 - tx) + d * tx) * ty;
    };
    u = mix(map.U[p00], map.U[p10], map.U[p01], map.U[p11]);
    v = mix(map.V[p00], map.V[p10], map.V[p01], map.V[p11]);
    weight = mix(GreyGainOf(map, p00), GreyGainOf(map, p10), GreyGainOf(map, p01), GreyGainOf(map, p11));
    return true;
  }
  const int32_t nx = std::clamp(static_cast<int32_t>(std::floor(px)), 0, lastX);
  const int32_t ny = std::clamp(static_cast<int32_t>(std::floor(py)), 0, lastY);
  const std::size_t nearest = at(nx, ny);
  if (!Shows(map, nearest)) return false;
  u = map.U[nearest];
  v = map.V[nearest];
  weight = GreyGainOf(map, nearest);
  return true;
}

uint16_t Unit16(double value) {
  return static_cast<uint16_t>(std::lround(std::clamp(value, 0.0, 1.0) * 65535.0));
}

}  // namespace

void ForEachRowBand(int32_t height, std::size_t rowBytes, WorkerPool* pool,
                    const std::function<void(int32_t first, int32_t end)>& encode) {
  if (height <= 0) return;
  const auto rows = static_cast<int32_t>(std::clamp<std::size_t>(
      BandBytes / std::max<std::size_t>(rowBytes, 1), 1, static_cast<std::size_t>(height)));
  const int32_t bands = (height - 1) / rows + 1;
  ForEachTask(pool, bands, [&](int32_t band) { encode(band * rows, std::min(height, (band + 1) * rows)); });
}

std::vector<uint8_t> EncodePfm(const ProjectorMap& map, PfmRows rows, WorkerPool* pool) {
  const std::string header =
      "PF\n" + std::to_string(map.Width) + " " + std::to_string(map.Height) + "\n-1.0\n";
  const std::size_t width = static_cast<std::size_t>(map.Width);
  std::vector<uint8_t> out(header.size() + 12 * PixelsOf(map));
  std::memcpy(out.data(), header.data(), header.size());
  ForEachRowBand(map.Height, 12 * width, pool, [&](int32_t first, int32_t end) {
    for (int32_t r = first; r < end; ++r) {
      const int32_t y = rows == PfmRows::TopFirst ? r : map.Height - 1 - r;
      uint8_t* at = out.data() + header.size() + 12 * width * static_cast<std::size_t>(r);
      for (std::size_t x = 0; x < width; ++x, at += 12) {
        const std::size_t p = static_cast<std::size_t>(y) * width + x;
        PutFloat(at, static_cast<float>(map.U[p]));
        PutFloat(at + 4, static_cast<float>(map.V[p]));
        PutFloat(at + 8, Shows(map, p) ? GreyGainOf(map, p) : 0.0f);
      }
    }
  });
  return out;
}

ProjectorMap DecodePfm(const std::string& name, const uint8_t* data, std::size_t size, PfmRows rows,
                       bool weights) {
  std::size_t at = 0;
  const std::string magic = HeaderItem(data, size, at);
  if (magic == "Pf") {
    throw DesignError(ShownName(name) +
                      ": header: a one-channel PFM ('Pf'); a map has three channels (u, v, "
                      "weight: 'PF')");
  }
  if (magic != "PF")
    throw DesignError(ShownName(name) + ": header: not a PFM file (it does not start with 'PF')");
  ProjectorMap map;
  map.Width = HeaderSide(name, HeaderItem(data, size, at), "width");
  map.Height = HeaderSide(name, HeaderItem(data, size, at), "height");
  const double scale = HeaderScale(name, data, size, at);
  ++at;  // the one blank after the scale
  const int64_t pixels = static_cast<int64_t>(map.Width) * map.Height;
  if (pixels > MaxMapPixels) {
    throw DesignError(ShownName(name) + ": header: " + std::to_string(map.Width) + " x " +
                      std::to_string(map.Height) + " pixels is larger than " +
                      std::to_string(MaxMapPixels / 1000000) + " Mpixel");
  }
  const std::size_t body = static_cast<std::size_t>(pixels) * 12;
  // A header written with CR LF: its last line feed is one byte too many.
  if (data[at - 1] == '\r' && size - at == body + 1 && data[at] == '\n') {
    throw DesignError(ShownName(name) +
                      ": header: its lines end in CR LF: the header ends with one blank (a line feed "
                      "alone) before the pixels");
  }
  if (size - at != body) {
    throw DesignError(ShownName(name) + ": " + (size - at < body ? "truncated" : "too long") + ": " +
                      std::to_string(map.Width) + " x " + std::to_string(map.Height) +
                      " pixels of three float32 need " + std::to_string(body) +
                      " bytes after the header, it has " + std::to_string(size - at));
  }
  const bool little = scale < 0;
  map.U.resize(static_cast<std::size_t>(pixels));
  map.V.resize(static_cast<std::size_t>(pixels));
  map.Weight.resize(static_cast<std::size_t>(pixels));
  for (int32_t r = 0; r < map.Height; ++r) {
    const int32_t y = rows == PfmRows::TopFirst ? r : map.Height - 1 - r;
    for (int32_t x = 0; x < map.Width; ++x) {
      const std::size_t p =
          static_cast<std::size_t>(y) * static_cast<std::size_t>(map.Width) + static_cast<std::size_t>(x);
      const uint8_t* values = data + at + 12 * (static_cast<std::size_t>(r) * map.Width + x);
      const float u = GetFloat(values, little);
      const float v = GetFloat(values + 4, little);
      const float w = GetFloat(values + 8, little);
      // Without weights, the third channel is not read: every weight is 1.
      const float weight = weights ? w : std::numeric_limits<float>::quiet_NaN();
      const std::string cause = MapPixelFault(u, v, weight);
      if (!cause.empty()) {
        throw DesignError(ShownName(name) + ": pixel (" + std::to_string(x) + ", " + std::to_string(y) +
                          ") from the top left: " + cause);
      }
      map.U[p] = u;
      map.V[p] = v;
      map.Weight[p] = MapPixelWeight(u, weight);
    }
  }
  return map;
}

ProjectorMap ReadPfmFile(const std::string& path, PfmRows rows) {
  RegularFile file;
  OpenRegularFile(path, "cannot open", file);
  // The largest map's header and pixels: a larger file is refused unread.
  constexpr int64_t Largest = 64 + MaxMapPixels * 12;
  const std::string bytes =
      ReadWholeFile(file, path, "cannot read", Largest,
                    ShownName(path) + ": larger than any map (" + std::to_string(Largest) + " bytes)");
  return DecodePfm(path, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), rows);
}

FfmpegMaps EncodeFfmpegMaps(const ProjectorMap& map, int32_t contentWidth, int32_t contentHeight,
                            WorkerPool* pool) {
  FfmpegMaps maps;
  const std::size_t xStart = PutPgm16(maps.X, map.Width, map.Height);
  const std::size_t yStart = PutPgm16(maps.Y, map.Width, map.Height);
  const std::size_t width = static_cast<std::size_t>(map.Width);
  ForEachRowBand(map.Height, 4 * width, pool, [&](int32_t first, int32_t end) {
    for (std::size_t p = width * static_cast<std::size_t>(first); p < width * static_cast<std::size_t>(end);
         ++p) {
      uint8_t* x = maps.X.data() + xStart + 2 * p;
      uint8_t* y = maps.Y.data() + yStart + 2 * p;
      if (!Shows(map, p)) {
        PutBigEndian16(x, contentWidth);
        PutBigEndian16(y, contentHeight);
        continue;
      }
      // The content's pixel that a nearest lookup at (u, v) takes, of the
      // float32 values that the PFM holds, in double: a value that float32
      // rounds across a pixel's edge picks what a reader of the PFM picks.
      const double u = static_cast<float>(map.U[p]);
      const double v = static_cast<float>(map.V[p]);
      PutBigEndian16(x, std::clamp(static_cast<int32_t>(std::floor(u * contentWidth)), 0, contentWidth - 1));
      PutBigEndian16(y,
                     std::clamp(static_cast<int32_t>(std::floor(v * contentHeight)), 0, contentHeight - 1));
    }
  });
  return maps;
}

namespace {

// The nodes that show nothing given the u, v of the nearest node that shows
// something: a sweep down and up the grid (each node takes, of its
// neighbours' nearest lit nodes, the one nearest to it), which finds the
// nearest in all but rare ties of shape; the grid's own index breaks ties.
void ContinueDeadNodes(std::vector<MeshNode>& nodes, const std::vector<char>& lit, int32_t nx, int32_t ny) {
  const std::size_t count = nodes.size();
  constexpr int32_t None = -1;
  std::vector<int32_t> nearest(count, None);
  for (std::size_t k = 0; k < count; ++k) {
    if (lit[k] != 0) nearest[k] = static_cast<int32_t>(k);
  }
  const auto distance = [nx](int32_t a, int32_t b) {
    const int64_t dx = a % nx - b % nx;
    const int64_t dy = a / nx - b / nx;
    return dx * dx + dy * dy;
  };
  const auto offer = [&](int32_t at, int32_t i, int32_t j) {
    if (i < 0 || j < 0 || i >= nx || j >= ny) return;
    const int32_t from =
        nearest[static_cast<std::size_t>(j) * static_cast<std::size_t>(nx) + static_cast<std::size_t>(i)];
    int32_t& mine = nearest[static_cast<std::size_t>(at)];
    if (from == None) return;
    if (mine == None || distance(at, from) < distance(at, mine) ||
        (distance(at, from) == distance(at, mine) && from < mine)) {
      mine = from;
    }
  };
  // Two sweeps each way settle a grid's nearest nodes (the sweeps of a
  // distance transform); a third pair costs little and catches the rest.
  for (int pass = 0; pass < 3; ++pass) {
    for (int32_t j = 0; j < ny; ++j) {
      for (int32_t i = 0; i < nx; ++i) {
        const int32_t at = j * nx + i;
        offer(at, i - 1, j);
        offer(at, i - 1, j - 1);
        offer(at, i, j - 1);
        offer(at, i + 1, j - 1);
      }
      for (int32_t i = nx - 1; i >= 0; --i) offer(j * nx + i, i + 1, j);
    }
    for (int32_t j = ny - 1; j >= 0; --j) {
      for (int32_t i = nx - 1; i >= 0; --i) {
        const int32_t at = j * nx + i;
        offer(at, i + 1, j);
        offer(at, i + 1, j + 1);
        offer(at, i, j + 1);
        offer(at, i - 1, j + 1);
      }
      for (int32_t i = 0; i < nx; ++i) offer(j * nx + i, i - 1, j);
    }
  }
  for (std::size_t k = 0; k < count; ++k) {
    if (lit[k] != 0 || nearest[k] == None) continue;
    const MeshNode& from = nodes[static_cast<std::size_t>(nearest[k])];
    nodes[k].U = from.U;
    nodes[k].V = from.V;
  }
}

}  // namespace

std::vector<MeshNode> MeshNodes(const ProjectorMap& map, int32_t nx, int32_t ny) {
  const double aspect = static_cast<double>(map.Width) / map.Height;
  std::vector<MeshNode> nodes;
  nodes.reserve(static_cast<std::size_t>(nx) * static_cast<std::size_t>(ny));
  std::vector<char> lit(static_cast<std::size_t>(nx) * static_cast<std::size_t>(ny), 0);
  for (int32_t j = 0; j < ny; ++j) {
    const double up = static_cast<double>(j) / (ny - 1);  // 0 at the bottom
    for (int32_t i = 0; i < nx; ++i) {
      const double across = static_cast<double>(i) / (nx - 1);
      MeshNode node;
      node.X = aspect * (2 * across - 1);
      node.Y = 2 * up - 1;
      double u = 0, v = 0, weight = 0;
      if (MapAt(map, across * map.Width, (1 - up) * map.Height, u, v, weight)) {
        node.U = std::clamp(u, 0.0, 1.0);
        node.V = std::clamp(1 - v, 0.0, 1.0);
        node.I = std::clamp(weight, 0.0, 1.0);
        lit[nodes.size()] = 1;
      }
      nodes.push_back(node);
    }
  }
  ContinueDeadNodes(nodes, lit, nx, ny);
  return nodes;
}

std::string EncodeMesh(const std::vector<MeshNode>& nodes, int32_t nx, int32_t ny) {
  std::string text = "2\n" + std::to_string(nx) + " " + std::to_string(ny) + "\n";
  char line[160];
  for (const MeshNode& node : nodes) {
    std::snprintf(line, sizeof line, "%.8f %.8f %.8f %.8f %.8f\n", node.X, node.Y, node.U, node.V, node.I);
    text += line;
  }
  return text;
}

void DefaultMeshGrid(int32_t width, int32_t height, int32_t& nx, int32_t& ny) {
  nx = 64;
  ny = static_cast<int32_t>(std::clamp<long>(std::lround(64.0 * height / width), 2, MaxMeshSide));
}

std::vector<uint8_t> EncodeStmap(const ProjectorMap& map, WorkerPool* pool) {
  Picture picture;
  picture.Width = map.Width;
  picture.Height = map.Height;
  picture.Channels = 4;
  picture.Depth = 16;
  picture.Wide.resize(4 * PixelsOf(map));
  const std::size_t width = static_cast<std::size_t>(map.Width);
  ForEachRowBand(map.Height, 8 * width, pool, [&](int32_t first, int32_t end) {
    for (std::size_t p = width * static_cast<std::size_t>(first); p < width * static_cast<std::size_t>(end);
         ++p) {
      const bool shows = Shows(map, p);
      uint16_t* out = &picture.Wide[4 * p];
      out[0] = shows ? Unit16(map.U[p]) : 0;
      out[1] = shows ? Unit16(1 - map.V[p]) : 0;
      out[2] = 0;
      out[3] = shows ? Unit16(GreyGainOf(map, p)) : 0;
    }
  });
  std::vector<uint8_t> png = EncodePng(picture, pool);
  AddPngGamma(png, 100000);
  return png;
}

float EncodedWeight(float gain) {
  // The sRGB curve, carried on above 1 (a gain a projector cannot give is
  // kept, as the linear one is).
  const double g = std::max(0.0f, gain);
  return static_cast<float>(g <= 0.0031308 ? 12.92 * g : 1.055 * std::pow(g, 1 / 2.4) - 0.055);
}

float LinearWeight(float encoded) {
  const double e = std::max(0.0f, encoded);
  return static_cast<float>(e <= 0.04045 ? e / 12.92 : std::pow((e + 0.055) / 1.055, 2.4));
}

ProjectorMap WeightsFor(const ProjectorMap& map, MapWeights weights) {
  ProjectorMap out = map;
  if (weights == MapWeights::Encoded) {
    for (float& w : out.Weight) w = EncodedWeight(w);
  }
  return out;
}

void LinearWeights(ProjectorMap& map, MapWeights weights) {
  if (weights != MapWeights::Encoded) return;
  // An encoded weight of a file read may stand for more than a map holds.
  for (float& w : map.Weight) w = std::min(LinearWeight(w), MaxMapGain);
}

namespace {

std::vector<uint8_t> LightPicture(const ProjectorMap& map, const std::vector<float>& values) {
  const auto channels = static_cast<std::size_t>(map.Channels);
  Picture picture;
  picture.Width = map.Width;
  picture.Height = map.Height;
  picture.Channels = map.Channels;
  picture.Depth = 16;
  picture.Wide.assign(PixelsOf(map) * channels, 0);
  for (std::size_t p = 0; p < PixelsOf(map); ++p) {
    if (!Shows(map, p)) continue;
    for (std::size_t c = 0; c < channels; ++c)
      picture.Wide[p * channels + c] = Unit16(values[p * channels + c]);
  }
  return EncodePng(picture);
}

}  // namespace

std::vector<uint8_t> EncodeGainPicture(const ProjectorMap& map) { return LightPicture(map, map.Weight); }

std::vector<uint8_t> EncodeOffsetPicture(const ProjectorMap& map) { return LightPicture(map, map.Offset); }

GainClip ClippedGains(const ProjectorMap& map) {
  GainClip clip;
  const auto channels = static_cast<std::size_t>(map.Channels);
  for (std::size_t p = 0; p < PixelsOf(map); ++p) {
    if (!Shows(map, p)) continue;
    float most = 0;
    for (std::size_t c = 0; c < channels; ++c) most = std::max(most, map.Weight[p * channels + c]);
    if (most > 1.0f) {
      ++clip.Pixels;
      clip.Largest = std::max(clip.Largest, most);
    }
  }
  return clip;
}

std::vector<float> DecodeLinearPicture(const std::string& name, const std::vector<uint8_t>& bytes,
                                       int32_t width, int32_t height, int32_t& channels) {
  int w = 0, h = 0, held = 0;
  if (bytes.size() > static_cast<std::size_t>(INT32_MAX) ||
      stbi_info_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w, &h, &held) == 0) {
    throw DesignError(ShownName(name) + ": not a picture that can be read");
  }
  if (w != width || h != height) {
    throw DesignError(ShownName(name) + ": " + std::to_string(w) + " x " + std::to_string(h) +
                      " pixels, but the map is " + std::to_string(width) + " x " + std::to_string(height));
  }
  channels = held >= 3 ? 3 : 1;
  stbi_us* samples =
      stbi_load_16_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w, &h, &held, channels);
  if (samples == nullptr) throw DesignError(ShownName(name) + ": cannot decode: " + stbi_failure_reason());
  const std::size_t count =
      static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * static_cast<std::size_t>(channels);
  std::vector<float> values(count);
  for (std::size_t k = 0; k < count; ++k) values[k] = static_cast<float>(samples[k]) / 65535.0f;
  stbi_image_free(samples);
  return values;
}

std::string EncodeLevelsCube(const std::vector<float>& levels) {
  std::string text = "# The projector's input level for each linear light (its response inverted)\n";
  text += "LUT_1D_SIZE " + std::to_string(levels.size()) + "\nDOMAIN_MIN 0 0 0\nDOMAIN_MAX 1 1 1\n";
  text.reserve(text.size() + 30 * levels.size());
  char line[64];
  for (const float level : levels) {
    std::snprintf(line, sizeof line, "%.8f %.8f %.8f\n", level, level, level);
    text += line;
  }
  return text;
}

std::vector<float> DecodeLevelsCube(const std::string& name, const std::string& text) {
  std::vector<float> levels;
  long size = 0;
  std::size_t at = 0;
  int line = 0;
  const auto fail = [&](const std::string& cause) {
    throw DesignError(ShownName(name) + ":" + std::to_string(line) + ": " + cause);
  };
  while (at < text.size()) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    std::string row = text.substr(at, end - at);
    at = end + 1;
    ++line;
    while (!row.empty() && (row.back() == '\r' || row.back() == ' ' || row.back() == '\t')) row.pop_back();
    std::size_t lead = 0;
    while (lead < row.size() && (row[lead] == ' ' || row[lead] == '\t')) ++lead;
    row = row.substr(lead);
    if (row.empty() || row[0] == '#') continue;
    if (row.rfind("TITLE", 0) == 0) continue;
    if (row.rfind("LUT_1D_SIZE", 0) == 0) {
      char* stop = nullptr;
      size = std::strtol(row.c_str() + 11, &stop, 10);
      if (size < 2 || size > 65536 || *stop != '\0') fail("LUT_1D_SIZE must be from 2 to 65536");
      levels.reserve(static_cast<std::size_t>(size));
      continue;
    }
    if (row.rfind("DOMAIN_MIN", 0) == 0 || row.rfind("DOMAIN_MAX", 0) == 0) {
      const bool low = row[8] == 'I';
      double d[3];
      if (std::sscanf(row.c_str() + 10, "%lf %lf %lf", &d[0], &d[1], &d[2]) != 3 || d[0] != (low ? 0 : 1) ||
          d[1] != d[0] || d[2] != d[0]) {
        fail(std::string("the domain must be 0 .. 1 in every channel: ") + (low ? "0 0 0" : "1 1 1"));
      }
      continue;
    }
    if (size == 0) fail("a value before LUT_1D_SIZE (a 1D LUT is read)");
    double r = 0, g = 0, b = 0;
    char rest = 0;
    if (std::sscanf(row.c_str(), "%lf %lf %lf %c", &r, &g, &b, &rest) != 3) fail("not three numbers");
    if (!(r >= 0 && r <= 1)) fail("the level is not in 0 .. 1");
    if (levels.size() == static_cast<std::size_t>(size)) fail("more values than LUT_1D_SIZE");
    levels.push_back(static_cast<float>(r));
  }
  if (size == 0) fail("no LUT_1D_SIZE: not a 1D LUT");
  if (levels.size() != static_cast<std::size_t>(size)) {
    fail(std::to_string(levels.size()) + " values for LUT_1D_SIZE " + std::to_string(size));
  }
  return levels;
}

}  // namespace surfproj
