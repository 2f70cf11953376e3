// The one camera model of the designer: a centre of projection and its
// lens. A perspective lens sees through an image plane (the plane's
// projective map takes a keystoned quad as well as a true rectangle), with
// the real lens's shift and distortion inside it; a fisheye lens (azimuthal
// equidistant, with the angle polynomial's distortion) and an
// equirectangular one (longitude across, latitude down) see the sphere of
// directions about their aim. A projector, the viewer, the preview's camera
// and the calibration's solution are all this camera. Image coordinates
// (u, v) run from (0, 0) at the picture's top-left corner to (1, 1) at its
// bottom-right corner, for every lens.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "optics/point3.h"

namespace surfproj {

// A size in pixels; 0 x 0 when not given.
struct PixelSize {
  int32_t Width = 0;
  int32_t Height = 0;
};

// The kinds of lens.
enum class LensKind : uint8_t {
  Perspective,      // an image plane: straight lines stay straight
  Fisheye,          // azimuthal equidistant: the angle from the axis grows with the radius
  Equirectangular,  // longitude across the picture, latitude down it
};

// The lens's name in the scene file ("perspective", "fisheye",
// "equirectangular").
const char* LensName(LensKind kind);
// The same as a sentence names a lens of the kind: "a fisheye", "an
// equirectangular".
std::string ALens(LensKind kind);

// The widest field of each lens, in degrees: a perspective lens's is less
// than 180; a fisheye's image circle and an equirectangular lens's width
// reach 360 (the whole sphere), its height 180. A projector's fisheye lens
// reaches 220 at most (the widest such lenses made).
constexpr double WidestLensFov = 360;
constexpr double WidestProjectorFisheyeFov = 220;
constexpr double WidestLatitudeFov = 180;

// A real lens beyond its field of view: the picture shifted off the lens
// axis and the lens's distortion: a perspective lens's radial-tangential
// one, a fisheye's polynomial of the angle from its axis.
struct LensSettings {
  LensKind Kind = LensKind::Perspective;
  double ThrowRatio = 0;              // > 0 when the field of view was given so
  std::array<double, 2> Shift{0, 0};  // of the picture's width to the right, of its height up
  bool Distorted = false;
  // perspective: k1, k2, p1, p2, k3; fisheye: k1, k2, k3, k4 (and 0).
  std::array<double, 5> Distortion{};
};

// A camera as a scene gives it: its position, and its image plane by aim
// (look_at, up, a horizontal field of view in degrees, the lens) or by the
// four corners of a rectangle in space. A fisheye or equirectangular lens
// is given by aim alone: its axis is the aim, up the picture's up; a
// fisheye's fov is its image circle's, whose diameter is the picture's
// width (on a square picture the circle inscribed in it), an
// equirectangular lens's fov the longitudes across its width and
// FovVertical the latitudes down its height.
struct CameraSettings {
  Point3 Position;
  bool ByCorners = false;
  Point3 LookAt;
  Point3 Up{0, 0, 1};
  double Fov = 0;
  double FovVertical = 0;         // equirectangular: 0 gives fov x height / width, at most 180
  std::array<Point3, 4> Corners;  // top left, top right, bottom right, bottom left
  LensSettings Lens;              // by aim only
  PixelSize Resolution;           // its pixels; when given, they set its aspect
};

// What a device shows beyond its model: at each pixel of its resolution
// (rows from the top), the offset in pixels from the pixel where the model
// sees a point to the pixel where the device really shows it (a projector's
// scan measures it). Between pixel centres it is bilinear; beyond the
// outer centres the nearest one's.
struct PixelOffsets {
  int32_t Width = 0;
  int32_t Height = 0;
  std::vector<float> Du;  // across, to the right
  std::vector<float> Dv;  // down
};

// The offset at image coordinates (u, v) (0 .. 1 across the picture), in
// image coordinates.
void OffsetAt(const PixelOffsets& offsets, double u, double v, double& du, double& dv);

// The camera made: its eye, the image plane's quad and frame, the map
// between image coordinates and the plane, and the lens's distortion.
struct Camera {
  Point3 Eye;                     // the centre of projection
  std::array<Point3, 4> Corners;  // of the image plane: top left, top right, bottom right, bottom left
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
  // The squared radius, in the undistorted normalised coordinates, at which
  // the distortion's radial part first folds back on itself (stops
  // growing); infinity when it never does. Only the points within it are
  // seen, and only the pixels that a point within it distorts to have rays.
  double Fold = std::numeric_limits<double>::infinity();
  // The device's offsets beyond the model, or none: CameraCoordinates
  // adds them to the model's coordinates, CameraPoint takes them away.
  std::shared_ptr<const PixelOffsets> Correction;
  // A fisheye or equirectangular lens (Kind): its frame and field. Its
  // image plane above is the nominal one of a perspective lens of 90
  // degrees on the same aim, for what asks for an axis; its rays are the
  // lens's own.
  LensKind Kind = LensKind::Perspective;
  struct WideLens {
    Point3 Forward;    // unit: the aim
    Point3 Right;      // unit: the picture's right
    Point3 Up;         // unit: the picture's up
    double Scale = 1;  // the distance of the points CameraPoint gives from the eye
    // Radians: a fisheye's image circle across the picture's width; an
    // equirectangular lens's longitudes across its width and latitudes
    // down its height.
    double Across = 0;
    double Down = 0;
    double Aspect = 1;              // the picture's width over its height
    double Centre[2] = {0.5, 0.5};  // the image coordinates of the axis (the lens shift)
    // A fisheye's distortion, theta (1 + k1 theta^2 + k2 theta^4 + k3
    // theta^6 + k4 theta^8) for the angle theta from its axis, and the
    // largest angle it sees: where its image circle ends, or where the
    // distortion first folds back, or pi.
    bool Distorted = false;
    double K[4] = {0, 0, 0, 0};
    double Reach = 0;
  } Wide;
};

// A camera at `position` aimed at `lookAt`, with `up` and a horizontal
// field of view of `fov` degrees.
CameraSettings AimedCamera(Point3 position, Point3 lookAt, Point3 up, double fov);

// The part of a camera's settings that a fault is about.
enum class CameraPart {
  Aim,  // look_at, or the corners
  Fov,
  Up,
  Distortion,
  FovVertical,
  Lens,
};

// What is wrong with a camera before its aspect is known: an empty string
// when nothing is, else the cause, with *part set to the part at fault (fov
// not in (0, 180) for a perspective lens, not in (0, 360] for the others, a
// vertical fov not in [0, 180], a wide lens by corners, look_at equal to
// the position, up parallel to the aim,
// a degenerate, non-planar or non-convex quad, a quad whose plane holds the
// position, an image plane whose width, or a quad whose side, is less than
// 1e-6 of its distance from the position, a DistortionFault at the aspect
// of its resolution when it has one).
std::string CameraFault(const CameraSettings& settings, CameraPart* part);

// What is wrong with an aimed camera's distortion, its picture `aspect`
// (width over height) wide: a coefficient beyond 1e6 in size (no lens's),
// a fifth coefficient of a fisheye's (which has four), or, when the aspect
// is known (more than 0), a fold of the radial part (a fisheye's: of its
// angle) within the middle half of the picture (u and v from 0.25 to 0.75),
// where its pixels past the fold would show nothing. An empty string when
// nothing is.
std::string DistortionFault(const CameraSettings& settings, double aspect);

// What is wrong with the size of a made camera's image plane (at the aspect
// it was made with): a side shorter than 1e-6 of its distance from its eye;
// an empty string when nothing is.
std::string CameraSizeFault(const Camera& camera);

// The camera of settings whose CameraFault is empty; `aspect` (width over
// height) sets the height of an aimed camera's picture unless its
// resolution does. The image plane of an aimed camera lies at distance 1
// from its position, or, beyond 2^20 a coordinate, farther along the same
// rays (about 2^-20 of the coordinates), where their rounding does not
// swallow it; a lens shift moves it in its plane by its share of the width
// (right) and height (up).
Camera MakeCamera(const CameraSettings& settings, double aspect);

// A point on the ray of the pixel at image coordinates (u, v): the ray from
// the eye through it is the pixel's ray (the correction's offset taken
// away first, then undistorted through the lens). A perspective lens's
// point lies on its image plane; a wide lens's at the distance Wide.Scale
// from the eye. False, with a point that is not a number, when the pixel
// has no ray: no point within the lens's fold distorts to it (its inverse
// does not converge, or converges past the fold), or it lies outside a
// fisheye's image circle or beyond an equirectangular lens's poles. Such a
// pixel shows nothing.
bool CameraPoint(const Camera& camera, double u, double v, Point3& point);

// The image coordinates at which the camera sees p (distorted through the
// lens, then moved by the correction's offset); false when p is not seen
// at all: behind a perspective lens's eye, beyond the fold of a
// distortion, farther from a fisheye's axis than it reaches, at the eye
// itself.
bool CameraCoordinates(const Camera& camera, Point3 p, double& u, double& v);

// The unit direction the camera looks along: the image plane's normal from
// the eye towards it, a wide lens's aim.
Point3 CameraAxis(const Camera& camera);

// The ratio of the picture's width to its height: for a perspective lens
// from the mean lengths of the image plane's opposite sides.
double CameraAspect(const Camera& camera);

// True for a fisheye or equirectangular lens, which has no image plane.
inline bool WideLens(const Camera& camera) { return camera.Kind != LensKind::Perspective; }

// A fisheye's distortion of the angle theta from its axis, its slope, and
// its inverse (false when that does not converge to an angle at which the
// slope is positive): OpenCV's fisheye model.
double FisheyeDistortedAngle(const double k[4], double theta);
bool FisheyeUndistortedAngle(const double k[4], double distorted, double& theta);

// The light that a fisheye's pixel throws into a unit solid angle at the
// angle theta from its axis, over its axis's: its pixels' area in the
// picture over the solid angle they cover, theta_d theta_d' / sin(theta)
// (theta / sin(theta) without distortion; 1 on the axis).
double FisheyeSpread(const double k[4], double theta);

// The lens's distortion of normalised coordinates (x, y) and its inverse
// (false when the inverse does not converge).
void DistortPoint(const double k[5], double x, double y, double& xd, double& yd);
bool UndistortPoint(const double k[5], double xd, double yd, double& x, double& y);

// A camera's lens in the pixels of its resolution, as camera solvers take
// it: the focal length (the same across and down; a fisheye's in pixels a
// radian), the principal point (from the picture's top-left corner) and
// the distortion (a fisheye's k1 .. k4 in the first four).
struct PixelIntrinsics {
  double Focal = 1;
  double Cx = 0;
  double Cy = 0;
  std::array<double, 5> K{};
};

// The intrinsics of settings with a resolution (by corners: a first guess
// from the quad's width at its distance, its middle, no distortion).
PixelIntrinsics IntrinsicsOf(const CameraSettings& settings);

// The settings' field of view, lens shift and distortion set from
// intrinsics in the pixels of its resolution (a throw ratio too when
// `throwRatio` asks for one); it is then aimed, not by corners.
void SetIntrinsics(CameraSettings& settings, const PixelIntrinsics& intrinsics, bool throwRatio);

}  // namespace surfproj
