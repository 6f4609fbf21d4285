import { describe, expect, it } from 'vitest';
import { AppError, commandErrorToAppError, describeError, toAppError, userMessageOf } from './errors';

const FALLBACK = 'Could not close the window.';

describe('describeError', () => {
  const typeError = new TypeError('x');
  const bare = new Error('no stack');
  bare.stack = undefined;
  const cycle: Record<string, unknown> = {};
  cycle.self = cycle;

  it.each([
    ['an error with a stack', typeError, `TypeError: x | ${typeError.stack}`],
    ['an error without a stack', bare, 'Error: no stack'],
    ['an AbortError', new DOMException('The operation was aborted.', 'AbortError'), expect.stringMatching(/^AbortError: The operation was aborted\./)],
    ['a string', 'plain', 'plain'],
    ['an object', { code: 'X', message: 'm' }, '{"code":"X","message":"m"}'],
    ['null', null, 'null'],
    ['undefined', undefined, '[unknown-error]'],
    ['a function', () => 1, '[unknown-error]'],
    ['a cycle', cycle, '[unknown-error]'],
    ['a BigInt', 10n, '[unknown-error]'],
  ])('%s', (_, value, expected) => {
    expect(describeError(value)).toEqual(expected);
  });
});

describe('AppError', () => {
  it('is an Error with a stack, and has a cause only when given one', () => {
    const plain = new AppError({ message: 'm', userMessage: 'u' });
    expect(plain).toBeInstanceOf(Error);
    expect(plain.name).toBe('AppError');
    expect(plain.stack).toBeTruthy();
    expect('cause' in plain).toBe(false);
    const cause = new Error('below');
    expect(new AppError({ message: 'm', userMessage: 'u', code: 'C', cause }).cause).toBe(cause);
  });
});

describe('toAppError', () => {
  it('keeps an AppError as it is', () => {
    const error = new AppError({ message: 'm', userMessage: 'Its own.' });
    expect(toAppError(error, FALLBACK)).toBe(error);
    expect(userMessageOf(error, FALLBACK)).toBe('Its own.');
  });

  it.each([
    ['an error', new RangeError('r'), { message: 'r', userMessage: FALLBACK }],
    ['a string', 'went wrong', { message: 'went wrong', userMessage: FALLBACK, details: 'went wrong' }],
    ['an object', { n: 1 }, { message: 'Unknown error', userMessage: FALLBACK, details: { n: 1 } }],
  ])('turns %s into an AppError with the fallback', (_, value, expected) => {
    const error = toAppError(value, FALLBACK);
    expect(error).toBeInstanceOf(AppError);
    expect(error).toMatchObject(expected);
    if (value instanceof Error) expect(error.cause).toBe(value);
    expect(userMessageOf(error, 'other')).toBe(FALLBACK);
  });

  it('gives the fallback for anything that is not an AppError', () => {
    expect(userMessageOf(new Error('technical'), FALLBACK)).toBe(FALLBACK);
    expect(userMessageOf('text', FALLBACK)).toBe(FALLBACK);
  });
});

describe('commandErrorToAppError', () => {
  const record = { code: 'WINDOW_HIDE_FAILED', message: 'Failed to hide window', details: 'gone' };
  const emptyMessage = new Error('');

  it.each([
    ['a CommandError object', record, { message: 'Failed to hide window', code: 'WINDOW_HIDE_FAILED', details: 'gone' }],
    ['a CommandError as JSON text', JSON.stringify(record), { message: 'Failed to hide window', code: 'WINDOW_HIDE_FAILED', details: 'gone' }],
    ['an error object', new Error('broken'), { message: 'broken' }],
    ['the channel refusing the call', 'command nope not found', { message: 'command nope not found', details: 'command nope not found' }],
    ['JSON text without a message', '{"code":"X"}', { message: '{"code":"X"}', details: '{"code":"X"}' }],
    ['an object with an empty message', { code: 'X', message: '' }, { message: 'Unknown command error', details: { code: 'X', message: '' } }],
    ['an error with an empty message', emptyMessage, { message: '', cause: emptyMessage }],
    ['a number', 7, { message: 'Unknown command error', details: 7 }],
  ])('%s', (_, value, expected) => {
    const error = commandErrorToAppError(value, FALLBACK);
    expect(error).toBeInstanceOf(AppError);
    expect(error).toMatchObject({ ...expected, userMessage: FALLBACK });
  });
});
