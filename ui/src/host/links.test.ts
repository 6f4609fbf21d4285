import { afterEach, describe, expect, it } from 'vitest';
import { installFakeHost } from '../test/fakeHost';
import { installLinkHandler } from './links';

let uninstall = () => {};
afterEach(() => {
  uninstall();
  document.body.innerHTML = '';
});

/** Clicks inside a link made of the given attributes; answers whether it was sent to the opener. */
function click(attributes: Record<string, string>, init: MouseEventInit, handledBefore = false) {
  const host = installFakeHost();
  host.answer('opener.open_url', () => null);
  uninstall = installLinkHandler();
  const anchor = document.createElement('a');
  for (const [name, value] of Object.entries(attributes)) anchor.setAttribute(name, value);
  anchor.innerHTML = '<span>label</span>';
  document.body.append(anchor);
  if (handledBefore) anchor.addEventListener('click', (event) => event.preventDefault());

  let prevented: boolean | undefined;
  // After the document's listeners.
  const last = (event: Event) => (prevented = event.defaultPrevented);
  window.addEventListener('click', last);
  anchor.querySelector('span')!.dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true, ...init }));
  window.removeEventListener('click', last);
  const opened = host.calls('opener.open_url').map((m) => m.args.url);
  return { opened, prevented };
}

const blank = { href: 'https://example.com/a?b=1', target: '_blank' };
const plain = { href: 'https://example.com/a?b=1' };

describe('installLinkHandler', () => {
  it.each([
    ['target _blank', blank, {}, 'https://example.com/a?b=1'],
    ['target _BLANK', { ...blank, target: '_BLANK' }, {}, 'https://example.com/a?b=1'],
    ['Ctrl held', plain, { ctrlKey: true }, 'https://example.com/a?b=1'],
    ['Shift held', plain, { shiftKey: true }, 'https://example.com/a?b=1'],
    ['mailto', { href: 'mailto:help@example.com', target: '_blank' }, {}, 'mailto:help@example.com'],
    ['tel', { href: 'tel:+4930123', target: '_blank' }, {}, 'tel:+4930123'],
    ['a relative address, made absolute', { href: '/about?x', target: '_blank' }, {}, new URL('/about?x', document.baseURI).href],
    ['a plain click', plain, {}, null],
    ['Meta held', blank, { metaKey: true }, null],
    ['Alt held', blank, { altKey: true }, null],
    ['the middle button', blank, { button: 1 }, null],
    ['javascript:', { href: 'javascript:void(0)', target: '_blank' }, {}, null],
    ['file:', { href: 'file:///etc/passwd', target: '_blank' }, {}, null],
    ['no href', { target: '_blank' }, {}, null],
  ])('%s', (_, attributes, init, expected) => {
    const { opened, prevented } = click(attributes, init);
    expect(opened).toEqual(expected === null ? [] : [expected]);
    expect(prevented).toBe(expected !== null);
  });

  it('leaves a click the page already handled alone', () => {
    expect(click(blank, {}, true).opened).toEqual([]);
  });

  it('logs a refusal as a warning instead of throwing, and survives a failing log', async () => {
    const host = installFakeHost();
    host.answer('opener.open_url', () => Promise.reject('Not allowed to open url https://example.com/a'));
    host.answer('log.write', () => Promise.reject('log unavailable'));
    uninstall = installLinkHandler();
    document.body.innerHTML = '<a href="https://example.com/a" target="_blank">x</a>';
    document.querySelector('a')!.dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true }));

    await new Promise((resolve) => setTimeout(resolve, 0));
    const [record] = host.calls('log.write');
    expect(record.args).toMatchObject({ level: 4 });
    expect(record.args.message).toContain('Not allowed to open url https://example.com/a');
  });
});
