import type { RefObject } from 'react';
import { classes } from './classes';
import type { Output } from './screenState';
import { WordComparison } from './WordComparison';

interface Props {
  output: Output;
  compareView: boolean;
  submittedText: string;
  pastable: boolean;
  areaRef: RefObject<HTMLDivElement | null>;
  onPaste: () => void;
}

export function OutputArea({ output, compareView, submittedText, pastable, areaRef, onPaste }: Props) {
  return (
    <div
      ref={areaRef}
      className={classes('output-area', pastable && 'output-clickable')}
      title={pastable ? 'Click to paste into your app' : undefined}
      aria-live="polite"
      onClick={onPaste}
    >
      <OutputContent output={output} compareView={compareView} submittedText={submittedText} />
    </div>
  );
}

function OutputContent({ output, compareView, submittedText }: Pick<Props, 'output' | 'compareView' | 'submittedText'>) {
  switch (output.kind) {
    case 'idle':
      return <p className="output-placeholder">Output will appear here…</p>;
    case 'loading':
      return (
        <div className="output-loading">
          <div className="output-spinner" aria-hidden="true" />
          <span className="output-loading-text">Rewriting…</span>
        </div>
      );
    case 'success':
      return compareView ? (
        <WordComparison before={submittedText} after={output.result} />
      ) : (
        <>
          <p>{output.result}</p>
          <span className="output-hint">Click to paste ↵</span>
        </>
      );
    case 'error':
      return <p className="output-error">{output.message}</p>;
  }
}
