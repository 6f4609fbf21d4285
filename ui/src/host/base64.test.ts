import { describe, expect, it } from 'vitest';
import { base64ToBytes, bytesToBase64, decodeWithAtob } from './base64';

// Sizes around the padding cases and across the encoder's 32 KiB slices.
const samples = [0, 1, 2, 3, 0x8000 - 1, 0x8000 + 2, 100_003].map((length) =>
  Uint8Array.from({ length }, (_, i) => (i * 131 + (i >> 8)) & 0xff),
);

describe('base64', () => {
  it.each(samples.map((bytes) => [bytes.length, bytes]))('matches an independent codec for %i bytes', (_, bytes) => {
    const text = Buffer.from(bytes).toString('base64');
    expect(bytesToBase64(bytes)).toBe(text);
    // Compared as Buffers: element-wise equality of 100 kB is needlessly slow.
    expect(Buffer.from(base64ToBytes(text)).equals(bytes)).toBe(true);
    expect(Buffer.from(decodeWithAtob(text)).equals(bytes)).toBe(true);
  });

  it('encodes only the bytes a view covers', () => {
    const bytes = new Uint8Array([9, 1, 2, 3, 9]);
    expect(bytesToBase64(bytes.subarray(1, 4))).toBe(Buffer.from([1, 2, 3]).toString('base64'));
  });

  it('throws on text that is not base64', () => {
    expect(() => base64ToBytes('ab*d')).toThrow();
    expect(() => decodeWithAtob('ab*d')).toThrow();
  });
});
