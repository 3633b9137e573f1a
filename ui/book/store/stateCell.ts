/**
 * The book's state and who hears of its changes: the views (through `subscribe`) and the parts
 * of the store that react to a change of it (the outside watch follows the book and the
 * languages edited, the manuscript scope is kept as it moves). Every change goes through `set`,
 * so that what is drawn from the state (undo, unsaved work) never lags behind it.
 */
import { currentPathOf, initialState, type BookState } from "./bookState";
import type { EditLedger } from "./editLedger";
import type { UndoHistories } from "./undoHistories";

/** A part's answer to a change of the state, run before the views are told. */
export type StateReaction = (before: BookState, after: BookState) => void;

export class BookStateCell {
  private state: BookState = initialState();
  private readonly listeners = new Set<() => void>();
  private readonly reactions: StateReaction[] = [];

  constructor(
    private readonly undo: UndoHistories,
    private readonly ledger: EditLedger,
  ) {}

  get = (): BookState => this.state;

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  };

  /** Adds a part's reaction; reactions run in the order they were added. */
  react(reaction: StateReaction): void {
    this.reactions.push(reaction);
  }

  set(patch: Partial<BookState>): void {
    const before = this.state;
    const next: BookState = { ...before, ...patch };
    const path = currentPathOf(next);
    next.canUndo = this.undo.canUndo(path);
    next.canRedo = this.undo.canRedo(path);
    // The settings file is written on its own short delay and never counts as unsaved work.
    next.isDirty = this.ledger.dirtyPaths().some((dirtyPath) => dirtyPath !== next.bookMetaPath);
    if (next.texts !== before.texts && next.bookMetaPath) next.bookMetaContent = next.texts.get(next.bookMetaPath) ?? "";
    this.state = next;
    for (const reaction of this.reactions) reaction(before, next);
    for (const listener of Array.from(this.listeners)) listener();
  }
}
