import { showToast } from "../../platform/toasts";
import type { BookState } from "./bookState";

/**
 * Whether the store may change a path: its text was read, no opening is under way, and it is
 * not read-only. A change refused for the last reason says why.
 */
export function editablePath(state: BookState, path: string | null): path is string {
  if (path === null || state.bookLoading || !state.texts.has(path)) return false;
  const readOnly = state.readOnlyFiles.get(path);
  if (readOnly === undefined) return true;
  showToast(readOnly, "error");
  return false;
}
