import logoUrl from '../assets/Q_logo.png';
import { InputCard } from './input/InputCard';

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
        <InputCard />
      </section>
    </main>
  );
}
