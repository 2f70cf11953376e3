// The page's data blocks: base64 text in script elements of the page,
// decoded without any request (the page opens from a file, offline): zlib
// streams through the browser's DecompressionStream, PNG pictures through
// createImageBitmap, their bytes as they are (no colour conversion).

const Digits = new Uint8Array(128).fill(255);
'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/'.split('').forEach((c, i) => {
  Digits[c.charCodeAt(0)] = i;
});

// The bytes of base64 text (whitespace and padding skipped).
export function fromBase64(text) {
  const out = new Uint8Array(Math.floor((text.length * 3) / 4));
  let n = 0;
  let bits = 0;
  let held = 0;
  for (let i = 0; i < text.length; ++i) {
    const code = text.charCodeAt(i);
    const d = code < 128 ? Digits[code] : 255;
    if (d === 255) continue;
    bits = (bits << 6) | d;
    held += 6;
    if (held >= 8) {
      held -= 8;
      out[n++] = (bits >> held) & 255;
    }
  }
  return out.subarray(0, n);
}

async function inflate(bytes) {
  const stream = new Blob([bytes]).stream().pipeThrough(new DecompressionStream('deflate'));
  return new Uint8Array(await new Response(stream).arrayBuffer());
}

// The bytes of the block `id` (null when the page has none), inflated when
// it is a zlib stream.
export async function blockBytes(id) {
  const element = document.getElementById(id);
  if (element === null) return null;
  const bytes = fromBase64(element.textContent);
  return element.dataset.encoding === 'zlib' ? inflate(bytes) : bytes;
}

// The PNG picture of the block `id` as RGBA bytes, rows from the top.
export async function blockPicture(id) {
  const bytes = await blockBytes(id);
  const bitmap = await createImageBitmap(new Blob([bytes], { type: 'image/png' }), {
    colorSpaceConversion: 'none',
    premultiplyAlpha: 'none',
  });
  const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
  const context = canvas.getContext('2d', { willReadFrequently: true });
  context.drawImage(bitmap, 0, 0);
  const pixels = context.getImageData(0, 0, bitmap.width, bitmap.height).data;
  bitmap.close();
  return { width: canvas.width, height: canvas.height, data: new Uint8Array(pixels.buffer) };
}
