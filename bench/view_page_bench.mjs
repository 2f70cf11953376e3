// The page of `surfproj view` for a mesh of about a million triangles, in
// Debian's headless Chromium (software WebGL, no GPU): the time from the
// navigation's start to the page's ready (the browser's own clock,
// performance.now()), and the frame rate while the orbit turns (the
// browser's own frame timing: requestAnimationFrame's timestamps over a few
// hundred frames). Side by side in the same run, the same for the gallery's
// dome of 6144 triangles, and the ratios. The goals: ready within 5 s,
// 30 frames a second or more.
//
//   node bench/view_page_bench.mjs --exe build/surfproj [--work DIR] [--triangles N] [--frames N]
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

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

// The gallery's dome (radius 5, Z up) on a finer grid: nu x nv cells of two
// triangles, as its script makes it, written as binary PLY.
function writeDome(path, triangles) {
  const nv = Math.max(2, Math.round(Math.sqrt(triangles / 6.4)));
  const nu = Math.max(3, Math.round(triangles / (2 * nv)));
  const R = 5;
  const vertices = (nu + 1) * (nv + 1);
  const faces = 2 * nu * nv;
  const header = Buffer.from(
    `ply\nformat binary_little_endian 1.0\nelement vertex ${vertices}\nproperty float x\nproperty float y\n` +
      `property float z\nelement face ${faces}\nproperty list uchar int vertex_indices\nend_header\n`,
  );
  const body = Buffer.alloc(12 * vertices + 13 * faces);
  let at = 0;
  for (let j = 0; j <= nv; ++j) {
    for (let i = 0; i <= nu; ++i) {
      const u = i / nu;
      const v = j / nv;
      body.writeFloatLE(R * Math.cos(2 * Math.PI * u) * Math.cos((Math.PI / 2) * v), at);
      body.writeFloatLE(R * Math.sin(2 * Math.PI * u) * Math.cos((Math.PI / 2) * v), at + 4);
      body.writeFloatLE(R * Math.sin((Math.PI / 2) * v), at + 8);
      at += 12;
    }
  }
  for (let j = 0; j < nv; ++j) {
    for (let i = 0; i < nu; ++i) {
      const a = j * (nu + 1) + i;
      for (const face of [[a, a + 1, a + nu + 2], [a, a + nu + 2, a + nu + 1]]) {
        body.writeUInt8(3, at);
        face.forEach((vertex, k) => body.writeInt32LE(vertex, at + 1 + 4 * k));
        at += 13;
      }
    }
  }
  writeFileSync(path, Buffer.concat([header, body]));
  return faces;
}

// The dome with three projectors with its surface replaced.
const gallery = join(source, 'examples/designer/dome3');
const fine = join(work, 'fine-dome.ply');
const triangles = writeDome(fine, wanted);
const sceneText = readFileSync(join(gallery, 'dome3.toml'), 'utf8').replace(/"([\w-]+\.(ply|png))"/g, (_, file) =>
  JSON.stringify(file === 'dome3.ply' ? fine : join(gallery, file)),
);
const fineScene = join(work, 'fine-dome.toml');
writeFileSync(fineScene, sceneText);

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

async function measure(page) {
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
  await tab.goto(`file://${page}`, { timeout: 120000 });
  await tab.waitForFunction(() => document.body.dataset.ready !== undefined, null, { timeout: 120000 });
  // The page marks its readiness once it has drawn its first frame.
  const ready = await tab.evaluate(() => document.body.dataset.readyAt / 1000);
  const times = await tab.evaluate((n) => window.surfprojView.spin(n, 0.01), frames);
  await context.close();
  execFileSync('rm', ['-rf', profile]);
  if (errors.length > 0) throw new Error(errors.join('; '));
  const gaps = times.slice(1).map((t, i) => t - times[i]).sort((a, b) => a - b);
  const fps = (1000 * (times.length - 1)) / (times[times.length - 1] - times[0]);
  return { ready, fps, median: gaps[Math.floor(gaps.length / 2)], slowest: gaps[Math.floor(0.95 * gaps.length)] };
}

const small = makePage(join(gallery, 'dome3.toml'), 'dome3');
const large = makePage(fineScene, 'fine-dome');
const a = await measure(small.page);
const b = await measure(large.page);
const line = (name, tris, made, m) =>
  `${name.padEnd(10)} ${String(tris).padStart(9)} ${made.seconds.toFixed(1).padStart(8)} ${(made.bytes / 2 ** 20)
    .toFixed(1)
    .padStart(8)} ${m.ready.toFixed(2).padStart(8)} ${m.fps.toFixed(1).padStart(8)} ${m.median.toFixed(1).padStart(9)} ${m.slowest
    .toFixed(1)
    .padStart(9)}`;
console.log(`the page in headless Chromium (software WebGL), a view ${width} px across, ${frames} frames of orbit`);
console.log('page       triangles  view (s)     MB  ready (s)     fps  median ms  95th ms');
console.log(line('dome3', 6144, small, a));
console.log(line('fine dome', triangles, large, b));
console.log(
  `ratios, fine dome over dome3: ready x ${(b.ready / a.ready).toFixed(2)}, frame time x ${(a.fps / b.fps).toFixed(2)}`,
);
console.log(
  `goals for ${triangles} triangles: ready within 5 s: ${b.ready <= 5 ? 'met' : 'NOT met'} (${b.ready.toFixed(2)} s); ` +
    `30 frames a second: ${b.fps >= 30 ? 'met' : 'NOT met'} (${b.fps.toFixed(1)})`,
);
