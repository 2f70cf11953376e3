// The page's cameras against the C++ camera model: the image coordinates
// at which each centre sees the mesh's vertices and the rays of a wide
// lens's pixels, for perspective, fisheye and equirectangular lenses; and
// drawing through a camera puts a point where its coordinates say.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { test } from 'node:test';

import { applyRows, clipRows, fitScale, imageCoordinates, isWide, wideRay } from '../src/camera.js';
import { exe, pageRig, probe, probeScene, run, scratch, sourceDir } from './support.mjs';

const built = exe !== undefined && probe !== undefined;

// The scenes compared, with what each must hold: a shifted and distorting
// perspective lens, a keystoned quad and plain aimed cameras; a shifted,
// distorting fisheye projector and an equirectangular viewer; a dome
// master's fisheye viewer.
const scenes = [
  { file: 'tests/fixtures/view/lenses.toml', lenses: ['perspective', 'perspective', 'perspective', 'perspective'] },
  { file: 'tests/fixtures/view/wide_lenses.toml', lenses: ['fisheye', 'perspective', 'equirectangular'] },
  { file: 'examples/designer/fulldome/roundtrip.toml', lenses: ['perspective', 'perspective', 'perspective', 'fisheye'] },
];

// A page's rig and the C++ model's vertices and rays of each scene, made
// once.
const made = new Map();
function madeOf(file) {
  if (!made.has(file)) {
    const scene = join(sourceDir, file);
    const page = join(scratch('camera-test'), file.replaceAll('/', '-') + '.html');
    run(exe, ['view', scene, '-o', page, '--quiet']);
    made.set(file, { rig: pageRig(page), model: probeScene(scene, ['--vertices', '600', '--rays', '41']) });
  }
  return made.get(file);
}

for (const { file, lenses } of scenes) {
  test(`every centre of ${file} sees the vertices where the C++ model does`, { skip: !built && 'no build to compare with' }, () => {
    const { rig, model } = madeOf(file);
    assert.deepEqual(
      rig.centres.map((c) => c.lens),
      lenses,
    );
    // Compared where a picture and its surroundings are: far beyond, near
    // the plane of the eye, the coordinates run to 1e16 and more.
    const near = (uv) => uv !== null && uv.every((c) => c > -2 && c < 3);
    const compared = rig.centres.map(() => 0);
    for (const vertex of model.vertices) {
      rig.centres.forEach((centre, k) => {
        const expected = vertex.centres[k];
        const found = imageCoordinates(centre, vertex.point);
        const where = `${centre.name} at ${vertex.point}: ${found} vs ${expected}`;
        if (!near(expected)) {
          assert.ok(!near(found), where);
          return;
        }
        assert.ok(found !== null, where);
        assert.ok(Math.abs(found[0] - expected[0]) < 1e-9 && Math.abs(found[1] - expected[1]) < 1e-9, where);
        if (expected.every((c) => c >= 0 && c <= 1)) ++compared[k];
      });
    }
    rig.centres.forEach((centre, k) => assert.ok(compared[k] > 20, `${centre.name} sees ${compared[k]} vertices`));
  });

  test(`every wide centre of ${file} has the C++ model's rays`, { skip: !built && 'no build to compare with' }, () => {
    const { rig, model } = madeOf(file);
    rig.centres.forEach((centre, k) => {
      if (!isWide(centre)) return;
      let rays = 0;
      for (const { uv, dir } of model.rays[k]) {
        const found = wideRay(centre, uv[0], uv[1]);
        const where = `${centre.name} at ${uv}: ${found} vs ${dir}`;
        if (dir === null) {
          assert.equal(found, null, where);
          continue;
        }
        assert.ok(found !== null, where);
        assert.ok(Math.hypot(...found.map((c, i) => c - dir[i])) < 1e-9, where);
        ++rays;
      }
      assert.ok(rays > 100, `${centre.name}: ${rays} rays`);
    });
  });
}

// A camera at the origin looking along +y, its picture 2 wide and 1.5 high
// at distance 1 (the rows of an aimed camera of 90 degrees, 4:3).
const aimed = {
  eye: [0, 0, 0],
  axis: [0, 1, 0],
  matrix: [0.5, 0.5, 0, 0, 0, 0.5, -2 / 3, 0, 0, 1, 0, 0],
  distorted: false,
};

test('drawing through a camera puts each point at its image coordinates', () => {
  const origin = [10, -3, 2];
  const rows = clipRows(aimed, origin, 0.1, 100);
  for (const p of [[0, 2, 0], [0.5, 3, -0.4], [-1.9, 2, 1.4], [3, 40, -5]]) {
    const q = p.map((c, i) => c - origin[i]);
    const clip = [0, 1, 2, 3].map((r) => rows[4 * r] * q[0] + rows[4 * r + 1] * q[1] + rows[4 * r + 2] * q[2] + rows[4 * r + 3]);
    const [u, v] = imageCoordinates(aimed, p);
    assert.ok(Math.abs(clip[0] / clip[3] - (2 * u - 1)) < 1e-12);
    assert.ok(Math.abs(clip[1] / clip[3] - (1 - 2 * v)) < 1e-12);
    const depth = clip[2] / clip[3];
    assert.ok(depth > -1 && depth < 1, `depth ${depth} of ${p}`);
  }
  // Nearer points draw in front of farther ones on the same ray.
  const near = clipRows(aimed, [0, 0, 0], 0.1, 100);
  const z = (p) => (near[8] * p[0] + near[9] * p[1] + near[10] * p[2] + near[11]) / applyRows(aimed.matrix, p)[2];
  assert.ok(z([0.1, 2, 0.1]) < z([0.2, 4, 0.2]));
});

test('a point behind the eye is seen by no pixel', () => {
  assert.equal(imageCoordinates(aimed, [0, -2, 0]), null);
  assert.equal(imageCoordinates(aimed, [1, 0, 0]), null);
});

test('a picture keeps its aspect in a frame of another', () => {
  for (const [aspect, frame, expected] of [
    [4 / 3, 4 / 3, [1, 1]],
    [16 / 9, 4 / 3, [1, 0.75]],
    [1, 2, [0.5, 1]],
  ]) {
    const [sx, sy] = fitScale(aspect, frame);
    assert.ok(Math.abs(sx - expected[0]) < 1e-12 && Math.abs(sy - expected[1]) < 1e-12, `${aspect} in ${frame}`);
  }
});
