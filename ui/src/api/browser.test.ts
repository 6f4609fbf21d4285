import { afterEach, describe, expect, it, vi } from 'vitest';

afterEach(() => vi.unstubAllGlobals());

describe('outside the app', () => {
  it("sends through the document's own fetch, without a connect time-out", async () => {
    // A fresh page with no host at all, as in a plain browser during development.
    vi.resetModules();
    vi.spyOn(console, 'log').mockImplementation(() => {});
    const documentFetch = vi.fn(async () => new Response('{"result":"Done."}', { status: 200 }));
    vi.stubGlobal('fetch', documentFetch);
    const { rewriteWithPreset, SERVICE_BASE_URL } = await import('./index');

    expect(await rewriteWithPreset('text', 'CASUAL')).toBe('Done.');
    expect(documentFetch).toHaveBeenCalledTimes(1);
    const [url, init] = documentFetch.mock.calls[0] as unknown as [string, RequestInit & { connectTimeout?: number }];
    expect(url).toBe(`${SERVICE_BASE_URL}/api/rewrite`);
    expect(init.method).toBe('POST');
    expect(init.connectTimeout).toBeUndefined();
  });
});
