/**
 * The undo and redo of every file edited in the open book, one history per path (the stepping
 * rules themselves are in `undoHistory`). The source editor and the preview both undo here.
 */
import type { ChangeSet } from "@codemirror/state";
import { emptyHistory, mapHistory, recordEdit, stepHistory, type HistoryStep, type UndoHistory } from "../undoHistory";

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
