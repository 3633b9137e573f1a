/**
 * What the store draws from the current text and keeps until the text changes: its heading
 * index, the cut of the text at the scoped chapter, and the start of each text. Each text has a
 * revision, a number that changes with each new text; what is drawn from a text is found again
 * by it, never by comparing texts: comparing a spliced manuscript, even with itself, may copy
 * all of it.
 */
import { detachedText } from "../../platform/detachedText";
import { indexHeadings, type HeadingIndex, type ScopeRange } from "../chapterScope";

/** How much of a text's start the book's language is guessed from (`textHead`). */
export const TEXT_HEAD_LENGTH = 2000;

/** A text cut at a chapter's range: splicing a new chapter between the pieces copies nothing else. */
export interface ChapterCut {
  startOffset: number;
  endOffset: number;
  before: string;
  chapter: string;
  after: string;
}

/** What is already known of a new text (its headings, its chapter cut), kept with its revision. */
export interface KnownOfText {
  index: HeadingIndex | null;
  cut: ChapterCut | null;
}

interface Derived extends KnownOfText {
  path: string;
  revision: number;
}

export class DerivedOutline {
  /** Per path, the revision of its text; unique across books. */
  private readonly revisions = new Map<string, number>();
  private revisionCounter = 0;
  /** What is known of one revision of one text: the current one, the only one asked about. */
  private derived: Derived | null = null;
  /** Per path, the start of its text (`TEXT_HEAD_LENGTH` characters) and the revision it was read from. */
  private readonly heads = new Map<string, { revision: number; head: string }>();

  constructor(private readonly textOf: (path: string) => string) {}

  revisionOf(path: string | null): number {
    return path === null ? 0 : (this.revisions.get(path) ?? 0);
  }

  /** A new text of `path`; `known` is what is already known of it. Answers its revision. */
  newRevision(path: string, known?: KnownOfText): number {
    const revision = ++this.revisionCounter;
    this.revisions.set(path, revision);
    if (known) this.derived = { path, revision, ...known };
    return revision;
  }

  private derivedOf(path: string): Derived {
    const revision = this.revisionOf(path);
    if (this.derived?.path !== path || this.derived.revision !== revision) {
      this.derived = { path, revision, index: null, cut: null };
    }
    return this.derived;
  }

  /** Heading lines of the text of `path`, kept until the text changes. */
  headingIndex(path: string): HeadingIndex {
    const derived = this.derivedOf(path);
    derived.index ??= indexHeadings(this.textOf(path));
    return derived.index;
  }

  /** The text of `path` cut at `range`, kept until the text or the range changes. */
  cut(path: string, range: ScopeRange): ChapterCut {
    const derived = this.derivedOf(path);
    const cut = derived.cut;
    if (cut && cut.startOffset === range.startOffset && cut.endOffset === range.endOffset) return cut;
    const text = this.textOf(path);
    const fresh: ChapterCut = {
      startOffset: range.startOffset,
      endOffset: range.endOffset,
      before: text.slice(0, range.startOffset),
      chapter: text.slice(range.startOffset, range.endOffset),
      after: text.slice(range.endOffset),
    };
    derived.cut = fresh;
    return fresh;
  }

  /**
   * The start of a path's text, read once per revision and kept across edits further down: a
   * keystroke's text is built from pieces of the one before, and reading any of it would make
   * the engine join the whole book first.
   */
  textHead(path: string | null): string {
    if (path === null) return "";
    const revision = this.revisionOf(path);
    const kept = this.heads.get(path);
    if (kept && kept.revision === revision) return kept.head;
    // Kept across revisions: it must not keep the whole text it was read from.
    const head = detachedText(this.textOf(path).slice(0, TEXT_HEAD_LENGTH));
    this.heads.set(path, { revision, head });
    return head;
  }

  /** An edit that changed nothing before `from` leaves the start read at `previousRevision` as it was. */
  keepHead(path: string | null, previousRevision: number, from: number): void {
    if (path === null || from < TEXT_HEAD_LENGTH) return;
    const kept = this.heads.get(path);
    if (kept && kept.revision === previousRevision) kept.revision = this.revisionOf(path);
  }

  /** Forgets the texts of a closed book. Revisions keep counting: a number never names two texts. */
  forget(): void {
    this.revisions.clear();
    this.derived = null;
  }
}
