// Panning a scrollable viewport by dragging it with the mouse.
import { onBeforeUnmount, ref, type Ref } from 'vue';

export function useDragPan(viewport: Ref<HTMLElement | null>) {
  const dragging = ref(false);
  let startX = 0;
  let startY = 0;
  let left = 0;
  let top = 0;

  function move(e: MouseEvent): void {
    const el = viewport.value;
    if (!el) return;
    el.scrollLeft = left - (e.clientX - startX);
    el.scrollTop = top - (e.clientY - startY);
  }

  function stop(): void {
    dragging.value = false;
    window.removeEventListener('mousemove', move);
    window.removeEventListener('mouseup', stop);
  }

  function startDrag(e: MouseEvent): void {
    const el = viewport.value;
    if (!el || e.button !== 0) return;
    e.preventDefault();
    dragging.value = true;
    startX = e.clientX;
    startY = e.clientY;
    left = el.scrollLeft;
    top = el.scrollTop;
    window.addEventListener('mousemove', move);
    window.addEventListener('mouseup', stop);
  }

  onBeforeUnmount(stop);
  return { dragging, startDrag };
}
