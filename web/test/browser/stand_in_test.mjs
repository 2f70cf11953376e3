// The page of a large surface in Debian's headless Chromium: while its view
// moves it draws the surface's stand-in, which wears the same light (against
// the whole surface drawn as while moving, and in the coverage); once the
// view rests it draws the surface again, the frame byte for byte the one
// before the move, which agrees with `surfproj render`; a click picks on the
// surface itself (the point within 1 cm, the pixels within 1 px). The two
// frames drawn while moving, stand-in and surface, are left in its scratch
// folder.
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';

import { fineDomeScene } from '../../../tools/scene_support/fine_dome.mjs';
import { exe, largeMeshArgs, pageRig, probe, probeScene, run, scratch, sourceDir } from '../support.mjs';
import { launch, openPage, skipUnless } from './browser.mjs';
import { renderLit, within } from './pictures.mjs';

skipUnless(exe && probe && sourceDir, 'run by CTest, which names the build');
const { PNG } = (await import('pngjs')).default;

const work = scratch('stand-in');
const Width = 800;
// Just above the size that gets a stand-in.
const { scene, triangles } = fineDomeScene(work, 'dome', 70000);
const page = join(work, 'dome.html');
run(exe, ['view', scene, '-o', page, '--width', String(Width), '--quiet', ...largeMeshArgs]);
const rig = pageRig(page);
assert.equal(rig.triangles, triangles);
assert.ok(rig.standIn !== null, 'the page has a stand-in');
assert.ok(rig.standIn.triangles <= 24576 && rig.standIn.triangles > 20000, `${rig.standIn.triangles} triangles`);

const render = renderLit(exe, scene, join(work, 'render'), largeMeshArgs);
const lit = render.lit;
const allPixels = new Uint8Array(lit.length).fill(1);

const { context, close } = await launch();
let failed = false;
try {
  const opened = await openPage(context, page);
  const { page: tab } = opened;
  assert.equal(opened.ready, 'true', `the page did not start: ${opened.errors.join('; ')}`);
  console.log(`ok    the page of ${triangles} triangles opened in ${opened.seconds.toFixed(1)} s`);
  assert.equal(await tab.locator('input[data-option=standIn]').isChecked(), true);

  // Through the viewer, without the centres: frames drawn and read at once.
  await tab.click('button[data-look=viewer]');
  await tab.click('input[data-option=centres]');
  const frame = async (how) => {
    const [drawn, url] = await tab.evaluate((moving) => {
      const view = window.surfprojView;
      if (moving) view.drawMoving();
      else view.draw();
      return [view.drawn(), view.picture()];
    }, how === 'moving');
    return { drawn, picture: PNG.sync.read(Buffer.from(url.slice(url.indexOf(',') + 1), 'base64')) };
  };
  const still = await frame('still');
  assert.equal(still.drawn, 'surface');
  const agreement = within(still.picture, render, lit, 8);
  console.log(`      still: ${(100 * agreement.share).toFixed(2)} % of ${agreement.n} lit pixels within 8 levels of render`);
  assert.ok(agreement.n > 100000 && agreement.share >= 0.95);

  const moving = await frame('moving');
  assert.equal(moving.drawn, 'stand-in');
  await tab.evaluate(() => window.surfprojView.set('standIn', false));
  const whole = await frame('moving');
  assert.equal(whole.drawn, 'surface', 'the stand-in switched off');
  await tab.evaluate(() => window.surfprojView.set('standIn', true));
  // Beside the test's other files, to look at.
  writeFileSync(join(work, 'moving-stand-in.png'), PNG.sync.write(moving.picture));
  writeFileSync(join(work, 'moving-surface.png'), PNG.sync.write(whole.picture));
  const alike = within(moving.picture, { data: whole.picture.data, channels: 4 }, lit, 8);
  console.log(`      moving: the stand-in's ${(100 * alike.share).toFixed(2)} % of the lit pixels within 8 levels of the surface's`);
  assert.ok(alike.share >= 0.9);
  console.log('ok    while the view moves the stand-in is drawn, wearing the surface\'s light');

  await tab.evaluate(() => window.surfprojView.setMode('coverage'));
  const covered = await frame('moving');
  await tab.evaluate(() => window.surfprojView.set('standIn', false));
  const coveredWhole = await frame('moving');
  await tab.evaluate(() => window.surfprojView.set('standIn', true));
  const same = within(covered.picture, { data: coveredWhole.picture.data, channels: 4 }, allPixels, 0);
  console.log(`      coverage: ${(100 * same.share).toFixed(2)} % of the pixels the same on the stand-in`);
  assert.ok(same.share >= 0.97);
  await tab.evaluate(() => window.surfprojView.setMode('light'));

  // At rest again: the surface, the frame of before.
  await tab.evaluate(() => window.surfprojView.drawMoving());
  await tab.waitForFunction(() => window.surfprojView.drawn() === 'surface', null, { timeout: 10000 });
  const rested = await frame('still');
  assert.ok(Buffer.compare(rested.picture.data, still.picture.data) === 0, 'the frame at rest is the one before');
  console.log('ok    at rest the surface is drawn again, byte for byte the frame of before');

  const points = [
    [200, 300],
    [400, 240],
    [600, 300],
  ];
  const model = probeScene(
    scene,
    points.flatMap(([x, y]) => ['--pick', `${x / Width},${y / render.height}`]),
  );
  const box = await tab.locator('canvas').boundingBox();
  for (let i = 0; i < points.length; ++i) {
    const [x, y] = points[i];
    await tab.mouse.click(box.x + x, box.y + y);
    const found = await tab.evaluate(() => window.surfprojView.lastPick);
    const expected = model.picks[i];
    const apart = Math.hypot(...found.point.map((c, k) => c - expected.point[k]));
    assert.ok(apart < 0.01, `the click at ${x}, ${y}: ${found.point} is ${apart} m from ${expected.point}`);
    expected.projectors.forEach((want, k) => {
      const got = found.projectors[k];
      assert.equal(got.fate, want.fate, `${want.name} at the click at ${x}, ${y}`);
      if (want.fate !== 'lit') return;
      const off = Math.hypot(got.pixel[0] - want.pixel[0], got.pixel[1] - want.pixel[1]);
      assert.ok(off < 1, `${want.name}'s pixel at ${x}, ${y}: ${got.pixel} vs ${want.pixel}`);
    });
  }
  console.log('ok    clicks pick the surface itself: the point within 1 cm, the pixels within 1 px');
  assert.deepEqual(opened.requests, [], 'no request beyond the page itself');
  assert.deepEqual(opened.errors, [], 'console errors');
} catch (error) {
  failed = true;
  console.error(error);
} finally {
  await close();
}
console.log(failed ? '0 passed, 1 failed' : '1 passed, 0 failed');
process.exit(failed ? 1 : 0);
