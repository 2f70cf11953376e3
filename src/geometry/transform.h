// 4 x 4 homogeneous transforms on column vectors. Matrices and points are
// values, so an output may be the same variable as an input.
#pragma once

#include "base/types.h"

namespace surfproj {

// M becomes the identity.
void SetIdentity(Matrix4& M);

// Result = Second . First: the transform that applies First, then Second.
void MultiplyMatrices(Matrix4 First, Matrix4 Second, Matrix4& Result);

// P becomes its image under M, after the homogeneous divide (a weight below
// 1e-30 in size is taken as 1).
void TransformPoint(Matrix4 M, Vec3& P);

// M becomes the rotation by Angle degrees about the line through Point with
// direction Direction (right-hand sense; the length of Direction is free).
void RotationAboutAxis(Vec3 Point, Vec3 Direction, Matrix4& M, Real Angle);

}  // namespace surfproj
