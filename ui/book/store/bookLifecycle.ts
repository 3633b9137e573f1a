/**
 * Opening and closing a book, and the flush both begin with. A book is never replaced or closed
 * over text that could not be written: the author is asked first.
 */
import { translate } from "../../i18n";
import { closeWindowNow } from "../../platform/closeHook";
import type { BookFileIO } from "../edits/bookFileIO";
import type { AutosaveTimers } from "./autosave";
import { clearPictureAccess } from "../pictures/outsidePictures";
import { openBookFolder } from "./bookOpening";
import { BOOK_RESET, errorText, type StoreHost } from "./bookState";
import type { DerivedOutline } from "./derivedOutline";
import type { EditLedger } from "./editLedger";
import type { HeldChanges } from "./heldChanges";
import type { HeldEdits } from "./heldEdits";
import type { ManuscriptScopeKeeper } from "./manuscriptScope";
import type { UndoHistories } from "./undoHistories";
import type { WritingLog } from "./writingLog";
import type { WriteQueue } from "./writeQueue";

/** How many times closing the book writes again what was edited during its own flush. */
const CLOSE_FLUSH_ROUNDS = 3;

export interface FlushOptions {
  /** Show each failed write as a toast (the default); off when the caller shows the rejection. */
  reportFailures?: boolean;
}

export interface CloseOptions {
  /**
   * Drop pending writes instead of flushing them: only for a book whose folder is gone (an
   * encryption that removed it), where a write would bring the plain text back.
   */
  discardPendingWrites?: boolean;
}

export interface LifecycleParts {
  host: StoreHost;
  io: BookFileIO;
  ledger: EditLedger;
  outline: DerivedOutline;
  autosave: AutosaveTimers;
  undo: UndoHistories;
  held: HeldEdits;
  heldChanges: HeldChanges;
  log: WritingLog;
  writes: WriteQueue;
  scopeKeeper: ManuscriptScopeKeeper;
  /** Begins a new book session: work begun for the book before stops at its next step. */
  newSession(): void;
}

export class BookLifecycle {
  private openingId = 0;

  constructor(private readonly parts: LifecycleParts) {}

  /** See `BookStore.flushPendingWrites`. */
  async flush({ reportFailures = true }: FlushOptions = {}): Promise<void> {
    const { host, held, writes, scopeKeeper } = this.parts;
    held.takeFromEditors();
    // Also what the window closing runs: the isolated chapter's heading as it reads now.
    scopeKeeper.remember(host.state());
    const handed = await held.takeFromViews();
    const results = [...handed, ...(await writes.writeAll(reportFailures))];
    const failure = results.find((result): result is PromiseRejectedResult => result.status === "rejected");
    if (failure) throw errorText(failure.reason);
  }

  /** The files holding text that could not be written: a failed write, a change held. */
  unwrittenFiles(): string[] {
    const { host, ledger, heldChanges } = this.parts;
    const paths = new Set([...ledger.dirtyPaths(), ...heldChanges.all().map((change) => change.path)]);
    return Array.from(paths, (path) => host.fileLabel(path));
  }

  async open(path: string): Promise<void> {
    const { host, io, ledger, outline, writes } = this.parts;
    const opening = ++this.openingId;
    if (host.state().project || writes.hasPending()) {
      await this.flush();
      // Another book never replaces this one over text that could not be written.
      const files = this.unwrittenFiles();
      if (files.length > 0) {
        host.set({ closing: { what: "book", files } });
        throw translate("closing.body", { files: files.join(", ") });
      }
    }
    if (opening !== this.openingId) return;
    host.set({ bookLoading: true });
    try {
      await openBookFolder({ host, io, ledger, outline, reset: () => this.reset() }, path, () => opening === this.openingId);
    } finally {
      // An opening that ends well says so itself, with the book it shows.
      if (opening === this.openingId && host.state().bookLoading) host.set({ bookLoading: false });
    }
  }

  /** See `BookStore.beforeWindowCloses`. */
  async beforeWindowCloses(): Promise<"stay" | undefined> {
    await this.flush().catch(() => undefined);
    const files = this.unwrittenFiles();
    if (files.length === 0) return undefined;
    this.parts.host.set({ closing: { what: "window", files } });
    return "stay";
  }

  /** The author's answer to the closing question: stay, or close and lose what was not written. */
  answerClosing(close: boolean): void {
    const { host } = this.parts;
    const question = host.state().closing;
    host.set({ closing: null });
    if (!question || !close) return;
    if (question.what === "window") closeWindowNow();
    else void this.close({ discardPendingWrites: true });
  }

  /** See `BookStore.closeProject`. */
  async close(options: CloseOptions = {}): Promise<boolean> {
    const { host, held, writes } = this.parts;
    if (!options.discardPendingWrites) {
      // An edit still held by an editor is not pending yet: it is handed over first.
      held.takeFromEditors();
      // The first round always runs: it asks the views for what the author typed in them.
      for (let round = 0; round < CLOSE_FLUSH_ROUNDS && (round === 0 || writes.hasPending()); round++) {
        try {
          await this.flush();
        } catch {
          break;
        }
      }
      const files = this.unwrittenFiles();
      if (files.length > 0) {
        host.set({ closing: { what: "book", files } });
        return false;
      }
    }
    this.reset();
    return true;
  }

  /** Forgets the open book without writing anything. */
  private reset(): void {
    const { host, scopeKeeper, autosave, ledger, io, undo, heldChanges, log, outline } = this.parts;
    scopeKeeper.remember(host.state());
    autosave.clear();
    ledger.forget();
    io.forget();
    clearPictureAccess();
    undo.clear();
    heldChanges.clear();
    log.forget();
    outline.forget();
    this.parts.newSession();
    host.set({ ...BOOK_RESET, texts: new Map() });
  }
}
