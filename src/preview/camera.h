// The camera of the preview: a pinhole with its image rectangle, placed so
// that every point the preview must show falls inside the picture.
#pragma once

#include <cstdint>
#include <vector>

#include "optics/camera.h"
#include "optics/point3.h"

namespace surfproj {

struct PreviewCamera {
  Camera View;        // the image rectangle; View.Eye is the camera's position
  Point3 Forward;     // unit: the direction the camera looks
  int32_t Width = 0;  // the picture of the scene, in pixels
  int32_t Height = 0;
};

// The share of the picture's half-width and half-height inside which every
// point is placed, leaving room for the labels.
constexpr double PreviewMargin = 0.8;

// The centre of the points' bounding box: what the camera looks at.
Point3 BoxCentre(const std::vector<Point3>& points);

// The length of the diagonal of the points' bounding box.
double BoxDiagonal(const std::vector<Point3>& points);

// Cameras placed on the side of `side` (a direction from the points'
// centre), raised above it towards `up` by a few elevations and turned a
// little about `up` either way, each far enough back that every point falls
// inside the picture, aimed at the middle of the points as it sees them and
// with a field of view that just holds them all.
std::vector<PreviewCamera> CandidateCameras(const std::vector<Point3>& points, Point3 side, Point3 up,
                                            int32_t width, int32_t height);

// A camera at `from` looking at the points' centre, with a field of view
// wide enough for every point in front of it (at most 150 degrees); false
// when `from` is the centre itself.
bool CameraFrom(Point3 from, const std::vector<Point3>& points, Point3 up, int32_t width, int32_t height,
                PreviewCamera& camera);

// How far the point is in front of the camera, along its view.
double DepthOf(const PreviewCamera& camera, Point3 p);

// The picture coordinates (pixels, from the top left) of a point in front
// of the camera; false for a point behind it.
bool ToPicture(const PreviewCamera& camera, Point3 p, double& x, double& y);

}  // namespace surfproj
