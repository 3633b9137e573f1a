/**
 * When the book's edits are written: after a pause in the editing of each file, again and again
 * a little later while a write keeps failing, and not at all while an encryption holds autosave.
 */

/** Pause in the editing of a file before it is written. */
export const AUTOSAVE_DELAY_MS = 1500;
/** Longest wait between two tries of a write that keeps failing. */
export const RETRY_MAX_DELAY_MS = 30_000;

export interface AutosaveHooks {
  /** Writes the newest text of `path`. */
  write(path: string): void;
  isDirty(path: string): boolean;
  dirtyPaths(): Iterable<string>;
  /** The pause before `path` is written. */
  delayOf(path: string): number;
}

export class AutosaveTimers {
  private readonly timers = new Map<string, ReturnType<typeof setTimeout>>();
  private readonly retryDelays = new Map<string, number>();
  /** While above zero, timers write nothing (an encryption is reading the folder). */
  private holds = 0;

  constructor(private readonly hooks: AutosaveHooks) {}

  /** Writes `path` after `delay`, instead of any write of it scheduled before. */
  schedule(path: string, delay: number): void {
    this.cancel(path);
    this.timers.set(
      path,
      setTimeout(() => {
        this.timers.delete(path);
        // Held: the edit stays pending and is written when the hold ends (or dropped with the book).
        if (this.holds > 0) return;
        this.hooks.write(path);
      }, delay),
    );
  }

  cancel(path: string): void {
    const timer = this.timers.get(path);
    if (timer !== undefined) clearTimeout(timer);
    this.timers.delete(path);
  }

  /** Whether a write of `path` waits for its time. */
  has(path: string): boolean {
    return this.timers.has(path);
  }

  /** The paths whose write waits for its time. */
  paths(): string[] {
    return Array.from(this.timers.keys());
  }

  get size(): number {
    return this.timers.size;
  }

  /** A failed write is tried again, each time a little later, until it succeeds or is replaced. */
  retry(path: string): void {
    if (this.timers.has(path) || !this.hooks.isDirty(path)) return;
    const delay = Math.min((this.retryDelays.get(path) ?? AUTOSAVE_DELAY_MS / 2) * 2, RETRY_MAX_DELAY_MS);
    this.retryDelays.set(path, delay);
    this.schedule(path, delay);
  }

  /** A write of `path` succeeded, or a new edit replaces the one that failed: retries start over. */
  resetRetries(path: string): void {
    this.retryDelays.delete(path);
  }

  /**
   * Stops the writes until the returned function is called: edits made meanwhile stay pending,
   * and are scheduled again when the last hold ends.
   */
  hold(): () => void {
    this.holds++;
    let released = false;
    return () => {
      if (released) return;
      released = true;
      this.holds--;
      if (this.holds > 0) return;
      for (const path of this.hooks.dirtyPaths()) if (!this.timers.has(path)) this.schedule(path, this.hooks.delayOf(path));
    };
  }

  /** Drops every scheduled write (the book closes). Holds stay: they belong to whoever took them. */
  clear(): void {
    for (const timer of this.timers.values()) clearTimeout(timer);
    this.timers.clear();
    this.retryDelays.clear();
  }
}
