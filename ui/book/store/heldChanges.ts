/**
 * Changes of the author's that were not written because another program changed the very same
 * lines: the file keeps the other program's lines until the author has seen both texts and
 * chosen. Only those lines are held; the author's other edits of the file are written as usual.
 */
import { sameLines } from "../edits/lineDiff";

export interface HeldChange {
  id: number;
  path: string;
  /** The file as the author knows it. */
  file: string;
  /** Where the other program's lines stood in `within` when the change was held. */
  at: number;
  /** The file's text held here when the change was held: where `at` counts lines. */
  within: string;
  /** The author's lines for that stretch. */
  mine: readonly string[];
  /** The other program's lines for it: what the file holds there. */
  theirs: readonly string[];
}

export class HeldChanges {
  private list: readonly HeldChange[] = [];
  private nextId = 1;

  constructor(private readonly changed: (list: readonly HeldChange[]) => void) {}

  all(): readonly HeldChange[] {
    return this.list;
  }

  /**
   * Holds a change. One the author goes on making over the same held lines (a field typed in
   * key by key) replaces the one held there before: the question shows the author's latest text.
   */
  add(path: string, file: string, at: number, mine: readonly string[], theirs: readonly string[], within: string): void {
    const same = (change: HeldChange) => change.path === path && change.at === at && sameLines(change.theirs, theirs);
    const before = this.list.find(same);
    const change = { id: before?.id ?? this.nextId++, path, file, at, within, mine, theirs };
    this.list = before ? this.list.map((held) => (held === before ? change : held)) : [...this.list, change];
    this.changed(this.list);
  }

  /** Takes a held change out of the list, to be decided. */
  take(id: number): HeldChange | undefined {
    const change = this.list.find((candidate) => candidate.id === id);
    if (!change) return undefined;
    this.list = this.list.filter((candidate) => candidate !== change);
    this.changed(this.list);
    return change;
  }

  clear(): void {
    if (this.list.length === 0) return;
    this.list = [];
    this.changed(this.list);
  }
}
