#include "geometry/transform.h"

#include <cmath>

namespace surfproj {

namespace {

constexpr Real MinWeight = 1e-30L;
constexpr Real MinAxisLength = 1e-15L;

Matrix4 Identity() {
  Matrix4 M;
  SetIdentity(M);
  return M;
}

}  // namespace

void SetIdentity(Matrix4& M) {
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) M.m[r][c] = (r == c) ? 1 : 0;
  }
}

void MultiplyMatrices(Matrix4 First, Matrix4 Second, Matrix4& Result) {
  Matrix4 product;
  // Each entry is summed from 0, k = 1 to 4, rounding after every term: the
  // order of the terms is kept on purpose, since it decides the last bits.
  for (int c = 0; c < 4; ++c) {
    for (int r = 0; r < 4; ++r) {
      Real sum = 0;
      for (int k = 0; k < 4; ++k) sum = sum + Second.m[r][k] * First.m[k][c];
      product.m[r][c] = sum;
    }
  }
  Result = product;
}

void TransformPoint(Matrix4 M, Vec3& P) {
  Real h[4];
  // Written in full on purpose, the 0 + first term and the weight times 1
  // included: the terms and their order are kept as they are, since they
  // decide the last bits of the results (0 + x turns -0 into +0).
  for (int r = 0; r < 4; ++r) {
    h[r] = (((0 + M.m[r][0] * P.x) + M.m[r][1] * P.y) + M.m[r][2] * P.z) + M.m[r][3] * 1;
  }
  Real w = h[3];
  if (std::fabs(w) < MinWeight) w = 1;
  P = Vec3{h[0] / w, h[1] / w, h[2] / w};
}

void RotationAboutAxis(Vec3 Point, Vec3 Direction, Matrix4& M, Real Angle) {
  const Real theta = Angle * DegToRad;

  // Move Point to the origin.
  Matrix4 result = Identity();
  result.m[0][3] = -Point.x;
  result.m[1][3] = -Point.y;
  result.m[2][3] = -Point.z;

  const Real dx = Direction.x;
  const Real dy = Direction.y;
  const Real dz = Direction.z;
  const Real Lyz = std::sqrt(dy * dy + dz * dz);
  Real L = std::sqrt(dx * dx + dy * dy + dz * dz);
  if (L < MinAxisLength) L = MinAxisLength;

  // Rx turns the direction into the x-z plane; Rx' is its transpose. A
  // direction along the x axis needs no such turn.
  Matrix4 Rx = Identity();
  Matrix4 RxInverse = Identity();
  if (Lyz > MinAxisLength) {
    Rx.m[1][1] = dz / Lyz;
    Rx.m[1][2] = -dy / Lyz;
    Rx.m[2][1] = dy / Lyz;
    Rx.m[2][2] = dz / Lyz;
    RxInverse.m[1][1] = dz / Lyz;
    RxInverse.m[1][2] = dy / Lyz;
    RxInverse.m[2][1] = -dy / Lyz;
    RxInverse.m[2][2] = dz / Lyz;
  }
  MultiplyMatrices(result, Rx, result);

  // Ry turns (dx, 0, Lyz) onto the positive z axis; Ry' is its transpose.
  Matrix4 Ry = Identity();
  Ry.m[0][0] = Lyz / L;
  Ry.m[0][2] = -dx / L;
  Ry.m[2][0] = dx / L;
  Ry.m[2][2] = Lyz / L;
  Matrix4 RyInverse = Identity();
  RyInverse.m[0][0] = Lyz / L;
  RyInverse.m[0][2] = dx / L;
  RyInverse.m[2][0] = -dx / L;
  RyInverse.m[2][2] = Lyz / L;
  MultiplyMatrices(result, Ry, result);

  Matrix4 Rz = Identity();
  Rz.m[0][0] = std::cos(theta);
  Rz.m[0][1] = -std::sin(theta);
  Rz.m[1][0] = std::sin(theta);
  Rz.m[1][1] = std::cos(theta);
  MultiplyMatrices(result, Rz, result);

  MultiplyMatrices(result, RyInverse, result);
  MultiplyMatrices(result, RxInverse, result);

  // Move the origin back to Point.
  Matrix4 T = Identity();
  T.m[0][3] = Point.x;
  T.m[1][3] = Point.y;
  T.m[2][3] = Point.z;
  MultiplyMatrices(result, T, result);

  M = result;
}

}  // namespace surfproj
