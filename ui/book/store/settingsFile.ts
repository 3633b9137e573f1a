/**
 * The book's settings file (book_meta.org): made from its template when the book has none,
 * held and watched like the Org files, and written the same way, on a shorter pause. It never
 * counts as unsaved work.
 */
import { createTextFile, type BookProject } from "../../platform/commands";
import { errorText } from "../../platform/errorText";
import { showToast } from "../../platform/toasts";
import { isMissingFile, type BookFileIO } from "../edits/bookFileIO";
import { BOOK_META_FILE, BOOK_META_TEMPLATE } from "../org";
import type { StoreHost } from "./bookState";
import type { WriteQueue } from "./writeQueue";

/** Pause in the changes of `book_meta.org` before it is written. */
export const BOOK_META_DELAY_MS = 800;

export interface OpenedSettings {
  /** Null when the file exists but cannot be read: then settings are not saved for this book. */
  path: string | null;
  content: string;
}

function settingsPathOf(project: BookProject): string {
  return `${project.path}/${BOOK_META_FILE}`;
}

/** The read of a book's settings file, begun early; `openSettingsFile` takes its result. */
export function readSettingsFile(io: BookFileIO, project: BookProject): Promise<string> {
  return io.read(settingsPathOf(project));
}

/**
 * Reads the settings file of a book being opened; a missing one is made from its template.
 * Answers null when the opening was given up meanwhile; rejects when the template cannot be
 * written, and the book is not opened.
 */
export async function openSettingsFile(
  io: BookFileIO,
  project: BookProject,
  alive: () => boolean,
  reading: Promise<string> = readSettingsFile(io, project),
): Promise<OpenedSettings | null> {
  const path = settingsPathOf(project);
  try {
    return { path, content: await reading };
  } catch (error) {
    if (!alive()) return null;
    if (isMissingFile(error)) {
      await createTextFile(path, BOOK_META_TEMPLATE);
      return { path, content: BOOK_META_TEMPLATE };
    }
    // An unreadable settings file is kept as it is.
    showToast(errorText(error), "error");
    return { path: null, content: "" };
  }
}

export class SettingsFile {
  constructor(
    private readonly host: StoreHost,
    private readonly writes: WriteQueue,
    /** Whether the store may change a path: its text was read and no opening is under way. */
    private readonly editable: (path: string | null) => path is string,
  ) {}

  /** Keeps the settings text and writes it after a short pause, on the file's latest text. */
  save(text: string): void {
    const path = this.host.state().bookMetaPath;
    if (!this.editable(path) || this.host.state().texts.get(path) === text) return;
    this.writes.store(path, text, { typed: false, delay: BOOK_META_DELAY_MS, undo: "apart" });
  }

  /**
   * Changes the settings from their latest text, so that a change still waiting for its write
   * is built on and never lost; false when the book keeps no settings file.
   */
  update(change: (text: string) => string): boolean {
    const path = this.host.state().bookMetaPath;
    if (!this.editable(path)) return false;
    const before = this.host.state().texts.get(path) ?? "";
    const after = change(before);
    if (after !== before) this.save(after);
    return true;
  }
}
