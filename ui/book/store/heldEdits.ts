/**
 * Edits the author made that the book does not hold yet: an editor's typing it hands over after
 * a pause, a view's form filled in until it is saved or left. The store asks for them before
 * anything moves the text they were made against.
 */
export class HeldEdits {
  /** Editors holding an edit not handed over yet (the preview's block being typed in). */
  private readonly editFlushers = new Set<() => void>();
  /** Views holding what the author typed in a form until it is saved or the view is left. */
  private readonly viewEditTakers = new Set<() => Promise<void> | void>();

  addEditFlusher(flush: () => void): () => void {
    this.editFlushers.add(flush);
    return () => {
      this.editFlushers.delete(flush);
    };
  }

  addViewEditTaker(take: () => Promise<void> | void): () => void {
    this.viewEditTakers.add(take);
    return () => {
      this.viewEditTakers.delete(take);
    };
  }

  /** Asks every editor, synchronously, for the text it still holds. */
  takeFromEditors(): void {
    for (const flush of Array.from(this.editFlushers)) {
      try {
        flush();
      } catch {
        // One editor's failure must not keep the others' edits back.
      }
    }
  }

  /** Asks every view for what the author typed in its forms; settles once all have answered. */
  takeFromViews(): Promise<PromiseSettledResult<void>[]> {
    return Promise.allSettled(Array.from(this.viewEditTakers, (take) => Promise.resolve().then(take)));
  }
}
