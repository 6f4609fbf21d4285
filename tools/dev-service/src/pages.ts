import { escapeHtml as e } from './http.js';

// The pages a person opens in a browser: plain HTML and CSS, no script.

function page(title: string, body: string): string {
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
<p class="note">Quorvel development service — not a production system.</p>
</main></body>
</html>
`;
}

export function devicePage(options: { error?: string; code?: string } = {}): string {
  return page(
    'Sign in',
    `<h1>Sign in to Quorvel</h1>
<p>Enter the code that Quorvel shows, then approve the sign-in.</p>
${options.error ? `<p class="error" role="alert">${e(options.error)}</p>` : ''}
<form method="post" action="/device">
  <label for="user_code">Code</label>
  <input id="user_code" name="user_code" autocomplete="off" autofocus required maxlength="16"
         placeholder="XXXX-XXXX" value="${e(options.code ?? '')}">
  <button type="submit">Approve sign-in</button>
</form>`,
  );
}

export function deviceApprovedPage(userCode: string): string {
  return page(
    'Signed in',
    `<h1 class="ok">Sign-in approved</h1>
<p>The device with the code <code>${e(userCode)}</code> is signed in. You can close this page and return to Quorvel.</p>`,
  );
}

export function aboutPage(origin: string): string {
  return page(
    'About',
    `<h1>About Quorvel</h1>
<p>Quorvel rewrites the text you select in any application: select it, press <kbd>Ctrl+1</kbd>, pick a rewrite
and click the result to put it in place of the selection.</p>
<p>Rewrites: Fix Grammar, Casual, Professional, Email, Shorten, AI Prompt, or an instruction of your own.</p>
<p class="note">This service runs at <code>${e(origin)}</code>.</p>`,
  );
}

export function accountPage(stats: { usageLimit: number; tokensIssued: number; rewrites: number }): string {
  return page(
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
