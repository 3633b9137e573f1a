/**
 * Undo and redo of one file, as whole texts. Quick edits share one step so that a word typed
 * letter by letter is undone at once; a step is also closed once it has lasted a while, so that
 * steady typing never turns a whole writing session into one undo.
 */

/** Edits closer together than this share one undo step. */
export const UNDO_MERGE_MS = 1000;
/** A step never covers more than this much continuous editing. */
export const UNDO_STEP_MAX_MS = 10_000;
/** Texts kept on an undo stack. */
export const UNDO_DEPTH = 200;
/**
 * Characters kept on both stacks of one file. Whole texts of a long manuscript add up fast
 * (200 copies of a 6 MB book would be more than a gigabyte): past this, the oldest steps go.
 */
export const UNDO_BUDGET_CHARS = 64 * 1024 * 1024;

export interface UndoHistory {
  undo: string[];
  redo: string[];
  /** Time of the last recorded edit; 0 makes the next edit start a new step. */
  lastChange: number;
  /** Time the current step began. */
  stepStart: number;
  /** Characters held on both stacks. */
  chars: number;
}

export function emptyHistory(): UndoHistory {
  return { undo: [], redo: [], lastChange: 0, stepStart: 0, chars: 0 };
}

function dropOldest(history: UndoHistory): void {
  while (history.undo.length > UNDO_DEPTH || (history.chars > UNDO_BUDGET_CHARS && history.undo.length > 1)) {
    history.chars -= history.undo.shift()!.length;
  }
}

/** Records that `previous` is about to be replaced by an edit made at `now`. */
export function recordEdit(history: UndoHistory, previous: string, now: number): void {
  const newStep =
    history.undo.length === 0 ||
    history.lastChange === 0 ||
    now - history.lastChange > UNDO_MERGE_MS ||
    now - history.stepStart >= UNDO_STEP_MAX_MS;
  for (const text of history.redo) history.chars -= text.length;
  history.redo.length = 0;
  if (newStep) {
    history.undo.push(previous);
    history.chars += previous.length;
    history.stepStart = now;
    dropOldest(history);
  }
  history.lastChange = now;
}

/**
 * Moves one text from `from` to the other stack: returns the text to show, or null when there
 * is nothing to move. The next edit always starts a new step.
 */
export function stepHistory(history: UndoHistory, direction: "undo" | "redo", current: string): string | null {
  const from = direction === "undo" ? history.undo : history.redo;
  const to = direction === "undo" ? history.redo : history.undo;
  const text = from.pop();
  if (text === undefined) return null;
  to.push(current);
  history.chars += current.length - text.length;
  history.lastChange = 0;
  if (direction === "redo") dropOldest(history);
  return text;
}
