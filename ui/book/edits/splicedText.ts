// The source editor's text kept as one string at each change, and the smallest replacement
// between two texts: what a view over a CodeMirror document needs to hand the book its text
// without work that grows with the book.

import type { ChangeSet, Text } from "@codemirror/state";

/**
 * Beyond this many changed characters since the last base, the text becomes the new base: a
 * keystroke then never copies more than this, however far apart the author's edits are.
 */
export const SPLICE_WINDOW_LIMIT = 64 * 1024;

/**
 * The source editor's text as one string, kept at each change without copying the document.
 * The text is the base (the text last taken whole) with one window replaced: everything before
 * the first change and after the last one since then is the base's own characters, shared, and
 * only the window is read from the editor. Splicing into the previous text instead made the
 * engine join the whole book into a new string at every keystroke (an 11 MB copy in a long
 * book, and the garbage collections that followed).
 */
export class SplicedText {
  private base = "";
  /** Characters at the start and at the end unchanged since the base; null while none changed. */
  private kept: { head: number; tail: number } | null = null;
  text = "";

  constructor(text: string) {
    this.reset(text);
  }

  /** A text that did not come from the editor's own changes (another chapter, an outside edit). */
  reset(text: string): void {
    this.base = text;
    this.text = text;
    this.kept = null;
  }

  /** The text after `changes`, which turned the current text into `doc`. */
  apply(changes: ChangeSet, doc: Text): string {
    if (changes.empty) return this.text;
    const before = changes.length;
    let head = this.kept?.head ?? before;
    let tail = this.kept?.tail ?? before;
    changes.iterChangedRanges((fromA, toA) => {
      head = Math.min(head, fromA);
      tail = Math.min(tail, before - toA);
    });
    const windowEnd = doc.length - tail;
    const changed = doc.sliceString(head, windowEnd);
    this.text = this.base.slice(0, head) + changed + this.base.slice(this.base.length - tail);
    if (changed.length > SPLICE_WINDOW_LIMIT) this.reset(this.text);
    else this.kept = { head, tail };
    return this.text;
  }
}
