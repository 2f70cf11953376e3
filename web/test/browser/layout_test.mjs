// The page's layout in Debian's headless Chromium, in windows 1400 and 1024
// pixels wide (and one too narrow for the view beside the panel): the panel
// whole inside the window, beside or under the view and never over it,
// every control of it the element a click at its middle meets, and a click
// on the view, shown smaller than it is drawn, picking the point under it.
import assert from 'node:assert/strict';
import { join } from 'node:path';

import { exe, run, scratch, sourceDir } from '../support.mjs';
import { launch, openPage, skipUnless } from './browser.mjs';

skipUnless(exe && sourceDir, 'run by CTest, which names the build');

const work = scratch('layout');
const scene = join(sourceDir, 'examples/designer/dome3/dome3.toml');
// The default width, and one that fits a 1400 px window beside the panel.
const pages = [1200, 800].map((width) => {
  const page = join(work, `dome3-${width}.html`);
  run(exe, ['view', scene, '-o', page, '--width', String(width), '--quiet']);
  return { width, page };
});
const windows = [
  { width: 1400, height: 1000, beside: true },
  { width: 1024, height: 768, beside: true },
  { width: 560, height: 900, beside: false },
];

const { context, close } = await launch();
let failed = false;
try {
  for (const { width, page } of pages) {
    const opened = await openPage(context, page);
    const { page: tab } = opened;
    assert.equal(opened.ready, 'true', `the page did not start: ${opened.errors.join('; ')}`);
    for (const window of windows) {
      const where = `the page ${width} px wide in a window ${window.width} x ${window.height}`;
      await tab.setViewportSize({ width: window.width, height: window.height });
      await tab.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => resolve())));
      const layout = await tab.evaluate(() => {
        const box = (e) => {
          const r = e.getBoundingClientRect();
          return { left: r.left, top: r.top, right: r.right, bottom: r.bottom, width: r.width, height: r.height };
        };
        const panel = document.getElementById('panel');
        const controls = [...panel.querySelectorAll('button, input')].map((e) => {
          const r = e.getBoundingClientRect();
          const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
          return { name: e.dataset.look ?? e.dataset.projector ?? e.dataset.option ?? e.value, meets: hit === e || e.contains(hit) };
        });
        return {
          panel: box(panel),
          canvas: box(document.querySelector('canvas')),
          scrollWidth: document.documentElement.scrollWidth,
          clientWidth: document.documentElement.clientWidth,
          controls,
        };
      });
      const { panel, canvas } = layout;
      assert.ok(panel.left >= 0 && panel.right <= window.width, `${where}: the panel from ${panel.left} to ${panel.right}`);
      assert.ok(layout.scrollWidth <= layout.clientWidth, `${where}: nothing beyond the window's width`);
      assert.ok(canvas.right <= window.width, `${where}: the view ends at ${canvas.right}`);
      if (window.beside) {
        assert.ok(canvas.right <= panel.left, `${where}: the view beside the panel`);
        assert.ok(panel.bottom <= window.height, `${where}: the panel ends at ${panel.bottom}`);
        assert.ok(canvas.bottom <= window.height, `${where}: the view ends at ${canvas.bottom} down`);
      } else {
        assert.ok(canvas.bottom <= panel.top, `${where}: the panel under the view`);
      }
      assert.ok(Math.abs(canvas.width * 3 - canvas.height * 4) < 2, `${where}: the view keeps its aspect`);
      assert.ok(layout.controls.length >= 10, `${where}: the panel's controls`);
      for (const control of layout.controls) assert.ok(control.meets, `${where}: ${control.name} is covered`);

      // A real click on the panel's controls, and on the view at a point
      // of it: the pick of the view's own pixel under it.
      await tab.click('button[data-look=viewer]');
      assert.equal(await tab.evaluate(() => document.querySelector('button.on').dataset.look), 'viewer');
      await tab.click('input[data-projector=left]');
      assert.equal(await tab.locator('input[data-projector=left]').isChecked(), false);
      await tab.click('input[data-projector=left]');
      const share = [0.4, 0.45];
      await tab.mouse.click(canvas.left + share[0] * canvas.width, canvas.top + share[1] * canvas.height);
      const clicked = await tab.evaluate(() => window.surfprojView.lastPick);
      const drawn = await tab.evaluate(
        ([x, y]) => window.surfprojView.pick(x, y),
        [share[0] * width, share[1] * width * 0.75],
      );
      assert.ok(clicked.point !== null && drawn.point !== null, `${where}: the click meets the surface`);
      const apart = Math.hypot(...clicked.point.map((c, k) => c - drawn.point[k]));
      // One pixel of the view shown is at most two of it drawn.
      assert.ok(apart < 0.02, `${where}: the click picks ${clicked.point}, ${apart} m from ${drawn.point}`);
      await tab.click('button[data-look=orbit]');
      console.log(`ok    ${where}: the panel whole (${panel.left}..${panel.right}), the view ${canvas.width} px wide`);
    }
    assert.deepEqual(opened.errors, [], 'console errors');
  }
} catch (error) {
  failed = true;
  console.error(error);
} finally {
  await close();
}
console.log(failed ? '0 passed, 1 failed' : '1 passed, 0 failed');
process.exit(failed ? 1 : 0);
