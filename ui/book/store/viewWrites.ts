/**
 * The writes the views ask for by name: a file saved now, a form's text applied on the file's
 * latest text, a change made from the latest text in the queue of its path. Each is refused
 * for a file shown read-only before anything is queued.
 */
import type { ChangeSet } from "@codemirror/state";
import type { FileKey } from "../bookTypes";
import { AUTOSAVE_DELAY_MS } from "./autosave";
import { currentPathOf, type StoreHost } from "./bookState";
import type { EditLedger } from "./editLedger";
import type { EditorBase, EditorEdits } from "./editorEdits";
import type { HeldChanges } from "./heldChanges";
import { WRITTEN, type WriteOutcome } from "./writeOutcomes";
import type { WriteQueue } from "./writeQueue";

export interface ViewWriteParts {
  host: StoreHost;
  ledger: EditLedger;
  writes: WriteQueue;
  held: HeldChanges;
  editorEdits: EditorEdits;
  editable(path: string | null): path is string;
}

export class ViewWrites {
  constructor(private readonly parts: ViewWriteParts) {}

  /** Writes the current file now, its autosave no longer awaited. */
  async saveCurrent(): Promise<void> {
    const { host, writes } = this.parts;
    const path = currentPathOf(host.state());
    if (!path || !host.state().texts.has(path)) return;
    writes.unschedule(path);
    await writes.write(path, false);
  }

  /** See `BookStore.setFileContentAgainst`. */
  async storeAgainst(key: FileKey, against: string, text: string, now: boolean): Promise<void> {
    const { host, writes, editable } = this.parts;
    const path = host.state().project?.files[key] ?? null;
    if (!editable(path)) return;
    writes.storeAgainst(path, against, text, AUTOSAVE_DELAY_MS);
    if (now) await this.writeIfDirty(path);
  }

  /** The characters file's new text, kept at once and written now rather than after a pause. */
  async updateCharacters(text: string): Promise<void> {
    const { host, writes, editable } = this.parts;
    const path = host.state().project?.files.personnages ?? null;
    if (!editable(path)) return;
    writes.keepForWrite(path, text);
    await writes.write(path, false);
  }

  /** Changes a file from its latest text, in the queue of its path (see `WriteQueue.update`). */
  update(path: string, change: (latest: string | null) => string | null): Promise<string | null> {
    // Refused before it is queued: a write the back end refuses would be tried again and again.
    const readOnly = this.parts.host.state().readOnlyFiles.get(path);
    if (readOnly !== undefined) return Promise.reject(readOnly);
    return this.parts.writes.update(path, change);
  }

  /** The author's typing in a tracked file (see `EditorEdits.typeInFile`); -1 when it is read-only. */
  typeInFile(path: string, text: string, changes: ChangeSet, made: EditorBase): number {
    return this.parts.host.state().readOnlyFiles.has(path) ? -1 : this.parts.editorEdits.typeInFile(path, text, changes, made);
  }

  /**
   * Writes a file's edits now; answers what became of them: written, put off (another program
   * is writing the file), or held for the author's choice. A failure rejects with its text.
   */
  async saveFile(path: string): Promise<WriteOutcome> {
    const outcome = await this.writeIfDirty(path);
    if (outcome.kind !== "written") return outcome;
    return this.parts.held.all().some((change) => change.path === path) ? { kind: "held" } : outcome;
  }

  private async writeIfDirty(path: string): Promise<WriteOutcome> {
    if (!this.parts.ledger.isDirty(path)) return WRITTEN;
    this.parts.writes.unschedule(path);
    return this.parts.writes.write(path, false);
  }
}
