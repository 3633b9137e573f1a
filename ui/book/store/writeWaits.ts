/**
 * The writes put off, per file, with why: another program is still writing the file (its text
 * has not settled), or keeps it open for writing (a logger that appends now and then). A file
 * kept open is never replaced behind its writer without the author's word, since what it writes
 * next would go into the replaced file and be lost: the author may give that word, for the next
 * write of the file.
 */

/** Why a write waits. */
export type WaitReason = "otherWriter" | "heldOpen";

export interface WriteWait {
  /** The file as the author knows it. */
  file: string;
  reason: WaitReason;
}

export class WriteWaits {
  private readonly waits = new Map<string, WriteWait>();
  /** Files the author said to replace though another program keeps them open. */
  private readonly overHeldOpen = new Set<string>();

  /** `publish` receives the waits whenever they change. */
  constructor(private readonly publish: (waits: ReadonlyMap<string, WriteWait>) => void) {}

  /** The write of `path` is put off for `reason`; answers whether it was not already waiting so. */
  putOff(path: string, file: string, reason: WaitReason): boolean {
    const before = this.waits.get(path);
    if (before?.reason === reason && before.file === file) return false;
    this.waits.set(path, { file, reason });
    this.publish(new Map(this.waits));
    return true;
  }

  /** The write of `path` landed (or has nothing left to write): it waits no more, and the author's word is spent. */
  ended(path: string): void {
    this.overHeldOpen.delete(path);
    if (!this.waits.delete(path)) return;
    this.publish(new Map(this.waits));
  }

  /** The author's word to replace `path` though another program keeps it open, for its next write. */
  allowOverHeldOpen(path: string): void {
    this.overHeldOpen.add(path);
  }

  mayReplaceHeldOpen(path: string): boolean {
    return this.overHeldOpen.has(path);
  }

  reasonOf(path: string): WaitReason | undefined {
    return this.waits.get(path)?.reason;
  }

  /** The book closes: nothing waits any more. */
  clear(): void {
    this.overHeldOpen.clear();
    if (this.waits.size === 0) return;
    this.waits.clear();
    this.publish(new Map());
  }
}
