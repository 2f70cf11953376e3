// The rig's glTF file, with its light and bare (--no-light), of the dome
// with three projectors and of the scenes of odd and wide lenses, through the
// Khronos glTF validator: no error. It holds the surface, a camera node
// for every centre under its name and a frustum for each.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';

import { exe, run, scratch, sourceDir } from '../support.mjs';
import { skipUnless } from '../browser/browser.mjs';

skipUnless(exe && sourceDir, 'run by CTest, which names the build');
const validator = (await import('gltf-validator')).default;
const work = scratch('gltf');

// The JSON chunk of a GLB file.
function glbJson(bytes) {
  assert.equal(bytes.toString('latin1', 0, 4), 'glTF');
  const length = bytes.readUInt32LE(12);
  assert.equal(bytes.toString('latin1', 16, 20), 'JSON');
  return JSON.parse(bytes.toString('utf8', 20, 20 + length));
}

let failed = 0;
let passed = 0;
for (const [scene, centres] of [
  ['examples/designer/dome3/dome3.toml', ['left', 'middle', 'right', 'viewer']],
  ['tests/fixtures/view/lenses.toml', ['shifted', 'keystoned', 'plain', 'viewer']],
  ['tests/fixtures/view/wide_lenses.toml', ['fisheye', 'plain', 'viewer']],
]) {
  for (const light of [true, false]) {
    const name = `${scene.split('/').pop()}${light ? '' : ' --no-light'}`;
    try {
      const out = join(work, `${centres[0]}${light ? '' : '-bare'}.glb`);
      run(exe, ['export', join(sourceDir, scene), '-o', out, '--quiet', ...(light ? [] : ['--no-light'])]);
      const bytes = readFileSync(out);
      const report = await validator.validateBytes(new Uint8Array(bytes), { maxIssues: 50 });
      const errors = report.issues.messages.filter((m) => m.severity === 0);
      assert.equal(report.issues.numErrors, 0, JSON.stringify(errors, null, 1));
      const gltf = glbJson(bytes);
      const cameras = gltf.nodes.filter((n) => n.camera !== undefined).map((n) => n.name);
      assert.deepEqual(cameras, centres);
      for (const c of centres) assert.ok(gltf.nodes.some((n) => n.name === `${c} frustum`), `${c}'s frustum`);
      assert.equal(gltf.images !== undefined, light, 'the light is its texture');
      ++passed;
      console.log(`ok    ${name}: ${report.issues.numWarnings} warnings, ${report.issues.numInfos} infos, no error`);
    } catch (error) {
      ++failed;
      console.error(`FAIL  ${name}:`, error.message);
    }
  }
}
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed ? 1 : 0);
