// Inserting an Org comment line ("# ") where the author is writing.

import { endOfHeadingHead } from "../book/previewModel";

const HEADING_LINE = /^\*+\s/;

/** Whether a comment goes on a new line below this one rather than replacing it. */
export function commentGoesBelow(line: string): boolean {
  return HEADING_LINE.test(line) || line.trim() !== "";
}

/**
 * The text with a comment at the given line: on a blank line the line becomes "# "; below a
 * line that holds something (a heading: below its property drawer) a new line "# " follows it.
 * A line index past the end (a caret line that went stale while the text shrank) means the
 * last line: the text is never padded with empty lines.
 */
export function insertCommentInText(text: string, lineIndex: number): { text: string; focusLine: number } {
  const lines = text.split("\n");
  const index = Math.max(0, Math.min(Math.trunc(lineIndex) || 0, lines.length - 1));
  const line = lines[index];
  if (commentGoesBelow(line)) {
    const after = endOfHeadingHead(lines, index);
    lines.splice(after + 1, 0, "# ");
    return { text: lines.join("\n"), focusLine: after + 1 };
  }
  lines[index] = "# ";
  return { text: lines.join("\n"), focusLine: index };
}
