import { render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { RewriteScreen } from '../rewrite/RewriteScreen';
import { AuthContext } from '../session';
import { installFakeHost } from '../test/fakeHost';
import { installDragRegions } from './dragRegions';

let uninstall = () => {};
afterEach(() => {
  uninstall();
  document.body.innerHTML = '';
});

function press(selector: string, button = 0) {
  const host = installFakeHost();
  uninstall = installDragRegions();
  document.body.innerHTML = `
    <div id="outside"></div>
    <header id="region" data-drag-region>
      <span id="title">Title</span>
      <button id="button"><span id="in-button">B</span></button>
      <input id="input"><textarea id="textarea"></textarea><select id="select"></select>
      <a id="link" href="#">l</a>
    </header>`;
  document.querySelector(selector)!.dispatchEvent(new MouseEvent('mousedown', { bubbles: true, button }));
  return host.calls('window.start_dragging').length;
}

describe('installDragRegions', () => {
  it.each([
    ['the region itself', '#region', 0, 1],
    ['plain content inside it', '#title', 0, 1],
    ['a button inside it', '#button', 0, 0],
    ['content of a button inside it', '#in-button', 0, 0],
    ['an input inside it', '#input', 0, 0],
    ['a text area inside it', '#textarea', 0, 0],
    ['a select inside it', '#select', 0, 0],
    ['a link inside it', '#link', 0, 0],
    ['outside any region', '#outside', 0, 0],
    ['the region with the secondary button', '#region', 2, 0],
  ])('mousedown on %s', (_, selector, button, drags) => {
    expect(press(selector, button)).toBe(drags);
  });

  it("drags the popup by its header row and title, but not by its buttons or the text area", () => {
    const host = installFakeHost();
    uninstall = installDragRegions();
    const session = { status: 'authenticated' as const, login: async () => {}, logout: async () => {} };
    render(
      <AuthContext.Provider value={session}>
        <RewriteScreen />
      </AuthContext.Provider>,
    );
    const down = (element: Element) => element.dispatchEvent(new MouseEvent('mousedown', { bubbles: true, button: 0 }));
    down(screen.getByPlaceholderText('Paste your text here…'));
    expect(host.calls('window.start_dragging')).toHaveLength(0);
    down(screen.getByRole('button', { name: 'Custom' }));
    expect(host.calls('window.start_dragging')).toHaveLength(0);
    down(screen.getByRole('heading', { name: 'Quorvel' }));
    expect(host.calls('window.start_dragging')).toHaveLength(1);
    down(document.querySelector('.header-row')!);
    expect(host.calls('window.start_dragging')).toHaveLength(2);
  });
});
