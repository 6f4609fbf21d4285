import { useInputCard } from './useInputCard';

export function InputCard() {
  const { text, setText, error, areaRef, paste, onAreaKeyDown } = useInputCard();
  return (
    <div className="input-card">
      <textarea
        ref={areaRef}
        className="input-area"
        aria-label="Text to rewrite"
        value={text}
        onChange={(event) => setText(event.target.value)}
        onKeyDown={onAreaKeyDown}
        spellCheck={false}
      />
      {error && (
        <p className="error-line" role="alert">
          {error}
        </p>
      )}
      <div className="action-row">
        <button type="button" className="action-btn" onClick={paste}>
          Paste
        </button>
      </div>
    </div>
  );
}
