// Where a log call came from, read off the stack captured in the logger's send routine. The frames
// below the header are: that routine, the logger method, and the code that called the method.
const CALLER_FRAME = 2;

const V8_NAMED = /^at (.+?) \((.+:\d+:\d+)\)$/;
const V8_ANONYMOUS = /^at (.+:\d+:\d+)$/;

/** "<function>@<file>:<line>:<column>" of the logging code, or undefined when the stack says nothing. */
export function locationFromStack(stack: string | undefined, frame = CALLER_FRAME): string | undefined {
  if (!stack) return undefined;
  const lines = stack
    .split('\n')
    .map((line) => line.trim())
    .filter((line) => line !== '');
  return stack.startsWith('Error') ? fromV8(lines.slice(1), frame) : fromJavaScriptCore(lines, frame);
}

// "at fn (file:line:col)" or "at file:line:col", after a header line.
function fromV8(frames: string[], frame: number): string | undefined {
  const line = frames[frame];
  if (line === undefined) return undefined;
  const named = V8_NAMED.exec(line);
  if (named) return `${named[1]}@${named[2]}`;
  const anonymous = V8_ANONYMOUS.exec(line);
  return anonymous ? `<anonymous>@${anonymous[1]}` : undefined;
}

// "fn@file:line:col" lines; an anonymous function has nothing before the "@", or no "@" at all.
// Built-ins ("[native code]") are no code of ours and are skipped. JavaScriptCore makes calls in tail
// position without a frame, so a caller may be missing: then the outermost frame is the nearest
// thing to where the call came from.
function fromJavaScriptCore(lines: string[], frame: number): string | undefined {
  const frames = lines.flatMap((line) => {
    const at = line.indexOf('@');
    const name = at < 0 ? '' : line.slice(0, at);
    const file = at < 0 ? line : line.slice(at + 1);
    if (file === '' || file === '[native code]' || line === '[native code]') return [];
    return [`${name || '<anonymous>'}@${file}`];
  });
  if (frames.length <= frame) return frames.length > 1 ? frames[frames.length - 1] : undefined;
  return frames[frame];
}
