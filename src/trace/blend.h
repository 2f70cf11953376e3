// The blend of several projectors: where each reaches the surface, how far
// each of its pixels lies from the edge of what it reaches, and the share
// of a point's light that falls to each, by the blend's curve from the
// edges (optics/light.h); and the black that the projectors reaching a
// point throw on it.
// A prewarp divides a point's light among the projectors that reach it, so
// that where their pictures overlap the viewer sees the target once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/workers.h"
#include "optics/camera.h"
#include "rig/rig.h"
#include "trace/visibility.h"

namespace surfproj {

// What a projector of the rig reaches: for each centre of its picture's
// pixels (its Pixels, rows from the top), the distance in pixels to the
// nearest pixel that does not reach the surface (its ray misses, or it lies
// on an edge of what the projector reaches: a jump in depth). Empty for a
// projector alone, whose picture's border is its only edge.
// Its view's bounds let a batch of points that lies wholly outside its
// picture pass it by.
struct ProjectorReach {
  const Projector* Of = nullptr;
  std::vector<float> Edge;
  ViewBounds Bounds{};
};

// Every projector of a rig as the blend sees it. With one projector there is
// nothing to share; with several, each one's reach is traced at the
// centres of its picture's pixels.
struct BlendContext {
  std::vector<ProjectorReach> Projectors;
};
BlendContext BlendOf(const Rig& rig, WorkerPool& pool);

// The distance in its pixels from the point (u, v) of its picture to the
// edge of its picture or of what it reaches, and the share of a point's
// light that falls to it there before it is shared: its blend curve at that
// distance over the blend width.
double BlendDistance(const ProjectorReach& reach, double u, double v);
double BlendRamp(const ProjectorReach& reach, double u, double v);

// Each point's share of the light of the projector `self`: its ramp over the
// ramps of every projector that reaches the point (where every ramp is 0,
// by their distances from their edges; alike where those are 0 too), 0
// where `self` does not reach it. Whether a projector reaches the point is
// the render's own test (SourceLights), so that the shares of every
// projector's prewarp and the render agree on who lights a point that
// grazes a silhouette. For the points i < count whose lit[i] is true.
void BlendWeights(const BlendContext& blend, std::size_t self, const RayScene& surface, int count,
                  const Point3 p[], const bool lit[], float weight[]);

// The black that every projector of the blend that reaches a point throws
// on it, in red, green and blue: the sum of black x colour x its light
// factor there (optics/light.h); reaching as BlendWeights finds it. For the
// points i < count whose lit[i] is true; `normal` is read only when the
// light model is geometric.
void BlackAt(const BlendContext& blend, const RayScene& surface, int count, const Point3 p[],
             const Point3 normal[], const bool lit[], float black[][3]);

}  // namespace surfproj
