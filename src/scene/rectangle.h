// The image rectangle of a centre (the projector or the viewer): four
// corners in space and the plane's projective map between the unit square
// of image coordinates and the rectangle, so that a keystoned quad is
// handled as well as a true rectangle.
#pragma once

#include <array>
#include <string>

#include "scene/point3.h"
#include "scene/scene.h"

namespace surfproj {

struct Rectangle {
  Point3 Eye;                     // the centre of projection: the point the rectangle is seen from
  std::array<Point3, 4> Corners;  // top left, top right, bottom right, bottom left
  Point3 Origin;                  // the plane's frame: the top-left corner,
  Point3 AxisX;                   //   a unit vector towards the top-right corner,
  Point3 AxisY;                   //   and one across it in the plane
  Point3 Normal;
  double ToPlane[9];    // (u, v, 1) to homogeneous plane coordinates, row major
  double FromPlane[9];  // its inverse
  // A distorting lens: image coordinates (u, v) are the lens's normalised
  // coordinates ((u - LensCentre[0]) * LensScale[0], (v - LensCentre[1]) *
  // LensScale[1]), y down, distorted by k1, k2, p1, p2, k3; the map above
  // is that of the undistorted ones.
  bool Distorted = false;
  double Distortion[5] = {0, 0, 0, 0, 0};
  double LensCentre[2] = {0.5, 0.5};
  double LensScale[2] = {1, 1};
};

// A centre at `position` whose rectangle is given by aim, as a scene file
// gives it with look_at, up and fov (degrees, horizontal). The rectangle
// lies at distance 1 from the position, or, beyond 2^20 a coordinate,
// farther along the same rays (about 2^-20 of the coordinates), where their
// rounding does not swallow it.
SceneCentre AimedCentre(Point3 position, Point3 lookAt, Point3 up, double fov);

// What is wrong with a centre's rectangle before its aspect is known: an
// empty string when nothing is, else the cause, with *where set to the item
// at fault (fov not in (0, 180), look_at equal to the position, up parallel
// to the aim, a degenerate, non-planar or non-convex quad, a quad whose
// plane holds the position, a rectangle whose width, or a quad whose side,
// is less than 1e-6 of its distance from the position).
std::string RectangleFault(const SceneCentre& centre, const ItemPlace** where);

// What is wrong with the size of a made rectangle (at the aspect it was
// made with): a side shorter than 1e-6 of its distance from its eye; an
// empty string when nothing is.
std::string RectangleSizeFault(const Rectangle& rectangle);

// The rectangle of a centre whose RectangleFault is empty; `aspect` (width
// over height) sets the height of a rectangle by aim, unless the centre's
// resolution does. A lens shift moves the rectangle in its plane by its
// share of the width (right) and height (up).
Rectangle MakeRectangle(const SceneCentre& centre, double aspect);

// The point of image coordinates (u, v), (0, 0) top left and (1, 1) bottom
// right.
Point3 RectanglePoint(const Rectangle& rectangle, double u, double v);

// Where the ray from the rectangle's centre through p crosses the
// rectangle's plane, in image coordinates; false when it crosses it behind
// the centre or not at all.
bool RectangleCoordinates(const Rectangle& rectangle, Point3 p, double& u, double& v);

// The lens's distortion of normalised coordinates (x, y) and its inverse
// (false when the inverse does not converge).
void DistortPoint(const double k[5], double x, double y, double& xd, double& yd);
bool UndistortPoint(const double k[5], double xd, double yd, double& x, double& y);

// The ratio of the rectangle's width to its height, from the mean lengths
// of its opposite sides.
double RectangleAspect(const Rectangle& rectangle);

}  // namespace surfproj
