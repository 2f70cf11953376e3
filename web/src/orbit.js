// The orbit of the page's free camera: about a target, with the scene's up
// kept up; a drag turns it, a drag with the right button (or shift) pans
// it, the wheel zooms it.

function cross(a, b) {
  return [a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]];
}
function dot(a, b) {
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
function unit(a) {
  const l = Math.hypot(a[0], a[1], a[2]);
  return l > 0 ? a.map((c) => c / l) : a;
}

const Limit = (89 * Math.PI) / 180;

export class Orbit {
  // From an eye looking at a target, `up` the scene's up.
  constructor(eye, target, up) {
    this.up = unit(up);
    // Two directions square to up: the orbit's angle is measured from the first.
    const any = Math.abs(this.up[0]) < 0.9 ? [1, 0, 0] : [0, 1, 0];
    this.e1 = unit(cross(any, this.up));
    this.e2 = cross(this.up, this.e1);
    this.set(eye, target);
  }

  set(eye, target) {
    this.target = [...target];
    const d = eye.map((c, i) => c - target[i]);
    this.radius = Math.max(Math.hypot(d[0], d[1], d[2]), 1e-9);
    const h = dot(d, this.up) / this.radius;
    this.elevation = Math.asin(Math.max(-1, Math.min(1, h)));
    this.azimuth = Math.atan2(dot(d, this.e2), dot(d, this.e1));
    this.elevation = Math.max(-Limit, Math.min(Limit, this.elevation));
  }

  // The eye, into `out` when given (a frame allocates nothing).
  eye(out = [0, 0, 0]) {
    const c = Math.cos(this.elevation);
    const s = Math.sin(this.elevation);
    const ca = Math.cos(this.azimuth);
    const sa = Math.sin(this.azimuth);
    for (let i = 0; i < 3; ++i) {
      out[i] = this.target[i] + this.radius * (c * (ca * this.e1[i] + sa * this.e2[i]) + s * this.up[i]);
    }
    return out;
  }

  // A turn by (dx, dy) pixels of a drag.
  turn(dx, dy) {
    this.azimuth -= dx * 0.006;
    this.elevation = Math.max(-Limit, Math.min(Limit, this.elevation + dy * 0.006));
  }

  // A pan by (dx, dy) pixels of a view `height` pixels high with a vertical
  // field of `fov` degrees: the target moves with the picture.
  pan(dx, dy, height, fov) {
    const eye = this.eye();
    const forward = unit(this.target.map((t, i) => t - eye[i]));
    const right = unit(cross(forward, this.up));
    const up = cross(right, forward);
    const perPixel = (2 * this.radius * Math.tan((fov * Math.PI) / 360)) / height;
    this.target = this.target.map((t, i) => t - dx * perPixel * right[i] + dy * perPixel * up[i]);
  }

  // A zoom by the wheel's delta: nearer for a negative one.
  zoom(delta) {
    this.radius *= Math.exp(delta * 0.001);
  }
}
