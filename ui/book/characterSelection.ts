/**
 * The dashboard's request to show one character in the characters view. The request is kept
 * here until the characters view takes it, so it is not lost when the view mounts after the
 * window event was sent.
 */
import { SELECT_CHARACTER_EVENT } from "./org";

let pendingName: string | null = null;

/** Asks the characters view to select `name`: kept for a view still mounting, and announced. */
export function requestCharacterSelection(name: string): void {
  pendingName = name;
  window.dispatchEvent(new CustomEvent(SELECT_CHARACTER_EVENT, { detail: { name } }));
}

/** The name asked for and not yet taken, then forgotten: each request is acted on once. */
export function takePendingCharacterSelection(): string | null {
  const name = pendingName;
  pendingName = null;
  return name;
}
