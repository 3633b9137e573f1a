/**
 * The undo and redo of every file edited in the open book, one history per path (the stepping
 * rules themselves are in `undoHistory`). The source editor and the preview both undo here.
 */
import type { ChangeSet } from "@codemirror/state";
import { emptyHistory, mapHistory, recordEdit, stepHistory, type HistoryStep, type UndoHistory } from "../undoHistory";

/**
 * How a new text of a file meets its undo history, said with the text itself: the author's
 * typing (quick edits share a step), a view's change (a step of its own), or a change kept apart
 * from the history (another program's, a view's made out of it), over which the steps are mapped.
 */
export type HistoryEntry = { kind: "typing" | "own"; change: ChangeSet; before: string } | { kind: "apart"; change: ChangeSet };

export class UndoHistories {
  private readonly histories = new Map<string, UndoHistory>();

  private historyOf(path: string): UndoHistory {
    let history = this.histories.get(path);
    if (!history) {
      history = emptyHistory();
      this.histories.set(path, history);
    }
    return history;
  }

  canUndo(path: string | null): boolean {
    const history = path ? this.histories.get(path) : undefined;
    return !!history && history.undo.length > 0;
  }

  canRedo(path: string | null): boolean {
    const history = path ? this.histories.get(path) : undefined;
    return !!history && history.redo.length > 0;
  }

  /** The author's typing `change`, made on `before`; quick edits share one step. */
  record(path: string, change: ChangeSet, before: string, now = Date.now()): void {
    recordEdit(this.historyOf(path), change, before, now);
  }

  /** A view's change, made on `before`: a step of its own, apart from the typing before and after it. */
  recordOwnStep(path: string, change: ChangeSet, before: string, now = Date.now()): void {
    const history = this.historyOf(path);
    history.lastChange = 0;
    recordEdit(history, change, before, now);
    history.lastChange = 0;
  }

  /** A new text of `path`, made by `entry.change`, taken into its history as `entry` says. */
  enter(path: string, entry: HistoryEntry): void {
    if (entry.kind === "typing") this.record(path, entry.change, entry.before);
    else if (entry.kind === "own") this.recordOwnStep(path, entry.change, entry.before);
    else this.mapOver(path, entry.change);
  }

  /**
   * One undo or redo from `current`: its change and the text it gives, its refusal where another
   * edit changed its words since, or null when there is none.
   */
  step(path: string, direction: "undo" | "redo", current: string): HistoryStep | null {
    const history = this.histories.get(path);
    return history ? stepHistory(history, direction, current) : null;
  }

  /**
   * The text of `path` was changed by another program (or by a view, out of the history): the
   * author's steps are mapped over that change, and those whose words it changed are refused.
   */
  mapOver(path: string, change: ChangeSet): void {
    const history = this.histories.get(path);
    if (history) mapHistory(history, change);
  }

  /** Forgets the closed book's histories. */
  forget(): void {
    this.histories.clear();
  }
}
