// The one notification service: top-right toasts with a severity, a summary, an optional detail
// and a lifetime. Usable outside components (the API client raises them too).
import { ElNotification } from 'element-plus';
import 'element-plus/es/components/notification/style/css';

export type Severity = 'success' | 'info' | 'warn' | 'error';

export interface Notice {
  severity: Severity;
  summary: string;
  detail?: string;
  life?: number;
}

const DEFAULT_LIFE = 3000;
const listeners = new Set<(n: Notice) => void>();

/** Observes every notice shown (tests and the help drawer's recent-messages list use it). */
export function onNotice(listener: (n: Notice) => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

export function notify(notice: Notice): void {
  for (const l of listeners) l(notice);
  ElNotification({
    type: notice.severity === 'warn' ? 'warning' : notice.severity,
    title: notice.summary,
    message: notice.detail ?? '',
    duration: notice.life ?? DEFAULT_LIFE,
    position: 'top-right',
  });
}

export const toast = {
  success: (summary: string, detail?: string, life?: number) =>
    notify({ severity: 'success', summary, detail, life }),
  info: (summary: string, detail?: string, life?: number) =>
    notify({ severity: 'info', summary, detail, life }),
  warn: (summary: string, detail?: string, life?: number) =>
    notify({ severity: 'warn', summary, detail, life }),
  error: (summary: string, detail?: string, life?: number) =>
    notify({ severity: 'error', summary, detail, life }),
};
