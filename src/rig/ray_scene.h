// The surface as a scene of ray queries (Embree 3, robust mode): the first
// hit along a ray and the test whether a segment is blocked. Triangles are
// two-sided. Queries may run from any number of threads at once. A ray
// that the library cannot take (a coordinate that is not finite or beyond
// 1.8e18, in single precision) meets nothing.
#pragma once

#include <cstdint>
#include <memory>

#include "media/mesh.h"
#include "optics/point3.h"

namespace surfproj {

// The ray library's device and scene, known only to ray_scene.cpp.
struct RayLibraryScene;

struct RayScene {
  std::unique_ptr<RayLibraryScene> Library;
  Point3 BoxMin;  // the surface's bounding box
  Point3 BoxMax;

  RayScene();
  RayScene(const RayScene&) = delete;
  RayScene& operator=(const RayScene&) = delete;
  ~RayScene();
};

// Where on its triangle a ray met the surface: the triangle (its place in
// the mesh's list) and the barycentric weights of its second and third
// corners at the hit (the first's is 1 - U - V).
struct HitFace {
  uint32_t Triangle = 0;
  float U = 0;
  float V = 0;
};

// Builds the scene of the mesh's triangles on up to `threads` threads (on
// the calling thread alone under a limit on processes or address space);
// the queries give the same answers for any count. The library keeps a
// copy of the mesh's vertices and triangles.
std::unique_ptr<RayScene> BuildRayScene(const Mesh& mesh, int threads = 1);

// The same scene on the mesh's own vertices and triangles, which the
// library reads for as long as the scene lives, without a copy: the mesh
// must outlive the scene unchanged (moving it keeps its storage). The
// library reads the last vertex 16 bytes wide: the vertices get room for
// one more float when they lack it.
std::unique_ptr<RayScene> BuildRaySceneOn(Mesh& mesh, int threads = 1);

// The nearest hit of the ray origin + t dir, t > 0: true with its t.
bool NearestHit(const RayScene& scene, Point3 origin, Point3 dir, double& t);

// The nearest hit of the ray origin + t dir with t > tNear: true with its t
// and the face's normal (unit length, by the right-hand rule of the
// triangle's corners in the mesh's order).
bool NearestHitBeyond(const RayScene& scene, Point3 origin, Point3 dir, double tNear, double& t,
                      Point3& normal);

// The same with where on its triangle the ray met the surface.
bool NearestHitBeyond(const RayScene& scene, Point3 origin, Point3 dir, double tNear, double& t,
                      Point3& normal, HitFace& face);

// True when the surface meets the ray origin + t dir for some t in (0, tFar).
bool Blocked(const RayScene& scene, Point3 origin, Point3 dir, double tFar);

// Rays queried together: up to RayPacket of them in one call, traversed as
// a coherent packet (a lone ray as one ray). A lane gets the one-ray
// query's answer but for the last bit of a hit's distance (and, for a ray
// on the common edge of two triangles, which of them it meets), which may
// follow the packet's other rays: a trace that makes its packets the same
// way, as the kernel does from its pixels alone, gives the same answers on
// any thread count.
constexpr int RayPacket = 16;

// NearestHit for rays i < count from one origin: hit[i], with t[i] when
// true and, when `normal` is given, the face's unit normal as
// NearestHitBeyond gives it, and when `face` is given, where on its
// triangle the ray met it.
void NearestHits(const RayScene& scene, int count, Point3 origin, const Point3 dir[], bool hit[], double t[],
                 Point3 normal[] = nullptr, HitFace face[] = nullptr);

// Blocked for the rays i < count whose asked[i] is true: blocked[i] (false
// where not asked).
void BlockedRays(const RayScene& scene, int count, const Point3 origin[], const Point3 dir[],
                 const double tFar[], const bool asked[], bool blocked[]);

}  // namespace surfproj
