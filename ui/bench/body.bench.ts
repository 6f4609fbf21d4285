// The page's share of streaming a body: pieces of base64 in, bytes out of the Response's stream.
// 10 MB per run, so MB/s = 10 × hz.
import { bench, describe } from 'vitest';
import { decodeWithAtob } from '../src/host/base64';
import { fetch } from '../src/host/http';
import { installFakeHost } from '../src/test/fakeHost';

const TOTAL = 10 * 1024 * 1024;
const PIECE = 256 * 1024;
const bytes = Uint8Array.from({ length: PIECE }, (_, i) => (i * 131) & 0xff);
const piece = Buffer.from(bytes).toString('base64');
const pieces = TOTAL / PIECE;

async function streamTenMegabytes() {
  const host = installFakeHost();
  let sent = 0;
  host.answer('http.fetch', () => 1);
  host.answer('http.fetch_send', () => ({ status: 200, statusText: 'OK', url: 'https://svc.test/big', headers: [], rid: 2 }));
  host.answer('http.fetch_read_body', () => (sent++ < pieces ? { data: piece, done: false } : { data: '', done: true }));
  const reader = (await fetch('https://svc.test/big')).body!.getReader();
  let received = 0;
  for (let r = await reader.read(); !r.done; r = await reader.read()) received += r.value.length;
  if (received !== TOTAL) throw new Error(`read ${received} bytes`);
}

describe('10 MB body in 256 KiB pieces', () => {
  bench('fetch, read through the stream', streamTenMegabytes, { iterations: 10 });
  bench('base64 fallback decode alone', () => {
    for (let i = 0; i < pieces; i++) decodeWithAtob(piece);
  });
});
