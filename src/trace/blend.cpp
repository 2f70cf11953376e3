#include "trace/blend.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "trace/visibility.h"

namespace surfproj {

namespace {

// The squared distance transform of one line (the lower envelope of
// parabolas): d[i] = min over j of (i - j)^2 + f[j].
void SquaredDistances(const std::vector<double>& f, std::vector<double>& d, std::vector<std::size_t>& v,
                      std::vector<double>& z) {
  const std::size_t n = f.size();
  const double infinity = std::numeric_limits<double>::infinity();
  v.assign(n, 0);
  z.assign(n + 1, 0);
  const auto meet = [&](std::size_t q, std::size_t p) {
    const auto dq = static_cast<double>(q);
    const auto dp = static_cast<double>(p);
    return ((f[q] + dq * dq) - (f[p] + dp * dp)) / (2 * dq - 2 * dp);
  };
  std::size_t k = 0;
  z[0] = -infinity;
  z[1] = infinity;
  for (std::size_t q = 1; q < n; ++q) {
    double s = meet(q, v[k]);
    while (s <= z[k]) {
      --k;
      s = meet(q, v[k]);
    }
    ++k;
    v[k] = q;
    z[k] = s;
    z[k + 1] = infinity;
  }
  d.resize(n);
  k = 0;
  for (std::size_t q = 0; q < n; ++q) {
    while (z[k + 1] < static_cast<double>(q)) ++k;
    const double gap = static_cast<double>(q) - static_cast<double>(v[k]);
    d[q] = gap * gap + f[v[k]];
  }
}

// The distance from every pixel to the nearest pixel of `unreached`, in
// pixels (exact Euclidean, rows then columns); `far` where none is.
std::vector<float> DistanceField(const std::vector<uint8_t>& unreached, int32_t width, int32_t height,
                                 float far, WorkerPool& pool) {
  // Far enough for any picture, small enough for the envelope's sums.
  constexpr double None = 1e20;
  const auto w = static_cast<std::size_t>(width);
  const auto h = static_cast<std::size_t>(height);
  std::vector<double> squared(w * h);
  ParallelFor(pool, height, [&](int32_t row) {
    std::vector<double> f(w), d;
    std::vector<std::size_t> v;
    std::vector<double> z;
    const std::size_t first = static_cast<std::size_t>(row) * w;
    for (std::size_t x = 0; x < w; ++x) f[x] = unreached[first + x] != 0 ? 0.0 : None;
    SquaredDistances(f, d, v, z);
    std::copy(d.begin(), d.end(), squared.begin() + static_cast<std::ptrdiff_t>(first));
  });
  std::vector<float> field(w * h);
  ParallelFor(pool, width, [&](int32_t column) {
    std::vector<double> f(h), d;
    std::vector<std::size_t> v;
    std::vector<double> z;
    const auto x = static_cast<std::size_t>(column);
    for (std::size_t y = 0; y < h; ++y) f[y] = squared[y * w + x];
    SquaredDistances(f, d, v, z);
    for (std::size_t y = 0; y < h; ++y) {
      field[y * w + x] = static_cast<float>(std::min<double>(std::sqrt(d[y]), far));
    }
  });
  return field;
}

// How much farther one of two neighbouring pixels' hits may lie than the
// other, as a share of the nearer distance per unit of the angle between
// their rays, before the two are taken for the two sides of an edge of
// what the projector reaches (a face seen at less than about 2 degrees
// from edge-on still counts as reached).
constexpr double DepthJumpSlope = 30.0;

// What a projector reaches, pixel by pixel at the centres of its picture's
// pixels, and each pixel's distance from the edge of it.
ProjectorReach ReachOf(const RayScene& surface, const Projector& of, WorkerPool& pool) {
  const Camera& rect = of.View;
  const int32_t width = of.Pixels.Width;
  const int32_t height = of.Pixels.Height;
  const double blendWidth = of.BlendWidth;
  ProjectorReach projector;
  projector.Of = &of;
  projector.Bounds = ViewBoundsOf(of.View);
  const auto w = static_cast<std::size_t>(width);
  const auto h = static_cast<std::size_t>(height);
  std::vector<double> distance(w * h, -1.0);  // -1 where the ray misses
  std::vector<Point3> unit(w * h);
  ParallelFor(pool, height, [&](int32_t row) {
    for (int32_t first = 0; first < width; first += RayPacket) {
      const int count = std::min(RayPacket, width - first);
      Point3 dir[RayPacket];
      bool ray[RayPacket];
      bool hit[RayPacket];
      double t[RayPacket];
      for (int i = 0; i < count; ++i) {
        Point3 through;
        ray[i] = CameraPoint(rect, (first + i + 0.5) / width, (row + 0.5) / height, through);
        dir[i] = through - rect.Eye;
      }
      NearestHits(surface, count, rect.Eye, dir, hit, t);
      for (int i = 0; i < count; ++i) {
        const std::size_t at = static_cast<std::size_t>(row) * w + static_cast<std::size_t>(first + i);
        // A pixel without a ray (past the lens's fold) reaches nothing.
        if (!ray[i] || !hit[i]) continue;
        const double length = Length(dir[i]);
        unit[at] = (1.0 / length) * dir[i];
        distance[at] = t[i] * length;
      }
    }
  });
  // A pixel is unreached when its ray misses, or when its hit and a
  // neighbour's lie across a jump in depth (the test is the same from
  // either side): each row finds its own from its neighbours.
  std::vector<uint8_t> unreached(w * h, 0);
  const auto jump = [&](std::size_t at, std::size_t other) {
    if (distance[other] < 0) return false;
    const double nearer = std::min(distance[at], distance[other]);
    const double angle = Length(unit[at] - unit[other]);
    return std::fabs(distance[at] - distance[other]) > DepthJumpSlope * angle * nearer;
  };
  ParallelFor(pool, height, [&](int32_t row) {
    const auto y = static_cast<std::size_t>(row);
    for (std::size_t x = 0; x < w; ++x) {
      const std::size_t at = y * w + x;
      unreached[at] = distance[at] < 0 || (x + 1 < w && jump(at, at + 1)) || (x > 0 && jump(at, at - 1)) ||
                              (y + 1 < h && jump(at, at + w)) || (y > 0 && jump(at, at - w))
                          ? 1
                          : 0;
    }
  });
  projector.Edge = DistanceField(unreached, width, height, static_cast<float>(2 * blendWidth + 2), pool);
  return projector;
}

}  // namespace

BlendContext BlendOf(const Rig& rig, WorkerPool& pool) {
  BlendContext blend;
  blend.Projectors.reserve(rig.Projectors.size());
  for (const Projector& projector : rig.Projectors) {
    blend.Projectors.push_back(rig.Projectors.size() > 1
                                   ? ReachOf(*rig.Surface.Rays, projector, pool)
                                   : ProjectorReach{&projector, {}, ViewBoundsOf(projector.View)});
  }
  return blend;
}

double BlendDistance(const ProjectorReach& reach, double u, double v) {
  const int32_t width = reach.Of->Pixels.Width;
  const int32_t height = reach.Of->Pixels.Height;
  const double x = u * width;
  const double y = v * height;
  double d = std::min(std::min(x, width - x), std::min(y, height - y));
  if (!reach.Edge.empty()) {
    // Between the pixel centres, the edge pixels holding to the border.
    const double fx = std::clamp(x - 0.5, 0.0, width - 1.0);
    const double fy = std::clamp(y - 0.5, 0.0, height - 1.0);
    const auto x0 = static_cast<int32_t>(fx);
    const auto y0 = static_cast<int32_t>(fy);
    const int32_t x1 = std::min(x0 + 1, width - 1);
    const int32_t y1 = std::min(y0 + 1, height - 1);
    const double tx = fx - x0;
    const double ty = fy - y0;
    const auto at = [&](int32_t px, int32_t py) {
      return static_cast<double>(reach.Edge[static_cast<std::size_t>(py) * static_cast<std::size_t>(width) +
                                            static_cast<std::size_t>(px)]);
    };
    const double edge =
        (at(x0, y0) * (1 - tx) + at(x1, y0) * tx) * (1 - ty) + (at(x0, y1) * (1 - tx) + at(x1, y1) * tx) * ty;
    d = std::min(d, edge);
  }
  return std::max(d, 0.0);
}

double BlendRamp(const ProjectorReach& reach, double u, double v) {
  return BlendRampAt(reach.Of->Curve, std::min(BlendDistance(reach, u, v) / reach.Of->BlendWidth, 1.0));
}

void BlendWeights(const BlendContext& blend, std::size_t self, const RayScene& surface, int count,
                  const Point3 p[], const bool lit[], float weight[]) {
  double own[RayPacket] = {};
  double total[RayPacket] = {};
  double ownDistance[RayPacket] = {};
  double totalDistance[RayPacket] = {};
  int reaching[RayPacket] = {};
  bool selfReaches[RayPacket] = {};
  const PointsBox box = BoxOfPoints(count, p, lit);
  for (std::size_t j = 0; j < blend.Projectors.size(); ++j) {
    const ProjectorReach& projector = blend.Projectors[j];
    Fate fates[RayPacket];
    double u[RayPacket];
    double v[RayPacket];
    SourceLightsWithin(surface, projector.Of->View, projector.Bounds, box, count, p, lit, fates, u, v);
    for (int i = 0; i < count; ++i) {
      if (!lit[i] || fates[i] != Fate::Lit) continue;
      const double distance = BlendDistance(projector, u[i], v[i]);
      const double ramp =
          BlendRampAt(projector.Of->Curve, std::min(distance / projector.Of->BlendWidth, 1.0));
      total[i] += ramp;
      totalDistance[i] += distance;
      ++reaching[i];
      if (j == self) {
        own[i] = ramp;
        ownDistance[i] = distance;
        selfReaches[i] = true;
      }
    }
  }
  for (int i = 0; i < count; ++i) {
    if (!lit[i]) continue;
    const double share = !selfReaches[i]        ? 0.0
                         : total[i] > 0         ? own[i] / total[i]
                         : totalDistance[i] > 0 ? ownDistance[i] / totalDistance[i]
                                                : 1.0 / reaching[i];
    weight[i] = static_cast<float>(share);
  }
}

void BlackAt(const BlendContext& blend, const RayScene& surface, int count, const Point3 p[],
             const Point3 normal[], const bool lit[], float black[][3]) {
  double sum[RayPacket][3] = {};
  const PointsBox box = BoxOfPoints(count, p, lit);
  for (const ProjectorReach& projector : blend.Projectors) {
    const Projector& of = *projector.Of;
    if (of.Light.Black == 0) continue;
    Fate fates[RayPacket];
    double u[RayPacket];
    double v[RayPacket];
    SourceLightsWithin(surface, of.View, projector.Bounds, box, count, p, lit, fates, u, v);
    for (int i = 0; i < count; ++i) {
      if (!lit[i] || fates[i] != Fate::Lit) continue;
      const double factor = LightFactorAt(of.Light, of.View.Eye, p[i], normal[i]);
      for (int c = 0; c < 3; ++c) sum[i][c] += factor * ChannelBlack(of.Light, c);
    }
  }
  for (int i = 0; i < count; ++i) {
    if (!lit[i]) continue;
    for (int c = 0; c < 3; ++c) black[i][c] = static_cast<float>(sum[i][c]);
  }
}

}  // namespace surfproj
