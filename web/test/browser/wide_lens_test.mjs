// The page of scenes with wide lenses in Debian's headless Chromium: a dome
// master's fisheye viewer, and an equirectangular viewer beside a shifted,
// distorting fisheye projector. Through the wide viewer the page shows what
// `surfproj render` makes of the scene (95 % of the pixels that every
// sample lights within 8 levels); a click through it reports the surface
// point within 1 cm and every projector's fate, pixel (within 1 px) and
// share as the C++ model has them; a click through the fisheye projector
// lands on the pixel of its own picture that was clicked. The views are
// left in its scratch folder.
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';

import { exe, probe, probeScene, run, scratch, sourceDir } from '../support.mjs';
import { launch, openPage, skipUnless } from './browser.mjs';
import { renderLit, within } from './pictures.mjs';

skipUnless(exe && probe && sourceDir, 'run by CTest, which names the build');
const { PNG } = (await import('pngjs')).default;

const work = scratch('wide-lens');

// Each scene, the render's size (the page is as wide), the view's points
// clicked, and the projector looked through with the points clicked in it.
const cases = [
  {
    name: 'dome-master',
    scene: 'examples/designer/fulldome/roundtrip.toml',
    lens: 'fisheye',
    clicks: [
      [384, 384],
      [200, 300],
      [600, 500],
      [384, 700],
      [120, 400],
    ],
  },
  {
    name: 'equirectangular',
    scene: 'tests/fixtures/view/wide_lenses.toml',
    lens: 'equirectangular',
    clicks: [
      [400, 100],
      [200, 150],
      [600, 200],
      [400, 260],
      [100, 60],
    ],
    through: {
      name: 'fisheye',
      clicks: [
        [400, 200],
        [300, 120],
        [520, 300],
        [250, 260],
      ],
    },
  },
];

const { context, close } = await launch();
let failed = false;
try {
  for (const c of cases) {
    const scene = join(sourceDir, c.scene);
    const render = renderLit(exe, scene, join(work, `${c.name}-render`));
    const page = join(work, `${c.name}.html`);
    run(exe, ['view', scene, '-o', page, '--width', String(render.width), '--quiet']);
    const opened = await openPage(context, page);
    const { page: tab } = opened;
    assert.equal(opened.ready, 'true', `${c.name}: the page did not start: ${opened.errors.join('; ')}`);
    const rig = await tab.evaluate(() => window.surfprojView.rig);
    assert.equal(rig.centres.find((k) => k.role === 'viewer').lens, c.lens);

    await tab.click('button[data-look=viewer]');
    await tab.click('input[data-option=centres]');
    const canvas = tab.locator('canvas');
    const box = await canvas.boundingBox();
    assert.equal(box.height, render.height, `${c.name}: the view has the viewer's aspect`);
    const shot = PNG.sync.read(await canvas.screenshot());
    writeFileSync(join(work, `${c.name}-viewer.png`), PNG.sync.write(shot));
    const agreement = within(shot, render, render.lit, 8);
    console.log(
      `      ${c.name}: ${(100 * agreement.share).toFixed(2)} % of ${agreement.n} lit pixels within 8 levels of render`,
    );
    assert.ok(agreement.n > 50000 && agreement.share >= 0.95, `${c.name}: the view through the viewer`);
    console.log(`ok    ${c.name}: the view through the ${c.lens} viewer agrees with render`);

    const model = probeScene(
      scene,
      c.clicks.flatMap(([x, y]) => ['--pick', `${x / render.width},${y / render.height}`]),
    );
    for (let i = 0; i < c.clicks.length; ++i) {
      const [x, y] = c.clicks[i];
      await tab.mouse.click(box.x + x, box.y + y);
      const found = await tab.evaluate(() => window.surfprojView.lastPick);
      const expected = model.picks[i];
      const where = `${c.name}: the click at ${x}, ${y}`;
      assert.ok(expected.point !== null && found.point !== null, `${where} meets the surface`);
      const apart = Math.hypot(...found.point.map((v, k) => v - expected.point[k]));
      assert.ok(apart < 0.01, `${where}: ${found.point} is ${apart} m from ${expected.point}`);
      expected.projectors.forEach((want, k) => {
        const got = found.projectors[k];
        assert.equal(got.fate, want.fate, `${want.name} at ${where}`);
        if (want.fate !== 'lit') return;
        const off = Math.hypot(got.pixel[0] - want.pixel[0], got.pixel[1] - want.pixel[1]);
        assert.ok(off < 1, `${want.name}'s pixel at ${where}: ${got.pixel} vs ${want.pixel}`);
        assert.ok(Math.abs(got.weight - want.weight) < 0.02, `${want.name}'s share at ${where}`);
      });
    }
    const lit = model.picks.flatMap((p) => p.projectors.filter((q) => q.fate === 'lit').map((q) => q.name));
    assert.ok(lit.length >= c.clicks.length, `${c.name}: the clicks meet lit points: ${lit}`);
    if (c.through !== undefined) assert.ok(lit.includes(c.through.name), `${c.name}: a click meets ${c.through.name}'s light`);
    console.log(`ok    ${c.name}: clicks through the viewer report the point within 1 cm, the pixels within 1 px`);

    if (c.through !== undefined) {
      const centre = rig.centres.find((k) => k.name === c.through.name);
      assert.equal(centre.lens, 'fisheye');
      await tab.click(`button[data-look=${c.through.name}]`);
      const view = PNG.sync.read(await canvas.screenshot());
      writeFileSync(join(work, `${c.name}-${c.through.name}.png`), PNG.sync.write(view));
      // The picture keeps its aspect inside the view, centred.
      const scale = Math.min(box.width / centre.aspect, box.height);
      const left = (box.width - scale * centre.aspect) / 2;
      const top = (box.height - scale) / 2;
      for (const [x, y] of c.through.clicks) {
        await tab.mouse.click(box.x + x, box.y + y);
        const found = await tab.evaluate(() => window.surfprojView.lastPick);
        const where = `the click at ${x}, ${y} through ${c.through.name}`;
        assert.ok(found.point !== null, `${where} meets the surface`);
        const got = found.projectors.find((p) => p.name === c.through.name).pixel;
        const want = [((x - left) / (scale * centre.aspect)) * centre.pixels[0], ((y - top) / scale) * centre.pixels[1]];
        const off = Math.hypot(got[0] - want[0], got[1] - want[1]);
        // One pixel of the view is two of the projector's picture here.
        const perView = centre.pixels[1] / scale;
        assert.ok(off < perView, `${where}: its pixel ${got} vs ${want}`);
      }
      console.log(`ok    ${c.name}: a click through the ${c.through.name} projector lands on its own pixel`);
    }
    assert.deepEqual(opened.requests, [], `${c.name}: no request beyond the page itself`);
    assert.deepEqual(opened.errors, [], `${c.name}: console errors`);
  }
} catch (error) {
  failed = true;
  console.error(error);
} finally {
  await close();
}
console.log(failed ? '0 passed, 1 failed' : '1 passed, 0 failed');
process.exit(failed ? 1 : 0);
