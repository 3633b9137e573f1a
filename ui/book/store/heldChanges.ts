/**
 * Changes of the author's that were not written because another program changed the very same
 * lines: the file keeps the other program's lines until the author has seen both texts and
 * chosen. Only those lines are held; the author's other edits of the file are written as usual.
 * While a question stands it follows the file: the other program's lines it shows are the ones
 * the file holds now, and a record the other program deleted meanwhile comes back whole when
 * the author keeps theirs, never as lines under the record above.
 */
import { diffLines, followStretch, sameLines, type LineHunk } from "../edits/lineDiff";
import { isHeadingLine } from "../org/lines";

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
  /** The line of `within` that heads the record holding the stretch; null when none does. */
  record: number | null;
  /**
   * The heading of the author's record when the other program deleted that record: `mine` is
   * then the whole record as the author had it, put back at `at` where it stood.
   */
  gone: string | null;
}

/** A heading line's level: its number of leading stars. */
function headingLevel(line: string): number {
  let level = 0;
  while (line[level] === "*") level++;
  return level;
}

/**
 * The heading of the record a held stretch lies in: the last heading line above it. None when
 * the author's lines bring their own heading (they are a record or begin one).
 */
function recordOf(lines: readonly string[], at: number, mine: readonly string[]): number | null {
  if (mine.length > 0 && isHeadingLine(mine[0])) return null;
  for (let i = at - 1; i >= 0; i--) if (isHeadingLine(lines[i])) return i;
  return null;
}

/** The end of the record headed at `heading` (exclusive): the next heading of its level or above. */
function recordEnd(lines: readonly string[], heading: number): number {
  const level = headingLevel(lines[heading]);
  let end = heading + 1;
  while (end < lines.length && !(isHeadingLine(lines[end]) && headingLevel(lines[end]) <= level)) end++;
  return end;
}

/** Where a record of `level` can be put back at or after `at` without landing inside another record. */
function recordPlace(lines: readonly string[], at: number, level: number): number {
  for (let i = at; i < lines.length; i++) if (isHeadingLine(lines[i]) && headingLevel(lines[i]) <= level) return i;
  // At the end, before the empty line a final line break leaves.
  return lines.length > 0 && lines[lines.length - 1] === "" ? Math.max(at, lines.length - 1) : lines.length;
}

/**
 * A held change as it stands over `text`, a newer text of its file: the stretch followed there,
 * with the lines the file now holds in it; when the record it lay in is gone, the author's whole
 * record, to be put back where it stood. Null when the file now holds the author's lines.
 */
export function followHeld(change: HeldChange, text: string, hunks?: readonly LineHunk[]): HeldChange | null {
  if (change.within === text) return change;
  const before = change.within.split("\n");
  const lines = text.split("\n");
  const moved = hunks ?? diffLines(before, lines);
  let { at, length } = change.gone !== null ? { at: change.at, length: 0 } : { at: change.at, length: change.theirs.length };
  ({ at, length } = followStretch(moved, at, length));
  let { mine, gone, record } = change;
  if (gone === null && record !== null) {
    const heading = followStretch(moved, record, 1);
    const kept = heading.length === 1 && lines[heading.at] === before[record];
    if (kept) record = heading.at;
    else {
      // The author's record as it stood, whole: its heading, its lines around the stretch and
      // the author's lines in the stretch.
      const end = recordEnd(before, record);
      mine = [...before.slice(record, change.at), ...mine, ...before.slice(change.at + change.theirs.length, Math.max(end, change.at + change.theirs.length))];
      gone = before[record];
      record = null;
    }
  }
  if (gone !== null) {
    // Put back where the record stood, whatever lines the other program left there.
    at = recordPlace(lines, at, headingLevel(gone));
    length = 0;
  }
  const theirs = lines.slice(at, at + length);
  if (gone === null && sameLines(theirs, mine)) return null;
  return { ...change, at, within: text, mine, theirs, record, gone };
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
    const record = recordOf(within.split("\n"), at, mine);
    const change = { id: before?.id ?? this.nextId++, path, file, at, within, mine, theirs, record, gone: null };
    this.list = before ? this.list.map((held) => (held === before ? change : held)) : [...this.list, change];
    this.changed(this.list);
  }

  /** Puts a change back, as it now stands, to be asked again. */
  putBack(change: HeldChange): void {
    this.list = [...this.list, change];
    this.changed(this.list);
  }

  /**
   * The file at `path` now holds `text`: each question about it shows the file's lines there
   * now, and one whose lines the file now holds as the author's is answered.
   */
  follow(path: string, text: string): void {
    if (!this.list.some((change) => change.path === path && change.within !== text)) return;
    let from: string | null = null;
    let hunks: LineHunk[] = [];
    const next: HeldChange[] = [];
    for (const change of this.list) {
      if (change.path !== path || change.within === text) {
        next.push(change);
        continue;
      }
      // Questions held together share one text: one comparison serves them all.
      if (from !== change.within) {
        from = change.within;
        hunks = diffLines(from.split("\n"), text.split("\n"));
      }
      const followed = followHeld(change, text, hunks);
      if (followed) next.push(followed);
    }
    this.list = next;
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

  /** The book closes: no question about it stands any more. */
  forget(): void {
    if (this.list.length === 0) return;
    this.list = [];
    this.changed(this.list);
  }
}
