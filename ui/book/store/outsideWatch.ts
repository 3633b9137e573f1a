/**
 * Another program may edit a book file at any time. Every few seconds the files the views write
 * are compared with what the store last read or wrote: a changed file's text is taken in, once
 * it has settled, with the author's unsaved change applied on it (see `WriteQueue.landOutside`).
 */
import type { BookFileIO } from "../edits/bookFileIO";
import type { BookState, StoreHost } from "./bookState";
import type { EditLedger } from "./editLedger";
import { watchList } from "./watchedFiles";
import type { WriteQueue } from "./writeQueue";

/** How often the open files are compared with the disk. */
export const WATCH_INTERVAL_MS = 4000;

export interface WatchParts {
  host: StoreHost;
  io: BookFileIO;
  ledger: EditLedger;
  writes: WriteQueue;
}

export class OutsideChangeWatch {
  private timer: ReturnType<typeof setInterval> | null = null;
  /** Bumped at each stop: a look begun before stops at its next step. */
  private id = 0;

  constructor(private readonly parts: WatchParts) {}

  /** The watch follows the book and the languages edited: the files it looks at are theirs. */
  follow = (before: BookState, after: BookState): void => {
    if (after.project !== before.project || after.editLangs !== before.editLangs) this.restart();
  };

  /** Starts watching the open book's files anew. */
  private restart(): void {
    this.stop();
    if (!this.parts.host.state().project) return;
    const id = this.id;
    this.timer = setInterval(() => {
      this.look(id).catch(() => undefined);
    }, WATCH_INTERVAL_MS);
  }

  stop(): void {
    if (this.timer !== null) clearInterval(this.timer);
    this.timer = null;
    this.id++;
  }

  /** Starts again after a stop (a remount of the provider); a running watch is left alone. */
  resume(): void {
    if (this.timer === null) this.restart();
  }

  private async look(id: number): Promise<void> {
    const { host, io, ledger, writes } = this.parts;
    const { project, editLangs, bookMetaPath } = host.state();
    if (!project) return;
    // An editor's held typing makes its file dirty first, so that an outside change cannot
    // replace it. What views hold in their forms is not asked for: a form follows the file.
    host.apply({ kind: "takeHeldEdits" });
    const others = [...(bookMetaPath ? [bookMetaPath] : []), ...ledger.trackedPaths()];
    for (const { path } of watchList(project, editLangs, others)) {
      if (id !== this.id) return;
      // A write or reload of this path is under way: what the disk holds is about to be known.
      if (writes.busy(path)) continue;
      const generation = ledger.generation(path);
      let judged;
      try {
        judged = await io.judgedRead(path, ledger.diskText(path));
      } catch {
        continue;
      }
      if (id !== this.id) return;
      // Another program is still writing it (or it was found cut short once): looked at again
      // next time, and only then taken.
      if (!judged.settled || judged.read === null) continue;
      const text = judged.read.text;
      if (writes.busy(path) || generation !== ledger.generation(path)) continue;
      const known = ledger.diskText(path);
      if (known === undefined) {
        // A tracked file that did not exist yet has been made by another program.
        if (ledger.isTracked(path) && !ledger.isDirty(path)) writes.takeDiskText(path, text);
        continue;
      }
      if (known === text) continue;
      // The other program's edit becomes the text held here at once, the author's unsaved change
      // applied on it: the author goes on editing the latest text.
      writes.landOutside(path, text);
    }
  }
}
