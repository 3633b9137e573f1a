/**
 * What the character views share about one character's card: the portrait's source, the
 * colour a colour picker can show, and the image chosen for it.
 */
import { importImage, type BookProject } from "../platform/commands";
import { openDialog, singlePath } from "../platform/dialogs";
import { characterColour, resolveBookPath, UNKNOWN_CHARACTER_COLOUR, type Character } from "./org";
import { bookPictureNote, bookPictureSource } from "./pictures/refusedPicture";
import { isWebOrDataUrl } from "./pictures/thumbnails";

export const PORTRAIT_DIALOG_TITLE = "Choisir une image pour le personnage";
const IMAGE_EXTENSIONS = ["png", "jpg", "jpeg", "gif", "webp", "svg", "bmp"];

/**
 * Where the page loads a portrait from: web and inline (data:) images as they are, anything
 * else through the local-file scheme (a picture outside the book only when the author allowed
 * it, else the placeholder saying why); null without an image.
 */
export function portraitSource(bookPath: string, image: string | undefined): string | null {
  const resolved = resolveBookPath(bookPath, image ?? "");
  if (resolved === "") return null;
  if (isWebOrDataUrl(resolved)) return resolved;
  try {
    return bookPictureSource(resolved);
  } catch {
    return null;
  }
}

/** Why a portrait is drawn as not shown (outside the book, not allowed), for its tooltip; undefined when it is shown. */
export function portraitNote(bookPath: string, image: string | undefined): string | undefined {
  const resolved = resolveBookPath(bookPath, image ?? "");
  return resolved === "" || isWebOrDataUrl(resolved) ? undefined : bookPictureNote(resolved);
}

function hex2(value: number): string {
  return Math.max(0, Math.min(255, Math.round(value))).toString(16).padStart(2, "0");
}

/** An "hsl(" colour with plain numbers as "#rrggbb"; null for any other text. */
export function hslToHex(text: string): string | null {
  const match = /^hsla?\(\s*(-?[\d.]+)(?:deg)?[\s,]+([\d.]+)%[\s,]+([\d.]+)%/i.exec(text.trim());
  if (!match) return null;
  const h = (((Number(match[1]) % 360) + 360) % 360) / 360;
  const s = Math.min(100, Number(match[2])) / 100;
  const l = Math.min(100, Number(match[3])) / 100;
  if (![h, s, l].every(Number.isFinite)) return null;
  const q = l < 0.5 ? l * (1 + s) : l + s - l * s;
  const p = 2 * l - q;
  const channel = (t: number) => {
    const x = t < 0 ? t + 1 : t > 1 ? t - 1 : t;
    if (x < 1 / 6) return p + (q - p) * 6 * x;
    if (x < 1 / 2) return q;
    if (x < 2 / 3) return p + (q - p) * (2 / 3 - x) * 6;
    return p;
  };
  return `#${hex2(channel(h + 1 / 3) * 255)}${hex2(channel(h) * 255)}${hex2(channel(h - 1 / 3) * 255)}`;
}

/**
 * The "#rrggbb" a colour picker shows for a character's colour text: six digits as they are,
 * three doubled, an hsl colour (the automatic one when the text is empty) computed, anything
 * else the colour of unknown names.
 */
export function pickerColour(name: string, text: string | undefined): string {
  const trimmed = (text ?? "").trim();
  if (/^#[0-9a-f]{6}$/i.test(trimmed)) return trimmed;
  if (/^#[0-9a-f]{3}$/i.test(trimmed)) return "#" + [...trimmed.slice(1)].map((digit) => digit + digit).join("");
  const colour = characterColour({ name, fields: trimmed === "" ? {} : { couleur: trimmed } } as Character);
  if (/^hsl\(\s*-?\d/i.test(colour)) return hslToHex(colour) ?? UNKNOWN_CHARACTER_COLOUR;
  return UNKNOWN_CHARACTER_COLOUR;
}

/**
 * Asks for a portrait image, starting in the book's inspirations folder. The answer is made
 * usable from the book: kept relative when inside it, else copied into its images folder (with
 * an open book) or kept absolute. Null when nothing was chosen.
 */
export async function choosePortrait(bookPath: string, project: BookProject | null): Promise<string | null> {
  const answer = singlePath(
    await openDialog({
      title: PORTRAIT_DIALOG_TITLE,
      multiple: false,
      directory: false,
      filters: [{ name: "Images", extensions: IMAGE_EXTENSIONS }],
      defaultPath: project ? project.inspirations_dir : `${bookPath}/inspirations`,
    }),
  );
  if (answer === null) return null;
  if (project) return importImage(project, answer);
  return bookPath !== "" && answer.startsWith(`${bookPath}/`) ? answer.slice(bookPath.length + 1) : answer;
}
