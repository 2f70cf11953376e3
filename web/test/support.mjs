// What the page's tests share: the programs under test (from the build,
// through the environment CTest sets), the rig's JSON of a page, a scratch
// folder.
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';

export const exe = process.env.SURFPROJ_EXE;
export const probe = process.env.SURFPROJ_VIEW_PROBE;
export const sourceDir = process.env.SURFPROJ_SOURCE_DIR;
// The commands' options for a large mesh: one thread in the sanitized
// build (tests/view/view_tests.cmake says why).
export const largeMeshArgs = process.env.SURFPROJ_LARGE_MESH_THREADS
  ? ['--threads', process.env.SURFPROJ_LARGE_MESH_THREADS]
  : [];

// The folder of the test's own files, made anew.
export function scratch(name) {
  const dir = join(process.env.SURFPROJ_WORK ?? '/tmp', name);
  mkdirSync(dir, { recursive: true });
  return dir;
}

export function run(program, args) {
  return execFileSync(program, args, { encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] });
}

// The rig's JSON as the page holds it.
export function pageRig(path) {
  const page = readFileSync(path, 'utf8');
  const start = page.indexOf('<script type="application/json" id="surfproj-rig">');
  const end = page.indexOf('</script>', start);
  return JSON.parse(page.slice(page.indexOf('>', start) + 1, end));
}

// What the C++ model says of the scene (tests/view/view_probe.cpp).
export function probeScene(scene, args) {
  return JSON.parse(run(probe, [scene, ...args]));
}
