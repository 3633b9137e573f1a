/**
 * What the store knows of each file on disk and of the author's unsaved edits: the text last
 * read from or written to disk, which paths hold edits not written yet, the text those edits
 * were made against (their base) and the edits themselves, as one change over the base: what a
 * write lands on the file's latest text.
 */
import { ChangeSet } from "@codemirror/state";

/** A write under way: the author's text it writes, and what the author changed since. */
interface WriteUnderWay {
  text: string;
  since: ChangeSet;
}

export class EditLedger {
  /** Per path, the text last read from or written to disk by the store. */
  private readonly diskTexts = new Map<string, string>();
  /** Bumped whenever the store changes what it knows of a file on disk. */
  private readonly generations = new Map<string, number>();
  /** Paths whose text in memory has not reached the disk yet. */
  private readonly dirty = new Set<string>();
  /** Per path with unsaved edits, the text on disk those edits were made against. */
  private readonly bases = new Map<string, string>();
  /**
   * Paths whose unsaved edits hold the author's typing in an editor. Where their very lines
   * also changed on disk, the typed lines are written, as the conflict toast told the author
   * (the other program's changes of other lines stay); a view's edit is held instead.
   */
  private readonly typed = new Set<string>();
  /** Files besides the six that a view keeps open: read, watched, written by `updateFile`. */
  private readonly tracked = new Set<string>();
  /** Per path with unsaved edits, the author's change from the base to the text held now. */
  private readonly changes = new Map<string, ChangeSet>();
  private readonly writes = new Map<string, WriteUnderWay>();

  diskText(path: string): string | undefined {
    return this.diskTexts.get(path);
  }

  /** The text read from `path` as the book opens, or as a file is first shown. */
  readFromDisk(path: string, text: string): void {
    this.diskTexts.set(path, text);
  }

  /** What the disk holds for `path` is now `text`: read again, written, or changed outside. */
  diskChanged(path: string, text: string): void {
    this.diskTexts.set(path, text);
    this.generations.set(path, this.generation(path) + 1);
  }

  /** A number that changes whenever what is known of the disk text of `path` changes. */
  generation(path: string): number {
    return this.generations.get(path) ?? 0;
  }

  /**
   * The author changed `shown`, the text held for `path`, by `change`. A path's first unsaved
   * edit makes that text its base.
   */
  markEdited(path: string, typed: boolean, shown: string, change: ChangeSet): void {
    const pending = this.changes.get(path);
    if (!this.dirty.has(path) || !pending) {
      this.bases.set(path, shown);
      this.changes.set(path, change);
    } else {
      this.changes.set(path, pending.compose(change));
    }
    this.dirty.add(path);
    if (typed) this.typed.add(path);
    const write = this.writes.get(path);
    if (write) write.since = write.since.compose(change);
  }

  /** The author's change from the base to the text held now (none: an empty one over `text`). */
  changesOf(path: string, text: string): ChangeSet {
    return this.changes.get(path) ?? ChangeSet.empty(text.length);
  }

  /**
   * The author's edits now stand on `base` (another program's text, merged in) as `change`; an
   * empty change leaves the path clean.
   */
  rebased(path: string, base: string, change: ChangeSet): void {
    if (!this.dirty.has(path)) return;
    this.bases.set(path, base);
    this.changes.set(path, change);
  }

  /** A write of `text`, the author's text as it stands, begins: edits made meanwhile are counted apart. */
  writeBegins(path: string, text: string): void {
    this.writes.set(path, { text, since: ChangeSet.empty(text.length) });
  }

  /**
   * The write begun last reached the disk (`written`: true) or failed. Once written, the
   * author's text it wrote is the base, and only the edits made during the write are pending;
   * with none, the path is clean.
   */
  writeEnds(path: string, written: boolean): void {
    const write = this.writes.get(path);
    this.writes.delete(path);
    if (!written || !write) return;
    if (write.since.empty) {
      this.markClean(path);
      return;
    }
    this.bases.set(path, write.text);
    this.changes.set(path, write.since);
  }

  /** The path's text reached the disk, or its edits were dropped: it is clean again. */
  markClean(path: string): void {
    this.dirty.delete(path);
    this.bases.delete(path);
    this.typed.delete(path);
    this.changes.delete(path);
  }

  /** The text the unsaved edits of `path` were made against, else the last one known on disk. */
  baseOf(path: string): string | undefined {
    return this.bases.get(path) ?? this.diskTexts.get(path);
  }

  isDirty(path: string): boolean {
    return this.dirty.has(path);
  }

  isTyped(path: string): boolean {
    return this.typed.has(path);
  }

  dirtyPaths(): string[] {
    return Array.from(this.dirty);
  }

  track(path: string): void {
    this.tracked.add(path);
  }

  isTracked(path: string): boolean {
    return this.tracked.has(path);
  }

  trackedPaths(): string[] {
    return Array.from(this.tracked);
  }

  /**
   * Forgets the closed book's files. The generations stay: a look at the disk begun before
   * still sees that what it read may be stale.
   */
  forget(): void {
    this.diskTexts.clear();
    this.dirty.clear();
    this.bases.clear();
    this.typed.clear();
    this.tracked.clear();
    this.changes.clear();
    this.writes.clear();
  }
}
