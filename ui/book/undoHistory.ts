/**
 * Undo and redo of one file, as changes. Each step is the change that takes the text back to
 * what it was before the step; another program's edit of the file is never a step, and every
 * step is mapped over it, so that an undo takes back only the author's own edit and leaves the
 * other program's in place. Quick edits share one step so that a word typed letter by letter
 * is undone at once; a step is also closed once it has lasted a while, so that steady typing
 * never turns a whole writing session into one undo.
 */
import type { ChangeSet } from "@codemirror/state";
import { applyChanges, invertChanges } from "./edits/textChanges";

/** Edits closer together than this share one undo step. */
export const UNDO_MERGE_MS = 1000;
/** A step never covers more than this much continuous editing. */
export const UNDO_STEP_MAX_MS = 10_000;
/** Steps kept on an undo stack. */
export const UNDO_DEPTH = 200;

export interface UndoHistory {
  /** Newest last: each one turns the text as it stands now (after the steps above it are undone) into the text before it. */
  undo: ChangeSet[];
  redo: ChangeSet[];
  /** Time of the last recorded edit; 0 makes the next edit start a new step. */
  lastChange: number;
  /** Time the current step began. */
  stepStart: number;
}

export function emptyHistory(): UndoHistory {
  return { undo: [], redo: [], lastChange: 0, stepStart: 0 };
}

/** Records the author's `change`, made on `before` at `now`. */
export function recordEdit(history: UndoHistory, change: ChangeSet, before: string, now: number): void {
  if (change.empty) return;
  const back = invertChanges(change, before);
  const newStep =
    history.undo.length === 0 ||
    history.lastChange === 0 ||
    now - history.lastChange > UNDO_MERGE_MS ||
    now - history.stepStart >= UNDO_STEP_MAX_MS;
  history.redo.length = 0;
  if (newStep) {
    history.undo.push(back);
    history.stepStart = now;
    if (history.undo.length > UNDO_DEPTH) history.undo.shift();
  } else {
    // Back over this edit first, then over the rest of the step.
    history.undo[history.undo.length - 1] = back.compose(history.undo[history.undo.length - 1]);
  }
  history.lastChange = now;
}

/**
 * One step from `current`: the change it makes and the text it gives, or null when there is
 * none. The next edit always starts a new step.
 */
export function stepHistory(history: UndoHistory, direction: "undo" | "redo", current: string): { change: ChangeSet; text: string } | null {
  const from = direction === "undo" ? history.undo : history.redo;
  const to = direction === "undo" ? history.redo : history.undo;
  const change = from.pop();
  if (change === undefined) return null;
  to.push(invertChanges(change, current));
  if (to.length > UNDO_DEPTH) to.shift();
  history.lastChange = 0;
  return { change, text: applyChanges(change, current) };
}

/**
 * The text changed by something that is no step (another program's edit, merged in): every
 * step is mapped over it, from the newest down, each over the change as it stands where that
 * step applies.
 */
export function mapHistory(history: UndoHistory, over: ChangeSet): void {
  if (over.empty) return;
  for (const stack of [history.undo, history.redo]) {
    let change = over;
    for (let i = stack.length - 1; i >= 0; i--) {
      const step = stack[i];
      stack[i] = step.map(change);
      change = change.map(step);
    }
  }
}
