import { fireEvent, screen } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { SERVICE_BASE_URL } from '../api';
import { opener } from '../host/operations';
import { fakeTimeAndBanners } from '../test/banners';
import { pass, showScreen } from './testScreen';

const banners = fakeTimeAndBanners();

const menu = () => document.querySelector('.menu-dropdown');
const toggle = () => fireEvent.click(screen.getByTitle('Options'));
const item = (name: string) => screen.getByRole('menuitem', { name });

describe('options menu', () => {
  it('opens and closes on its button, with its three items', () => {
    showScreen();
    toggle();
    expect([...menu()!.children].map((e) => [e.textContent, e.className])).toEqual([
      ['Account', 'menu-item'],
      ['About', 'menu-item'],
      ['Sign out', 'menu-item danger'],
    ]);
    toggle();
    expect(menu()).toBeNull();
  });

  it('closes on a press outside its wrapper, not inside it', () => {
    const s = showScreen();
    toggle();
    fireEvent.mouseDown(menu()!);
    expect(menu()).toBeTruthy();
    fireEvent.mouseDown(s.input());
    expect(menu()).toBeNull();
  });

  it.each([
    ['Account', '/account', 'Could not open account page', 'accountUrl', 'Could not open the account page.'],
    ['About', '/about', 'Could not open about page', 'aboutUrl', 'Could not open the about page.'],
  ])('%s opens the service page, and reports a refusal', async (name, path, record, urlKey, banner) => {
    const s = showScreen();
    const url = SERVICE_BASE_URL + path;
    toggle();
    fireEvent.click(item(name));
    expect(menu()).toBeNull();
    await pass(0);
    expect(s.desktop.argsOf(opener.openUrl)).toEqual([{ url }]);
    expect(banners).toEqual([]);

    s.host.answer(opener.openUrl, () => Promise.reject(`The address ${url} is outside the open scope.`));
    toggle();
    fireEvent.click(item(name));
    await pass(0);
    expect(banners).toEqual([banner]);
    expect(s.meta(record)).toEqual([{ level: 5, error: expect.stringContaining('outside the open scope'), [urlKey]: url }]);
    expect(s.output()).toBe('Output will appear here…');
  });

  it('signs out and closes', () => {
    const s = showScreen();
    toggle();
    fireEvent.click(item('Sign out'));
    expect(s.logout).toHaveBeenCalledTimes(1);
    expect(menu()).toBeNull();
  });

  it('stays open when Escape hides the popup', async () => {
    const s = showScreen();
    toggle();
    s.key('Escape');
    await pass(0);
    expect(s.hides()).toBe(1);
    expect(menu()).toBeTruthy();
  });
});
