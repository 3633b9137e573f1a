/**
 * The author's typing reaching the book: a whole text, or the chapter the scoped editor shows
 * spliced back into the manuscript, each an undo step (quick edits share one), and undo itself.
 */
import { ChangeSet, type ChangeSpec } from "@codemirror/state";
import { translate } from "../../i18n";
import { showToast } from "../../platform/toasts";
import type { FileKey } from "../bookTypes";
import { applyChanges, changeBetween, firstChanged } from "../edits/textChanges";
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
  /** Whether a view keeps `path` open besides the six (the bibliography). */
  tracked(path: string): boolean;
}

export class EditorEdits {
  constructor(private readonly parts: EditorEditParts) {}

  /**
   * The current file's whole new text, typed by the author; `change`, when the editor has it,
   * is what the author changed (else it is found by comparing the lines).
   */
  setContent(text: string, known?: KnownOfText, change?: ChangeSet): void {
    const { host, writes, editable } = this.parts;
    const path = currentPathOf(host.state());
    if (!editable(path)) return;
    writes.store(path, text, { known, typed: true, delay: AUTOSAVE_DELAY_MS, change, undo: "typing" });
  }

  /**
   * Takes the editor's text (the chapter when the file is scoped); `changedFrom`: where the
   * change begins in it; `changes`: the editor's own change of its text, when it has one.
   * `made`: the text the change was made on and the book's revision it showed; a view that
   * hands a whole text made from the one it drew gives that (the change is then found from it).
   * Answers the revision of the file's text afterwards (-1 when the file takes no edits), by
   * which the editor knows its own text when it comes back.
   */
  setEditorContent(text: string, changedFrom: number, changes?: ChangeSet, made?: EditorBase): number {
    const { host, outline, navigation, editable } = this.parts;
    const path = currentPathOf(host.state());
    // A file that takes no edits keeps its text: no revision holds this one.
    if (!editable(path)) return -1;
    const revision = outline.revisionOf(path);
    const range = navigation.scopeRange();
    if (made && !changes) {
      changes = changeBetween(made.before, text);
      changedFrom = firstChanged(changes);
    }
    if (changes && made && made.revision !== revision) {
      // The editor typed on a text the book has changed since (another program's edit taken
      // in before the editor was told): its change is carried over that change, never its
      // whole text over the book's.
      const shown = range ? outline.cut(path, range).chapter : (host.state().texts.get(path) ?? "");
      changes = changes.map(changeBetween(made.before, shown));
      text = applyChanges(changes, shown);
      changedFrom = 0;
      made.carried = true;
    }
    if (!range) {
      this.setContent(text, undefined, changes);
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
    this.setContent(
      next,
      { index, cut: stillCut ? { ...cut, endOffset: nextRange.endOffset, chapter: text } : null },
      changes && shifted(changes, cut.startOffset, cut.before.length + cut.chapter.length + cut.after.length),
    );
    // Nothing before the chapter changed.
    outline.keepHead(path, revision, cut.startOffset + changedFrom);
    return outline.revisionOf(path);
  }

  /**
   * The author's typing in a file a view keeps open besides the six (the bibliography), as the
   * editor's change of the text it showed (`made`; for a file not made yet, the starter text it
   * showed). Carried over whatever the book took in since, like the source editor's; kept, not
   * written, until the view saves it or the book's writes are flushed. Where another program
   * changed the very same lines, the author is asked, as for a form. Answers the revision of
   * the file's text afterwards (-1 when the file takes no edits).
   */
  typeInFile(path: string, text: string, changes: ChangeSet, made: EditorBase): number {
    const { host, outline, writes } = this.parts;
    const state = host.state();
    if (!state.project || state.bookLoading || !this.parts.tracked(path)) return -1;
    let current = state.texts.get(path);
    if (current === undefined) {
      host.apply({ kind: "putText", path, text: made.before });
      current = made.before;
    }
    if (made.revision !== outline.revisionOf(path) || changes.length !== current.length) {
      // The author's own change, as the editor's two texts give it, when its lengths disagree.
      const own = changes.length === made.before.length ? changes : changeBetween(made.before, text);
      changes = own.map(changeBetween(made.before, current));
      text = applyChanges(changes, current);
      made.carried = true;
    }
    writes.store(path, text, { typed: false, delay: null, change: changes, undo: "apart" });
    return outline.revisionOf(path);
  }

  step(direction: "undo" | "redo"): void {
    const { host, undo, writes, editable } = this.parts;
    host.apply({ kind: "takeHeldEdits" });
    const path = currentPathOf(host.state());
    if (!editable(path)) return;
    const current = host.state().texts.get(path) ?? "";
    const step = undo.step(path, direction, current);
    if (step === null) return;
    if ("refusedAt" in step) {
      const { line, words } = lineAround(current, step.refusedAt);
      // Named as the author sees it: in a chapter shown alone, the editor's margin and the
      // preview count from the chapter's first line.
      const range = this.parts.navigation.scopeRange();
      const shown = range && line - 1 >= range.startLine && line - 1 < range.endLine ? line - range.startLine : line;
      showToast(translate(direction === "undo" ? "undo.refused" : "undo.redoRefused", { line: shown, words }), "error");
      // The refused step left its stack.
      host.apply({ kind: "set", patch: {} });
      return;
    }
    writes.store(path, step.text, { typed: true, delay: AUTOSAVE_DELAY_MS, change: step.change, undo: "step" });
  }

  /** A view's new text of one of the six files, written after a pause. */
  setFileContent(key: FileKey, text: string): void {
    const { host, writes, editable } = this.parts;
    const path = host.state().project?.files[key] ?? null;
    if (!editable(path) || host.state().texts.get(path) === text) return;
    writes.store(path, text, { typed: false, delay: AUTOSAVE_DELAY_MS, undo: "apart" });
  }
}

/** What the editor's text was before its change: the book's revision it showed, and the text itself. */
export interface EditorBase {
  revision: number;
  before: string;
  /** Set when the change was carried over a newer text: the book's text is not the editor's. */
  carried?: boolean;
}

/** How many characters of a line a message quotes. */
const QUOTED_CHARACTERS = 60;

/** The 1-based number of the line of `text` that holds `offset`, and its words as a message quotes them. */
function lineAround(text: string, offset: number): { line: number; words: string } {
  let line = 1;
  let start = 0;
  for (let at = text.indexOf("\n"); at !== -1 && at < offset; at = text.indexOf("\n", at + 1)) {
    line++;
    start = at + 1;
  }
  const end = text.indexOf("\n", start);
  const words = text.slice(start, end === -1 ? text.length : end).trim();
  return { line, words: words.length > QUOTED_CHARACTERS ? `${words.slice(0, QUOTED_CHARACTERS)}…` : words };
}

/** A change of a chapter as a change of the whole text, the chapter starting at `offset`. */
function shifted(changes: ChangeSet, offset: number, length: number): ChangeSet {
  const specs: ChangeSpec[] = [];
  changes.iterChanges((fromA, toA, _fromB, _toB, inserted) => specs.push({ from: offset + fromA, to: offset + toA, insert: inserted }));
  return ChangeSet.of(specs, length);
}
