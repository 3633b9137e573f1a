/**
 * Line endings of a book file. The page's text always ends its lines in "\n": the code editor
 * counts "\r\n" (and a lone "\r") as one break, so any "\r" left in the page's text would put
 * the editor's offsets and the page's apart, and typed characters would land early. On disk,
 * a file keeps its own endings, so that a write changes no line the author did not touch:
 *  - a file whose breaks are all "\n" or all "\r\n" is written back the same way;
 *  - a file mixing them keeps, on each line the author did not touch, the very break it had;
 *    a line the author replaced takes the break of the line it replaces; a line added takes
 *    the break of the line above it (at the very start, of the line below).
 */
import { diffLines } from "./lineDiff";

/** How a whole file's lines end on disk. */
export type LineEnding = "lf" | "crlf";

/** How a file's lines end on disk, and for a file mixing endings, the bytes they were read from. */
export interface DiskLayout {
  ending: LineEnding | "mixed";
  /** The raw text read, kept only for a mixed file: each line's own break is found in it. */
  raw?: string;
}

/** "crlf" when every break is "\r\n", "lf" when every one is "\n", else "mixed". */
export function lineEndingOf(raw: string): DiskLayout["ending"] {
  // Most files hold no "\r" at all: one native scan answers.
  if (raw.indexOf("\r") === -1) return "lf";
  return /\r(?!\n)|(?:^|[^\r])\n/.test(raw) ? "mixed" : "crlf";
}

/**
 * The text as the page works on it, and how its lines end on disk. `ending` is the layout's
 * for a whole-file ending, and "lf" for a mixed file (whose endings only `layout` can keep).
 */
export function fromDisk(raw: string): { text: string; layout: DiskLayout; ending: LineEnding } {
  const ending = lineEndingOf(raw);
  if (ending === "lf") return { text: raw, layout: { ending }, ending };
  if (ending === "crlf") return { text: raw.replaceAll("\r\n", "\n"), layout: { ending }, ending };
  return { text: raw.replace(/\r\n?/g, "\n"), layout: { ending, raw }, ending: "lf" };
}

/**
 * The page's text as it goes to disk, its lines ending the way the file's do: the file as
 * `latestRaw` holds it when given (what is on disk now, which the write replaces), else as
 * `layout` says. A mixed layout without its raw text is written with "\n".
 */
export function toDisk(text: string, layout: DiskLayout | LineEnding, latestRaw?: string): string {
  const shape = typeof layout === "string" ? { ending: layout } : layout;
  const ending = latestRaw === undefined ? shape.ending : lineEndingOf(latestRaw);
  if (ending === "crlf") return text.replaceAll("\n", "\r\n");
  if (ending === "lf") return text;
  const raw = latestRaw ?? shape.raw;
  return raw === undefined ? text : withEndingsOf(text, raw);
}

/** `text`'s lines with the breaks of `raw`'s: see the module's comment. */
function withEndingsOf(text: string, raw: string): string {
  // Splitting on a captured break gives the lines at even places and their breaks between.
  const parts = raw.split(/(\r\n|\r|\n)/);
  const old: string[] = [];
  const breaks: string[] = [];
  for (let k = 0; k < parts.length; k += 2) {
    old.push(parts[k]);
    if (k + 1 < parts.length) breaks.push(parts[k + 1]);
  }
  const lines = text.split("\n");
  const chosen: string[] = []; // the break after each of `lines` but the last
  // The last old line has no break; given one (lines were added under it), it takes the one
  // above it.
  const breakOf = (i: number) => (i < breaks.length ? breaks[i] : (chosen[chosen.length - 1] ?? breaks[breaks.length - 1] ?? "\n"));
  let i = 0;
  for (const hunk of diffLines(old, lines)) {
    for (; i < hunk.start; i++) chosen.push(breakOf(i));
    const width = hunk.end - hunk.start;
    for (let k = 0; k < hunk.lines.length; k++) {
      if (k < width) chosen.push(breakOf(hunk.start + k));
      else if (chosen.length > 0) chosen.push(chosen[chosen.length - 1]);
      else chosen.push(breakOf(hunk.end));
    }
    i = hunk.end;
  }
  for (; i < old.length; i++) chosen.push(breakOf(i));
  let out = "";
  for (let j = 0; j < lines.length - 1; j++) out += lines[j] + chosen[j];
  return out + lines[lines.length - 1];
}
