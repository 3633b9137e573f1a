/**
 * Line endings of a book file. The page works on texts whose lines end in "\n"; a file written
 * by another program on another system may end its lines in "\r\n". Such a file is read with
 * its "\r\n" turned into "\n" and written back with them turned back, so that a write changes
 * no line the author did not touch.
 */

/** How a file's lines end on disk. */
export type LineEnding = "lf" | "crlf";

/**
 * A file is taken as "\r\n" when every line break in it is one. A file mixing both is kept as
 * it is read, byte for byte: turning its breaks one way would rewrite lines nobody changed.
 */
export function lineEndingOf(raw: string): LineEnding {
  // Most files hold no "\r" at all: one native scan answers.
  if (raw.indexOf("\r\n") === -1) return "lf";
  return /(^|[^\r])\n/.test(raw) ? "lf" : "crlf";
}

/** The text as the page works on it, and how its lines end on disk. */
export function fromDisk(raw: string): { text: string; ending: LineEnding } {
  const ending = lineEndingOf(raw);
  return { text: ending === "crlf" ? raw.replaceAll("\r\n", "\n") : raw, ending };
}

/** The text as it goes to disk: its lines end the way the file's did. */
export function toDisk(text: string, ending: LineEnding): string {
  return ending === "crlf" ? text.replaceAll("\n", "\r\n") : text;
}
