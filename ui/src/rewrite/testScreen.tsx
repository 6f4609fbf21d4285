// Shared by the rewrite screen's tests: the screen on a fake desktop whose service answers rewrites
// when the test says so.
import { act, fireEvent, render, screen } from '@testing-library/react';
import { vi } from 'vitest';
import { hideWindow, opener, pasteResult } from '../host/operations';
import { AuthContext, type AuthContextValue } from '../session';
import { installFakeDesktop, type Outcome } from '../test/fakeDesktop';
import { RewriteScreen } from './RewriteScreen';

export interface RewriteCall {
  body: Record<string, unknown>;
  answer: (outcome: Outcome) => void;
}

export const pass = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));

/** A rewrite answer with this result. */
export const result = (text: string): Outcome => ({ status: 200, body: { result: text } });

export function showScreen() {
  const calls: RewriteCall[] = [];
  // Answered at once when set, else left pending until the test answers the call.
  let automatic: Outcome | null = null;
  const desktop = installFakeDesktop({
    service: (path, body) => {
      if (path !== '/api/rewrite') return { status: 404 };
      if (automatic) return automatic;
      return new Promise<Outcome>((resolve) => calls.push({ body: body as Record<string, unknown>, answer: resolve }));
    },
  });
  desktop.host.answer(pasteResult, () => null);
  desktop.host.answer(opener.openUrl, () => null);
  const logout = vi.fn(async () => {});
  const session: AuthContextValue = { status: 'authenticated', login: vi.fn(async () => {}), logout };
  const view = render(
    <AuthContext.Provider value={session}>
      <RewriteScreen />
    </AuthContext.Provider>,
  );

  const input = () => screen.getByPlaceholderText<HTMLTextAreaElement>('Paste your text here…');
  const instructionField = () => screen.getByPlaceholderText<HTMLInputElement>('Your instruction… e.g. Rewrite as a Slack message');
  const outputArea = () => document.querySelector<HTMLElement>('.output-area')!;
  const button = (name: string) => screen.getByRole<HTMLButtonElement>('button', { name });

  return {
    desktop,
    host: desktop.host,
    view,
    logout,
    calls,
    answerAll: (outcome: Outcome | null) => void (automatic = outcome),
    /** Answers the n-th rewrite call and lets the page take the answer in. */
    answer: async (n: number, outcome: Outcome) => {
      await pass(0);
      calls[n].answer(outcome);
      await pass(0);
    },
    input,
    instructionField,
    outputArea,
    button,
    presetButton: (label: string) => screen.getByText<HTMLButtonElement>(label, { selector: '.action-btn' }),
    output: () => outputArea().textContent,
    type: (text: string) => fireEvent.change(input(), { target: { value: text } }),
    instruct: (text: string) => fireEvent.change(instructionField(), { target: { value: text } }),
    /** A key press where the focus is, as the window's listener hears it; false when its default was suppressed. */
    key: (key: string, init: KeyboardEventInit = {}, target: Element | null = document.activeElement) =>
      fireEvent.keyDown(target ?? document.body, { key, ...init }),
    emit: (payload: unknown) => act(() => desktop.host.emit('clipboard-text', payload)),
    hides: () => desktop.argsOf(hideWindow).length,
    pastes: () => desktop.argsOf(pasteResult),
    meta: (text: string) => desktop.recordsOf(text).map((r) => ({ level: r.level, ...r.keyValues })),
  };
}

export type Screen = ReturnType<typeof showScreen>;
