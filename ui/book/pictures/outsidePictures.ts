/**
 * Pictures a book names outside its own folder: a character's portrait at /home/x/photo.png, an
 * inspiration at ../../elsewhere.jpg, a picture folder that is a link to another disk. A received
 * book could otherwise make the window read and show any picture of the author's machine. Each
 * is named in the question asked at opening, with the place it really is; until the author says
 * yes, none is read, and each is drawn as a placeholder that says why.
 *
 * The rule lives for the open book, for every view that draws a picture (the preview, the
 * characters, the moodboard, the dashboard's graph).
 */
import { translate } from "../../i18n";
import type { LinkOutOfBook } from "../../platform/commands";
import { characterInspirations, parseCharacters } from "../org";
import { isImagePath, normaliseImagePath } from "../previewModel";

/** A picture the book names outside its folder: as it is written, and where it really is. */
export interface OutsidePicture {
  named: string;
  target: string;
}

interface PictureAccess {
  bookPath: string;
  /** The book's picture folders and entries that are links out (as the loader reports them). */
  links: readonly LinkOutOfBook[];
  /** The places outside the author allowed at opening (a folder allows what is beneath it). */
  allowed: ReadonlySet<string>;
}

let access: PictureAccess | null = null;

/** The path with "." and ".." steps taken and repeated "/" joined, as far as its text says. */
export function lexicalPath(path: string): string {
  const parts: string[] = [];
  for (const part of path.split("/")) {
    if (part === "" || part === ".") continue;
    if (part === "..") parts.pop();
    else parts.push(part);
  }
  return "/" + parts.join("/");
}

function withoutTrailingSlashes(path: string): string {
  return path.length > 1 ? path.replace(/\/+$/, "") : path;
}

/**
 * Where the picture at `path` (absolute, or relative to the book) really is when that is outside
 * the book: past the folder by its own steps, or beneath one of `links`, the book's picture
 * folders and entries that lead out. Null for a picture inside, a web or inline one, or no path.
 */
export function placeOutsideBook(bookPath: string, path: string, links: readonly LinkOutOfBook[] = []): string | null {
  const written = normaliseImagePath(path);
  if (written === "" || /^(?:https?:|data:)/i.test(written) || bookPath === "") return null;
  const book = lexicalPath(bookPath);
  const place = lexicalPath(written.startsWith("/") ? written : `${bookPath}/${written}`);
  if (place !== book && !place.startsWith(book === "/" ? "/" : `${book}/`)) return place;
  for (const link of links) {
    const linked = lexicalPath(link.path);
    if (place === linked) return link.target;
    if (place.startsWith(`${linked}/`)) return withoutTrailingSlashes(link.target) + place.slice(linked.length);
  }
  return null;
}

// Picture links of the manuscript that can name a place outside: Org links, the markdown form and
// bare paths that start at the root, at "file:" or with "../". Each pattern is linear.
const ORG_LINK = /\[\[([^[\]\n]+)\]/g;
const MARKDOWN_IMAGE = /!\[[^\]\n]*\]\(([^)\n]+)\)/g;
const BARE_PATH = /(?:^|[\s(,;:])((?:file:\/{1,3}|\/|\.\.\/)[^\s()<>[\]]*)/g;

function picturePathsOf(text: string): string[] {
  const found: string[] = [];
  for (const pattern of [ORG_LINK, MARKDOWN_IMAGE, BARE_PATH]) {
    for (const match of text.matchAll(pattern)) {
      if (isImagePath(match[1])) found.push(normaliseImagePath(match[1]));
    }
  }
  return found;
}

/**
 * The pictures the book's texts name outside its folder: the characters' portraits and
 * inspirations, and the manuscript's pictures. Each place once, in the order found.
 */
export function findOutsidePictures(
  bookPath: string,
  texts: { personnages: string; livre: string },
  links: readonly LinkOutOfBook[] = [],
): OutsidePicture[] {
  const named: string[] = [];
  for (const character of parseCharacters(texts.personnages)) {
    if (character.fields.image) named.push(character.fields.image.trim());
    named.push(...characterInspirations(character));
  }
  named.push(...picturePathsOf(texts.livre));
  const found = new Map<string, OutsidePicture>();
  for (const path of named) {
    const target = placeOutsideBook(bookPath, path, links);
    if (target !== null && !found.has(target)) found.set(target, { named: path, target });
  }
  return [...found.values()];
}

/** The rule for the book now open: its picture links out, and the places the author allowed. */
export function setPictureAccess(bookPath: string, links: readonly LinkOutOfBook[], allowed: Iterable<string>): void {
  access = { bookPath, links, allowed: new Set(allowed) };
}

/** No book open: no rule (covers of recent books and the like are not a book's pictures). */
export function clearPictureAccess(): void {
  access = null;
}

/** How a refused picture's reason begins; the place follows. */
const OUTSIDE_PREFIX = "Image hors du livre : ";

/**
 * Why the picture at `path` is not read, in the form `refusalText` turns into the reader's words;
 * null when it may be shown.
 */
export function outsidePictureRefusal(path: string): string | null {
  if (!access) return null;
  const target = placeOutsideBook(access.bookPath, path, access.links);
  if (target === null) return null;
  for (let place = target; place.length > 1; place = place.slice(0, Math.max(1, place.lastIndexOf("/")))) {
    if (access.allowed.has(place)) return null;
  }
  return OUTSIDE_PREFIX + target;
}

/** The reader's words for a refusal of `outsidePictureRefusal`; null for any other reason. */
export function outsideRefusalText(reason: string): string | null {
  if (!reason.startsWith(OUTSIDE_PREFIX)) return null;
  return translate("picture.outsideBook", { target: reason.slice(OUTSIDE_PREFIX.length) });
}
