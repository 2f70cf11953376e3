// The free camera's orbit: it starts where it is put, turns about its
// target at its distance with the scene's up kept up, pans with the
// picture and zooms along its line of sight.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { Orbit } from '../src/orbit.js';

const close = (a, b, tolerance = 1e-9) => a.every((c, i) => Math.abs(c - b[i]) < tolerance);
const distance = (a, b) => Math.hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]);

for (const [name, eye, target, up] of [
  ['z up', [3, -4, 2], [0, 1, 1], [0, 0, 1]],
  ['y up', [1, 2, 5], [0, 0, 0], [0, 1, 0]],
  ['tilted up', [-2, 0.5, 0.3], [1, 1, 1], [0.2, 0.1, 1]],
]) {
  test(`${name}: the orbit starts at its eye and keeps its distance`, () => {
    const orbit = new Orbit(eye, target, up);
    assert.ok(close(orbit.eye(), eye), `${orbit.eye()} vs ${eye}`);
    const r = distance(eye, target);
    orbit.turn(120, -40);
    assert.ok(Math.abs(distance(orbit.eye(), orbit.target) - r) < 1e-9);
    assert.ok(!close(orbit.eye(), eye, 1e-3), 'it turned');
    orbit.zoom(-500);
    assert.ok(Math.abs(distance(orbit.eye(), orbit.target) - r * Math.exp(-0.5)) < 1e-9);
    const before = orbit.target;
    const from = orbit.eye();
    orbit.pan(30, 0, 600, 50);
    const moved = orbit.target.map((c, i) => c - before[i]);
    const sight = orbit.target.map((c, i) => c - orbit.eye()[i]);
    const dot = moved[0] * sight[0] + moved[1] * sight[1] + moved[2] * sight[2];
    assert.ok(Math.abs(dot) < 1e-9, 'a pan moves across the line of sight');
    assert.ok(close(orbit.eye().map((c, i) => c - from[i]), moved), 'the eye moves with the target');
  });
}

test('the orbit stops short of looking straight down or up', () => {
  const orbit = new Orbit([5, 0, 0], [0, 0, 0], [0, 0, 1]);
  orbit.turn(0, 100000);
  const e = orbit.eye();
  assert.ok(Math.hypot(e[0], e[1]) > 0.05, 'never above the target');
});
