/**
 * The one way the book's texts reach the disk. What travels is the author's change: each edit
 * is kept at once as a change of the text held for its file, and written after a pause. Before
 * writing, the file is read again; another program's edit found there is merged into the text
 * held here first (the author then edits the latest text, and an undo is mapped over it), and
 * the write is made only if the file still holds what was merged, else it reads and merges
 * again. Where both changed the very same lines, typing in an editor keeps the author's lines
 * (and says which lines of the other program's it replaced); a view's change is held until the
 * author has chosen. A file that exists but cannot be read is never written. Every write
 * reports what became of it to `WriteOutcomes`: written, put off, held or failed.
 */
import type { ChangeSet } from "@codemirror/state";
import { translate } from "../../i18n";
import { isBeingWritten, isChangedSinceRead, isHeldOpen } from "../../platform/commands";
import { showToast } from "../../platform/toasts";
import { errorText } from "../../platform/errorText";
import { UNSETTLED, type BookFileIO, type ReadText } from "../edits/bookFileIO";
import { SETTLE_MS } from "../edits/fileSettling";
import { diffLines, sameLines } from "../edits/lineDiff";
import { rebase } from "../edits/lineMerge";
import { changeBetween, changesOfHunks } from "../edits/textChanges";
import { AutosaveTimers } from "./autosave";
import type { StoreHost } from "./bookState";
import type { KnownOfText } from "./derivedOutline";
import type { EditLedger } from "./editLedger";
import { followHeld, type HeldChanges } from "./heldChanges";
import { changeFits, OutsideLanding } from "./outsideLanding";
import { PathQueues } from "./pathQueues";
import type { HistoryEntry } from "./undoHistories";
import { putOff, WRITTEN, WriteOutcomes, type UnwrittenWrite, type WriteOutcome } from "./writeOutcomes";

/** How many times a write reads and merges again when the file changed under it. */
const WRITE_ATTEMPTS = 5;
/**
 * How long a write waits for a file another program is still writing before it is put off
 * (scheduled again): a closing window waits that long for a slow save to end.
 */
export const WRITE_PATIENCE_MS = 15_000;
/**
 * How long a write waits for another program before the author is told that it waits: a save
 * that ends within it is not worth a word, a longer wait is.
 */
export const PUT_OFF_NOTICE_MS = 2000;
/**
 * How long a write of a file already put off waits before it is put off again: the author has
 * been told, and a flush or a closing question must not wait the whole patience once more.
 */
const PUT_OFF_AGAIN_MS = 2 * SETTLE_MS;
/** How often a write put off for a file another program keeps open looks whether it was closed. */
const HELD_OPEN_LOOK_AGAIN_MS = 3000;

export interface WriteQueueParts {
  host: StoreHost;
  io: BookFileIO;
  ledger: EditLedger;
  held: HeldChanges;
  /** The pause in the editing of `path` before it is written. */
  delayOf(path: string): number;
}

export interface StoreOptions {
  /** What is already known of the new text. */
  known?: KnownOfText;
  /** The edit is the author's typing in an editor; otherwise it comes from a view. */
  typed: boolean;
  /** The pause before the write; null: written when asked (a view's save, a flush). */
  delay: number | null;
  /** The change that makes the new text from the one held now, when the caller has it. */
  change?: ChangeSet;
  /**
   * How the change meets the undo history: quick typing shares steps; a view's change is a step
   * of its own; "apart" is no step, and the steps are mapped over it; "step" is an undo or redo,
   * which moved the history itself.
   */
  undo?: "typing" | "own" | "apart" | "step";
}

export class WriteQueue {
  /** The reads and writes of each path, one after another. */
  private readonly queues = new PathQueues();
  /** What became of each file's last write: what did not land is shown, and asked about before closing. */
  private readonly outcomes: WriteOutcomes;
  /** Another program's edits, taken in with the author's unsaved change landed on them. */
  private readonly landing: OutsideLanding;
  /**
   * Per path, the author's word to replace the file though another program keeps it open, for
   * its next write in the session it was given in.
   */
  private readonly overHeldOpen = new Map<string, number>();
  /** When each edited file is written: after its pause, later again while its write fails. */
  private readonly autosave = new AutosaveTimers({
    write: (path) => {
      this.write(path, true).catch(() => undefined);
    },
    isDirty: (path) => this.parts.ledger.isDirty(path),
    dirtyPaths: () => this.parts.ledger.dirtyPaths(),
    delayOf: (path) => this.parts.delayOf(path),
  });

  constructor(private readonly parts: WriteQueueParts) {
    const { host } = parts;
    this.outcomes = new WriteOutcomes((list) => host.apply({ kind: "set", patch: { unwrittenWrites: list } }), host.fileLabel);
    this.landing = new OutsideLanding(parts);
  }

  /** The write of `path` scheduled after a pause is not awaited any more: the caller writes it now, or drops it. */
  unschedule(path: string): void {
    this.autosave.cancel(path);
  }

  /**
   * Stops the scheduled writes until the returned function is called: edits made meanwhile stay
   * pending, and are scheduled again when the last hold ends.
   */
  holdAutosave(): () => void {
    return this.autosave.hold();
  }

  /**
   * The book closes: nothing of it waits any more, and every scheduled write is dropped; what is
   * in flight goes on.
   */
  forget(): void {
    this.outcomes.clear();
    this.autosave.clear();
  }

  /** Keeps an edit of the text held for `path` and schedules its write. */
  store(path: string, text: string, options: StoreOptions): void {
    if (!this.keep(path, text, options) || options.delay === null) return;
    this.autosave.schedule(path, options.delay);
  }

  /** Keeps the author's new text of `path` as a change of the one held now; false when nothing changed. */
  private keep(path: string, text: string, { known, typed, change, undo = typed ? "typing" : "own" }: StoreOptions): boolean {
    const { host, ledger } = this.parts;
    const before = host.state().texts.get(path) ?? "";
    if (text.length === before.length && text === before) return false;
    // A change made on another text than the one held (an editor that had not yet been shown
    // the latest) would put the author's words at the wrong places: the texts then tell it.
    const made = change && changeFits(change, before, text) ? change : changeBetween(before, text);
    ledger.markEdited(path, typed, before, made);
    this.autosave.resetRetries(path);
    const history: HistoryEntry | undefined = undo === "step" ? undefined : undo === "apart" ? { kind: "apart", change: made } : { kind: undo, change: made, before };
    host.apply({ kind: "putText", path, text, known, history });
    return true;
  }

  /**
   * A view's change made on `against`, an older text of the file than the one held now (a form
   * filled from it): the lines it changed are applied on the text held now. Lines that changed
   * there since are not replaced: that part of the change is held for the author to decide.
   */
  storeAgainst(path: string, against: string, text: string, delay: number): void {
    const current = this.parts.host.state().texts.get(path);
    if (current === undefined) return;
    if (against === current) {
      this.store(path, text, { typed: false, delay, undo: "apart" });
      return;
    }
    const theirs = current.split("\n");
    const merged = rebase(against.split("\n"), diffLines(against.split("\n"), text.split("\n")), theirs, "hold");
    const within = merged.lines.join("\n");
    for (const clash of merged.held) this.parts.held.add(path, this.parts.host.fileLabel(path), clash.at, clash.mine, clash.theirs, within);
    if (merged.pending.length > 0) {
      this.store(path, merged.lines.join("\n"), { typed: false, delay, change: changesOfHunks(current, merged.pending), undo: "apart" });
    }
  }

  /** Keeps a view's text to be written now, instead of any write scheduled for the path. */
  keepForWrite(path: string, text: string, undo: StoreOptions["undo"] = "apart"): void {
    this.autosave.cancel(path);
    // Kept before it is written, so that a failed write leaves it pending (and retried), not lost.
    this.keep(path, text, { typed: false, delay: 0, undo });
  }

  /**
   * Writes the newest text of `path`, after every read and write of it asked for before.
   * Answers what became of it (written, put off, held); a failed write rejects with its text.
   */
  write(path: string, reportFailure: boolean): Promise<WriteOutcome> {
    const session = this.parts.host.session();
    return this.queues.run(path, () => this.writeHeldText(path, session, reportFailure));
  }

  /** The body of a queued write: the author's change to disk, landed on the file's latest text. */
  private async writeHeldText(path: string, session: number, reportFailure: boolean): Promise<WriteOutcome> {
    const { host, io, ledger } = this.parts;
    const { autosave, outcomes } = this;
    if (session !== host.session() || !host.state().texts.has(path)) return WRITTEN;
    try {
      for (const attempts = new WriteAttempts(); ; ) {
        // Never merged nor written over while another program is still writing it: put off.
        const patience = outcomes.of(path)?.kind === "putOff" ? PUT_OFF_AGAIN_MS : WRITE_PATIENCE_MS;
        const latest = await this.readSettled(path, session, { patienceMs: patience });
        if (session !== host.session()) return WRITTEN;
        if (latest === UNSETTLED) {
          autosave.schedule(path, SETTLE_MS);
          const outcome = putOff("otherWriter");
          outcomes.report(path, outcome);
          return outcome;
        }
        if (latest !== null && latest.text !== ledger.baseOf(path)) this.landOutside(path, latest.text);
        // Everything the author changed may have been held, or was on disk already.
        if (!ledger.isDirty(path)) break;
        const text = host.state().texts.get(path) ?? "";
        ledger.writeBegins(path, text);
        try {
          // Written only if the file still holds what was read and merged.
          const overHeldOpen = this.overHeldOpen.get(path) === session;
          await io.write(path, text, latest === null ? { isNew: true } : { expected: latest, overHeldOpen });
        } catch (error) {
          ledger.writeEnds(path, false);
          // Kept open by another program: never replaced behind it without the author's word.
          if (session === host.session() && isHeldOpen(error)) {
            autosave.schedule(path, HELD_OPEN_LOOK_AGAIN_MS);
            const outcome = putOff("heldOpen");
            outcomes.report(path, outcome);
            return outcome;
          }
          if (session === host.session() && attempts.again(error)) continue;
          throw error;
        }
        if (session !== host.session()) return WRITTEN;
        ledger.writeEnds(path, true);
        ledger.diskChanged(path, text);
        break;
      }
    } catch (error) {
      if (session === host.session()) {
        outcomes.report(path, { kind: "failed", error: errorText(error) });
        if (reportFailure) showToast(errorText(error), "error");
        this.overHeldOpen.delete(path);
        autosave.retry(path);
      }
      throw errorText(error);
    }
    autosave.resetRetries(path);
    this.overHeldOpen.delete(path);
    if (!ledger.isDirty(path)) host.apply({ kind: "set", patch: {} });
    // What was written may leave a change held for the author's choice: that file is not written yet.
    const outcome: WriteOutcome = this.holdsChange(path) ? { kind: "held" } : WRITTEN;
    outcomes.report(path, outcome);
    return outcome;
  }

  /**
   * The file's text once it has settled (see `BookFileIO.readSettled`). For a write, a wait
   * longer than a moment is reported as the write put off, so that the author sees which file
   * waits and why.
   */
  private readSettled(path: string, session: number, { patienceMs, forWrite = true }: { patienceMs?: number; forWrite?: boolean } = {}): Promise<ReadText | null | typeof UNSETTLED> {
    const { host, io, ledger } = this.parts;
    const { outcomes } = this;
    return io.readSettled(path, ledger.diskText(path), {
      wanted: () => session === host.session(),
      patienceMs,
      onWait: (waitedMs) => {
        if (forWrite && waitedMs >= PUT_OFF_NOTICE_MS && session === host.session()) outcomes.report(path, putOff("otherWriter"));
      },
    });
  }

  /**
   * The author's word: `path`, whose write waits because another program keeps it open for
   * writing, is written now. What that program writes next goes into the file it still holds.
   */
  writeAnyway(path: string): Promise<WriteOutcome> {
    const { host } = this.parts;
    const waiting = this.outcomes.of(path);
    if (waiting?.kind !== "putOff" || waiting.reason !== "heldOpen") return Promise.resolve(waiting ?? WRITTEN);
    this.overHeldOpen.set(path, host.session());
    this.autosave.cancel(path);
    return this.write(path, true);
  }

  /** Another program's text of `path`, found on disk, taken in (see `OutsideLanding.land`). */
  landOutside(path: string, latest: string): void {
    this.landing.land(path, latest);
  }

  /**
   * The author's choice on a held change: the file's lines stay ("theirs"), or the author's
   * replace them and are written now ("mine"); a record the other program deleted comes back
   * whole where it stood. When the file changed there since the question showed it, nothing is
   * replaced: the question is asked again with the file's newer lines.
   */
  async resolveHeld(id: number, choice: "mine" | "theirs"): Promise<void> {
    const { host, held } = this.parts;
    const { outcomes } = this;
    const change = held.take(id);
    if (!change) return;
    if (choice === "theirs") {
      // The file's lines stay: nothing of that file waits any more, unless another change does.
      const stillHeld = this.holdsChange(change.path);
      if (!stillHeld && outcomes.of(change.path)?.kind === "held" && !this.parts.ledger.isDirty(change.path)) outcomes.report(change.path, WRITTEN);
      return;
    }
    const current = host.state().texts.get(change.path);
    if (current === undefined) return;
    const now = followHeld(change, current);
    // The file holds the author's lines already.
    if (now === null) return;
    if (now.gone !== change.gone || !sameLines(now.theirs, change.theirs)) {
      held.putBack(now);
      showToast(translate("held.again", { file: now.file }), "info");
      return;
    }
    const lines = current.split("\n");
    lines.splice(now.at, now.theirs.length, ...now.mine);
    this.keepForWrite(change.path, lines.join("\n"));
    await this.write(change.path, false);
  }

  /**
   * Reads `path` again, dropping its unsaved edits and any write scheduled for it. A file another
   * program is still writing is read once it has settled, never half written.
   */
  reload(path: string): Promise<void> {
    const { host, io, ledger } = this.parts;
    const { autosave, queues, outcomes } = this;
    const session = host.session();
    return queues.run(path, async () => {
      const read = await this.readSettled(path, session, { forWrite: false });
      if (read === UNSETTLED || session !== host.session()) return;
      // A file that is gone: the read says so in its own words.
      const text = read?.text ?? (await io.read(path));
      if (session !== host.session()) return;
      autosave.cancel(path);
      autosave.resetRetries(path);
      ledger.markClean(path);
      ledger.diskChanged(path, text);
      host.apply({ kind: "putText", path, text });
      // The edits that waited are dropped: nothing of this file waits any more.
      outcomes.report(path, WRITTEN);
    });
  }

  /**
   * Changes a file from its latest text, in the queue of its path. The latest text is the one
   * held here, with what the disk holds merged in; a file not held here is read. `change`
   * answers the new text, or null to leave the file alone; it may throw to refuse, and the call
   * rejects with that. A file held here is changed here too, as an undoable step of its own.
   * Answers the text the file holds once written (the change merged with any other program's
   * edit made meanwhile), or null.
   */
  update(path: string, change: (latest: string | null) => string | null): Promise<string | null> {
    const { host, io, ledger } = this.parts;
    const session = host.session();
    let written: string | null = null;
    const heldHere = () => host.state().texts.has(path) || ledger.isTracked(path);
    return this.queues
      .run(path, async () => {
        for (const attempts = new WriteAttempts(); ; ) {
          if (session !== host.session()) return;
          let read;
          try {
            read = await this.readSettled(path, session);
          } catch (error) {
            throw errorText(error);
          }
          if (session !== host.session() || read === UNSETTLED) return;
          let latest = read?.text ?? null;
          if (latest !== null && heldHere()) {
            if (!host.state().texts.has(path)) this.takeDiskText(path, latest);
            else if (latest !== ledger.diskText(path) || ledger.isDirty(path)) this.landOutside(path, latest);
            latest = host.state().texts.get(path) ?? latest;
          }
          const next = change(latest);
          if (next === null) return;
          if (heldHere()) {
            this.keepForWrite(path, next, "own");
            await this.writeHeldText(path, session, false);
          } else {
            try {
              await io.write(path, next, read ? { expected: read } : { isNew: true });
            } catch (error) {
              // Changed since the read: the change is made again on what the file holds now.
              // Nothing is kept of a change refused here: the caller is told, and nothing waits.
              if (attempts.again(error)) continue;
              throw errorText(error);
            }
            this.outcomes.report(path, WRITTEN);
          }
          // Held here, the change was landed on the file's latest text, which another program
          // may have changed meanwhile: what was written is the disk's text now, not `next`.
          written = heldHere() ? (ledger.diskText(path) ?? next) : next;
          return;
        }
      })
      .then(() => written);
  }

  /**
   * Keeps a file besides the six open here: read now, watched, written by `update`. Answers its
   * text, or null when it does not exist yet; rejects with the read's failure otherwise.
   * `written`: the text this program has just written there itself, which a read finding it
   * need not wait for the file to settle.
   */
  async track(path: string, written?: string): Promise<string | null> {
    const { host, io, ledger } = this.parts;
    if (!host.state().project) return null;
    const session = host.session();
    const read = await io.readSettled(path, written, { wanted: () => session === host.session() }).catch((error: unknown) => {
      throw errorText(error);
    });
    if (session !== host.session() || read === UNSETTLED) return null;
    const text = read?.text ?? null;
    ledger.track(path);
    if (text !== null && !ledger.isDirty(path)) this.takeDiskText(path, text);
    return text;
  }

  /** What the disk holds for a path without unsaved edits becomes its text here. */
  takeDiskText(path: string, text: string): void {
    const { host, ledger } = this.parts;
    if (ledger.diskText(path) !== text) ledger.diskChanged(path, text);
    if (host.state().texts.get(path) !== text) host.apply({ kind: "putText", path, text });
  }

  /** Whether anything the author changed has not reached the disk yet. */
  hasPending(): boolean {
    return this.autosave.size > 0 || this.parts.ledger.dirtyPaths().length > 0 || this.queues.active;
  }

  /** Whether a read or write of `path` is queued or running: what the disk holds is about to be known. */
  busy(path: string): boolean {
    return this.queues.busy(path);
  }

  /** Every file whose text is not on disk, and what became of its last write. */
  unwritten(): UnwrittenWrite[] {
    const { host, ledger, held } = this.parts;
    // A file whose change another program made too, or that was read again, has nothing left to write.
    const found = this.outcomes.list().filter((write) => ledger.isDirty(write.path) || this.holdsChange(write.path));
    for (const path of new Set(held.all().map((change) => change.path))) {
      if (!found.some((write) => write.path === path)) found.push({ path, file: host.fileLabel(path), outcome: { kind: "held" } });
    }
    return found;
  }

  /**
   * What is not on disk: the files whose last write did not land, and why; and the files edited
   * whose write has not said yet what became of it (it waits for its pause, or the edit was made
   * during a flush).
   */
  notOnDisk(): { unwritten: UnwrittenWrite[]; unreported: string[] } {
    const unwritten = this.unwritten();
    const reported = new Set(unwritten.map((write) => write.path));
    return { unwritten, unreported: this.parts.ledger.dirtyPaths().filter((path) => !reported.has(path)) };
  }

  /** Writes every pending change now; settles once every write, in flight before too, has. */
  writeAll(reportFailures: boolean): Promise<PromiseSettledResult<unknown>[]> {
    const { ledger } = this.parts;
    const { autosave, queues } = this;
    const writes: Promise<unknown>[] = [];
    for (const path of new Set([...autosave.paths(), ...ledger.dirtyPaths()])) {
      autosave.cancel(path);
      writes.push(this.write(path, reportFailures));
    }
    writes.push(...queues.ends());
    return Promise.allSettled(writes);
  }

  /** Whether a change of the author's in `path` waits for the author's choice. */
  private holdsChange(path: string): boolean {
    return this.parts.held.all().some((change) => change.path === path);
  }
}

/**
 * How often a conditional write refused by the back end is made again, on a new read: the file
 * changed since the read (a few times, then the refusal stands), or another program opened it
 * for writing meanwhile (as often as it takes: the next read waits for it to settle).
 */
class WriteAttempts {
  private made = 1;

  again(error: unknown): boolean {
    if (isBeingWritten(error)) return true;
    return isChangedSinceRead(error) && this.made++ < WRITE_ATTEMPTS;
  }
}
