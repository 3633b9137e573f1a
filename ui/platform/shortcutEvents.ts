/**
 * The window events through which a keyboard shortcut reaches the parts of the application that
 * act on it: the frame, the sidebar, the editor view and the thesaurus pop-up each listen for
 * their own action ids.
 */

/** The window event that carries a shortcut's action id in `detail.id`. */
export const SHORTCUT_EVENT = "velmora-shortcut";
/** Sent for the global search; the editor view opens its book-wide search on it. */
export const OPEN_BOOK_SEARCH_EVENT = "open-book-search";

/** Announces a shortcut action; whoever owns the id acts on it. */
export function dispatchShortcut(id: string): void {
  window.dispatchEvent(new CustomEvent(SHORTCUT_EVENT, { detail: { id } }));
}
