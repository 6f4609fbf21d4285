import { useEffect, useRef, useState } from 'react';
import { SERVICE_BASE_URL } from '../api';
import { opener } from '../host';
import { createLogger, describeError, reportGlobalError } from '../log';
import { useAuth } from '../session';

const logger = createLogger('frontend.main_page');

/** A page of the service, and what is logged and shown when the browser cannot be asked to open it. */
interface ServicePage {
  path: string;
  record: string;
  urlKey: string;
  banner: string;
}

const ACCOUNT: ServicePage = { path: '/account', record: 'Could not open account page', urlKey: 'accountUrl', banner: 'Could not open the account page.' };
const ABOUT: ServicePage = { path: '/about', record: 'Could not open about page', urlKey: 'aboutUrl', banner: 'Could not open the about page.' };

/** The options menu: open or closed, closed by a press outside it; Account, About and Sign out. */
export function useOptionsMenu() {
  const { logout } = useAuth();
  const [open, setOpen] = useState(false);
  const wrapperRef = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (!open) return;
    const onMouseDown = (event: MouseEvent) => {
      if (!(event.target instanceof Node) || !wrapperRef.current?.contains(event.target)) setOpen(false);
    };
    document.addEventListener('mousedown', onMouseDown);
    return () => document.removeEventListener('mousedown', onMouseDown);
  }, [open]);

  const openPage = (page: ServicePage) => {
    setOpen(false);
    const url = SERVICE_BASE_URL + page.path;
    opener.openUrl(url).catch((failure: unknown) => {
      logger.error(page.record, { error: describeError(failure), [page.urlKey]: url });
      reportGlobalError(page.banner);
    });
  };

  const signOut = () => {
    setOpen(false);
    // Not waited for; a failure has already been logged and shown by the session.
    logout().catch(() => {});
  };

  return {
    open,
    wrapperRef,
    toggle: () => setOpen((was) => !was),
    openAccount: () => openPage(ACCOUNT),
    openAbout: () => openPage(ABOUT),
    signOut,
  };
}
