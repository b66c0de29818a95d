// What the sign-in screen accepts as "Email or phone".

const EMAIL = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;
const PHONE = /^[+\d][\d\s-]{6,}$/;

export function looksLikeEmail(value: string): boolean {
  return EMAIL.test(value.trim());
}

export function looksLikePhone(value: string): boolean {
  return PHONE.test(value.trim());
}

export function isValidIdentifier(value: string): boolean {
  return looksLikeEmail(value) || looksLikePhone(value);
}

/** Name the server shows in the session list for this device. */
export function deviceName(
  userAgent: string = typeof navigator !== 'undefined' ? navigator.userAgent : '',
): string {
  return userAgent.includes('Mobile') ? 'Mobile Browser' : 'Web Browser';
}
