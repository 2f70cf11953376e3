// The browser tests' pictures: a binary PPM's pixels, a render with the
// pixels that every sample lights, and the share of the pixels that agree
// between a screenshot and another picture.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';

import { run } from '../support.mjs';

// A binary PPM's pixels (three channels).
export function readPpm(path) {
  const bytes = readFileSync(path);
  const header = bytes.subarray(0, 64).toString('latin1').split(/\s+/);
  const [magic, width, height, depth] = header;
  assert.equal(magic, 'P6');
  assert.equal(depth, '255');
  const start = bytes.indexOf(0x0a, bytes.indexOf('255') + 2) + 1;
  return { width: +width, height: +height, data: bytes.subarray(start) };
}

// The share of the pixels `where` says whose three channels are all within
// `levels` of the picture's (three channels a pixel, or `channels`), in the
// screenshot (four channels a pixel).
export function within(shot, picture, where, levels) {
  const step = picture.channels ?? 3;
  let n = 0;
  let close = 0;
  for (let i = 0; i < where.length; ++i) {
    if (!where[i]) continue;
    ++n;
    let d = 0;
    for (let c = 0; c < 3; ++c) d = Math.max(d, Math.abs(shot.data[4 * i + c] - picture.data[step * i + c]));
    if (d <= levels) ++close;
  }
  return { n, share: n === 0 ? 0 : close / n };
}

// `surfproj render` of a scene (STEM.ppm, STEM-coverage.ppm; `more`, more
// options), and which of its pixels every sample lights: `lit`, 1 a pixel
// whose coverage colour is a lit one unmixed.
export function renderLit(exe, scene, stem, more = []) {
  run(exe, ['render', scene, '-o', `${stem}.ppm`, '--coverage', `${stem}-coverage.ppm`, '--quiet', ...more]);
  const picture = readPpm(`${stem}.ppm`);
  const map = readPpm(`${stem}-coverage.ppm`);
  const litColours = [
    [64, 200, 96],
    [232, 208, 48],
    [240, 128, 32],
  ];
  const lit = new Uint8Array(picture.width * picture.height);
  for (let i = 0; i < lit.length; ++i) {
    const c = map.data.subarray(3 * i, 3 * i + 3);
    lit[i] = litColours.some((l) => l[0] === c[0] && l[1] === c[1] && l[2] === c[2]) ? 1 : 0;
  }
  return { ...picture, lit };
}
