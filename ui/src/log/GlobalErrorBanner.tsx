import { useGlobalErrorBanner } from './useGlobalErrorBanner';

export function GlobalErrorBanner() {
  const text = useGlobalErrorBanner();
  if (!text) return null;
  return (
    <div className="global-error-banner" role="alert">
      {text}
    </div>
  );
}
