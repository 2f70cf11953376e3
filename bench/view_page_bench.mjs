// The page of `surfproj view` for a mesh of about a million triangles, in
// Debian's headless Chromium (software WebGL, no GPU): the time from the
// navigation's start to the page's ready (the browser's own clock,
// performance.now()), and the frame rate while the orbit turns (the
// browser's own frame timing: requestAnimationFrame's timestamps over a few
// hundred frames), as the page opens (its stand-in drawn while the view
// moves) and with the stand-in switched off (the million triangles drawn
// every frame). Side by side in the same run: the browser's ceiling (a
// canvas of the same size cleared every frame, nothing drawn), the
// gallery's dome of 6144 triangles and a dome of 10000, and the ratios.
// The goals: ready within 5 s, 30 frames a second or more.
//
//   node bench/view_page_bench.mjs --exe build/surfproj [--work DIR] [--triangles N] [--frames N]
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync, statSync } from 'node:fs';
import { createRequire } from 'node:module';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

import { fineDomeScene } from '../tools/scene_support/fine_dome.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const source = resolve(here, '..');
const args = process.argv.slice(2);
const option = (name, fallback) => {
  const at = args.indexOf(name);
  return at >= 0 ? args[at + 1] : fallback;
};
const exe = resolve(option('--exe', join(source, 'build', 'surfproj')));
const work = resolve(option('--work', join(source, 'build', 'view-bench')));
const wanted = Number(option('--triangles', '1000000'));
const frames = Number(option('--frames', '240'));
const width = Number(option('--width', '1200'));
mkdirSync(work, { recursive: true });

const gallery = join(source, 'examples/designer/dome3');
const domeScene = (name, triangles) => fineDomeScene(work, name, triangles);

function makePage(scene, name) {
  const page = join(work, `${name}.html`);
  const started = process.hrtime.bigint();
  execFileSync(exe, ['view', scene, '-o', page, '--width', String(width), '--quiet']);
  return { page, seconds: Number(process.hrtime.bigint() - started) / 1e9, bytes: statSync(page).size };
}

const require = createRequire(join(source, 'web', 'package.json'));
const { chromium } = require('playwright-core');
const args_ = [
  '--headless',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];
if (process.getuid?.() === 0) args_.push('--no-sandbox');

// The ceiling: a page of a WebGL 2 canvas of the view's size, cleared
// every frame, with the page's `spin` (its frames' timestamps).
const blankPage = `<!DOCTYPE html><html><body style="margin:0"><canvas width="${width}" height="${Math.round(
  width * 0.75,
)}"></canvas><script>
const gl = document.querySelector('canvas').getContext('webgl2', { antialias: false, preserveDrawingBuffer: true });
let frames = null;
function loop(time) {
  if (frames !== null) {
    frames.times.push(time);
    if (frames.times.length > frames.count) { const done = frames; frames = null; done.resolve(done.times); }
  }
  gl.clearColor(0.15, 0.16, 0.2, 1);
  gl.clear(gl.COLOR_BUFFER_BIT);
  requestAnimationFrame(loop);
}
window.surfprojView = { spin: (count) => new Promise((resolve) => { frames = { count, times: [], resolve }; }) };
requestAnimationFrame(loop);
document.body.dataset.readyAt = String(performance.now());
document.body.dataset.ready = 'true';
</script></body></html>`;

// The page's readiness and its frames while the orbit turns, after `setup`
// (run in the page) when given.
async function measure(page, setup = null) {
  const profile = join(work, `profile-${Date.now()}`);
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: args_,
    viewport: { width: width + 400, height: Math.round(width * 0.75) + 100 },
  });
  const tab = context.pages()[0] ?? (await context.newPage());
  const errors = [];
  tab.on('pageerror', (e) => errors.push(e.message));
  if (page === null) await tab.setContent(blankPage);
  else await tab.goto(`file://${page}`, { timeout: 120000 });
  await tab.waitForFunction(() => document.body.dataset.ready !== undefined, null, { timeout: 120000 });
  // The page marks its readiness once it has drawn its first frame.
  const ready = await tab.evaluate(() => document.body.dataset.readyAt / 1000);
  if (setup !== null) await tab.evaluate(setup);
  const times = await tab.evaluate((n) => window.surfprojView.spin(n, 0.01), frames);
  await context.close();
  execFileSync('rm', ['-rf', profile]);
  if (errors.length > 0) throw new Error(errors.join('; '));
  const gaps = times
    .slice(1)
    .map((t, i) => t - times[i])
    .sort((a, b) => a - b);
  const fps = (1000 * (times.length - 1)) / (times[times.length - 1] - times[0]);
  return { ready, fps, median: gaps[Math.floor(gaps.length / 2)], slowest: gaps[Math.floor(0.95 * gaps.length)] };
}

const small = domeScene('dome-10k', 10000);
const fine = domeScene('fine-dome', wanted);
const pages = {
  dome3: makePage(join(gallery, 'dome3.toml'), 'dome3'),
  small: makePage(small.scene, 'dome-10k'),
  fine: makePage(fine.scene, 'fine-dome'),
};
const rows = [
  ['blank canvas', 0, null, await measure(null)],
  ['dome3', 6144, pages.dome3, await measure(pages.dome3.page)],
  ['dome 10k', small.triangles, pages.small, await measure(pages.small.page)],
  [
    'fine, whole',
    fine.triangles,
    pages.fine,
    await measure(pages.fine.page, () => window.surfprojView.set('standIn', false)),
  ],
  ['fine', fine.triangles, pages.fine, await measure(pages.fine.page)],
];
const column = (value, digits, room) => (value === null ? '-' : value.toFixed(digits)).padStart(room);
console.log(`the page in headless Chromium (software WebGL), a view ${width} px across, ${frames} frames of orbit`);
console.log('page          triangles  view (s)     MB  ready (s)     fps  median ms  95th ms');
for (const [name, triangles, made, m] of rows) {
  console.log(
    `${name.padEnd(12)} ${String(triangles).padStart(10)} ${column(made?.seconds ?? null, 1, 9)} ${column(
      made === null ? null : made.bytes / 2 ** 20,
      1,
      6,
    )} ${column(m.ready, 2, 10)} ${column(m.fps, 1, 7)} ${column(m.median, 1, 10)} ${column(m.slowest, 1, 8)}`,
  );
}
const [blank, , tenK, whole, opened] = rows.map((r) => r[3]);
const standIn = JSON.parse(
  readFileSync(pages.fine.page, 'utf8').match(/id="surfproj-rig">([^<]*)<\/script>/)[1],
).standIn;
console.log(
  `the fine dome's stand-in: ${standIn === null ? 'none' : `${standIn.triangles} triangles`}; ` +
    `ratios: frame rate with it over without x ${(opened.fps / whole.fps).toFixed(2)}, ` +
    `over the 10k dome's x ${(opened.fps / tenK.fps).toFixed(2)}, over the blank canvas's x ${(opened.fps / blank.fps).toFixed(2)}; ` +
    `ready, fine over 10k x ${(opened.ready / tenK.ready).toFixed(2)}`,
);
console.log(
  `goals for ${fine.triangles} triangles: ready within 5 s: ${opened.ready <= 5 ? 'met' : 'NOT met'} (${opened.ready.toFixed(
    2,
  )} s); 30 frames a second: ${opened.fps >= 30 ? 'met' : 'NOT met'} (${opened.fps.toFixed(1)})`,
);
