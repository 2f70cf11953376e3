#include "rig/ray_scene.h"

#include <embree3/rtcore.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "media/design_error.h"
#include "rig/ray_library.h"

namespace surfproj {

RayScene::RayScene() : Library(std::make_unique<RayLibraryScene>()) {}

RayScene::~RayScene() = default;

namespace {

void Check(RTCDevice device, const char* what) {
  const RTCError error = rtcGetDeviceError(device);
  if (error != RTC_ERROR_NONE) {
    throw DesignError(std::string("the ray-query library failed to ") + what + " (error " +
                      std::to_string(static_cast<int>(error)) + ")");
  }
}

}  // namespace

namespace {

// The threads the library may start. Its tasking ends the process when it
// cannot start a thread it was told to use, which a limit on the user's
// processes or on the address space can cause (even just after as many
// threads were started and ended: the kernel counts a thread until it is
// reaped). Under such a limit it is given none to start; the queries give
// the same answers for any count.
int RayLibraryThreads(int wanted) {
  rlimit limit{};
  const bool processLimit =
      ::geteuid() != 0 && ::getrlimit(RLIMIT_NPROC, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY;
  const bool memoryLimit = ::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY;
  return processLimit || memoryLimit ? 1 : std::max(wanted, 1);
}

// The scene of the mesh's triangles, the library's copy of them or (shared)
// its view of the mesh's own storage.
std::unique_ptr<RayScene> BuildScene(const Mesh& mesh, int threads, bool shared) {
  auto scene = std::make_unique<RayScene>();
  const std::string config = "threads=" + std::to_string(RayLibraryThreads(threads)) + ",verbose=0";
  scene->Library->Device = rtcNewDevice(config.c_str());
  if (scene->Library->Device == nullptr) {
    const RTCError error = rtcGetDeviceError(nullptr);
    throw DesignError(error == RTC_ERROR_OUT_OF_MEMORY
                          ? std::string("the ray-query library could not start: not enough memory")
                          : "the ray-query library could not start (error " +
                                std::to_string(static_cast<int>(error)) + ")");
  }
  scene->Library->Handle = rtcNewScene(scene->Library->Device);
  rtcSetSceneFlags(scene->Library->Handle, RTC_SCENE_FLAG_ROBUST);

  const RTCGeometry geometry = rtcNewGeometry(scene->Library->Device, RTC_GEOMETRY_TYPE_TRIANGLE);
  const std::size_t vertexCount = mesh.Vertices.size() / 3;
  const std::size_t triangleCount = TriangleCount(mesh);
  if (shared) {
    rtcSetSharedGeometryBuffer(geometry, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, mesh.Vertices.data(),
                               0, 3 * sizeof(float), vertexCount);
    rtcSetSharedGeometryBuffer(geometry, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3, mesh.Triangles.data(), 0,
                               3 * sizeof(uint32_t), triangleCount);
    Check(scene->Library->Device, "hold the mesh");
  } else {
    auto* vertices = static_cast<float*>(rtcSetNewGeometryBuffer(
        geometry, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, 3 * sizeof(float), vertexCount));
    auto* triangles = static_cast<uint32_t*>(rtcSetNewGeometryBuffer(
        geometry, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3, 3 * sizeof(uint32_t), triangleCount));
    Check(scene->Library->Device, "hold the mesh");
    std::memcpy(vertices, mesh.Vertices.data(), mesh.Vertices.size() * sizeof(float));
    std::memcpy(triangles, mesh.Triangles.data(), triangleCount * 3 * sizeof(uint32_t));
  }
  rtcCommitGeometry(geometry);
  rtcAttachGeometry(scene->Library->Handle, geometry);
  rtcReleaseGeometry(geometry);
  rtcCommitScene(scene->Library->Handle);
  Check(scene->Library->Device, "build the scene");

  RTCBounds bounds;
  rtcGetSceneBounds(scene->Library->Handle, &bounds);
  scene->BoxMin = Point3{bounds.lower_x, bounds.lower_y, bounds.lower_z};
  scene->BoxMax = Point3{bounds.upper_x, bounds.upper_y, bounds.upper_z};
  return scene;
}

}  // namespace

std::unique_ptr<RayScene> BuildRayScene(const Mesh& mesh, int threads) {
  return BuildScene(mesh, threads, false);
}

std::unique_ptr<RayScene> BuildRaySceneOn(Mesh& mesh, int threads) {
  // Room for the one float that the library's 16-byte load of the last
  // vertex reads past it (never a value).
  if (mesh.Vertices.capacity() < mesh.Vertices.size() + 1) mesh.Vertices.reserve(mesh.Vertices.size() + 1);
  return BuildScene(mesh, threads, true);
}

namespace {

// The ray library asserts (and ends the process) on a ray whose origin or
// direction has a coordinate beyond this, or is not a number.
constexpr float RayReach = 1.8e18f;
// A direction longer than this a coordinate is scaled down, by a power of
// two so that the scale is exact: the same points, tfar scaled to match.
constexpr double LongestDirection = 1.152921504606846976e18;  // 2^60

// The ray origin + t dir, t in [tNear, tFar], as the library takes it;
// the library's t is the caller's times `scale`.
// False for a ray that the library cannot take (a coordinate not finite or
// out of its reach), which meets nothing.
bool SetRay(RTCRay& ray, Point3 origin, Point3 dir, double tNear, double tFar, double& scale) {
  scale = 1;
  const double longest = MaxAbs(dir);
  if (longest > LongestDirection && std::isfinite(longest)) {
    scale = std::ldexp(1.0, std::ilogb(longest) - 59);
    dir = (1.0 / scale) * dir;
  }
  ray.org_x = static_cast<float>(origin.x);
  ray.org_y = static_cast<float>(origin.y);
  ray.org_z = static_cast<float>(origin.z);
  ray.dir_x = static_cast<float>(dir.x);
  ray.dir_y = static_cast<float>(dir.y);
  ray.dir_z = static_cast<float>(dir.z);
  ray.tnear = static_cast<float>(tNear * scale);
  ray.tfar = static_cast<float>(tFar * scale);
  ray.time = 0.0f;
  ray.mask = 0xFFFFFFFFu;
  ray.id = 0;
  ray.flags = 0;
  const float parts[6] = {ray.org_x, ray.org_y, ray.org_z, ray.dir_x, ray.dir_y, ray.dir_z};
  for (const float part : parts) {
    if (!(std::fabs(part) <= RayReach)) return false;
  }
  return ray.tnear >= 0.0f && ray.tnear <= ray.tfar;
}

bool Nearest(const RayScene& scene, Point3 origin, Point3 dir, double tNear, double& t, Point3* normal,
             HitFace* face = nullptr) {
  RTCIntersectContext context;
  rtcInitIntersectContext(&context);
  RTCRayHit hit;
  double scale = 1;
  if (!SetRay(hit.ray, origin, dir, std::max(tNear, 0.0), std::numeric_limits<double>::infinity(), scale)) {
    return false;
  }
  hit.hit.geomID = RTC_INVALID_GEOMETRY_ID;
  hit.hit.instID[0] = RTC_INVALID_GEOMETRY_ID;
  rtcIntersect1(scene.Library->Handle, &context, &hit);
  if (hit.hit.geomID == RTC_INVALID_GEOMETRY_ID) return false;
  t = scale == 1 ? hit.ray.tfar : hit.ray.tfar / scale;
  // The geometric normal of a triangle v0 v1 v2 is (v1 - v0) x (v2 - v0).
  if (normal != nullptr) *normal = Unit(Point3{hit.hit.Ng_x, hit.hit.Ng_y, hit.hit.Ng_z});
  if (face != nullptr) *face = HitFace{hit.hit.primID, hit.hit.u, hit.hit.v};
  return true;
}

}  // namespace

bool NearestHit(const RayScene& scene, Point3 origin, Point3 dir, double& t) {
  return Nearest(scene, origin, dir, 0.0, t, nullptr);
}

bool NearestHitBeyond(const RayScene& scene, Point3 origin, Point3 dir, double tNear, double& t,
                      Point3& normal) {
  return Nearest(scene, origin, dir, tNear, t, &normal);
}

bool NearestHitBeyond(const RayScene& scene, Point3 origin, Point3 dir, double tNear, double& t,
                      Point3& normal, HitFace& face) {
  return Nearest(scene, origin, dir, tNear, t, &normal, &face);
}

bool Blocked(const RayScene& scene, Point3 origin, Point3 dir, double tFar) {
  RTCIntersectContext context;
  rtcInitIntersectContext(&context);
  RTCRay ray;
  double scale = 1;
  if (!SetRay(ray, origin, dir, 0.0, tFar, scale)) return false;
  rtcOccluded1(scene.Library->Handle, &context, &ray);
  // A blocked ray has its tfar set to minus infinity.
  return ray.tfar < 0.0f;
}

namespace {

// The context of a packet's query. Its rays are coherent (one origin, or
// one target's eye, and neighbouring directions), which the library's
// packet traversal takes advantage of; a lane's answer may then differ
// from the one-ray query's in the last bit of its distance (ray_scene.h),
// never with the thread it runs on. A lone ray gains nothing from it and
// is queried as one.
RTCIntersectContext PacketContext(int rays) {
  RTCIntersectContext context;
  rtcInitIntersectContext(&context);
  if (rays > 1) context.flags = RTC_INTERSECT_CONTEXT_FLAG_COHERENT;
  return context;
}

// One lane of a packet set as SetRay sets a single ray from tNear 0,
// written in place; false for a ray that meets nothing.
template <typename Packet>
bool SetLane(Packet& rays, int lane, Point3 origin, Point3 dir, double tFar, double& scale) {
  scale = 1;
  const double longest = MaxAbs(dir);
  if (longest > LongestDirection && std::isfinite(longest)) {
    scale = std::ldexp(1.0, std::ilogb(longest) - 59);
    dir = (1.0 / scale) * dir;
  }
  const auto ox = static_cast<float>(origin.x);
  const auto oy = static_cast<float>(origin.y);
  const auto oz = static_cast<float>(origin.z);
  const auto dx = static_cast<float>(dir.x);
  const auto dy = static_cast<float>(dir.y);
  const auto dz = static_cast<float>(dir.z);
  const auto far = static_cast<float>(tFar * scale);
  rays.org_x[lane] = ox;
  rays.org_y[lane] = oy;
  rays.org_z[lane] = oz;
  rays.dir_x[lane] = dx;
  rays.dir_y[lane] = dy;
  rays.dir_z[lane] = dz;
  rays.tnear[lane] = 0.0f;
  rays.tfar[lane] = far;
  rays.time[lane] = 0.0f;
  rays.mask[lane] = 0xFFFFFFFFu;
  rays.id[lane] = static_cast<unsigned>(lane);
  rays.flags[lane] = 0;
  // Not a number fails every comparison: such a part is out of reach.
  const float reach =
      std::max({std::fabs(ox), std::fabs(oy), std::fabs(oz), std::fabs(dx), std::fabs(dy), std::fabs(dz)});
  const bool numbers = ox == ox && oy == oy && oz == oz && dx == dx && dy == dy && dz == dz;
  return numbers && reach <= RayReach && 0.0f <= far;
}

// A lane left out holds a harmless ray: the library may look at it.
template <typename Packet>
void SetIdleLane(Packet& rays, int lane) {
  rays.org_x[lane] = 0.0f;
  rays.org_y[lane] = 0.0f;
  rays.org_z[lane] = 0.0f;
  rays.dir_x[lane] = 1.0f;
  rays.dir_y[lane] = 0.0f;
  rays.dir_z[lane] = 0.0f;
  rays.tnear[lane] = 0.0f;
  rays.tfar[lane] = 0.0f;
  rays.time[lane] = 0.0f;
  rays.mask[lane] = 0xFFFFFFFFu;
  rays.id[lane] = static_cast<unsigned>(lane);
  rays.flags[lane] = 0;
}

}  // namespace

void NearestHits(const RayScene& scene, int count, Point3 origin, const Point3 dir[], bool hit[], double t[],
                 Point3 normal[], HitFace face[]) {
  alignas(64) int valid[RayPacket];
  alignas(64) RTCRayHit16 rays;
  double scale[RayPacket];
  int active = 0;
  for (int i = 0; i < RayPacket; ++i) {
    const bool on =
        i < count && SetLane(rays.ray, i, origin, dir[i], std::numeric_limits<double>::infinity(), scale[i]);
    valid[i] = on ? -1 : 0;
    active += on ? 1 : 0;
    rays.hit.geomID[i] = RTC_INVALID_GEOMETRY_ID;
    rays.hit.instID[0][i] = RTC_INVALID_GEOMETRY_ID;
    if (!on) SetIdleLane(rays.ray, i);
  }
  if (active > 0) {
    RTCIntersectContext context = PacketContext(active);
    rtcIntersect16(valid, scene.Library->Handle, &context, &rays);
  }
  for (int i = 0; i < count; ++i) {
    hit[i] = valid[i] != 0 && rays.hit.geomID[i] != RTC_INVALID_GEOMETRY_ID;
    if (hit[i]) t[i] = scale[i] == 1 ? rays.ray.tfar[i] : rays.ray.tfar[i] / scale[i];
    if (hit[i] && normal != nullptr)
      normal[i] = Unit(Point3{rays.hit.Ng_x[i], rays.hit.Ng_y[i], rays.hit.Ng_z[i]});
    if (hit[i] && face != nullptr) face[i] = HitFace{rays.hit.primID[i], rays.hit.u[i], rays.hit.v[i]};
  }
}

void BlockedRays(const RayScene& scene, int count, const Point3 origin[], const Point3 dir[],
                 const double tFar[], const bool asked[], bool blocked[]) {
  bool any = false;
  for (int i = 0; i < count; ++i) any = any || asked[i];
  if (!any) {
    std::fill(blocked, blocked + count, false);
    return;
  }
  alignas(64) int valid[RayPacket];
  alignas(64) RTCRay16 rays;
  int active = 0;
  for (int i = 0; i < RayPacket; ++i) {
    double scale = 1;
    const bool on = i < count && asked[i] && SetLane(rays, i, origin[i], dir[i], tFar[i], scale);
    if (!on) SetIdleLane(rays, i);
    valid[i] = on ? -1 : 0;
    active += on ? 1 : 0;
  }
  if (active > 0) {
    RTCIntersectContext context = PacketContext(active);
    rtcOccluded16(valid, scene.Library->Handle, &context, &rays);
  }
  // A blocked ray has its tfar set to minus infinity.
  for (int i = 0; i < count; ++i) blocked[i] = valid[i] != 0 && rays.tfar[i] < 0.0f;
}

}  // namespace surfproj
