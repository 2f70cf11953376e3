// The page of the dome with three projectors in Debian's headless Chromium,
// opened from a file: URL: it loads with no console error and no request;
// through the viewer's camera it shows what `surfproj render` makes of the
// scene (95 % of the pixels that every sample of lights within 8 levels);
// a click reports the surface point and each projector's pixel and share
// as the C++ model has them; a projector switched off takes its light
// away (against the render of the scene without it). It also writes the
// README's screenshot of the page, view-dome3.png, in its scratch folder.
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

import { exe, probe, probeScene, run, scratch, sourceDir } from '../support.mjs';
import { launch, openPage, skipUnless } from './browser.mjs';
import { renderLit, within } from './pictures.mjs';

skipUnless(exe && probe && sourceDir, 'run by CTest, which names the build');
const { PNG } = (await import('pngjs')).default;

const work = scratch('page');
const sceneDir = join(sourceDir, 'examples/designer/dome3');
const scene = join(sceneDir, 'dome3.toml');
const page = join(work, 'dome3.html');
const Width = 800;

// The render of a scene as the viewer sees it, and which of its pixels
// every sample lights.
const render = (sceneFile, name) => renderLit(exe, sceneFile, join(work, name));

// The dome without its left projector, its files named from their folder.
function sceneWithout(name) {
  const text = readFileSync(scene, 'utf8');
  const blocks = text.split('[[projector]]');
  const kept = blocks.filter((b, i) => i === 0 || !b.includes(`name = "${name}"`));
  const named = kept
    .join('[[projector]]')
    .replace(/"([\w-]+\.(ply|png))"/g, (_, file) => JSON.stringify(join(sceneDir, file)));
  const out = join(work, `dome3-without-${name}.toml`);
  writeFileSync(out, named);
  return out;
}

run(exe, ['view', scene, '-o', page, '--width', String(Width), '--quiet']);
const full = render(scene, 'render');
assert.equal(full.width, Width);

const { context, close } = await launch();
let failed = false;
try {
  const opened = await openPage(context, page);
  const { page: tab } = opened;
  assert.equal(opened.ready, 'true', `the page did not start: ${opened.errors.join('; ')}`);
  assert.deepEqual(opened.errors, [], 'console errors');
  console.log(`ok    the page opened from a file: URL in ${opened.seconds.toFixed(1)} s, no console error`);

  const canvas = tab.locator('canvas');
  const box = await canvas.boundingBox();
  assert.equal(box.width, Width);
  assert.equal(box.height, full.height, 'the view has the viewer\'s aspect');
  // The README's picture: the view and its panel as the page opens.
  const panel = await tab.locator('#panel').boundingBox();
  await tab.screenshot({
    path: join(work, 'view-dome3.png'),
    clip: { x: box.x - 12, y: box.y - 12, width: panel.x + panel.width + 12 - (box.x - 12), height: box.height + 24 },
  });

  // Through the viewer, without the centres' markers and lines.
  await tab.click('button[data-look=viewer]');
  await tab.click('input[data-option=centres]');
  const screenshot = async () => PNG.sync.read(await canvas.screenshot());
  const all = await screenshot();
  const agreement = within(all, full, full.lit, 8);
  console.log(`      through the viewer: ${(100 * agreement.share).toFixed(2)} % of ${agreement.n} lit pixels within 8 levels of render`);
  assert.ok(agreement.n > 100000 && agreement.share >= 0.95);
  console.log('ok    the view through the viewer agrees with render');

  // Clicks at known points of the viewer's picture.
  const points = [[200, 300], [400, 240], [600, 300], [300, 420], [520, 150]];
  const model = probeScene(scene, points.flatMap(([x, y]) => ['--pick', `${x / Width},${y / full.height}`]));
  for (let i = 0; i < points.length; ++i) {
    const [x, y] = points[i];
    await tab.mouse.click(box.x + x, box.y + y);
    const found = await tab.evaluate(() => window.surfprojView.lastPick);
    const expected = model.picks[i];
    assert.ok(expected.point !== null && found.point !== null, `the click at ${x}, ${y} meets the surface`);
    const apart = Math.hypot(...found.point.map((c, k) => c - expected.point[k]));
    assert.ok(apart < 0.01, `the click at ${x}, ${y}: ${found.point} is ${apart} m from ${expected.point}`);
    expected.projectors.forEach((want, k) => {
      const got = found.projectors[k];
      assert.equal(got.name, want.name);
      assert.equal(got.fate, want.fate, `${want.name} at the click at ${x}, ${y}`);
      if (want.fate !== 'lit') return;
      const off = Math.hypot(got.pixel[0] - want.pixel[0], got.pixel[1] - want.pixel[1]);
      assert.ok(off < 1, `${want.name}'s pixel at ${x}, ${y}: ${got.pixel} vs ${want.pixel}`);
      assert.ok(Math.abs(got.weight - want.weight) < 0.02, `${want.name}'s share at ${x}, ${y}: ${got.weight} vs ${want.weight}`);
    });
    const text = await tab.locator('#pick').textContent();
    assert.ok(text.includes(found.point[0].toFixed(4)), 'the panel shows the point');
  }
  const lits = model.picks.map((p) => p.projectors.filter((q) => q.fate === 'lit').length);
  assert.ok(lits.includes(1) && lits.some((n) => n >= 2), `the clicks meet one projector and overlaps: ${lits}`);
  console.log('ok    clicks report the surface point within 1 cm, the pixels within 1 px, the shares');

  // The left projector off: its light goes; the rest is what render makes without it.
  await tab.click('input[data-projector=left]');
  const off = await screenshot();
  const without = render(sceneWithout('left'), 'render-without-left');
  const rest = within(off, without, without.lit, 8);
  console.log(`      without left: ${(100 * rest.share).toFixed(2)} % of ${rest.n} lit pixels within 8 levels`);
  assert.ok(rest.share >= 0.95);
  const leftOnly = full.lit.map((lit, i) => (lit && !without.lit[i] ? 1 : 0));
  const gone = 1 - within(off, full, leftOnly, 8).share;
  console.log(`      of the ${leftOnly.reduce((a, b) => a + b, 0)} pixels only left lit, ${(100 * gone).toFixed(2)} % changed`);
  assert.ok(gone >= 0.95);
  console.log('ok    switching a projector off removes its light');

  assert.deepEqual(opened.requests, [], 'no request beyond the page itself');
  assert.deepEqual(opened.errors, [], 'console errors');
  console.log('ok    no request and no console error all along');
} catch (error) {
  failed = true;
  console.error(error);
} finally {
  await close();
}
console.log(failed ? '0 passed, 1 failed' : '1 passed, 0 failed');
process.exit(failed ? 1 : 0);
