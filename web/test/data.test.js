// The page's base64 blocks decode to the bytes they were written from.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { fromBase64 } from '../src/data.js';

test('base64 of every length and padding', () => {
  for (let n = 0; n < 70; ++n) {
    const bytes = Uint8Array.from({ length: n }, (_, i) => (i * 37 + n * 11) & 255);
    const text = Buffer.from(bytes).toString('base64');
    assert.deepEqual(Array.from(fromBase64(text)), Array.from(bytes), `${n} bytes`);
    assert.deepEqual(Array.from(fromBase64(text.replace(/=+$/, ''))), Array.from(bytes), `${n} bytes, no padding`);
  }
  assert.deepEqual(Array.from(fromBase64('AAEC\n/w==')), [0, 1, 2, 255], 'whitespace is skipped');
});
