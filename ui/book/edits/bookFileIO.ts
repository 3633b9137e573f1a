/**
 * Reading and writing the book's files as the views and the store see them: lines ending in
 * "\n" in the page, each file's own line endings on disk, a write that can be made conditional
 * on the file still holding what was read last (what a merge was made on), and reads that wait
 * for a file another program is still writing to settle (see `fileSettling`).
 */
import { createTextFile, isLinkMoved, readBookFileWithState, writeTextFile } from "../../platform/commands";
import { settleVerdict, withSteadySince, type FileLook, type SettleVerdict } from "./fileSettling";
import { fromDisk, toDisk, type DiskLayout } from "./lineEndings";

export function isMissingFile(error: unknown): boolean {
  return typeof error === "string" && error.endsWith("(os error 2)");
}

export interface WriteOptions {
  /** The file was found missing, and is made new: never through a link left in its place. */
  isNew?: boolean;
  /**
   * Written only if the file still holds this, the text a read of it found (see `readSettled`):
   * what a merge was made on. Else the write fails, and the caller reads and merges again.
   */
  expected?: ReadText;
  /** The author's word to replace the file though another program keeps it open for writing. */
  overHeldOpen?: boolean;
}

/** What one read of a file found: its text as the page works on it, and its bytes as read. */
export interface ReadText {
  text: string;
  raw: string;
}

/** A file read while it had not settled: the read is not to be taken yet. */
export const UNSETTLED = "unsettled";

/** One read judged: what the file holds (null: it does not exist), or that it has not settled. */
export type JudgedRead = { settled: true; read: ReadText | null } | Extract<SettleVerdict, { settled: false }>;

export interface SettledReadOptions {
  /** Whether the read is still wanted (the book is still open); checked before each new read. */
  wanted: () => boolean;
  /** How long to wait for the file to settle before giving up with `UNSETTLED`; by default, as long as it takes. */
  patienceMs?: number;
  /** Told, before each wait, how long the file has kept the read waiting so far. */
  onWait?: (waitedMs: number) => void;
}

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

/**
 * Asked when a link the author allowed writing through leads elsewhere by the time of a write:
 * the place it now leads to when the author allows it too (the write is then made there), or
 * null (the write fails with the back end's refusal).
 */
export type LinkMovedQuestion = (path: string, allowedTarget: string) => Promise<string | null>;

/** What the author answered at opening about the book's files that lead out of its folder. */
export interface OutsideAccess {
  /** Per file the author allowed writing through, the place it led to when asked. */
  allowed: ReadonlyMap<string, string>;
  /** Per file not to be read at all (a translation leading out, refused), the reason. */
  unread?: ReadonlyMap<string, string>;
  /** Asks again about a link that moved; without it such a write simply fails. */
  askAgain?: LinkMovedQuestion;
}

/**
 * Two reads this far apart that found a file with the same stamp and the same text prove what
 * that stamp stands for: whatever changes the file later is stamped with a later time, however
 * coarse the file system's clock (two seconds at worst) or wrong its idea of the time. Until
 * the file bears another stamp, it is not read again.
 */
const STAMP_PROVEN_AFTER_MS = 3000;

/** A settled read of a file, and the stamp that stands for it (see `STAMP_PROVEN_AFTER_MS`). */
interface ProvenRead {
  stamp: string;
  read: ReadText;
  layout: DiskLayout;
}

export class BookFileIO {
  /** Per file read so far, how it ends its lines and what the last read found, byte for byte. */
  private readonly layouts = new Map<string, { layout: DiskLayout; raw: string }>();
  /** Files that lead out of the book's folder that the author allowed writing through, with the place allowed. */
  private readonly throughLinks = new Map<string, string>();
  /** Files leading out of the book that the author did not let the page read, with the reason. */
  private readonly unread = new Map<string, string>();
  private askAgain: LinkMovedQuestion | null = null;
  /** Per file, the question about its moved link being asked: one at a time. */
  private readonly askingAgain = new Map<string, Promise<string | null>>();
  /** The folder of the book open: a file leading out of it is written only with the author's yes. */
  private bookFolder: string | null = null;
  /** Per file, the last read judged by whether the file has settled. */
  private readonly looks = new Map<string, FileLook>();
  /** Per file, the settled read its stamp is known to stand for. */
  private readonly proven = new Map<string, ProvenRead>();

  /** The book in `folder` is open, with the author's answer about its files leading out of it for this opening. */
  openBook(folder: string, access: OutsideAccess = { allowed: new Map() }): void {
    this.bookFolder = folder;
    for (const [path, target] of access.allowed) this.throughLinks.set(path, target);
    for (const [path, reason] of access.unread ?? []) this.unread.set(path, reason);
    this.askAgain = access.askAgain ?? null;
  }

  /** Why the file is not read (it leads out of the book and the author did not allow it), or null. */
  unreadReason(path: string): string | null {
    return this.unread.get(path) ?? null;
  }

  private refuseUnread(path: string): void {
    const reason = this.unread.get(path);
    if (reason !== undefined) throw reason;
  }

  /** The file's text as it is now, settled or not. */
  async read(path: string): Promise<string> {
    this.refuseUnread(path);
    // Read with how it stood, and kept as the file's last look: the next look a few seconds
    // later can then prove the stamp (see `judgedRead`), and the looks after it spare reading
    // a file that has not changed since the book was opened.
    const found = await readBookFileWithState(path);
    const { text, layout } = fromDisk(found.content);
    this.layouts.set(path, { layout, raw: found.content });
    this.looks.set(
      path,
      withSteadySince(
        {
          text,
          beingWritten: found.beingWritten,
          writersKnown: found.writersKnown !== false,
          changedAgoMs: found.changedAgoMs,
          stamp: found.stamp,
          at: Date.now(),
        },
        this.looks.get(path),
      ),
    );
    if (this.proven.get(path)?.stamp !== found.stamp) this.proven.delete(path);
    return text;
  }

  /**
   * Reads `path` and judges whether it has settled (see `settleVerdict`); `known` is the text the
   * store last knew it to hold. Only a settled read is kept as the file's last read.
   */
  async judgedRead(path: string, known: string | undefined): Promise<JudgedRead> {
    this.refuseUnread(path);
    let found;
    let proven = this.proven.get(path);
    try {
      found = await readBookFileWithState(path, proven?.stamp);
      // Proven meanwhile by another read of the file, or forgotten: read whole.
      if (found.unchanged && (proven = this.proven.get(path))?.stamp !== found.stamp) found = await readBookFileWithState(path);
    } catch (error) {
      if (isMissingFile(error)) return { settled: true, read: null };
      throw error;
    }
    if (!found.unchanged) this.proven.delete(path);
    const unchanged = found.unchanged ? proven : undefined;
    const raw = unchanged ? unchanged.read.raw : found.content;
    const { text, layout } = unchanged ? { text: unchanged.read.text, layout: unchanged.layout } : fromDisk(raw);
    const earlier = this.looks.get(path);
    const look: FileLook = withSteadySince(
      {
        text,
        beingWritten: found.beingWritten,
        writersKnown: found.writersKnown !== false,
        changedAgoMs: found.changedAgoMs,
        stamp: found.stamp,
        at: Date.now(),
      },
      earlier,
    );
    const verdict = settleVerdict(look, earlier, known);
    this.looks.set(path, look);
    if (!verdict.settled) return verdict;
    this.layouts.set(path, { layout, raw });
    const readTwice = earlier !== undefined && earlier.stamp === look.stamp && earlier.text === text;
    // Where the system cannot tell who writes the file, a stamp proves nothing: read whole each time.
    if (!unchanged && look.writersKnown && readTwice && look.at - earlier.at >= STAMP_PROVEN_AFTER_MS) {
      this.proven.set(path, { stamp: look.stamp, read: { text, raw }, layout });
    }
    return { settled: true, read: { text, raw } };
  }

  /**
   * The file's text and bytes once it has settled (null when it does not exist), read again as
   * often as needed; `UNSETTLED` when it has not within the patience given, or is no longer wanted.
   */
  async readSettled(path: string, known: string | undefined, { wanted, patienceMs = Infinity, onWait }: SettledReadOptions): Promise<ReadText | null | typeof UNSETTLED> {
    const started = Date.now();
    for (;;) {
      const judged = await this.judgedRead(path, known);
      if (judged.settled) return judged.read;
      const waited = Date.now() - started;
      onWait?.(waited);
      if (waited + judged.lookAgainInMs > patienceMs) return UNSETTLED;
      await sleep(judged.lookAgainInMs);
      if (!wanted()) return UNSETTLED;
    }
  }

  /** Writes a file, its lines ended the way the file's are (a file never read: "\n"). */
  async write(path: string, text: string, { isNew = false, expected, overHeldOpen = false }: WriteOptions = {}): Promise<void> {
    const layout = expected ? fromDisk(expected.raw).layout : this.layouts.get(path)?.layout;
    const raw = layout ? toDisk(text, layout) : text;
    // Whatever this write leaves, the file is read whole next time.
    this.proven.delete(path);
    if (isNew) await createTextFile(path, raw);
    else await this.replace(path, raw, expected?.raw, overHeldOpen);
    this.layouts.set(path, { layout: fromDisk(raw).layout, raw });
  }

  /**
   * Replaces the file; through a link out, only where the author allowed. A link another program
   * pointed elsewhere since is refused by the back end: the author is asked about the new place,
   * and the write is made there only after a yes.
   */
  private async replace(path: string, raw: string, expected: string | undefined, overHeldOpen: boolean): Promise<void> {
    const bookFolder = this.bookFolder ?? undefined;
    for (;;) {
      const allowed = this.throughLinks.get(path);
      try {
        await writeTextFile(path, raw, expected, { linkTarget: allowed, bookFolder, overHeldOpen });
        return;
      } catch (error) {
        if (allowed === undefined || !isLinkMoved(error) || !this.askAgain) throw error;
        const folder = this.bookFolder;
        const now = await this.askAgainOnce(path, allowed);
        // The book was closed while the author was asked: nothing more is written.
        if (this.bookFolder !== folder) throw error;
        if (now === null) {
          this.throughLinks.delete(path);
          throw error;
        }
        this.throughLinks.set(path, now);
      }
    }
  }

  private askAgainOnce(path: string, allowed: string): Promise<string | null> {
    const asking = this.askingAgain.get(path);
    if (asking) return asking;
    const question = this.askAgain!(path, allowed).finally(() => this.askingAgain.delete(path));
    this.askingAgain.set(path, question);
    return question;
  }

  forget(): void {
    this.layouts.clear();
    this.throughLinks.clear();
    this.unread.clear();
    this.askAgain = null;
    this.askingAgain.clear();
    this.bookFolder = null;
    this.looks.clear();
    this.proven.clear();
  }
}
