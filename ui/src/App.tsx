import logoUrl from '../assets/Q_logo.png';

// Placeholder until the screens arrive: the card in the product's look.
export function App() {
  return (
    <main className="app" data-drag-region>
      <section className="glass-card">
        <header className="header-row">
          <div className="brand">
            <img className="brand-logo" src={logoUrl} alt="" width={22} height={22} />
            <h1>Quorvel</h1>
          </div>
        </header>
        <p className="placeholder-hint">Select text anywhere and press Ctrl+1.</p>
      </section>
    </main>
  );
}
