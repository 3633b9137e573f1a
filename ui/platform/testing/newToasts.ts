import { subscribeToasts, type Toast } from "../toasts";

/**
 * Hands `record` each notice shown from now on, once: notices still on screen from an earlier
 * test are not this test's. Answers how to stop listening.
 */
export function onNewToasts(record: (toast: Toast) => void): () => void {
  let seen: Set<number> | null = null;
  return subscribeToasts((list) => {
    if (seen === null) {
      seen = new Set(list.map((toast) => toast.id));
      return;
    }
    for (const toast of list) {
      if (seen.has(toast.id)) continue;
      seen.add(toast.id);
      record(toast);
    }
  });
}
