import { useMemo } from 'react';
import { compareWords } from '../compare';

interface Props {
  /** The text that was sent. */
  before: string;
  /** The service's result. */
  after: string;
}

/** The result against the sent text, word by word: added and removed runs marked, the rest plain. */
export function WordComparison({ before, after }: Props) {
  const parts = useMemo(() => compareWords(before, after), [before, after]);
  if (!parts) return <p className="compare-note">The texts are too different to compare.</p>;
  return (
    <p>
      {parts.map((part, index) => (
        <span key={index} className={part.added ? 'diff-added' : part.removed ? 'diff-removed' : undefined}>
          {part.value}
        </span>
      ))}
    </p>
  );
}
