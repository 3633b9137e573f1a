/**
 * Reading and writing the book's files as the views and the store see them: lines ending in
 * "\n" in the page, each file's own line endings on disk, and a write that can be made
 * conditional on the file still holding what was read last (what a merge was made on).
 */
import { createTextFile, readBookFile, writeTextFile } from "../../platform/commands";
import { fromDisk, toDisk, type DiskLayout } from "./lineEndings";

export function isMissingFile(error: unknown): boolean {
  return typeof error === "string" && error.endsWith("(os error 2)");
}

export interface WriteOptions {
  /** The file was found missing, and is made new: never through a link left in its place. */
  isNew?: boolean;
  /**
   * Written only if the file still holds this, the text a read of it found (see `readLatest`):
   * what a merge was made on. Else the write fails, and the caller reads and merges again.
   */
  expected?: ReadText;
}

/** What one read of a file found: its text as the page works on it, and its bytes as read. */
export interface ReadText {
  text: string;
  raw: string;
}

export class BookFileIO {
  /** Per file read so far, how it ends its lines and what the last read found, byte for byte. */
  private readonly layouts = new Map<string, { layout: DiskLayout; raw: string }>();
  /** Files that lead out of the book's folder and that the author allowed writing through. */
  private readonly throughLinks = new Set<string>();

  /** The author said yes to writing through these links out of the book, for this opening. */
  allowWritesThrough(paths: Iterable<string>): void {
    for (const path of paths) this.throughLinks.add(path);
  }

  async read(path: string): Promise<string> {
    const raw = await readBookFile(path);
    const { text, layout } = fromDisk(raw);
    this.layouts.set(path, { layout, raw });
    return text;
  }

  /** The file's text, or null when it does not exist; other failures are thrown. */
  async readIfPresent(path: string): Promise<string | null> {
    return (await this.readLatest(path))?.text ?? null;
  }

  /** The file's text and bytes, or null when it does not exist; other failures are thrown. */
  async readLatest(path: string): Promise<ReadText | null> {
    let raw: string;
    try {
      raw = await readBookFile(path);
    } catch (error) {
      if (isMissingFile(error)) return null;
      throw error;
    }
    const { text, layout } = fromDisk(raw);
    this.layouts.set(path, { layout, raw });
    return { text, raw };
  }

  /** Writes a file, its lines ended the way the file's are (a file never read: "\n"). */
  async write(path: string, text: string, { isNew = false, expected }: WriteOptions = {}): Promise<void> {
    const layout = expected ? fromDisk(expected.raw).layout : this.layouts.get(path)?.layout;
    const raw = layout ? toDisk(text, layout) : text;
    if (isNew) await createTextFile(path, raw);
    else await writeTextFile(path, raw, expected?.raw, { throughLinkOut: this.throughLinks.has(path) });
    this.layouts.set(path, { layout: fromDisk(raw).layout, raw });
  }

  forget(): void {
    this.layouts.clear();
    this.throughLinks.clear();
  }
}
