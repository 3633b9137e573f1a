/**
 * Opening and closing a book, and the flush both begin with. A book is never replaced or closed,
 * the window never closes and the book's folder is never encrypted away over text that is not
 * on disk (a write put off, held or failed): the author is asked first, and may wait for it.
 */
import { translate } from "../../i18n";
import { closeWindowNow } from "../../platform/closeHook";
import { errorText } from "../../platform/errorText";
import type { ClosingQuestion, StoreHost } from "./bookState";
import type { HeldEdits } from "./heldEdits";
import { putOffReasonKey, type FlushReport } from "./writeOutcomes";
import { PUT_OFF_NOTICE_MS, WRITE_PATIENCE_MS, type WriteQueue } from "./writeQueue";

/** How many times closing the book writes again what was edited during its own flush. */
const CLOSE_FLUSH_ROUNDS = 3;
/**
 * How long the window's closing waits for the flush before it asks the author: a write that
 * waits for another program gives up after its patience, but a read of a file that never
 * settles may not, and the question must come all the same.
 */
const WINDOW_FLUSH_WAIT_MS = WRITE_PATIENCE_MS + 2 * PUT_OFF_NOTICE_MS;
/** While the window's closing waits for the writes, how often the shell is told so. */
const STILL_WORKING_EVERY_MS = 1000;
/** While the author waits for the writes before closing, how often they are looked at. */
const WAIT_LOOK_MS = 500;

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

/** The author's answer to the closing question. */
export type ClosingAnswer = "close" | "stay" | "wait";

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
  /** What the author still holds in editors and forms, handed over before a flush. */
  held: HeldEdits;
  /** The writes, and what of the book is not on disk. */
  writes: WriteQueue;
  /** Keeps the manuscript's isolated chapter, as its heading reads now, for the book's next opening. */
  rememberScope(): void;
  /**
   * Reads the book in `path` and shows it, the book open before forgotten; `wanted` turns false
   * when another opening has begun since (see `openBookFolder`).
   */
  openBook(path: string, wanted: () => boolean): Promise<void>;
}

export class BookLifecycle {
  private openingId = 0;
  /** The question standing, with whoever waits for its answer. */
  private asked: { question: ClosingQuestion; answer: (answer: ClosingAnswer) => void } | null = null;
  /** Bumped whenever a wait for the writes before closing ends or is given up. */
  private waitId = 0;

  constructor(private readonly parts: LifecycleParts) {}

  /** See `BookStore.flushPendingWrites`. */
  async flush({ reportFailures = true }: FlushOptions = {}): Promise<FlushReport> {
    const { held, writes, rememberScope } = this.parts;
    held.takeFromEditors();
    // Also what the window closing runs: the isolated chapter's heading as it reads now.
    rememberScope();
    const handed = await held.takeFromViews();
    const results = [...handed, ...(await writes.writeAll(reportFailures))];
    const failure = results.find((result): result is PromiseRejectedResult => result.status === "rejected");
    if (failure) throw errorText(failure.reason);
    return { unwritten: writes.unwritten() };
  }

  /** The files holding text that could not be written: a write put off or failed, a change held. */
  unwrittenFiles(): string[] {
    return this.closingFiles().files.slice();
  }

  /**
   * What a closing question names: every file not on disk, a put-off one with its reason; and
   * whether waiting may see them written (nothing held for a choice, nothing failed).
   */
  private closingFiles(): Pick<ClosingQuestion, "files" | "canWait"> {
    const { host, writes } = this.parts;
    const { unwritten, unreported } = writes.notOnDisk();
    const named = new Map(unwritten.map(({ path, file, outcome }) => [path, outcome.kind === "putOff" ? translate("closing.fileWaits", { file, reason: translate(putOffReasonKey(outcome.reason)) }) : file]));
    // Edits not reported yet (made during the flush, or waiting for their autosave) are written by waiting.
    for (const path of unreported) named.set(path, host.fileLabel(path));
    const canWait = named.size > 0 && unwritten.every((write) => write.outcome.kind === "putOff");
    return { files: Array.from(named.values()), canWait };
  }

  /** Asks the closing question; answers the author's choice. A question asked again replaces the one standing. */
  private ask(what: ClosingQuestion["what"]): Promise<ClosingAnswer> {
    this.asked?.answer("stay");
    const question: ClosingQuestion = { what, ...this.closingFiles() };
    return new Promise((resolve) => {
      this.asked = { question, answer: resolve };
      this.parts.host.apply({ kind: "set", patch: { closing: question, waitingToClose: null } });
    });
  }

  /**
   * Waits until every write has landed, asking again when one is held or fails meanwhile.
   * Answers true once all is on disk, false when the author gave up closing.
   */
  private async waitForWrites(what: ClosingQuestion["what"]): Promise<boolean> {
    const { host, writes } = this.parts;
    const id = ++this.waitId;
    host.apply({ kind: "set", patch: { waitingToClose: what } });
    for (;;) {
      await sleep(WAIT_LOOK_MS);
      if (id !== this.waitId) return false;
      const { files, canWait } = this.closingFiles();
      if (files.length === 0 && !writes.hasPending()) break;
      if (files.length > 0 && !canWait) {
        // Held for a choice, or failed: waiting alone will not write it.
        this.waitId++;
        host.apply({ kind: "set", patch: { waitingToClose: null } });
        const answer = await this.ask(what);
        if (answer === "close") return true;
        if (answer === "stay") return false;
        return this.waitForWrites(what);
      }
    }
    this.waitId++;
    host.apply({ kind: "set", patch: { waitingToClose: null } });
    return true;
  }

  /** The author no longer waits for the writes to close: the book and the window stay. */
  stopWaiting(): void {
    this.waitId++;
    this.parts.host.apply({ kind: "set", patch: { waitingToClose: null } });
  }

  /**
   * Before something that goes on without the text not on disk (see `BookStore.settleBefore`):
   * answers true when all is written, or once the author lets it go or has waited for it.
   */
  async settleBefore(what: "encrypt"): Promise<boolean> {
    await this.flush({ reportFailures: false }).catch(() => undefined);
    if (this.closingFiles().files.length === 0) return true;
    const answer = await this.ask(what);
    if (answer === "stay") return false;
    return answer === "close" || (await this.waitForWrites(what));
  }

  async open(path: string): Promise<void> {
    const { host, writes, openBook } = this.parts;
    const opening = ++this.openingId;
    if (host.state().project || writes.hasPending()) {
      await this.flush();
      // Another book never replaces this one over text that could not be written.
      const files = this.unwrittenFiles();
      if (files.length > 0) {
        void this.askToClose("book");
        throw translate("closing.body", { files: files.join(", ") });
      }
    }
    if (opening !== this.openingId) return;
    host.apply({ kind: "set", patch: { bookLoading: true } });
    try {
      await openBook(path, () => opening === this.openingId);
    } finally {
      // An opening that ends well says so itself, with the book it shows.
      if (opening === this.openingId && host.state().bookLoading) host.apply({ kind: "set", patch: { bookLoading: false } });
    }
  }

  /**
   * See `BookStore.beforeWindowCloses`. The flush is awaited for a bounded time only: a write
   * still waiting for another program then keeps the window, and the author is asked.
   */
  async beforeWindowCloses(stillWorking?: () => void): Promise<"stay" | undefined> {
    const flushed = this.flush().then(
      () => undefined,
      () => undefined,
    );
    // The shell waits only a few seconds for a page that says nothing.
    const working = stillWorking ? setInterval(stillWorking, STILL_WORKING_EVERY_MS) : undefined;
    try {
      await Promise.race([flushed, sleep(WINDOW_FLUSH_WAIT_MS)]);
    } finally {
      clearInterval(working);
    }
    if (this.unwrittenFiles().length === 0 && !this.parts.writes.hasPending()) return undefined;
    void this.askToClose("window");
    return "stay";
  }

  /** Asks before closing the book or the window over unwritten text, and carries out the answer. */
  private async askToClose(what: "book" | "window"): Promise<void> {
    const answer = await this.ask(what);
    if (answer === "stay" || (answer === "wait" && !(await this.waitForWrites(what)))) return;
    if (what === "window") closeWindowNow();
    // Waited for, everything is on disk: the book closes as asked, over nothing unwritten.
    else void this.close({ discardPendingWrites: answer === "close" });
  }

  /**
   * The author's answer to the closing question: stay, close and lose what was not written, or
   * wait until it is written and then go on.
   */
  answerClosing(answer: ClosingAnswer | boolean): void {
    const { host } = this.parts;
    const asked = this.asked;
    this.asked = null;
    host.apply({ kind: "set", patch: { closing: null } });
    asked?.answer(answer === true ? "close" : answer === false ? "stay" : answer);
  }

  /** See `BookStore.closeProject`. */
  async close(options: CloseOptions = {}): Promise<boolean> {
    const { held, writes } = this.parts;
    if (!options.discardPendingWrites) {
      // An edit still held by an editor is not pending yet: it is handed over first.
      held.takeFromEditors();
      // The first round always runs: it asks the views for what the author typed in them.
      for (let round = 0; round < CLOSE_FLUSH_ROUNDS && (round === 0 || writes.hasPending()); round++) {
        try {
          const { unwritten } = await this.flush();
          // A write put off waited its patience already: the author is asked now, not rounds later.
          if (unwritten.length > 0) break;
        } catch {
          break;
        }
      }
      if (this.unwrittenFiles().length > 0) {
        void this.askToClose("book");
        return false;
      }
    }
    this.parts.host.apply({ kind: "endBook" });
    return true;
  }

  /** The book ended: the question standing over it is answered "stay", and no one waits to close it. */
  forget(): void {
    this.waitId++;
    this.asked?.answer("stay");
    this.asked = null;
  }
}
