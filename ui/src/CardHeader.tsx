import type { ReactNode } from 'react';

/** The card's top row: the title, then the screen's own controls. The row and the title move the window. */
export function CardHeader({ children }: { children: ReactNode }) {
  return (
    <header className="header-row" data-drag-region>
      <div className="brand">
        <h1>Quorvel</h1>
      </div>
      {children}
    </header>
  );
}
