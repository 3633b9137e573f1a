/**
 * The author's typing reaching the book: a whole text, or the chapter the scoped editor shows
 * spliced back into the manuscript, each an undo step (quick edits share one), and undo itself.
 */
import type { FileKey } from "../bookTypes";
import { indexAfterReplacement, scopeRange } from "../chapterScope";
import { AUTOSAVE_DELAY_MS } from "./autosave";
import { currentPathOf, type StoreHost } from "./bookState";
import type { ChapterNavigation } from "./chapterNavigation";
import type { DerivedOutline, KnownOfText } from "./derivedOutline";
import type { UndoHistories } from "./undoHistories";
import type { WriteQueue } from "./writeQueue";

export interface EditorEditParts {
  host: StoreHost;
  outline: DerivedOutline;
  navigation: ChapterNavigation;
  undo: UndoHistories;
  writes: WriteQueue;
  /** Whether the store may change a path: its text was read and no opening is under way. */
  editable(path: string | null): path is string;
}

export class EditorEdits {
  constructor(private readonly parts: EditorEditParts) {}

  /** The current file's whole new text, typed by the author. */
  setContent(text: string, known?: KnownOfText): void {
    const { host, undo, writes, editable } = this.parts;
    const path = currentPathOf(host.state());
    if (!editable(path)) return;
    const previous = host.state().texts.get(path) ?? "";
    // Lengths first: most edits change it, and then no text is compared.
    if (text.length === previous.length && text === previous) return;
    undo.record(path, previous);
    writes.store(path, text, { known, typed: true, delay: AUTOSAVE_DELAY_MS });
  }

  /**
   * Takes the editor's text (the chapter when the file is scoped); `changedFrom`: where the
   * change begins in it. Answers the revision of the file's text afterwards (-1 when the file
   * takes no edits), by which the editor knows its own text when it comes back.
   */
  setEditorContent(text: string, changedFrom: number): number {
    const { host, outline, navigation, editable } = this.parts;
    const path = currentPathOf(host.state());
    // A file that takes no edits keeps its text: no revision holds this one.
    if (!editable(path)) return -1;
    const revision = outline.revisionOf(path);
    const range = navigation.scopeRange();
    if (!range) {
      this.setContent(text);
      outline.keepHead(path, revision, changedFrom);
      return outline.revisionOf(path);
    }
    const cut = outline.cut(path, range);
    if (text === cut.chapter) return revision;
    // The new text is spliced between the pieces kept from the last cut and its headings are
    // shifted from the old ones: a keystroke in a chapter neither copies nor rescans the rest
    // of the manuscript.
    const next = cut.before + text + cut.after;
    const index = indexAfterReplacement(navigation.headingIndex(), range, text);
    const nextRange = scopeRange(next, index, host.state().scope?.index ?? null);
    const stillCut =
      nextRange !== null &&
      nextRange.startOffset === cut.startOffset &&
      nextRange.endOffset === cut.startOffset + text.length;
    this.setContent(next, { index, cut: stillCut ? { ...cut, endOffset: nextRange.endOffset, chapter: text } : null });
    // Nothing before the chapter changed.
    outline.keepHead(path, revision, cut.startOffset + changedFrom);
    return outline.revisionOf(path);
  }

  step(direction: "undo" | "redo"): void {
    const { host, undo, writes, editable } = this.parts;
    host.takeHeldEdits();
    const path = currentPathOf(host.state());
    if (!editable(path)) return;
    const text = undo.step(path, direction, host.state().texts.get(path) ?? "");
    if (text !== null) writes.store(path, text, { typed: true, delay: AUTOSAVE_DELAY_MS });
  }

  /** A view's new text of one of the six files, written after a pause. */
  setFileContent(key: FileKey, text: string): void {
    const { host, writes, editable } = this.parts;
    const path = host.state().project?.files[key] ?? null;
    if (!editable(path) || host.state().texts.get(path) === text) return;
    writes.store(path, text, { typed: false, delay: AUTOSAVE_DELAY_MS });
  }
}
