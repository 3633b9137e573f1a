/**
 * What became of each write of a book file: written, put off (it waits for a reason, such as
 * another program writing the file), held for the author's choice, or failed. Every write
 * reports here; what did not reach the disk stays listed, by file, until a later write of the
 * file lands. The list is what the page shows while words wait, what a flush answers, and what
 * closing, changing book or encrypting asks the author about before going on without them.
 */

/** Why a write waits. Its text is kept and written once the reason is gone. */
export type PutOffReason =
  /** Another program is writing the file, or has only just written it. */
  | "otherWriter"
  /**
   * Another program keeps the file open for writing, long after it last wrote (a logger): the
   * file is not replaced behind it without the author's word.
   */
  | "heldOpen";

export type WriteOutcome =
  | { kind: "written" }
  | { kind: "putOff"; reason: PutOffReason }
  | { kind: "held" }
  | { kind: "failed"; error: string };

export type UnwrittenOutcome = Exclude<WriteOutcome, { kind: "written" }>;

export const WRITTEN: WriteOutcome = { kind: "written" };

export function putOff(reason: PutOffReason): UnwrittenOutcome {
  return { kind: "putOff", reason };
}

/** A file whose text is not on disk, and why. */
export interface UnwrittenWrite {
  path: string;
  /** How the author knows the file. */
  file: string;
  outcome: UnwrittenOutcome;
}

/** What a flush left unwritten; nothing when every write landed. */
export interface FlushReport {
  unwritten: readonly UnwrittenWrite[];
}

/** The dictionary key that says, in the author's words, why a write waits. */
export function putOffReasonKey(reason: PutOffReason): string {
  return `writes.putOff.${reason}`;
}

export class WriteOutcomes {
  /** Per path whose last write did not land, what became of it. */
  private readonly unwritten = new Map<string, UnwrittenOutcome>();

  /** `publish` receives the list whenever it changes; `fileLabel` names a path to the author. */
  constructor(
    private readonly publish: (list: readonly UnwrittenWrite[]) => void,
    private readonly fileLabel: (path: string) => string,
  ) {}

  /** The last write of `path` ended so. */
  report(path: string, outcome: WriteOutcome): void {
    const before = this.unwritten.get(path);
    if (outcome.kind === "written") {
      if (!before) return;
      this.unwritten.delete(path);
    } else {
      if (before && sameOutcome(before, outcome)) return;
      this.unwritten.set(path, outcome);
    }
    this.publish(this.list());
  }

  /** The outcome last reported for `path` when it did not land. */
  of(path: string): UnwrittenOutcome | undefined {
    return this.unwritten.get(path);
  }

  list(): UnwrittenWrite[] {
    return Array.from(this.unwritten, ([path, outcome]) => ({ path, file: this.fileLabel(path), outcome }));
  }

  /** The book closes: nothing of it waits any more. */
  clear(): void {
    if (this.unwritten.size === 0) return;
    this.unwritten.clear();
    this.publish([]);
  }
}

function sameOutcome(a: UnwrittenOutcome, b: UnwrittenOutcome): boolean {
  if (a.kind !== b.kind) return false;
  if (a.kind === "putOff" && b.kind === "putOff") return a.reason === b.reason;
  if (a.kind === "failed" && b.kind === "failed") return a.error === b.error;
  return true;
}
