import logoUrl from '../assets/Q_logo.png';
import { InputCard } from './input/InputCard';

export function App() {
  return (
    <main className="app">
      <section className="glass-card">
        <header className="header-row" data-drag-region>
          <div className="brand">
            <img className="brand-logo" src={logoUrl} alt="" width={22} height={22} />
            <h1>Quorvel</h1>
          </div>
        </header>
        <InputCard />
      </section>
    </main>
  );
}
