/**
 * What the start screen knows of a recent book without opening it: its title, its cover and
 * whether its folder is still there.
 */
import { getEbookCover, listImagesIn, readTextFile } from "../platform/commands";
import { unmarkBookEncrypted } from "../platform/recentBooks";

export type RecentBookStatus = "ok" | "encrypted" | "missing" | "unknown";

export interface RecentBookCard {
  path: string;
  title: string;
  cover: string | null;
  status: RecentBookStatus;
  /** The encrypted archive that replaced the book, when known. */
  archive?: string;
}

const TITLE_SCAN_LINES = 30;
const TITLE_LINE = /^#\+title:\s*([\s\S]+)$/i;
const ONE_STAR_HEADING = /^\*\s+([\s\S]+)$/;
const COVER_NAME = /couvert|cover|jaquette/i;

/** The book's title from the first lines of its manuscript: a title line or a one-star heading. */
export function bookTitle(livre: string, fallback: string): string {
  const lines = livre.split("\n", TITLE_SCAN_LINES);
  for (const line of lines) {
    const match = TITLE_LINE.exec(line) ?? ONE_STAR_HEADING.exec(line);
    if (match) return match[1].trim();
  }
  return fallback;
}

/** The part of a path after its last "/". */
export function folderName(path: string): string {
  return path.slice(path.lastIndexOf("/") + 1);
}

/** The last two components of a path, joined with "/". */
export function shortPath(path: string): string {
  return path.split("/").filter((part) => part !== "").slice(-2).join("/");
}

/** Up to two first characters of the title, upper-cased, for a card without a cover. */
export function titleInitials(title: string): string {
  return title.slice(0, 2).toUpperCase();
}

/** The stored cover, else an image named like a cover, else the first image of the book. */
export async function findBookCover(bookPath: string): Promise<string | null> {
  try {
    const stored = await getEbookCover(bookPath);
    if (stored) return stored;
  } catch {
    // No stored cover: look among the book's images.
  }
  try {
    const images = await listImagesIn([`${bookPath}/assets`, `${bookPath}/images`]);
    return images.find((image) => COVER_NAME.test(folderName(image))) ?? images[0] ?? null;
  } catch {
    return null;
  }
}

/** Reads one recent book's manuscript to tell whether it is still there, and what it shows. */
export async function probeRecentBook(
  path: string,
  cachedTitle: string | undefined,
  archive: string | undefined,
): Promise<RecentBookCard> {
  const name = folderName(path);
  let livre: string;
  try {
    livre = await readTextFile(`${path}/livre.org`);
  } catch {
    return {
      path,
      title: cachedTitle ?? name,
      cover: null,
      status: archive ? "encrypted" : "missing",
      archive,
    };
  }
  const title = bookTitle(livre, name);
  const cover = await findBookCover(path);
  if (archive !== undefined) unmarkBookEncrypted(path);
  return { path, title, cover, status: "ok" };
}
