/**
 * The undo and redo of every file edited in the open book, one history per path (the stepping
 * rules themselves are in `undoHistory`).
 */
import { emptyHistory, recordEdit, stepHistory, type UndoHistory } from "../undoHistory";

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

  /** `previous` is about to be replaced by the author's typing; quick edits share one step. */
  record(path: string, previous: string, now = Date.now()): void {
    recordEdit(this.historyOf(path), previous, now);
  }

  /** `previous` is about to be replaced by a view's change: a step of its own, apart from the typing before and after it. */
  recordOwnStep(path: string, previous: string, now = Date.now()): void {
    const history = this.historyOf(path);
    history.lastChange = 0;
    recordEdit(history, previous, now);
    history.lastChange = 0;
  }

  /** The text to show after one undo or redo from `current`, or null when there is none. */
  step(path: string, direction: "undo" | "redo", current: string): string | null {
    const history = this.histories.get(path);
    return history ? stepHistory(history, direction, current) : null;
  }

  clear(): void {
    this.histories.clear();
  }
}
