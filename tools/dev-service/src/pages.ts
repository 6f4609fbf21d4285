import { escapeHtml as e } from './http.js';

// The pages a person opens in a browser: plain HTML and CSS, no script.

/** What the pages need to know about the service that shows them. */
export interface Site {
  dev: boolean;
}

function page(site: Site, title: string, body: string): string {
  return `<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>${e(title)} · Quorvel</title>
<style>
  body { font: 16px/1.5 system-ui, sans-serif; background: #f4f5f9; color: #1d2030; margin: 0; }
  main { max-width: 34rem; margin: 4rem auto; background: #fff; border-radius: 12px; padding: 2rem 2.5rem;
         box-shadow: 0 4px 24px rgba(20, 24, 60, .08); }
  h1 { font-size: 1.5rem; margin-top: 0; }
  .note { color: #5b6078; font-size: .9rem; }
  .error { color: #b3261e; }
  .ok { color: #1b7a3d; }
  input[name=passphrase] { font: inherit; width: 100%; box-sizing: border-box; padding: .5rem .75rem;
         border: 1px solid #c5c9da; border-radius: 8px; }
  label { display: block; margin-top: 1rem; }
  input[name=user_code] { font: 600 1.5rem ui-monospace, monospace; letter-spacing: .15em; text-transform: uppercase;
         width: 100%; box-sizing: border-box; padding: .5rem .75rem; border: 1px solid #c5c9da; border-radius: 8px; }
  button { margin-top: 1rem; font: inherit; font-weight: 600; color: #fff; background: #4a4fd6; border: 0;
           border-radius: 8px; padding: .6rem 1.4rem; cursor: pointer; }
  code { font-family: ui-monospace, monospace; }
  dt { font-weight: 600; } dd { margin: 0 0 .75rem; }
</style>
</head>
<body><main>
${body}
<p class="note">${site.dev ? 'Quorvel development service — not a production system.' : 'Quorvel rewriting service'}</p>
</main></body>
</html>
`;
}

/**
 * The verification page: the code, and the approval passphrase when the service has one. The
 * passphrase is never written back into the page.
 */
export function devicePage(site: Site, options: { error?: string; code?: string; passphrase: boolean }): string {
  return page(
    site,
    'Sign in',
    `<h1>Sign in to Quorvel</h1>
<p>Enter the code that Quorvel shows${options.passphrase ? ' and the approval passphrase' : ''}, then approve the sign-in.</p>
${options.error ? `<p class="error" role="alert">${e(options.error)}</p>` : ''}
<form method="post" action="/device">
  <label for="user_code">Code</label>
  <input id="user_code" name="user_code" autocomplete="off" autofocus required maxlength="16"
         placeholder="XXXX-XXXX" value="${e(options.code ?? '')}">
${options.passphrase ? `  <label for="passphrase">Approval passphrase</label>
  <input id="passphrase" name="passphrase" type="password" autocomplete="current-password" required maxlength="1024">
` : ''}  <button type="submit">Approve sign-in</button>
</form>`,
  );
}

/** The verification page of a service that cannot approve anything. */
export function approvalOffPage(site: Site): string {
  return page(
    site,
    'Sign in',
    `<h1>Sign in to Quorvel</h1>
<p class="error" role="alert">This service cannot approve sign-ins: it was started without
<code>--approval-passphrase-file</code>.</p>
<p>Whoever runs it can restart it with that option, naming a file whose first line is the passphrase to
ask for here.</p>`,
  );
}

export function deviceApprovedPage(site: Site, userCode: string): string {
  return page(
    site,
    'Signed in',
    `<h1 class="ok">Sign-in approved</h1>
<p>The device with the code <code>${e(userCode)}</code> is signed in. You can close this page and return to Quorvel.</p>`,
  );
}

export function aboutPage(site: Site, origin: string): string {
  return page(
    site,
    'About',
    `<h1>About Quorvel</h1>
<p>Quorvel rewrites the text you select in any application: select it, press <kbd>Ctrl+1</kbd>, pick a rewrite
and click the result to put it in place of the selection.</p>
<p>Rewrites: Fix Grammar, Casual, Professional, Email, Shorten, AI Prompt, or an instruction of your own.</p>
<p class="note">This service runs at <code>${e(origin)}</code>.</p>`,
  );
}

export function accountPage(site: Site, stats: { usageLimit: number; tokensIssued: number; rewrites: number }): string {
  return page(
    site,
    'Account',
    `<h1>Your account</h1>
<dl>
  <dt>Plan</dt><dd>Developer</dd>
  <dt>Rewrites per sign-in</dt><dd>${stats.usageLimit}</dd>
  <dt>Sign-ins since the service started</dt><dd>${stats.tokensIssued}</dd>
  <dt>Rewrites since the service started</dt><dd>${stats.rewrites}</dd>
</dl>`,
  );
}
