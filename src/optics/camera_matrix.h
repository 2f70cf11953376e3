// The camera model's map from points to image coordinates as one 3 x 4
// matrix, for the tools that draw with matrices (a browser's, a 3D
// editor's): a camera's image plane seen from its eye is a projective map,
// so the homogeneous image coordinates of a point are linear in it.
#pragma once

#include <array>

#include "optics/camera.h"
#include "optics/point3.h"

namespace surfproj {

// Rows (U, V, W) of the camera's undistorted map: a point p in front of the
// eye has W > 0 and image coordinates (U / W, V / W), the coordinates that
// CameraCoordinates gives before the lens's distortion. W is scaled to be
// the distance from the eye along the image plane's normal where the plane
// is a true rectangle (an aimed camera), so that a depth range given in
// scene units holds. Row major, each row (a, b, c, d): a x + b y + c z + d.
using CameraRows = std::array<double, 12>;
CameraRows CameraMatrix(const Camera& camera);

// The homogeneous coordinates (U, V, W) of p under the rows.
inline std::array<double, 3> ApplyCameraRows(const CameraRows& m, Point3 p) {
  return {m[0] * p.x + m[1] * p.y + m[2] * p.z + m[3], m[4] * p.x + m[5] * p.y + m[6] * p.z + m[7],
          m[8] * p.x + m[9] * p.y + m[10] * p.z + m[11]};
}

}  // namespace surfproj
