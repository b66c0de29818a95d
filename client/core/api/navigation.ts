// Full page loads the API layer triggers (sign-in page, reload after a stale state). Kept in one
// object so tests can observe them: jsdom cannot navigate.

export const pageNavigation = {
  reload(): void {
    window.location.reload();
  },
  assign(url: string): void {
    window.location.assign(url);
  },
};

/** A full page load of the sign-in page, unless the page already is it. No redirect parameter. */
export function goToLogin(target = '/login'): void {
  if (window.location.pathname === '/login') return;
  pageNavigation.assign(target);
}
