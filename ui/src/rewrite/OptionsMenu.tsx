import { useOptionsMenu } from './useOptionsMenu';

export function OptionsMenu() {
  const { open, wrapperRef, toggle, openAccount, openAbout, signOut } = useOptionsMenu();
  return (
    <div className="menu-wrapper" ref={wrapperRef}>
      <button type="button" className="header-btn" title="Options" aria-label="Options" aria-haspopup="menu" aria-expanded={open} onClick={toggle}>
        ⋯
      </button>
      {open && (
        <div className="menu-dropdown" role="menu">
          <button type="button" className="menu-item" role="menuitem" onClick={openAccount}>
            Account
          </button>
          <button type="button" className="menu-item" role="menuitem" onClick={openAbout}>
            About
          </button>
          <button type="button" className="menu-item danger" role="menuitem" onClick={signOut}>
            Sign out
          </button>
        </div>
      )}
    </div>
  );
}
