// The cameras of the page, as surfproj's camera model exports them (the
// rig's JSON: each centre's 3 x 4 rows of its projective map, optics/
// camera_matrix.h, and its lens's distortion, optics/camera.h). The page
// draws through a centre with its rows, and a pick finds the pixel that
// lights a point with them; the lens's distortion follows the model's
// formula, which web/test/camera.test.js checks against the C++ model's
// own coordinates.

// The homogeneous image coordinates (U, V, W) of the point p = [x, y, z]
// of the scene under the rows.
export function applyRows(m, p) {
  return [
    m[0] * p[0] + m[1] * p[1] + m[2] * p[2] + m[3],
    m[4] * p[0] + m[5] * p[1] + m[6] * p[2] + m[7],
    m[8] * p[0] + m[9] * p[1] + m[10] * p[2] + m[11],
  ];
}

// The lens's distortion of the undistorted image coordinates (u, v), as
// the camera model's Distorted(): null beyond the fold of the distortion,
// where no pixel sees the point.
export function distorted(camera, u, v) {
  const k = camera.distortion;
  const x = (u - camera.lensCentre[0]) * camera.lensScale[0];
  const y = (v - camera.lensCentre[1]) * camera.lensScale[1];
  const r2 = x * x + y * y;
  if (!(1 + r2 * (3 * k[0] + r2 * (5 * k[1] + r2 * 7 * k[4])) > 0)) return null;
  const radial = 1 + r2 * (k[0] + r2 * (k[1] + r2 * k[4]));
  const xd = x * radial + 2 * k[2] * x * y + k[3] * (r2 + 2 * x * x);
  const yd = y * radial + k[2] * (r2 + 2 * y * y) + 2 * k[3] * x * y;
  return [xd / camera.lensScale[0] + camera.lensCentre[0], yd / camera.lensScale[1] + camera.lensCentre[1]];
}

// The image coordinates [u, v] (0 .. 1 from the picture's top-left corner)
// at which the camera sees the scene's point p, through its lens; null for
// a point behind its eye or beyond its lens's fold.
export function imageCoordinates(camera, p) {
  // In front of the eye, as the model has it: along the axis from the eye
  // towards the image plane (a keystoned plane's W turns negative far
  // outside its picture, in front of the eye still).
  const ahead = camera.axis === undefined ? 1 : camera.axis.reduce((s, a, i) => s + a * (p[i] - camera.eye[i]), 0);
  if (!(ahead > 0)) return null;
  const [U, V, W] = applyRows(camera.matrix, p);
  let uv = [U / W, V / W];
  if (camera.distorted) uv = distorted(camera, uv[0], uv[1]);
  if (uv === null || !Number.isFinite(uv[0]) || !Number.isFinite(uv[1])) return null;
  return uv;
}

// The pixel coordinates [x, y] of a centre's picture (its pixels wide and
// high; pixel (i, j) covers i .. i + 1, j .. j + 1) at which it sees p.
export function pixelOf(centre, p) {
  const uv = imageCoordinates(centre, p);
  return uv === null ? null : [uv[0] * centre.pixels[0], uv[1] * centre.pixels[1]];
}

// The clip-space matrix (row major, 16 numbers) that draws through the
// camera's undistorted map in a frame whose points are the scene's less
// `origin`: x and y of clip space from (U, V, W), depth from W between
// `near` and `far` (W is a depth along the camera's axis), and the
// picture scaled by (sx, sy) to keep its aspect in another frame.
export function clipRows(camera, origin, near, far, sx = 1, sy = 1) {
  const m = camera.matrix;
  const row = (r) => {
    const a = m[4 * r], b = m[4 * r + 1], c = m[4 * r + 2];
    return [a, b, c, m[4 * r + 3] + a * origin[0] + b * origin[1] + c * origin[2]];
  };
  const U = row(0), V = row(1), W = row(2);
  const A = (far + near) / (far - near);
  const B = (-2 * far * near) / (far - near);
  const x = U.map((u, i) => sx * (2 * u - W[i]));
  const y = V.map((v, i) => sy * (W[i] - 2 * v));
  const z = W.map((w, i) => A * w + (i === 3 ? B : 0));
  return [...x, ...y, ...z, ...W];
}

// The scale (sx, sy) that fits a picture of aspect `aspect` (width over
// height) inside a frame of aspect `frame`, whole and centred.
export function fitScale(aspect, frame) {
  return aspect > frame ? [1, frame / aspect] : [aspect / frame, 1];
}
