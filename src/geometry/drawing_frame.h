// The frame that lays the destination plane flat on the plane z = 0. Pure:
// failures are told to the caller, which reports them.
#pragma once

#include "base/types.h"

namespace surfproj {

// Angle becomes the arc cosine of x in radians, in [0, pi]. False (Angle
// untouched) when |x| > 1.
bool ArcCos(Real x, Real& Angle);

// Degrees becomes the angle in degrees, in [0, 180], between the normals of U
// and V; 0 when the product of their squared lengths is below 1e-8. False
// (Degrees untouched) when the cosine computed lies outside [-1, 1].
bool AngleBetween(Plane U, Plane V, Real& Degrees);

// The line where two planes meet: Point nearest to the origin and the unit
// Direction First.normal x Second.normal. False (both untouched) for
// parallel planes.
bool IntersectPlanes(Plane First, Plane Second, Vec3& Point, Vec3& Direction);

// Builds the rotation by Alpha degrees about the fold line (F, u) into
// DrawingTransform and tests it on one point of TargetPlane. Returns true
// when the rotation fails (the point does not land within 0.01 of z = 0, or
// no test point was found within 10000 tries).
bool TestDrawingTransform(Plane TargetPlane, Vec3 F, Vec3 u, Real Alpha, Matrix4& DrawingTransform);

// What pianodisegno achieved.
enum class FrameOutcome {
  Laid,          // DrawingTransform lays the plane flat
  NeitherSense,  // neither sense passed the test; the run reports "Errore in pianodisegno" and goes on
  Undefined,     // no fold line or no fold angle; the run ends silently (exit 0)
};

// Lays TargetPlane flat: the identity for a horizontal plane, else the
// rotation about the fold line by the fold angle, in the sense that passes
// the test. When neither sense passes, DrawingTransform is the second one
// tried. When the fold line or the angle cannot be had, DrawingTransform is
// left as it was.
FrameOutcome pianodisegno(Plane TargetPlane, Matrix4& DrawingTransform);

}  // namespace surfproj
