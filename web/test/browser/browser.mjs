// Debian's Chromium, headless, through playwright-core (never a browser of
// its own download): a fresh profile each time, no network, no GPU (its
// WebGL is the software one), the sandbox off only for root. Exits 77, the
// code CTest reads as skipped, when Chromium or the build is missing.
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

export const chromiumPath = process.env.SURFPROJ_CHROMIUM ?? '/usr/bin/chromium';

export function skipUnless(ready, why) {
  if (!ready) {
    console.log(`skipped: ${why}`);
    process.exit(77);
  }
}

export async function launch() {
  skipUnless(existsSync(chromiumPath), `no ${chromiumPath} (tools/install-deps.sh web installs it)`);
  const { chromium } = await import('playwright-core');
  const profile = mkdtempSync(join(tmpdir(), 'surfproj-chromium-'));
  const args = [
    '--headless',
    '--disable-gpu',
    '--disable-quic',
    '--no-first-run',
    '--disable-background-networking',
    '--disable-component-update',
    '--disable-sync',
  ];
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: chromiumPath,
    headless: true,
    args,
    viewport: { width: 1400, height: 1000 },
    deviceScaleFactor: 1,
  });
  const close = async () => {
    await context.close();
    rmSync(profile, { recursive: true, force: true });
  };
  return { context, close };
}

// A page that records its console's errors, its uncaught exceptions and
// every request that is not for the page's own file.
export async function openPage(context, file) {
  const page = context.pages()[0] ?? (await context.newPage());
  const errors = [];
  const requests = [];
  page.on('console', (message) => {
    if (message.type() === 'error') errors.push(message.text());
  });
  page.on('pageerror', (error) => errors.push(error.message));
  const url = `file://${file}`;
  page.on('request', (request) => {
    if (request.url() !== url) requests.push(request.url());
  });
  const started = Date.now();
  await page.goto(url);
  await page.waitForFunction(() => document.body.dataset.ready !== undefined, null, { timeout: 120000 });
  const ready = await page.evaluate(() => document.body.dataset.ready);
  return { page, errors, requests, ready, seconds: (Date.now() - started) / 1000 };
}
