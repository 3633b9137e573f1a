/**
 * Reading and writing the book's files as the views and the store see them: lines ending in
 * "\n" in the page, each file's own line endings on disk, and a write that lands the author's
 * change on the file's latest text rather than on the one it was made against.
 */
import { createTextFile, readBookFile, writeTextFile } from "../../platform/commands";
import { fromDisk, toDisk, type LineEnding } from "./lineEndings";
import { mergeLines, type OnClash } from "./lineMerge";

export function isMissingFile(error: unknown): boolean {
  return typeof error === "string" && error.endsWith("(os error 2)");
}

/**
 * What a write is to put on disk: `text`, the author's change applied on `latest` (null when
 * the file is gone); or a conflict, when the file's latest text changed the very lines the
 * author changed.
 */
export type Rebased = { kind: "write"; text: string; latest: string | null } | { kind: "conflict"; latest: string };

export class BookFileIO {
  /** How each file read so far ends its lines; a file never read is written with "\n". */
  private readonly endings = new Map<string, LineEnding>();

  async read(path: string): Promise<string> {
    const { text, ending } = fromDisk(await readBookFile(path));
    this.endings.set(path, ending);
    return text;
  }

  /** The file's text, or null when it does not exist; other failures are thrown. */
  async readIfPresent(path: string): Promise<string | null> {
    try {
      return await this.read(path);
    } catch (error) {
      if (isMissingFile(error)) return null;
      throw error;
    }
  }

  /**
   * Writes a file. `isNew`: the file was found missing, and is made new: never through a link
   * left in its place, which would put the file wherever the link points.
   */
  async write(path: string, text: string, { isNew = false }: { isNew?: boolean } = {}): Promise<void> {
    const raw = toDisk(text, this.endings.get(path) ?? "lf");
    await (isNew ? createTextFile(path, raw) : writeTextFile(path, raw));
  }

  /**
   * Reads the file again and applies to it the change from `base` to `mine` (`onClash`: see
   * `mergeLines`). Without a base
   * (the file was never read here) the author's text is written as it is. A file that exists
   * but cannot be read is never written: the failure is thrown.
   */
  async rebase(path: string, base: string | undefined, mine: string, onClash: OnClash = "refuse"): Promise<Rebased> {
    const latest = await this.readIfPresent(path);
    if (latest === null || base === undefined || latest === base) return { kind: "write", text: mine, latest };
    const merged = mergeLines(base, mine, latest, onClash);
    return merged.ok ? { kind: "write", text: merged.text, latest } : { kind: "conflict", latest };
  }

  forget(): void {
    this.endings.clear();
  }
}
