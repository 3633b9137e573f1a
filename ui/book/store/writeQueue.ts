/**
 * The one way the book's texts reach the disk. An edit is kept at once and written after a
 * pause; the write takes the newest text when it runs, never the one it was scheduled for, so no
 * write puts an older text over a newer one. Before writing, the file is read again and the
 * author's change (from the text it was made against to the one held here) is applied on what
 * it holds now: another program's edit of other lines stays. A file that exists but cannot be
 * read is never written.
 */
import { translate } from "../../i18n";
import { showToast } from "../../platform/toasts";
import type { BookFileIO } from "../edits/bookFileIO";
import type { AutosaveTimers } from "./autosave";
import { errorText, type StoreHost } from "./bookState";
import type { KnownOfText } from "./derivedOutline";
import type { EditLedger } from "./editLedger";
import type { PathQueues } from "./pathQueues";
import type { UndoHistories } from "./undoHistories";

export interface WriteQueueParts {
  host: StoreHost;
  io: BookFileIO;
  ledger: EditLedger;
  queues: PathQueues;
  autosave: AutosaveTimers;
  undo: UndoHistories;
}

export interface StoreOptions {
  /** What is already known of the new text. */
  known?: KnownOfText;
  /** The edit is the author's typing in an editor; otherwise it comes from a view. */
  typed: boolean;
  /** The pause before the write. */
  delay: number;
}

export class WriteQueue {
  constructor(private readonly parts: WriteQueueParts) {}

  /** Keeps an edit and schedules its write. */
  store(path: string, text: string, { known, typed, delay }: StoreOptions): void {
    const { host, ledger, autosave } = this.parts;
    ledger.markEdited(path, typed, host.state().texts.get(path));
    autosave.resetRetries(path);
    host.putText(path, text, known);
    autosave.schedule(path, delay);
  }

  /** Keeps a view's text to be written now, instead of any write scheduled for the path. */
  keepForWrite(path: string, text: string): void {
    const { host, ledger, autosave } = this.parts;
    autosave.cancel(path);
    // Kept before it is written, so that a failed write leaves it pending (and retried), not lost.
    ledger.markEdited(path, false, host.state().texts.get(path));
    host.putText(path, text);
  }

  /** Writes the newest text of `path`, after every read and write of it asked for before. */
  write(path: string, reportFailure: boolean): Promise<void> {
    const session = this.parts.host.session();
    return this.parts.queues.run(path, () => this.writeHeldText(path, session, reportFailure));
  }

  /** The body of a queued write: the held text of `path` to disk, landed on the file's latest text. */
  private async writeHeldText(path: string, session: number, reportFailure: boolean): Promise<void> {
    const { host, io, ledger, autosave } = this.parts;
    if (session !== host.session()) return;
    const mine = host.state().texts.get(path);
    if (mine === undefined) return;
    let text = mine;
    let held = false;
    try {
      // Typing in an editor keeps its lines where both changed the same ones, as the conflict
      // toast told the author; the other program's changes elsewhere stay all the same.
      const onClash = ledger.isTyped(path) ? "mine" : "refuse";
      const rebased = await io.rebase(path, ledger.baseOf(path), mine, onClash);
      if (session !== host.session()) return;
      if (rebased.kind === "conflict") {
        // The view's change stays on screen, pending; the other program's text stays on disk.
        ledger.diskChanged(path, rebased.latest);
        held = true;
        throw translate("toast.changeHeld", { file: host.fileLabel(path) });
      }
      text = rebased.text;
      await io.write(path, text, { isNew: rebased.latest === null });
    } catch (error) {
      if (session === host.session()) {
        if (reportFailure) showToast(errorText(error), "error");
        // A held change is not tried again by itself: the next edit or save tries it.
        if (!held) autosave.retry(path);
      }
      throw errorText(error);
    }
    if (session !== host.session()) return;
    ledger.diskChanged(path, text);
    autosave.resetRetries(path);
    if (host.state().texts.get(path) === mine) {
      // The merged text is what the author sees from now on.
      if (text !== mine) host.putText(path, text);
      if (!autosave.has(path)) {
        ledger.markClean(path);
        host.set({});
      }
    } else {
      // Typed on during the write: the newer text was made against the author's own.
      ledger.editedAgainst(path, mine);
    }
  }

  /** Reads `path` again, dropping its unsaved edits and any write scheduled for it. */
  reload(path: string): Promise<void> {
    const { host, io, ledger, queues, autosave } = this.parts;
    const session = host.session();
    return queues.run(path, async () => {
      const text = await io.read(path);
      if (session !== host.session()) return;
      autosave.cancel(path);
      autosave.resetRetries(path);
      ledger.markClean(path);
      ledger.diskChanged(path, text);
      host.putText(path, text);
    });
  }

  /**
   * Changes a file from its latest text, in the queue of its path. The latest text is the one
   * held here while it has unsaved edits (the editor's), else the file on disk (null when there
   * is none). `change` answers the new text, or null to leave the file alone; it may throw to
   * refuse, and the call rejects with that. A file held here is changed here too, as an undoable
   * step of its own. Answers the text written, or null.
   */
  update(path: string, change: (latest: string | null) => string | null): Promise<string | null> {
    const { host, io, ledger, queues, undo } = this.parts;
    const session = host.session();
    let written: string | null = null;
    const heldHere = () => host.state().texts.has(path) || ledger.isTracked(path);
    const unsavedHere = () => host.state().texts.has(path) && ledger.isDirty(path);
    return queues
      .run(path, async () => {
        if (session !== host.session()) return;
        let latest: string | null = null;
        if (!unsavedHere()) {
          try {
            latest = await io.readIfPresent(path);
          } catch (error) {
            throw errorText(error);
          }
          if (session !== host.session()) return;
          if (latest !== null && heldHere() && !ledger.isDirty(path)) this.takeDiskText(path, latest);
        }
        if (unsavedHere()) latest = host.state().texts.get(path) ?? "";
        const next = change(latest);
        if (next === null) return;
        if (heldHere()) {
          const held = host.state().texts.get(path);
          if (held !== undefined && held !== next) undo.recordOwnStep(path, held);
          this.keepForWrite(path, next);
          await this.writeHeldText(path, session, false);
        } else {
          await io.write(path, next, { isNew: latest === null });
        }
        written = next;
      })
      .then(() => written);
  }

  /**
   * Keeps a file besides the six open here: read now, watched, written by `update`. Answers its
   * text, or null when it does not exist yet; rejects with the read's failure otherwise.
   */
  async track(path: string): Promise<string | null> {
    const { host, io, ledger } = this.parts;
    if (!host.state().project) return null;
    const session = host.session();
    const text = await io.readIfPresent(path).catch((error: unknown) => {
      throw errorText(error);
    });
    if (session !== host.session()) return null;
    ledger.track(path);
    if (text !== null && !ledger.isDirty(path)) this.takeDiskText(path, text);
    return text;
  }

  /** What the disk holds for a path without unsaved edits becomes its text here. */
  takeDiskText(path: string, text: string): void {
    const { host, ledger } = this.parts;
    if (ledger.diskText(path) !== text) ledger.diskChanged(path, text);
    if (host.state().texts.get(path) !== text) host.putText(path, text);
  }

  /** Whether anything the author changed has not reached the disk yet. */
  hasPending(): boolean {
    const { ledger, queues, autosave } = this.parts;
    return autosave.size > 0 || ledger.dirtyPaths().length > 0 || queues.active;
  }

  /** Writes every pending change now; settles once every write, in flight before too, has. */
  writeAll(reportFailures: boolean): Promise<PromiseSettledResult<void>[]> {
    const { ledger, queues, autosave } = this.parts;
    const writes: Promise<void>[] = [];
    for (const path of new Set([...autosave.paths(), ...ledger.dirtyPaths()])) {
      autosave.cancel(path);
      writes.push(this.write(path, reportFailures));
    }
    writes.push(...queues.ends());
    return Promise.allSettled(writes);
  }
}
