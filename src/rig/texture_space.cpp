#include "rig/texture_space.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <unordered_map>

namespace surfproj {

namespace {

// The largest side of the grid over the texture coordinates, in cells.
constexpr int32_t MostCellsASide = 1024;

// A point on a triangle's edge, within rounding, is inside it.
constexpr double InsideTolerance = 1e-9;

// The most copies of a repeated texture that a point of it is looked for
// in, each way.
constexpr int64_t MostCopies = 64;

// A triangle whose texture covers more texels than this many textures is
// not listed texel by texel (its texels are then told by the triangles).
constexpr double MostTexturesCovered = 4;

struct Uv {
  double U = 0;
  double V = 0;
};

Uv CornerOf(const TextureSpace& space, std::size_t triangle, int corner) {
  const std::size_t at = 6 * triangle + 2 * static_cast<std::size_t>(corner);
  return Uv{space.CornerUv[at], space.CornerUv[at + 1]};
}

// The barycentric weights of the second and third corners at (u, v);
// false when the point is outside the triangle (or it has no area in the
// texture).
bool Barycentric(const TextureSpace& space, std::size_t triangle, double u, double v, double& b1,
                 double& b2) {
  const Uv a = CornerOf(space, triangle, 0);
  const Uv b = CornerOf(space, triangle, 1);
  const Uv c = CornerOf(space, triangle, 2);
  const double det = (b.U - a.U) * (c.V - a.V) - (c.U - a.U) * (b.V - a.V);
  if (!(std::fabs(det) > 0)) return false;
  b1 = ((u - a.U) * (c.V - a.V) - (c.U - a.U) * (v - a.V)) / det;
  b2 = ((b.U - a.U) * (v - a.V) - (u - a.U) * (b.V - a.V)) / det;
  return b1 >= -InsideTolerance && b2 >= -InsideTolerance && 1 - b1 - b2 >= -InsideTolerance;
}

struct Charts {
  std::vector<uint32_t> Parent;
  uint32_t Root(uint32_t t) {
    while (Parent[t] != t) {
      Parent[t] = Parent[Parent[t]];
      t = Parent[t];
    }
    return t;
  }
  void Join(uint32_t a, uint32_t b) {
    a = Root(a);
    b = Root(b);
    if (a != b) Parent[std::max(a, b)] = std::min(a, b);
  }
};

// The corner of the triangle that is the vertex, or -1.
int CornerOfVertex(const Mesh& mesh, std::size_t triangle, uint32_t vertex) {
  for (int k = 0; k < 3; ++k) {
    if (mesh.Triangles[3 * triangle + static_cast<std::size_t>(k)] == vertex) return k;
  }
  return -1;
}

// The charts: triangles that share an edge whose ends have the same
// texture coordinates in both are one chart; numbered in the order of
// their first triangles.
void FindCharts(const Mesh& mesh, TextureSpace& space, const std::vector<bool>& textured) {
  const std::size_t triangles = textured.size();
  Charts charts;
  charts.Parent.resize(triangles);
  std::iota(charts.Parent.begin(), charts.Parent.end(), 0U);
  std::unordered_map<uint64_t, uint32_t> edges;
  edges.reserve(3 * triangles);
  for (std::size_t t = 0; t < triangles; ++t) {
    if (!textured[t]) continue;
    for (int k = 0; k < 3; ++k) {
      const uint32_t a = mesh.Triangles[3 * t + static_cast<std::size_t>(k)];
      const uint32_t b = mesh.Triangles[3 * t + static_cast<std::size_t>((k + 1) % 3)];
      const uint64_t key = static_cast<uint64_t>(std::min(a, b)) << 32 | std::max(a, b);
      const auto [at, added] = edges.emplace(key, static_cast<uint32_t>(t));
      if (added) continue;
      const uint32_t other = at->second;
      const int oa = CornerOfVertex(mesh, other, a);
      const int ob = CornerOfVertex(mesh, other, b);
      const Uv ta = CornerOf(space, t, k);
      const Uv tb = CornerOf(space, t, (k + 1) % 3);
      const Uv xa = CornerOf(space, other, oa);
      const Uv xb = CornerOf(space, other, ob);
      if (ta.U == xa.U && ta.V == xa.V && tb.U == xb.U && tb.V == xb.V) {
        charts.Join(static_cast<uint32_t>(t), other);
      }
    }
  }
  space.Chart.assign(triangles, NoChart);
  std::vector<uint32_t> number(triangles, NoChart);
  for (std::size_t t = 0; t < triangles; ++t) {
    if (!textured[t]) continue;
    const uint32_t root = charts.Root(static_cast<uint32_t>(t));
    if (number[root] == NoChart) number[root] = space.Charts++;
    space.Chart[t] = number[root];
  }
}

// The cells a box of coordinates reaches.
void CellRange(const TextureSpace& space, double low, double high, int axis, int32_t& first, int32_t& last) {
  const double cells = space.Cells[axis];
  first = static_cast<int32_t>(
      std::clamp(std::floor((low - space.Low[axis]) / space.Step[axis]), 0.0, cells - 1));
  last = static_cast<int32_t>(
      std::clamp(std::floor((high - space.Low[axis]) / space.Step[axis]), 0.0, cells - 1));
}

void TriangleBox(const TextureSpace& space, std::size_t t, double low[2], double high[2]) {
  for (int axis = 0; axis < 2; ++axis) {
    const double a = space.CornerUv[6 * t + static_cast<std::size_t>(axis)];
    const double b = space.CornerUv[6 * t + 2 + static_cast<std::size_t>(axis)];
    const double c = space.CornerUv[6 * t + 4 + static_cast<std::size_t>(axis)];
    low[axis] = std::min({a, b, c});
    high[axis] = std::max({a, b, c});
  }
}

// The grid over the textured triangles' coordinates.
void BuildGrid(TextureSpace& space) {
  const std::size_t triangles = space.Chart.size();
  double low[2] = {HUGE_VAL, HUGE_VAL};
  double high[2] = {-HUGE_VAL, -HUGE_VAL};
  std::size_t textured = 0;
  for (std::size_t t = 0; t < triangles; ++t) {
    if (space.Chart[t] == NoChart) continue;
    ++textured;
    double l[2];
    double h[2];
    TriangleBox(space, t, l, h);
    for (int axis = 0; axis < 2; ++axis) {
      low[axis] = std::min(low[axis], l[axis]);
      high[axis] = std::max(high[axis], h[axis]);
    }
  }
  if (textured == 0) return;
  const auto side = static_cast<int32_t>(std::clamp(std::ceil(std::sqrt(static_cast<double>(textured))), 1.0,
                                                    static_cast<double>(MostCellsASide)));
  for (int axis = 0; axis < 2; ++axis) {
    space.Low[axis] = low[axis];
    space.Cells[axis] = side;
    const double extent = high[axis] - low[axis];
    space.Step[axis] = extent > 0 ? extent / side : 1;
  }
  const std::size_t cells = static_cast<std::size_t>(side) * static_cast<std::size_t>(side);
  std::vector<uint32_t> count(cells + 1, 0);
  const auto each = [&](auto&& visit) {
    for (std::size_t t = 0; t < triangles; ++t) {
      if (space.Chart[t] == NoChart) continue;
      double l[2];
      double h[2];
      TriangleBox(space, t, l, h);
      int32_t x0 = 0, x1 = 0, y0 = 0, y1 = 0;
      CellRange(space, l[0], h[0], 0, x0, x1);
      CellRange(space, l[1], h[1], 1, y0, y1);
      for (int32_t y = y0; y <= y1; ++y) {
        for (int32_t x = x0; x <= x1; ++x) visit(static_cast<std::size_t>(y) * side + x, t);
      }
    }
  };
  each([&](std::size_t cell, std::size_t) { ++count[cell + 1]; });
  for (std::size_t c = 0; c < cells; ++c) count[c + 1] += count[c];
  space.CellFirst = count;
  space.CellTriangles.resize(count[cells]);
  each([&](std::size_t cell, std::size_t t) {
    space.CellTriangles[count[cell]++] = static_cast<uint32_t>(t);
  });
}

// Each texel's chart, by the triangles whose texture holds its centre.
void LabelTexels(TextureSpace& space) {
  const int64_t w = space.Width;
  const int64_t h = space.Height;
  space.TexelChart.assign(static_cast<std::size_t>(w * h), NoChart);
  for (std::size_t t = 0; t < space.Chart.size(); ++t) {
    const uint32_t chart = space.Chart[t];
    if (chart == NoChart) continue;
    double low[2];
    double high[2];
    TriangleBox(space, t, low, high);
    const auto x0 = static_cast<int64_t>(std::floor(low[0] * w - 0.5));
    const auto x1 = static_cast<int64_t>(std::ceil(high[0] * w - 0.5));
    const auto y0 = static_cast<int64_t>(std::floor(low[1] * h - 0.5));
    const auto y1 = static_cast<int64_t>(std::ceil(high[1] * h - 0.5));
    if (static_cast<double>(x1 - x0 + 1) * static_cast<double>(y1 - y0 + 1) >
        MostTexturesCovered * static_cast<double>(w * h)) {
      continue;
    }
    for (int64_t y = y0; y <= y1; ++y) {
      for (int64_t x = x0; x <= x1; ++x) {
        double b1 = 0;
        double b2 = 0;
        if (!Barycentric(space, t, (x + 0.5) / w, (y + 0.5) / h, b1, b2)) continue;
        int64_t px = x;
        int64_t py = y;
        if (space.Repeat) {
          px = (x % w + w) % w;
          py = (y % h + h) % h;
        } else if (x < 0 || y < 0 || x >= w || y >= h) {
          continue;
        }
        uint32_t& label = space.TexelChart[static_cast<std::size_t>(py * w + px)];
        label = label == NoChart || label == chart ? chart : SharedTexel;
      }
    }
  }
}

// The first triangle, in the mesh's order, that holds (u, v) (of `chart`
// when it is not NoChart), with the weights there; NoChart when none does.
uint32_t TriangleAt(const TextureSpace& space, double u, double v, uint32_t chart, double& b1, double& b2) {
  if (space.Cells[0] == 0) return NoChart;
  const double cu = std::floor((u - space.Low[0]) / space.Step[0]);
  const double cv = std::floor((v - space.Low[1]) / space.Step[1]);
  // A point on the grid's far edge belongs to its last cell.
  const double lastU = space.Cells[0] - 1;
  const double lastV = space.Cells[1] - 1;
  if (!(cu >= -1 && cu <= lastU + 1 && cv >= -1 && cv <= lastV + 1)) return NoChart;
  const auto x = static_cast<std::size_t>(std::clamp(cu, 0.0, lastU));
  const auto y = static_cast<std::size_t>(std::clamp(cv, 0.0, lastV));
  const std::size_t cell = y * static_cast<std::size_t>(space.Cells[0]) + x;
  for (uint32_t k = space.CellFirst[cell]; k < space.CellFirst[cell + 1]; ++k) {
    const uint32_t t = space.CellTriangles[k];
    if (chart != NoChart && space.Chart[t] != chart) continue;
    if (Barycentric(space, t, u, v, b1, b2)) return t;
  }
  return NoChart;
}

}  // namespace

std::shared_ptr<const TextureSpace> BuildTextureSpace(const Mesh& placed, int32_t width, int32_t height,
                                                      bool repeat) {
  auto space = std::make_shared<TextureSpace>();
  const std::size_t triangles = TriangleCount(placed);
  space->Repeat = repeat;
  space->Width = width;
  space->Height = height;
  space->CornerUv = placed.CornerUv;
  space->CornerUv.resize(6 * triangles, NAN);
  space->Corners.resize(9 * triangles);
  std::vector<bool> textured(triangles);
  for (std::size_t t = 0; t < triangles; ++t) {
    for (int k = 0; k < 3; ++k) {
      const std::size_t v =
          3 * static_cast<std::size_t>(placed.Triangles[3 * t + static_cast<std::size_t>(k)]);
      std::copy_n(&placed.Vertices[v], 3, &space->Corners[9 * t + 3 * static_cast<std::size_t>(k)]);
    }
    textured[t] = std::all_of(&space->CornerUv[6 * t], &space->CornerUv[6 * t + 6],
                              [](float c) { return std::isfinite(c); });
  }
  FindCharts(placed, *space, textured);
  BuildGrid(*space);
  LabelTexels(*space);
  return space;
}

bool TextureAt(const TextureSpace& space, const HitFace& face, double& u, double& v) {
  if (!TriangleTextured(space, face.Triangle)) return false;
  const double b1 = face.U;
  const double b2 = face.V;
  const double b0 = 1 - b1 - b2;
  const Uv a = CornerOf(space, face.Triangle, 0);
  const Uv b = CornerOf(space, face.Triangle, 1);
  const Uv c = CornerOf(space, face.Triangle, 2);
  u = b0 * a.U + b1 * b.U + b2 * c.U;
  v = b0 * a.V + b1 * b.V + b2 * c.V;
  return true;
}

void WrapTexture(const TextureSpace& space, double& u, double& v) {
  if (space.Repeat) {
    u -= std::floor(u);
    v -= std::floor(v);
  } else {
    u = std::clamp(u, 0.0, 1.0);
    v = std::clamp(v, 0.0, 1.0);
  }
}

bool TexturePoint(const TextureSpace& space, double u, double v, Point3& p, Point3& normal, HitFace& face) {
  if (space.Cells[0] == 0) return false;
  // The copies of a repeated texture that the triangles' coordinates reach.
  int64_t first[2] = {0, 0};
  int64_t last[2] = {0, 0};
  if (space.Repeat) {
    const double at[2] = {u, v};
    for (int axis = 0; axis < 2; ++axis) {
      const double low = space.Low[axis];
      const double high = low + space.Step[axis] * space.Cells[axis];
      first[axis] = static_cast<int64_t>(std::ceil(low - at[axis] - InsideTolerance));
      last[axis] = static_cast<int64_t>(std::floor(high - at[axis] + InsideTolerance));
      if (last[axis] - first[axis] >= MostCopies) last[axis] = first[axis] + MostCopies - 1;
    }
  }
  uint32_t best = NoChart;
  double b1 = 0;
  double b2 = 0;
  for (int64_t sy = first[1]; sy <= last[1]; ++sy) {
    for (int64_t sx = first[0]; sx <= last[0]; ++sx) {
      double w1 = 0;
      double w2 = 0;
      const uint32_t t =
          TriangleAt(space, u + static_cast<double>(sx), v + static_cast<double>(sy), NoChart, w1, w2);
      if (t < best) {
        best = t;
        b1 = w1;
        b2 = w2;
      }
    }
  }
  if (best == NoChart) return false;
  const float* c = &space.Corners[9 * static_cast<std::size_t>(best)];
  const Point3 a{c[0], c[1], c[2]};
  const Point3 b{c[3], c[4], c[5]};
  const Point3 d{c[6], c[7], c[8]};
  p = a + b1 * (b - a) + b2 * (d - a);
  normal = Unit(Cross(b - a, d - a));
  face = HitFace{best, static_cast<float>(b1), static_cast<float>(b2)};
  return true;
}

bool TexelInChart(const TextureSpace& space, int64_t x, int64_t y, uint32_t chart) {
  const int64_t w = space.Width;
  const int64_t h = space.Height;
  const int64_t px = space.Repeat ? (x % w + w) % w : std::clamp<int64_t>(x, 0, w - 1);
  const int64_t py = space.Repeat ? (y % h + h) % h : std::clamp<int64_t>(y, 0, h - 1);
  const uint32_t label = space.TexelChart[static_cast<std::size_t>(py * w + px)];
  if (label == chart) return true;
  if (label != SharedTexel) return false;
  double b1 = 0;
  double b2 = 0;
  return TriangleAt(space, (static_cast<double>(x) + 0.5) / w, (static_cast<double>(y) + 0.5) / h, chart, b1,
                    b2) != NoChart;
}

}  // namespace surfproj
