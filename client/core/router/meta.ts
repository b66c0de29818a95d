// Typed route meta flags, shared by the guard, the shell and the workspace tabs.
import 'vue-router';

declare module 'vue-router' {
  interface RouteMeta {
    title?: string;
    requiresAuth?: boolean;
    guestOnly?: boolean;
    permission?: string;
    fullPage?: boolean;
    noTab?: boolean;
    tabTitle?: string;
    /** The screen is not built yet; the placeholder page stands in. */
    placeholder?: boolean;
  }
}

export {};
