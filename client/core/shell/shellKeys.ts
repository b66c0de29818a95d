// The shell's own keys: "?" opens help, Ctrl/Cmd+Alt+Arrow steps through the tabs.

export type ShellKeyAction = 'help' | 'next-tab' | 'previous-tab' | null;

function typingInto(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  return (
    target instanceof HTMLInputElement || target instanceof HTMLTextAreaElement || target.isContentEditable
  );
}

export function shellKeyAction(e: KeyboardEvent, tabsOn: boolean): ShellKeyAction {
  if (e.key === '?' && !e.ctrlKey && !e.metaKey && !typingInto(e.target)) return 'help';
  if (tabsOn && (e.ctrlKey || e.metaKey) && e.altKey) {
    if (e.key === 'ArrowRight') return 'next-tab';
    if (e.key === 'ArrowLeft') return 'previous-tab';
  }
  return null;
}
