// Typing Org in the source editor. The editor's language is Markdown, which reads a heading
// ("* Chapitre") as a list item: Enter after it continued the "list" with a bullet, or indented
// the next line under it, and that indentation then carried over from line to line, so that a
// heading typed later ("  ** Épilogue") was no heading at all. Here a line after a heading
// starts at the margin, and stars typed at the start of an indented line make a heading there.

import { EditorSelection, Prec, type Extension } from "@codemirror/state";
import { EditorView, keymap } from "@codemirror/view";

const HEADING = /^\*+\s/;
/** An Org list item: "-", "+", a number, or a "*" bullet, which Org only takes indented. */
const LIST_ITEM = /^(?:\s*(?:[-+]|\d+[.)])|\s+\*)\s/;
/** How far up a list item is looked for above an indented line. */
const LOOK_BACK_LINES = 64;

/**
 * What Enter inserts at `column` of `line`: "\n" and the indentation the new line starts with;
 * null when the line is a list item, which Markdown's own Enter continues with its bullet.
 */
export function orgNewline(line: string, column: number): string | null {
  if (HEADING.test(line)) return "\n";
  if (LIST_ITEM.test(line)) return null;
  const indent = /^[ \t]*/.exec(line)![0];
  return "\n" + indent.slice(0, Math.min(indent.length, column));
}

/**
 * Whether a blank typed after `before` (the line's text before the caret) makes the stars there
 * a heading that belongs at the margin. Stars only follow indentation in an Org list, where a
 * single "*" is a bullet; two or more are never one. `previousLines` are the lines above,
 * nearest first.
 */
export function starsMakeHeading(before: string, previousLines: Iterable<string>): boolean {
  const match = /^[ \t]+(\*+)$/.exec(before);
  if (!match) return false;
  if (match[1].length > 1) return true;
  for (const line of previousLines) {
    if (line.trim() === "") continue;
    return !LIST_ITEM.test(line);
  }
  return true;
}

function* linesAbove(view: EditorView, lineNumber: number): Generator<string> {
  const doc = view.state.doc;
  for (let n = lineNumber - 1; n >= Math.max(1, lineNumber - LOOK_BACK_LINES); n--) yield doc.line(n).text;
}

function insertOrgNewline(view: EditorView): boolean {
  const { state } = view;
  if (state.readOnly || state.selection.ranges.length !== 1 || !state.selection.main.empty) return false;
  const head = state.selection.main.head;
  const line = state.doc.lineAt(head);
  const insert = orgNewline(line.text, head - line.from);
  if (insert === null) return false;
  view.dispatch({
    changes: { from: head, insert },
    selection: EditorSelection.cursor(head + insert.length),
    scrollIntoView: true,
    userEvent: "input",
  });
  return true;
}

const headingAtMargin = EditorView.inputHandler.of((view, from, to, text) => {
  if (text !== " " || from !== to) return false;
  const line = view.state.doc.lineAt(from);
  const before = line.text.slice(0, from - line.from);
  if (!starsMakeHeading(before, linesAbove(view, line.number))) return false;
  const stars = before.trimStart();
  view.dispatch({
    changes: { from: line.from, to: from, insert: stars + " " },
    selection: EditorSelection.cursor(line.from + stars.length + 1),
    userEvent: "input.type",
  });
  return true;
});

/** Enter and the blank after stars, as Org wants them; before Markdown's own Enter. */
export const orgTyping: Extension = [Prec.highest(keymap.of([{ key: "Enter", run: insertOrgNewline }])), headingAtMargin];
