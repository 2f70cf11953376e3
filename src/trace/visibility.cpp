#include "trace/visibility.h"

#include <cmath>

namespace surfproj {

Fate SourceLight(const RayScene& surface, const Camera& source, Point3 p, double& u, double& v) {
  const bool active[1] = {true};
  Fate fate = Fate::Outside;
  SourceLights(surface, source, 1, &p, active, &fate, &u, &v);
  return fate;
}

void TextureLights(const TextureSpace& texture, int count, const HitFace face[], const bool active[],
                   Fate fates[], double u[], double v[], uint32_t chart[]) {
  for (int i = 0; i < count; ++i) {
    if (!active[i]) continue;
    chart[i] = NoChart;
    if (!TextureAt(texture, face[i], u[i], v[i])) {
      fates[i] = Fate::Outside;
      u[i] = NAN;
      v[i] = NAN;
      continue;
    }
    fates[i] = Fate::Lit;
    chart[i] = texture.Chart[face[i].Triangle];
  }
}

bool SurfaceBehind(const Camera& camera, const RayScene& surface) {
  if (camera.Kind == LensKind::Equirectangular) return false;
  if (camera.Kind == LensKind::Fisheye && camera.Wide.Reach > 0.5 * DoublePi) return false;
  Point3 forward = camera.Normal;
  if (Dot(forward, camera.Origin - camera.Eye) < 0) forward = -1.0 * forward;
  for (int corner = 0; corner < 8; ++corner) {
    const Point3 p{(corner & 1) != 0 ? surface.BoxMax.x : surface.BoxMin.x,
                   (corner & 2) != 0 ? surface.BoxMax.y : surface.BoxMin.y,
                   (corner & 4) != 0 ? surface.BoxMax.z : surface.BoxMin.z};
    if (Dot(forward, p - camera.Eye) > 0) return false;
  }
  return true;
}

}  // namespace surfproj
