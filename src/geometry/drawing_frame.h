// The frame that lays the destination plane flat on the plane z = 0.
#pragma once

#include "driver/types.h"

// Arc cosine in radians, in [0, pi]. |x| > 1 ends the run silently (exit 0).
Real ArcCos(Real x);

// Angle in degrees, in [0, 180], between the normals of U and V; 0 when the
// product of their squared lengths is below 1e-8.
Real AngleBetween(Plane U, Plane V);

// The line where two planes meet: Point nearest to the origin and the unit
// Direction First.normal x Second.normal. Parallel planes end the run
// silently (exit 0).
void IntersectPlanes(Plane First, Plane Second, Vec3& Point, Vec3& Direction);

// Builds the rotation by Alpha degrees about the fold line (F, u) into
// DrawingTransform and tests it on one point of TargetPlane. Returns true
// when the rotation fails (the point does not land within 0.01 of z = 0, or
// no test point was found within 10000 tries).
bool TestDrawingTransform(Plane TargetPlane, Vec3 F, Vec3 u, Real Alpha, Matrix4& DrawingTransform);

// Lays TargetPlane flat: the identity for a horizontal plane, else the
// rotation about the fold line by the fold angle, in the sense that passes
// the test. Writes "Errore in pianodisegno" when neither sense passes.
void pianodisegno(Plane TargetPlane, Matrix4& DrawingTransform);
