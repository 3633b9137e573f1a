/**
 * What the store knows of each file on disk and of the author's unsaved edits: the text last
 * read from or written to disk, which paths hold edits not written yet, and the disk text those
 * edits were made against (their base), on which a write lands them on the file's latest text.
 */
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

  /** A path's first unsaved edit remembers the disk text it was made against (`shown` when none was read). */
  markEdited(path: string, typed: boolean, shown: string | undefined): void {
    if (!this.dirty.has(path)) this.bases.set(path, this.diskTexts.get(path) ?? shown ?? "");
    this.dirty.add(path);
    if (typed) this.typed.add(path);
  }

  /** The path's text reached the disk and nothing newer waits: it is clean again. */
  markClean(path: string): void {
    this.dirty.delete(path);
    this.bases.delete(path);
    this.typed.delete(path);
  }

  /** The author edited on while `text` was being written: the newer edits were made against it. */
  editedAgainst(path: string, text: string): void {
    this.bases.set(path, text);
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
  }
}
