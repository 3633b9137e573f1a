/**
 * Undo and redo of one file, as changes. Each step is the change that takes the text back to
 * what it was before the step; another program's edit of the file is never a step, and every
 * step is mapped over it, so that an undo takes back only the author's own edit and leaves the
 * other program's in place. A step whose very characters that edit changed (or cut into) is
 * not applied at all: mapped, it would take back the author's words in pieces around the other
 * program's and leave a fragment of both. Quick edits share one step so that a word typed
 * letter by letter is undone at once; a step is also closed once it has lasted a while, so that
 * steady typing never turns a whole writing session into one undo.
 */
import type { ChangeSet } from "@codemirror/state";
import { applyChanges, firstChanged, invertChanges } from "./edits/textChanges";

/** Edits closer together than this share one undo step. */
export const UNDO_MERGE_MS = 1000;
/** A step never covers more than this much continuous editing. */
export const UNDO_STEP_MAX_MS = 10_000;
/** Steps kept on an undo stack. */
export const UNDO_DEPTH = 200;

export interface UndoStep {
  /** Turns the text as it stands where the step applies into the text before (undo) or after (redo) it. */
  change: ChangeSet;
  /** Another edit, no step, changed the characters this step would change: it is refused. */
  overwritten: boolean;
}

export interface UndoHistory {
  /** Newest last: each one applies to the text as it stands now, after the steps above it are undone. */
  undo: UndoStep[];
  redo: UndoStep[];
  /** Time of the last recorded edit; 0 makes the next edit start a new step. */
  lastChange: number;
  /** Time the current step began. */
  stepStart: number;
}

/** What one undo or redo does: the change and the text it gives, or its refusal and where. */
export type HistoryStep = { change: ChangeSet; text: string } | { refusedAt: number };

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
    history.undo.push({ change: back, overwritten: false });
    history.stepStart = now;
    if (history.undo.length > UNDO_DEPTH) history.undo.shift();
  } else {
    // Back over this edit first, then over the rest of the step.
    const top = history.undo[history.undo.length - 1];
    top.change = back.compose(top.change);
  }
  history.lastChange = now;
}

/**
 * One step from `current`: the change it makes and the text it gives, its refusal (the step is
 * dropped, the text stays as it is, and the next step is the one before), or null when there
 * is none. The next edit always starts a new step.
 */
export function stepHistory(history: UndoHistory, direction: "undo" | "redo", current: string): HistoryStep | null {
  const from = direction === "undo" ? history.undo : history.redo;
  const to = direction === "undo" ? history.redo : history.undo;
  const step = from.pop();
  if (step === undefined) return null;
  history.lastChange = 0;
  if (step.overwritten) {
    // The steps below it were made on the text with this one undone: they now apply where the
    // text stays as it is.
    mapStack(from, invertChanges(step.change, current), false);
    return { refusedAt: firstChanged(step.change) };
  }
  to.push({ change: invertChanges(step.change, current), overwritten: false });
  if (to.length > UNDO_DEPTH) to.shift();
  return { change: step.change, text: applyChanges(step.change, current) };
}

/**
 * The text changed by something that is no step (another program's edit, merged in, or a
 * view's change kept out of the history): every step is mapped over it, and a step whose
 * characters it changed is marked overwritten. The step under way is closed.
 */
export function mapHistory(history: UndoHistory, over: ChangeSet): void {
  if (over.empty) return;
  mapStack(history.undo, over, true);
  mapStack(history.redo, over, true);
  history.lastChange = 0;
}

/** Maps a stack's steps over `over`, from the newest down, each over the change as it stands where that step applies. */
function mapStack(stack: UndoStep[], over: ChangeSet, marks: boolean): void {
  let change = over;
  for (let i = stack.length - 1; i >= 0; i--) {
    const step = stack[i];
    const overwritten = step.overwritten || (marks && overlaps(step.change, change));
    stack[i] = { change: step.change.map(change), overwritten };
    change = change.map(step.change);
  }
}

/**
 * Whether `other`, made on the same text as `step`, changes characters the step replaces,
 * inserts strictly inside them, or removes the place where the step inserts. Changes that only
 * meet at an edge leave the step whole.
 */
export function overlaps(step: ChangeSet, other: ChangeSet): boolean {
  const theirs: [number, number][] = [];
  other.iterChangedRanges((fromA, toA) => theirs.push([fromA, toA]));
  let found = false;
  let k = 0;
  step.iterChangedRanges((from, to) => {
    if (found) return;
    while (k < theirs.length && theirs[k][1] < from) k++;
    for (let j = k; j < theirs.length && theirs[j][0] <= to; j++) {
      const [oFrom, oTo] = theirs[j];
      if (from === to ? oFrom < from && from < oTo : oFrom === oTo ? from < oFrom && oFrom < to : oFrom < to && from < oTo) {
        found = true;
        return;
      }
    }
  });
  return found;
}
