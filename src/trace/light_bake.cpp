#include "trace/light_bake.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <string>
#include <utility>

#include "media/design_error.h"
#include "trace/blend.h"
#include "trace/visibility.h"

namespace surfproj {

namespace {

// A cell is a triangle's legs and this many texels more: a texel before the
// first triangle's legs, the gutter, a texel and a half after the second's.
constexpr int32_t CellMargin = 4;

// Where the second triangle's right angle lies from its cell's top-left
// corner, along both axes.
double SecondCorner(const AtlasCell& cell) { return cell.FirstLeg + 2.5; }

Point3 VertexOf(const Mesh& mesh, uint32_t v) {
  const float* at = &mesh.Vertices[3 * static_cast<std::size_t>(v)];
  return Point3{at[0], at[1], at[2]};
}

std::array<Point3, 3> TriangleOf(const Mesh& mesh, std::size_t t) {
  const uint32_t* corner = &mesh.Triangles[3 * t];
  return {VertexOf(mesh, corner[0]), VertexOf(mesh, corner[1]), VertexOf(mesh, corner[2])};
}

// How many of the finest projector's pixels the triangle's longest side
// spans (its hypotenuse counted at its length in the atlas, a leg times the
// square root of 2), by the projector's scale at the points of the
// triangle that its picture holds (its corners, the middles of its sides,
// its middle); a triangle whose points all fall outside a picture that it
// still crosses counts its whole span there, at most the picture's
// diagonal. 0 when no projector's picture holds any of it.
double PixelExtent(const Rig& rig, const std::array<Point3, 3>& v) {
  constexpr double Step = 1e-3;  // of a side, for the scale's differences
  const std::array<Point3, 3> sides{v[1] - v[0], v[2] - v[0], (1 / std::sqrt(2.0)) * (v[2] - v[1])};
  const double samples[7][2] = {{0, 0}, {1, 0}, {0, 1}, {0.5, 0}, {0, 0.5}, {0.5, 0.5}, {1.0 / 3, 1.0 / 3}};
  double extent = 0;
  for (const Projector& projector : rig.Projectors) {
    const PixelSize size = ThrownPixels(projector);
    const auto pixel = [&](Point3 p, double& x, double& y) {
      double u = 0;
      double w = 0;
      if (!CameraCoordinates(projector.View, p, u, w)) return false;
      x = u * size.Width;
      y = w * size.Height;
      return true;
    };
    bool inside = false;
    for (const auto& b : samples) {
      const Point3 p = v[0] + b[0] * sides[0] + b[1] * sides[1];
      double x = 0;
      double y = 0;
      if (!pixel(p, x, y) || x < 0 || y < 0 || x > size.Width || y > size.Height) continue;
      inside = true;
      for (const Point3& side : sides) {
        double sx = 0;
        double sy = 0;
        if (pixel(p + Step * side, sx, sy)) extent = std::max(extent, std::hypot(sx - x, sy - y) / Step);
      }
    }
    if (inside) continue;
    double x[3];
    double y[3];
    bool seen = true;
    for (std::size_t k = 0; k < 3 && seen; ++k) seen = pixel(v[k], x[k], y[k]);
    if (!seen || std::max({x[0], x[1], x[2]}) < 0 || std::min({x[0], x[1], x[2]}) > size.Width ||
        std::max({y[0], y[1], y[2]}) < 0 || std::min({y[0], y[1], y[2]}) > size.Height) {
      continue;
    }
    const double span = std::max({std::hypot(x[1] - x[0], y[1] - y[0]), std::hypot(x[2] - x[0], y[2] - y[0]),
                                  std::hypot(x[2] - x[1], y[2] - y[1]) / std::sqrt(2.0)});
    extent = std::max(extent, std::min(span, std::hypot(size.Width, size.Height)));
  }
  return extent;
}

// The cells of the legs packed in shelves `width` texels wide: the larger
// triangles first, two a cell; the height the shelves take.
int64_t PackShelves(const std::vector<int32_t>& legs, const std::vector<std::size_t>& order, int32_t width,
                    std::vector<AtlasCell>* cells) {
  int64_t y = 0;
  int32_t x = 0;
  int32_t shelf = 0;
  for (std::size_t i = 0; i < order.size(); i += 2) {
    const int32_t first = legs[order[i]];
    const int32_t side = first + CellMargin;
    if (x + side > width) {
      y += shelf;
      x = 0;
      shelf = 0;
    }
    shelf = std::max(shelf, side);
    if (cells != nullptr) {
      const auto top = static_cast<int32_t>(y);
      (*cells)[order[i]] = AtlasCell{x, top, first, first, false, i + 1 < order.size()};
      if (i + 1 < order.size())
        (*cells)[order[i + 1]] = AtlasCell{x, top, legs[order[i + 1]], first, true, true};
    }
    x += side;
  }
  return y + shelf;
}

// The barycentric coordinates (of corners 1 and 2) of the texel centre
// (cx, cy) in the cell's triangle, moved to the nearest point of the
// triangle when it lies outside.
void TexelPoint(const AtlasCell& cell, double cx, double cy, double& b1, double& b2) {
  const double leg = cell.Leg;
  if (!cell.Second) {
    b1 = (cx - (cell.X + 1)) / leg;
    b2 = (cy - (cell.Y + 1)) / leg;
  } else {
    const double c = SecondCorner(cell);
    b1 = (cell.X + c - cx) / leg;
    b2 = (cell.Y + c - cy) / leg;
  }
  b1 = std::max(b1, 0.0);
  b2 = std::max(b2, 0.0);
  if (b1 + b2 > 1) {
    // Onto the hypotenuse, square to it in the atlas.
    const double over = (b1 + b2 - 1) / 2;
    b1 -= over;
    b2 -= over;
    if (b1 < 0) {
      b2 = 1;
      b1 = 0;
    } else if (b2 < 0) {
      b1 = 1;
      b2 = 0;
    }
  }
}

// Whether the cell's texel (i, j), counted from its top-left corner, is the
// triangle's.
bool Owns(const AtlasCell& cell, int32_t i, int32_t j) {
  const bool first = i + j <= cell.FirstLeg + 2;
  return cell.Second ? !first : first || !cell.Paired;
}

// The texels of one triangle, traced in batches.
struct TexelBatch {
  int Count = 0;
  std::size_t Texel[RayPacket];
  Point3 P[RayPacket];
  Point3 Normal[RayPacket];
  bool Active[RayPacket];
};

struct BakeTarget {
  const Rig& TheRig;
  const Mesh& Worn;  // the surface, or a mesh that stands in for it
  bool Carried;      // the texels' points carried onto the surface (a stand-in's)
  const std::vector<TraceSource>& Sources;
  const BlendContext* Blend;
  BakedLight& Out;
  float Background[3];
};

void BakeBatch(const BakeTarget& target, TexelBatch& batch, bool& anyLit) {
  const Rig& rig = target.TheRig;
  const std::size_t projectors = target.Sources.size();
  float sum[RayPacket][3] = {};
  bool lit[RayPacket] = {};
  for (std::size_t k = 0; k < projectors; ++k) {
    Fate fates[RayPacket];
    double u[RayPacket];
    double v[RayPacket];
    float rgb[RayPacket][3];
    SourceLightsAt(*rig.Surface.Rays, target.Sources[k], rig.Sampling.Filter, projectors > 1, batch.Count,
                   batch.P, batch.Normal, nullptr, batch.Active, fates, u, v, rgb);
    float share[RayPacket];
    std::fill(share, share + RayPacket, 1.0f);
    if (target.Blend != nullptr && target.Blend->Projectors.size() > 1) {
      BlendWeights(*target.Blend, k, *rig.Surface.Rays, batch.Count, batch.P, batch.Active, share);
    }
    uint8_t* light = target.Out.Light[k].Samples.data();
    uint8_t* reach = target.Out.Reach[k].data();
    for (int i = 0; i < batch.Count; ++i) {
      const std::size_t texel = batch.Texel[i];
      if (fates[i] != Fate::Lit) {
        reach[texel] = fates[i] == Fate::Hidden ? HiddenTexel : OutsideTexel;
        continue;
      }
      const long step = std::lround(std::clamp(share[i], 0.0f, 1.0f) * ShareSteps);
      reach[texel] = static_cast<uint8_t>(LitTexel + step);
      for (int c = 0; c < 3; ++c) {
        light[3 * texel + static_cast<std::size_t>(c)] = LinearToSrgb(rgb[i][c]);
        sum[i][c] = lit[i] ? sum[i][c] + rgb[i][c] : rgb[i][c];
      }
      lit[i] = true;
    }
  }
  uint8_t* total = target.Out.Total.Samples.data();
  for (int i = 0; i < batch.Count; ++i) {
    const std::size_t texel = batch.Texel[i];
    const float* value = lit[i] ? sum[i] : target.Background;
    for (int c = 0; c < 3; ++c) total[3 * texel + static_cast<std::size_t>(c)] = LinearToSrgb(value[c]);
    target.Out.Lit[texel] = lit[i] ? 1 : 0;
    anyLit = anyLit || lit[i];
  }
  batch.Count = 0;
}

// The point of the surface nearest p on the line through p along the unit
// `normal`, within `reach` either way, and its face's normal; both as they
// are when the surface does not meet the line there.
void CarryOntoSurface(const RayScene& surface, double reach, Point3& p, Point3& normal) {
  double up = 0;
  double down = 0;
  Point3 upNormal;
  Point3 downNormal;
  const bool above = NearestHitBeyond(surface, p, normal, 0, up, upNormal) && up <= reach;
  const bool below = NearestHitBeyond(surface, p, -1.0 * normal, 0, down, downNormal) && down <= reach;
  if (above && (!below || up <= down)) {
    p = p + up * normal;
    normal = upNormal;
  } else if (below) {
    p = p - down * normal;
    normal = downNormal;
  }
}

void BakeTriangle(const BakeTarget& target, std::size_t t) {
  const AtlasCell& cell = target.Out.Atlas.Cells[t];
  const std::array<Point3, 3> v = TriangleOf(target.Worn, t);
  const Point3 normal = Unit(Cross(v[1] - v[0], v[2] - v[0]));
  const double reach = std::max({Length(v[1] - v[0]), Length(v[2] - v[0]), Length(v[2] - v[1])});
  const int32_t side = cell.FirstLeg + CellMargin;
  const auto width = static_cast<std::size_t>(target.Out.Atlas.Width);
  TexelBatch batch;
  bool anyLit = false;
  for (int32_t j = 0; j < side; ++j) {
    for (int32_t i = 0; i < side; ++i) {
      if (!Owns(cell, i, j)) continue;
      double b1 = 0;
      double b2 = 0;
      TexelPoint(cell, cell.X + i + 0.5, cell.Y + j + 0.5, b1, b2);
      const int n = batch.Count++;
      batch.Texel[n] = static_cast<std::size_t>(cell.Y + j) * width + static_cast<std::size_t>(cell.X + i);
      batch.P[n] = v[0] + b1 * (v[1] - v[0]) + b2 * (v[2] - v[0]);
      batch.Normal[n] = normal;
      if (target.Carried) CarryOntoSurface(*target.TheRig.Surface.Rays, reach, batch.P[n], batch.Normal[n]);
      batch.Active[n] = true;
      if (batch.Count == RayPacket) BakeBatch(target, batch, anyLit);
    }
  }
  if (batch.Count > 0) BakeBatch(target, batch, anyLit);
  target.Out.TriangleLit[t] = anyLit ? 1 : 0;
}

}  // namespace

PixelSize ThrownPixels(const Projector& projector) {
  if (projector.Picture) return PixelSize{projector.Picture->Width, projector.Picture->Height};
  if (projector.Pixels.Width > 0) return projector.Pixels;
  const double aspect = CameraAspect(projector.View);
  return PixelSize{1024, std::max<int32_t>(1, static_cast<int32_t>(std::lround(1024 / aspect)))};
}

std::array<double, 6> CornerTexels(const AtlasCell& cell) {
  const double leg = cell.Leg;
  if (!cell.Second) {
    const double x = cell.X + 1.0;
    const double y = cell.Y + 1.0;
    return {x, y, x + leg, y, x, y + leg};
  }
  const double x = cell.X + SecondCorner(cell);
  const double y = cell.Y + SecondCorner(cell);
  return {x, y, x - leg, y, x, y - leg};
}

SurfaceAtlas LayOutAtlas(const Rig& rig, const AtlasOptions& options, WorkerPool& pool) {
  return LayOutAtlas(rig, rig.Surface.Placed, options, pool);
}

SurfaceAtlas LayOutAtlas(const Rig& rig, const Mesh& mesh, const AtlasOptions& options, WorkerPool& pool) {
  const std::size_t triangles = TriangleCount(mesh);
  std::vector<double> extent(triangles, 0.0);
  constexpr std::size_t Chunk = 4096;
  ParallelFor(pool, static_cast<int32_t>((triangles + Chunk - 1) / Chunk), [&](int32_t chunk) {
    const std::size_t first = static_cast<std::size_t>(chunk) * Chunk;
    for (std::size_t t = first; t < std::min(triangles, first + Chunk); ++t)
      extent[t] = PixelExtent(rig, TriangleOf(mesh, t));
  });
  const int32_t longest = options.MaxSide - CellMargin;
  std::vector<int32_t> legs(triangles, 1);
  std::vector<std::size_t> order(triangles);
  // The legs at a density, sorted, and the atlas's width; false when the
  // cells do not fit.
  int32_t width = 0;
  int64_t height = 0;
  const auto fits = [&](double density) {
    for (std::size_t t = 0; t < triangles; ++t) {
      const double leg = std::ceil(extent[t] * density);
      legs[t] = static_cast<int32_t>(std::clamp(leg, 1.0, static_cast<double>(longest)));
    }
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return legs[a] > legs[b]; });
    double area = 0;
    for (std::size_t i = 0; i < order.size(); i += 2) {
      const double side = legs[order[i]] + CellMargin;
      area += side * side;
    }
    width = static_cast<int32_t>(std::clamp(std::ceil(std::sqrt(area * 1.02)),
                                            static_cast<double>(legs[order.front()] + CellMargin),
                                            static_cast<double>(options.MaxSide)));
    height = PackShelves(legs, order, width, nullptr);
    return height <= options.MaxSide && width * height <= options.MaxTexels;
  };
  // The density asked for, else the largest that fits, to within 1 %: the
  // smallest leg of all (one texel) first, then halves between.
  double density = options.TexelsPerPixel;
  if (!fits(density)) {
    if (!fits(0)) {
      throw DesignError("the surface's " + std::to_string(triangles) +
                        " triangles do not fit in a texture of " + std::to_string(options.MaxSide) + " x " +
                        std::to_string(options.MaxSide) + " texels, even at one texel a side");
    }
    double low = 0;
    double high = density;
    while (high - low > 0.01 * high) {
      const double middle = 0.5 * (low + high);
      (fits(middle) ? low : high) = middle;
    }
    density = low;
    fits(density);
  }
  SurfaceAtlas atlas;
  atlas.Width = width;
  atlas.Height = static_cast<int32_t>(height);
  atlas.Cells.resize(triangles);
  atlas.TexelsPerPixel = density;
  PackShelves(legs, order, width, &atlas.Cells);
  return atlas;
}

std::vector<TraceSource> ProjectorSources(const Rig& rig, const std::vector<LinearImage>& plain) {
  std::vector<TraceSource> sources;
  for (std::size_t k = 0; k < rig.Projectors.size(); ++k) {
    const Projector& projector = rig.Projectors[k];
    const LinearImage* picture = projector.Picture ? projector.Picture.get() : &plain.at(k);
    sources.push_back(TraceSource{projector.View, picture, projector.Light, ViewBoundsOf(projector.View)});
  }
  return sources;
}

namespace {

BakedLight Bake(const Rig& rig, const Mesh& worn, bool carried, SurfaceAtlas atlas,
                const std::vector<TraceSource>& sources, const BlendContext* blend, WorkerPool& pool) {
  BakedLight out;
  out.Atlas = std::move(atlas);
  const std::size_t texels =
      static_cast<std::size_t>(out.Atlas.Width) * static_cast<std::size_t>(out.Atlas.Height);
  const Picture blank{out.Atlas.Width, out.Atlas.Height, 3, PictureBytes(3 * texels, 0), 8, {}};
  out.Light.assign(sources.size(), blank);
  out.Reach.assign(sources.size(), std::vector<uint8_t>(texels, OutsideTexel));
  out.Total = blank;
  const Rgb8& backdrop = rig.Sampling.Background;
  for (std::size_t i = 0; i < texels; ++i) {
    for (std::size_t c = 0; c < 3; ++c) out.Total.Samples[3 * i + c] = backdrop[c];
  }
  out.Lit.assign(texels, 0);
  const std::size_t triangles = out.Atlas.Cells.size();
  out.TriangleLit.assign(triangles, 0);
  BakeTarget target{rig, worn, carried, sources, blend, out, {}};
  for (int c = 0; c < 3; ++c) target.Background[c] = SrgbToLinear(backdrop[static_cast<std::size_t>(c)]);
  constexpr std::size_t Chunk = 64;
  ParallelFor(pool, static_cast<int32_t>((triangles + Chunk - 1) / Chunk), [&](int32_t chunk) {
    const std::size_t first = static_cast<std::size_t>(chunk) * Chunk;
    for (std::size_t t = first; t < std::min(triangles, first + Chunk); ++t) BakeTriangle(target, t);
  });
  return out;
}

}  // namespace

BakedLight BakeLight(const Rig& rig, SurfaceAtlas atlas, const std::vector<TraceSource>& sources,
                     const BlendContext* blend, WorkerPool& pool) {
  return Bake(rig, rig.Surface.Placed, false, std::move(atlas), sources, blend, pool);
}

BakedLight BakeLightOnto(const Rig& rig, const Mesh& worn, SurfaceAtlas atlas,
                         const std::vector<TraceSource>& sources, const BlendContext* blend,
                         WorkerPool& pool) {
  return Bake(rig, worn, true, std::move(atlas), sources, blend, pool);
}

}  // namespace surfproj
