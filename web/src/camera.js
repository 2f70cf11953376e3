// The cameras of the page, as surfproj's camera model exports them (the
// rig's JSON: each centre's 3 x 4 rows of its projective map, optics/
// camera_matrix.h, its lens's distortion, and a fisheye's or an
// equirectangular lens's frame and field, optics/camera.h). The page draws
// through a perspective centre with its rows and through a wide one along
// its lens's rays, and a pick finds the pixel that lights a point with
// them; the lenses follow the model's formulas, which
// web/test/camera.test.js checks against the C++ model's own coordinates
// and rays.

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

const dot = (a, b) => a[0] * b[0] + a[1] * b[1] + a[2] * b[2];

// A fisheye's distortion of the angle theta from its axis, and its slope
// at theta^2 = s, as the camera model has them.
function fisheyeAngle(k, theta) {
  const t2 = theta * theta;
  return theta * (1 + t2 * (k[0] + t2 * (k[1] + t2 * (k[2] + t2 * k[3]))));
}
function fisheyeSlope(k, s) {
  return 1 + s * (3 * k[0] + s * (5 * k[1] + s * (7 * k[2] + s * 9 * k[3])));
}

// The undistorted angle of a fisheye's distorted one (the model's Newton
// steps), null where the model finds none.
function fisheyeUndistorted(k, distorted) {
  let theta = distorted;
  for (let step = 0; step < 60; ++step) {
    const f = fisheyeAngle(k, theta) - distorted;
    if (Math.abs(f) <= 1e-15 * (1 + Math.abs(distorted))) break;
    const slope = fisheyeSlope(k, theta * theta);
    if (!(slope > 1e-12)) return null;
    theta -= f / slope;
    if (!Number.isFinite(theta)) return null;
  }
  const close = Math.abs(fisheyeAngle(k, theta) - distorted) <= 1e-9 * (1 + Math.abs(distorted));
  return theta >= 0 && fisheyeSlope(k, theta * theta) > 0 && close ? theta : null;
}

// True for a fisheye or equirectangular lens: it has no projective map,
// and the page sees through it with the lens's own frame (`wide`).
export function isWide(camera) {
  return camera.wide !== undefined && camera.lens !== 'perspective';
}

// The image coordinates [u, v] at which a wide lens sees p, null where it
// does not (at its eye, beyond a fisheye's reach).
function wideCoordinates(camera, p) {
  const w = camera.wide;
  const d = [p[0] - camera.eye[0], p[1] - camera.eye[1], p[2] - camera.eye[2]];
  const x = dot(d, w.right);
  const up = dot(d, w.up);
  const z = dot(d, w.forward);
  if (x === 0 && up === 0 && z === 0) return null;
  if (camera.lens === 'equirectangular') {
    return [w.centre[0] + Math.atan2(x, z) / w.across, w.centre[1] - Math.atan2(up, Math.hypot(x, z)) / w.down];
  }
  const h = Math.hypot(x, up);
  const theta = Math.atan2(h, z);
  if (!(theta <= w.reach)) return null;
  const r = (w.distorted ? fisheyeAngle(w.k, theta) : theta) / w.across;
  const share = h > 0 ? r / h : 0;
  return [w.centre[0] + share * x, w.centre[1] - share * up * w.aspect];
}

// The unit direction of the ray of a wide lens's image coordinates (u, v),
// null for a pixel that has none (outside a fisheye's image circle or
// reach, beyond an equirectangular lens's poles).
export function wideRay(camera, u, v) {
  const w = camera.wide;
  const along = (a, b, c) => [0, 1, 2].map((i) => a * w.right[i] + b * w.up[i] + c * w.forward[i]);
  if (camera.lens === 'equirectangular') {
    const longitude = (u - w.centre[0]) * w.across;
    const latitude = (w.centre[1] - v) * w.down;
    if (!(Math.abs(latitude) <= 0.5 * Math.PI)) return null;
    const c = Math.cos(latitude);
    return along(c * Math.sin(longitude), Math.sin(latitude), c * Math.cos(longitude));
  }
  const a = u - w.centre[0];
  const b = (v - w.centre[1]) / w.aspect;
  const r = Math.hypot(a, b);
  if (!(r <= 0.5)) return null;
  const theta = w.distorted ? fisheyeUndistorted(w.k, r * w.across) : r * w.across;
  if (theta === null || !(theta <= w.reach)) return null;
  const across = r > 0 ? Math.sin(theta) / r : 0;
  return along(across * a, -across * b, Math.cos(theta));
}

// The image coordinates [u, v] (0 .. 1 from the picture's top-left corner)
// at which the camera sees the scene's point p, through its lens; null for
// a point behind its eye or beyond its lens's fold.
export function imageCoordinates(camera, p) {
  if (isWide(camera)) {
    const uv = wideCoordinates(camera, p);
    return uv !== null && Number.isFinite(uv[0]) && Number.isFinite(uv[1]) ? uv : null;
  }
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
