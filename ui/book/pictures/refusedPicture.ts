// What the page draws in place of a picture the back end would not let it hold: a picture with
// far too many pixels (a small hostile file can declare 20000 × 20000), a link to a device, a
// drawing that would not finish, or one it cannot read.
// The place keeps its size and says why, in the interface's language; the original is never
// loaded instead.

import { translate } from "../../i18n";
import { localFileUrl } from "../../platform/channel";
import { outsidePictureRefusal, outsideRefusalText } from "./outsidePictures";

const TOO_LARGE = /^Image trop grande : (\d+) × (\d+) pixels$/;
const TOO_HEAVY = /^Image trop lourde : (\d+) octets pour (\d+) × (\d+) pixels$/;
const DRAWING_TOO_HEAVY = /^Dessin SVG trop lourd : (\d+) octets$/;
const DRAWING_TOO_SLOW = /^Dessin SVG trop long à tracer \(plus de (\d+) s\)$/;
const DRAWING_REFUSED = /^Dessin SVG refusé : ([\s\S]*)$/;
const NOT_A_FILE = "Image illisible : ce n'est pas un fichier ordinaire";
const UNSUPPORTED = "Format d'image non pris en charge";

/** Bytes as megabytes, one decimal below ten. */
function megabytes(bytes: string): string {
  const size = Number(bytes) / 1e6;
  return size < 10 ? size.toFixed(1) : Math.round(size).toString();
}

/** Whether the back end's refusal only says that the file is not there. */
export function isMissingPicture(reason: string): boolean {
  return reason.startsWith("Image introuvable");
}

/** The reader's words for a refusal of the back end. */
export function refusalText(reason: string): string {
  const tooLarge = TOO_LARGE.exec(reason);
  if (tooLarge) return translate("picture.tooLarge", { width: tooLarge[1], height: tooLarge[2] });
  if (reason === NOT_A_FILE) return translate("picture.notAFile");
  if (reason === UNSUPPORTED) return translate("picture.unsupported");
  const outside = outsideRefusalText(reason);
  if (outside !== null) return outside;
  const tooHeavy = TOO_HEAVY.exec(reason);
  if (tooHeavy) return translate("picture.tooHeavy", { size: megabytes(tooHeavy[1]), width: tooHeavy[2], height: tooHeavy[3] });
  const drawingTooHeavy = DRAWING_TOO_HEAVY.exec(reason);
  if (drawingTooHeavy) return translate("picture.drawingTooHeavy", { size: megabytes(drawingTooHeavy[1]) });
  const drawingTooSlow = DRAWING_TOO_SLOW.exec(reason);
  if (drawingTooSlow) return translate("picture.drawingTooSlow", { seconds: drawingTooSlow[1] });
  const drawingRefused = DRAWING_REFUSED.exec(reason);
  if (drawingRefused) return translate("picture.drawingRefused", { reason: drawingRefused[1] });
  return translate("picture.notShown", { reason });
}

function escapeXml(text: string): string {
  return text.replace(/[<>&"']/g, (c) => `&#${c.charCodeAt(0)};`);
}

/** Lines of at most `width` characters, cut between words where there are any. */
function wrap(text: string, width: number): string[] {
  const lines: string[] = [];
  let line = "";
  for (const word of text.split(/\s+/)) {
    for (let rest = word; rest !== ""; ) {
      const room = line === "" ? width : width - line.length - 1;
      if (rest.length <= room) {
        line = line === "" ? rest : `${line} ${rest}`;
        rest = "";
      } else if (line !== "") {
        lines.push(line);
        line = "";
      } else {
        lines.push(rest.slice(0, width));
        rest = rest.slice(width);
      }
    }
  }
  if (line !== "") lines.push(line);
  return lines;
}

/** A drawing of the text, as an address an image element can show: it scales with its place. */
export function refusedPictureUrl(text: string): string {
  // Narrow enough to survive a square cell that crops the drawing's sides.
  const lines = wrap(text, 22).slice(0, 7);
  const top = 128 - lines.length * 12;
  const tspans = lines.map((line, i) => `<tspan x="160" y="${top + 24 * i}">${escapeXml(line)}</tspan>`).join("");
  const svg =
    `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 320 240" width="320" height="240">` +
    `<rect x="2" y="2" width="316" height="236" rx="10" fill="rgba(128,128,128,0.12)" stroke="rgb(128,128,128)" stroke-width="2" stroke-dasharray="8 6"/>` +
    `<text font-family="sans-serif" font-size="17" fill="rgb(110,110,110)" text-anchor="middle">${tspans}</text>` +
    `</svg>`;
  return `data:image/svg+xml;charset=utf-8,${encodeURIComponent(svg)}`;
}

/** The source that draws a refusal of the back end (or of the book's rule) in a picture's place. */
export function refusedSource(reason: string): string {
  return refusedPictureUrl(refusalText(reason));
}

/**
 * Where the page draws a book's picture at `path` (absolute) from: the file itself, or, for a
 * picture outside the book that the author did not allow, the placeholder saying why (the file
 * is never asked for).
 */
export function bookPictureSource(path: string): string {
  const refused = outsidePictureRefusal(path);
  return refused === null ? localFileUrl(path) : refusedSource(refused);
}

/** Why a book's picture at `path` (absolute) is not shown, in the reader's words, for its tooltip; undefined when it is. */
export function bookPictureNote(path: string): string | undefined {
  const refused = outsidePictureRefusal(path);
  return refused === null ? undefined : refusalText(refused);
}

/** Shows the refusal in `image`'s place: the drawing, and the words for readers and tools. */
export function showRefusal(image: HTMLImageElement, reason: string): void {
  const text = refusalText(reason);
  image.setAttribute("data-refused", reason);
  image.title = text;
  image.alt = text;
  image.src = refusedPictureUrl(text);
}

const LOCAL_FILE_PREFIX = "velmora-file://localhost/";

/** The file a local-file address names, or null for any other address. */
export function localFilePath(address: string): string | null {
  if (!address.startsWith(LOCAL_FILE_PREFIX)) return null;
  try {
    return new URL(address).pathname.split("/").map(decodeURIComponent).join("/");
  } catch {
    return null;
  }
}

/**
 * Pictures drawn straight from a book file (portraits, the full-size viewer, covers) are
 * refused by the shell when they have too many pixels; each such picture, wherever it is on
 * the page, gets the placeholder with the reason the back end gives. `reasonFor` asks it.
 * Returns the function that stops watching.
 */
export function watchRefusedPictures(root: Document, reasonFor: (path: string) => Promise<string | null>): () => void {
  const onError = (event: Event) => {
    const image = event.target;
    if (!(image instanceof HTMLImageElement)) return;
    const address = image.currentSrc || image.src;
    const path = localFilePath(address);
    if (path === null) return;
    void reasonFor(path).then((reason) => {
      if (reason === null || isMissingPicture(reason)) return;
      // Drawn again meanwhile for another picture: that one has its own turn.
      if ((image.currentSrc || image.src) !== address) return;
      showRefusal(image, reason);
    });
  };
  // An element the page reuses for the next picture (the viewer's) loses the last one's
  // refusal once that picture is drawn.
  const onLoad = (event: Event) => {
    const image = event.target;
    if (!(image instanceof HTMLImageElement) || !image.hasAttribute("data-refused")) return;
    if (localFilePath(image.currentSrc || image.src) === null) return;
    image.removeAttribute("data-refused");
    image.removeAttribute("title");
  };
  root.addEventListener("error", onError, true);
  root.addEventListener("load", onLoad, true);
  return () => {
    root.removeEventListener("error", onError, true);
    root.removeEventListener("load", onLoad, true);
  };
}
