/**
 * Short notices at the lower right of the window. The list lives here; the toast host draws it.
 */
export type ToastKind = "info" | "error" | "success";

export interface Toast {
  id: number;
  text: string;
  kind: ToastKind;
}

export type ToastListener = (toasts: readonly Toast[]) => void;

let toasts: readonly Toast[] = [];
let nextId = 1;
const listeners = new Set<ToastListener>();

function publish(): void {
  for (const listener of Array.from(listeners)) listener(toasts);
}

/** Shows a notice for `duration` milliseconds (5000 unless the caller's case asks otherwise). */
export function showToast(text: string, kind: ToastKind = "info", duration = 5000): number {
  const id = nextId++;
  toasts = [...toasts, { id, text, kind }];
  publish();
  setTimeout(() => dismissToast(id), duration);
  return id;
}

/** Removes one notice; an id that is already gone changes nothing. */
export function dismissToast(id: number): void {
  if (!toasts.some((toast) => toast.id === id)) return;
  toasts = toasts.filter((toast) => toast.id !== id);
  publish();
}

/** Calls `listener` with the current list at once and with every new list; returns the unsubscribe. */
export function subscribeToasts(listener: ToastListener): () => void {
  listeners.add(listener);
  listener(toasts);
  return () => {
    listeners.delete(listener);
  };
}
