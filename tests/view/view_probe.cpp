// What the C++ model says of a scene, for the page's tests to check the
// page against, as JSON on standard output: for points of the viewer's
// picture, the surface point its ray meets and, for every projector, its
// fate there, the pixel of its picture that the point falls in and its
// blend share; for vertices of the mesh, the image coordinates at which
// every centre sees them; for an N x N grid of image coordinates over and
// around every centre's picture, the unit direction of its ray.
//
//   surfproj_view_probe SCENE.toml [--pick U,V]... [--vertices N] [--rays N]
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "designer/scene_view.h"
#include "rig/ray_scene.h"
#include "trace/blend.h"
#include "trace/kernel.h"
#include "trace/light_bake.h"

namespace surfproj {
namespace {

void Point(Point3 p) { std::printf("[%.17g,%.17g,%.17g]", p.x, p.y, p.z); }

const char* FateName(Fate fate) {
  return fate == Fate::Lit ? "lit" : fate == Fate::Hidden ? "hidden" : "outside";
}

void Pick(const Rig& rig, const BlendContext& blend, double u, double v) {
  const Camera& viewer = rig.Viewer.View;
  Point3 through;
  const bool hasRay = CameraPoint(viewer, u, v, through);
  const Point3 dir = through - viewer.Eye;
  double t = 0;
  std::printf("{\"uv\":[%.17g,%.17g],\"point\":", u, v);
  if (!hasRay || !NearestHit(*rig.Surface.Rays, viewer.Eye, dir, t)) {
    std::printf("null,\"projectors\":[]}");
    return;
  }
  const Point3 p = viewer.Eye + t * dir;
  Point(p);
  std::printf(",\"projectors\":[");
  const std::size_t count = rig.Projectors.size();
  for (std::size_t k = 0; k < count; ++k) {
    const Projector& projector = rig.Projectors[k];
    const bool active[1] = {true};
    Fate fate[1] = {Fate::Outside};
    double pu[1];
    double pv[1];
    SourceLights(*rig.Surface.Rays, projector.View, 1, &p, active, fate, pu, pv, count > 1);
    float share[1] = {fate[0] == Fate::Lit ? 1.0f : 0.0f};
    if (count > 1) BlendWeights(blend, k, *rig.Surface.Rays, 1, &p, active, share);
    double cu = 0;
    double cv = 0;
    const PixelSize pixels = ThrownPixels(projector);
    std::printf("%s{\"name\":\"%s\",\"fate\":\"%s\",\"weight\":%.9g,\"pixel\":", k > 0 ? "," : "",
                projector.Name.c_str(), FateName(fate[0]), static_cast<double>(share[0]));
    if (CameraCoordinates(projector.View, p, cu, cv)) {
      std::printf("[%.17g,%.17g]}", cu * pixels.Width, cv * pixels.Height);
    } else {
      std::printf("null}");
    }
  }
  std::printf("]}");
}

int Run(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: surfproj_view_probe SCENE.toml [--pick U,V]... [--vertices N] [--rays N]\n");
    return 2;
  }
  std::vector<std::array<double, 2>> picks;
  std::size_t vertices = 0;
  int rays = 0;
  for (int i = 2; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--pick") {
      double u = 0;
      double v = 0;
      if (std::sscanf(argv[i + 1], "%lf,%lf", &u, &v) != 2) return 2;
      picks.push_back({u, v});
    } else if (option == "--vertices") {
      vertices = static_cast<std::size_t>(std::strtoul(argv[i + 1], nullptr, 10));
    } else if (option == "--rays") {
      rays = std::atoi(argv[i + 1]);
    } else {
      return 2;
    }
  }
  const DesignScene scene = ReadSceneFile(argv[1]);
  ViewRequest request;
  request.Files = false;
  request.Light = false;
  ViewResult result;
  Host host(HardwareThreads());
  result = MakeView(scene, Inputs{}, request, host);
  const Rig& rig = *result.View.Rig;
  const BlendContext blend = rig.Projectors.size() > 1 ? BlendOf(rig, host.Pool()) : BlendContext{};
  std::printf("{\"picks\":[");
  for (std::size_t i = 0; i < picks.size(); ++i) {
    if (i > 0) std::printf(",");
    Pick(rig, blend, picks[i][0], picks[i][1]);
  }
  std::printf("],\"vertices\":[");
  const std::vector<Point3> sample = SampleVertices(rig.Surface.Placed, vertices);
  for (std::size_t i = 0; i < sample.size(); ++i) {
    std::printf("%s{\"point\":", i > 0 ? "," : "");
    Point(sample[i]);
    std::printf(",\"centres\":[");
    for (std::size_t k = 0; k < CentreCount(rig); ++k) {
      double u = 0;
      double v = 0;
      std::printf("%s", k > 0 ? "," : "");
      if (CameraCoordinates(ViewOf(rig, k), sample[i], u, v)) {
        std::printf("[%.17g,%.17g]", u, v);
      } else {
        std::printf("null");
      }
    }
    std::printf("]}");
  }
  std::printf("],\"rays\":[");
  for (std::size_t k = 0; k < CentreCount(rig) && rays > 1; ++k) {
    std::printf("%s[", k > 0 ? "," : "");
    const Camera& camera = ViewOf(rig, k);
    for (int j = 0; j < rays; ++j) {
      for (int i = 0; i < rays; ++i) {
        // From a tenth of the picture before its edges to a tenth beyond.
        const double u = -0.1 + 1.2 * i / (rays - 1);
        const double v = -0.1 + 1.2 * j / (rays - 1);
        Point3 through;
        std::printf("%s{\"uv\":[%.17g,%.17g],\"dir\":", i + j > 0 ? "," : "", u, v);
        if (CameraPoint(camera, u, v, through)) {
          Point(Unit(through - camera.Eye));
        } else {
          std::printf("null");
        }
        std::printf("}");
      }
    }
    std::printf("]");
  }
  std::printf("]}\n");
  return 0;
}

}  // namespace
}  // namespace surfproj

int main(int argc, char** argv) {
  try {
    return surfproj::Run(argc, argv);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "surfproj_view_probe: %s\n", error.what());
    return 1;
  }
}
