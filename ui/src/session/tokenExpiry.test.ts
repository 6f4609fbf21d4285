import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeDesktop, tokenWith, type FakeDesktop } from '../test/fakeDesktop';
import { isTokenExpired } from './tokenExpiry';

const NOW = Date.UTC(2026, 0, 1, 12); // whole seconds
const EXP = NOW / 1000;
const b64url = (text: string) => Buffer.from(text).toString('base64url');
const b64 = (text: string) => Buffer.from(text).toString('base64');

// Payloads whose base64 holds "+" and "/": read right only when "-" and "_" are mapped back.
const WITH_URL_CHARACTERS = `{"exp":${EXP},"n":"~~~???"}`;
// 20 bytes: base64 of it needs one "=" of padding.
const NEEDS_PADDING = `{"exp":${EXP + 60}}  `;

let desktop: FakeDesktop;
beforeEach(() => {
  desktop = installFakeDesktop();
});
afterEach(() => vi.useRealTimers());

describe('isTokenExpired', () => {
  it.each([
    ['exp one second ahead', tokenWith({ exp: EXP + 1 }), false],
    ['exp at this very millisecond', tokenWith({ exp: EXP }), false],
    ['exp a millisecond ago', tokenWith({ exp: EXP - 0.001 }), true],
    ['exp in the past', tokenWith({ exp: EXP - 3600 }), true],
    ['a fractional exp half a second ahead', tokenWith({ exp: EXP + 0.5 }), false],
    ['base64url characters mapped back', tokenWith(null, b64url(WITH_URL_CHARACTERS)), false],
    ['without padding', tokenWith(null, b64url(NEEDS_PADDING)), false],
    ['with padding', tokenWith(null, `${b64url(NEEDS_PADDING)}=`), false],
    ['the plain alphabet with its padding', tokenWith(null, b64(WITH_URL_CHARACTERS)), false],
    ['exp as the string "123"', tokenWith({ exp: '123' }), true],
    ['no exp', tokenWith({ sub: 'user-1' }), true],
    ['exp null', tokenWith({ exp: null }), true],
    ['exp that JSON reads as infinite', tokenWith(null, b64url('{"exp":1e999}')), true],
    ['a payload that is JSON null', tokenWith(null, b64url('null')), true],
    ['only two parts', `a.${b64url(`{"exp":${EXP + 60}}`)}`, true],
    ['four parts', `${tokenWith({ exp: EXP + 60 })}.more`, true],
    ['an empty text', '', true],
  ])('%s', (_, token, expired) => {
    vi.useFakeTimers({ now: NOW });
    expect(isTokenExpired(token)).toBe(expired);
    expect(desktop.recordsOf('Failed to parse token for expiry check')).toHaveLength(0);
  });

  it.each([
    ['a payload that is not JSON', tokenWith(null, b64url('{"exp":'))],
    ['a length that leaves a remainder of 1', tokenWith(null, `${b64url(`{"exp":${EXP + 60}}`).padEnd(20, 'A')}A`)],
    ['a character outside the alphabet', tokenWith(null, `${b64url(`{"exp":${EXP + 60}}`)}*`)],
    ['a space inside', tokenWith(null, b64url(`{"exp":${EXP + 60}}`).replace(/^(.{4})/, '$1 '))],
    ['padding beyond the last group', tokenWith(null, `${b64url(NEEDS_PADDING)}==`)],
    ['padding in the middle', tokenWith(null, `ab==${b64url(`{"exp":${EXP + 60}}`)}`)],
  ])('%s: expired, with a warning', async (_, token) => {
    vi.useFakeTimers({ now: NOW });
    expect(isTokenExpired(token)).toBe(true);
    const [warning] = desktop.recordsOf('Failed to parse token for expiry check');
    expect(warning).toMatchObject({ level: 4, message: '[frontend.auth_context] Failed to parse token for expiry check' });
    expect(warning.keyValues?.error).toBeTruthy();
  });
});
