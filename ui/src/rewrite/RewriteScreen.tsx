import { PRESETS } from '../api';
import { CardHeader } from '../CardHeader';
import { classes } from './classes';
import { OptionsMenu } from './OptionsMenu';
import { OutputArea } from './OutputArea';
import { PRESET_LABELS } from './presets';
import type { Mode } from './screenState';
import { useRewriteScreen } from './useRewriteScreen';

const MODES: { mode: Mode; label: string }[] = [
  { mode: 'DEFAULT', label: 'Default' },
  { mode: 'CUSTOM', label: 'Custom' },
];

/** Warns in colour above this many characters; nothing is cut or refused. */
const COUNTER_WARN_ABOVE = 1800;

export function RewriteScreen() {
  const screen = useRewriteScreen();
  const { state, busy } = screen;
  const { output, mode } = state;

  return (
    <main className="app">
      <section className="glass-card">
        <CardHeader>
          <div className="mode-toggle">
            {MODES.map(({ mode: option, label }) => (
              <button
                key={option}
                type="button"
                className={classes('toggle-btn', mode === option && 'active')}
                disabled={busy}
                onClick={() => screen.switchMode(option)}
              >
                {label}
              </button>
            ))}
          </div>
          <div className="header-actions">
            <OptionsMenu />
            <button type="button" className="header-btn close-btn" title="Close" aria-label="Close" onClick={screen.close}>
              ✕
            </button>
          </div>
        </CardHeader>

        <div className="input-wrapper">
          <textarea
            ref={screen.inputRef}
            className={classes('input-area', busy && 'dimmed')}
            placeholder="Paste your text here…"
            spellCheck={false}
            onChange={screen.onInputChange}
          />
          {screen.charCount > 0 && (
            <div className="char-counter">
              <span className={screen.charCount > COUNTER_WARN_ABOVE ? 'char-counter-warn' : undefined}>{screen.charCount}</span>
              {' / 2000'}
            </div>
          )}
        </div>

        {mode === 'DEFAULT' && (
          <div className="actions">
            {PRESETS.map((preset) => (
              <button
                key={preset}
                type="button"
                className={classes('action-btn', state.selectedPreset === preset && 'active', state.loadingPreset === preset && 'loading')}
                data-preset={preset}
                disabled={busy}
                onClick={screen.onPresetClick}
              >
                {state.loadingPreset === preset ? 'Rewriting…' : PRESET_LABELS[preset]}
              </button>
            ))}
          </div>
        )}

        <div className="output-divider" />

        {output.kind === 'success' && (
          <div className="view-toggle">
            <button type="button" className={classes('view-toggle-btn', !state.compareView && 'active')} onClick={() => screen.chooseView(false)}>
              Result
            </button>
            <button type="button" className={classes('view-toggle-btn', state.compareView && 'active')} onClick={() => screen.chooseView(true)}>
              Compare
            </button>
          </div>
        )}

        <OutputArea
          output={output}
          compareView={state.compareView}
          submittedText={state.submittedText}
          pastable={screen.pastable}
          areaRef={screen.outputRef}
          onPaste={screen.paste}
        />

        {mode === 'CUSTOM' && (
          <div className="custom-bar">
            <input
              ref={screen.instructionRef}
              type="text"
              className="custom-input"
              placeholder="Your instruction… e.g. Rewrite as a Slack message"
              value={screen.instruction}
              disabled={busy}
              onChange={(event) => screen.setInstruction(event.target.value)}
            />
            <button
              type="button"
              className={classes('send-btn', state.instructionRunning && 'loading')}
              title="Send (Enter)"
              aria-label="Send"
              disabled={busy}
              onClick={screen.startInstruction}
            >
              {state.instructionRunning ? '…' : '→'}
            </button>
          </div>
        )}
      </section>
    </main>
  );
}
