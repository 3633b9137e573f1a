// The page's side of the shell's call channel. The shell injects `window.velmora` before any
// of the page's scripts run; this module only describes it and adds what the page builds on
// top (local-file URLs). Views never call the channel directly: typed wrappers do.

/** Removes a close hook registered with `registerCloseHook`. */
export type Unregister = () => void;

/** What a close hook answers: nothing to let the window close, `"stay"` to keep it open. */
export type CloseHookAnswer = void | "stay";

/** Runs before the window closes; calls `stillWorking` to keep the shell waiting for it. */
export type CloseHook = (stillWorking: () => void) => Promise<CloseHookAnswer> | CloseHookAnswer;

export interface VelmoraChannel {
  /**
   * Calls a back-end command (or a granted plugin command) with one JSON object of camelCase
   * arguments. Resolves with the command's value (`read_binary_file`: a Uint8Array of the
   * file's bytes) and rejects with the plain error text, a string rather than an Error.
   */
  invoke(name: string, args?: Record<string, unknown>): Promise<unknown>;
  /**
   * Runs `hook` before the window closes; the shell waits a few seconds for every hook's
   * promise, so pending writes can reach the disk, and waits on while a hook calls the
   * `stillWorking` it is handed (every second or so) to say it is still writing. A hook that
   * answers `"stay"` keeps the window open (text it could not write): the page then asks the
   * author and closes the window with `closeWindow` if the author lets the text go. A hook that
   * throws or rejects does not keep the window, nor does a page that answers after the wait.
   */
  registerCloseHook(hook: CloseHook): Unregister;
  /** Closes the window at once, without running the close hooks again. */
  closeWindow(): void;
  /**
   * The nonce the page's content security policy accepts on style sheets that the page makes
   * at run time (the source editor's); markup injected into the page cannot add any.
   */
  readonly styleNonce?: string;
}

/** The nonce for style sheets made at run time; empty outside the shell (tests). */
export function styleNonce(): string {
  return typeof window !== "undefined" ? (window.velmora?.styleNonce ?? "") : "";
}

declare global {
  interface Window {
    readonly velmora: VelmoraChannel;
  }
}

const LOCAL_FILE_ORIGIN = "velmora-file://localhost";

/**
 * The shell's URL for a local file: each path segment percent-encoded, so names with blanks,
 * "#", "?" or "%" reach the right file. Book images, thumbnails and covers are drawn from it.
 */
export function localFileUrl(path: string): string {
  const absolute = path.startsWith("/") ? path : `/${path}`;
  return LOCAL_FILE_ORIGIN + absolute.split("/").map(encodeURIComponent).join("/");
}
