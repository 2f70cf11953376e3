// The gallery's dome of three projectors on a finer mesh, for the page's
// tests and its benchmark: the dome (radius 5, Z up) on a grid of nu x nv
// cells of two triangles, as the gallery's own, written as binary PLY, and
// the scene with its surface replaced by it.
import { readFileSync, writeFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const gallery = resolve(dirname(fileURLToPath(import.meta.url)), '../../examples/designer/dome3');

// The dome of about `triangles` triangles at `path`; its count.
export function writeDome(path, triangles) {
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
      for (const face of [
        [a, a + 1, a + nu + 2],
        [a, a + nu + 2, a + nu + 1],
      ]) {
        body.writeUInt8(3, at);
        face.forEach((vertex, k) => body.writeInt32LE(vertex, at + 1 + 4 * k));
        at += 13;
      }
    }
  }
  writeFileSync(path, Buffer.concat([header, body]));
  return faces;
}

// The gallery's dome3.toml with its surface a dome of about `triangles`
// triangles, NAME.ply and NAME.toml in `folder` (the pictures are the
// gallery's): the scene's file and the count.
export function fineDomeScene(folder, name, triangles) {
  const mesh = join(folder, `${name}.ply`);
  const count = writeDome(mesh, triangles);
  const text = readFileSync(join(gallery, 'dome3.toml'), 'utf8').replace(/"([\w-]+\.(ply|png))"/g, (_, file) =>
    JSON.stringify(file === 'dome3.ply' ? mesh : join(gallery, file)),
  );
  const scene = join(folder, `${name}.toml`);
  writeFileSync(scene, text);
  return { scene, triangles: count };
}
