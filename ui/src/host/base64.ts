// Bodies cross the bridge as base64 text, so these two sit on the path of every byte fetched.

type NativeBase64 = { fromBase64?: (text: string) => Uint8Array };
type Base64Bytes = Uint8Array & { toBase64?: () => string };

// Native where the engine has it: several times faster than any loop in script.
const NativeUint8Array = Uint8Array as unknown as NativeBase64;
const hasNativeDecode = typeof NativeUint8Array.fromBase64 === 'function';

/** Bytes of base64 text; throws on text that is not base64. */
export function base64ToBytes(text: string): Uint8Array {
  return hasNativeDecode ? NativeUint8Array.fromBase64!(text) : decodeWithAtob(text);
}

export function decodeWithAtob(text: string): Uint8Array {
  const binary = atob(text);
  const length = binary.length;
  const bytes = new Uint8Array(length);
  for (let i = 0; i < length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

export function bytesToBase64(bytes: Uint8Array): string {
  const native = (bytes as Base64Bytes).toBase64;
  if (typeof native === 'function') return native.call(bytes);
  // In slices: fromCharCode takes its arguments on the stack.
  const slice = 0x8000;
  const parts: string[] = [];
  for (let i = 0; i < bytes.length; i += slice) {
    parts.push(String.fromCharCode.apply(null, bytes.subarray(i, i + slice) as unknown as number[]));
  }
  return btoa(parts.join(''));
}
