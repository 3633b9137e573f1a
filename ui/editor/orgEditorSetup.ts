// The pieces of the source editor's configuration that do not depend on the book: the look,
// the heading classes, the component's usual editing aids, and comment insertion.

import { autocompletion, closeBrackets, closeBracketsKeymap, completionKeymap } from "@codemirror/autocomplete";
import { defaultKeymap } from "@codemirror/commands";
import {
  bracketMatching,
  defaultHighlightStyle,
  foldGutter,
  foldKeymap,
  indentOnInput,
  syntaxHighlighting,
} from "@codemirror/language";
import { lintKeymap } from "@codemirror/lint";
import { highlightSelectionMatches, openSearchPanel, searchKeymap } from "@codemirror/search";
import { EditorSelection, EditorState, Prec, RangeSetBuilder, StateField, Transaction, type Extension, type Text } from "@codemirror/state";
import {
  crosshairCursor,
  Decoration,
  drawSelection,
  dropCursor,
  EditorView,
  gutters,
  highlightActiveLine,
  highlightActiveLineGutter,
  highlightSpecialChars,
  keymap,
  lineNumbers,
  rectangularSelection,
  tooltips,
  ViewPlugin,
  type DecorationSet,
  type ViewUpdate,
} from "@codemirror/view";
import { commentGoesBelow } from "./comments";
import { markdownWithCheapReuse } from "./markdownReuse";
import { endOfHeadingHead } from "../book/previewModel";

const HEADING_PREFIX = /^(\*+)\s/;

/** Level of a heading line (its stars), 0 for any other line. */
export function headingLevelOf(line: string): number {
  const match = HEADING_PREFIX.exec(line);
  return match ? match[1].length : 0;
}

const headingDecorations = Array.from({ length: 6 }, (_, i) => Decoration.line({ class: `cm-org-h${i + 1}` }));

function decorateVisibleHeadings(view: EditorView): DecorationSet {
  const builder = new RangeSetBuilder<Decoration>();
  const doc = view.state.doc;
  for (const { from, to } of view.visibleRanges) {
    for (let position = from; position <= to; ) {
      const line = doc.lineAt(position);
      // Only the start of a line is read: a long paragraph costs nothing here.
      const level = line.text.charCodeAt(0) === 42 ? headingLevelOf(line.text.slice(0, 64)) : 0;
      if (level > 0) builder.add(line.from, line.from, headingDecorations[Math.min(level, 6) - 1]);
      position = line.to + 1;
    }
  }
  return builder.finish();
}

/** Heading lines get "cm-org-h" + level (at most 6), for the visible lines only. */
export const headingLines = ViewPlugin.fromClass(
  class {
    decorations: DecorationSet;
    constructor(view: EditorView) {
      this.decorations = decorateVisibleHeadings(view);
    }
    update(update: ViewUpdate) {
      if (update.docChanged || update.viewportChanged) this.decorations = decorateVisibleHeadings(update.view);
    }
  },
  { decorations: (plugin) => plugin.decorations },
);

const FONT = "Calibri, Carlito, 'Segoe UI', 'Helvetica Neue', Arial, sans-serif";

/**
 * The lint marks' zigzag: a 6 x 3 drawing, rasterised once at twice its size. WebKit draws an
 * SVG background again for every tile of every mark at each repaint, which made each keystroke
 * in a chapter full of marks slow; a bitmap is drawn as one pattern. Without a canvas (tests)
 * the SVG drawing itself is used.
 */
function zigzag(colour: string): string {
  const svg = `<svg xmlns="http://www.w3.org/2000/svg" width="6" height="3"><path d="m0 3 l3 -3 l3 3" stroke="${colour}" fill="none" stroke-width="1.2"/></svg>`;
  // The test page (jsdom) has no canvas and says so on every call.
  if (typeof navigator !== "undefined" && navigator.userAgent.includes("jsdom")) return `url("data:image/svg+xml,${encodeURIComponent(svg)}")`;
  try {
    const canvas = document.createElement("canvas");
    canvas.width = 12;
    canvas.height = 6;
    const context = canvas.getContext("2d");
    if (context) {
      context.scale(2, 2);
      context.strokeStyle = colour;
      context.lineWidth = 1.2;
      context.beginPath();
      context.moveTo(0, 3);
      context.lineTo(3, 0);
      context.lineTo(6, 3);
      context.stroke();
      return `url("${canvas.toDataURL("image/png")}")`;
    }
  } catch {
    // no canvas here: the SVG drawing below
  }
  return `url("data:image/svg+xml,${encodeURIComponent(svg)}")`;
}

export const orgEditorTheme = EditorView.theme(
  {
    "&": { height: "100%", fontSize: "15px", backgroundColor: "var(--bg) !important", color: "var(--text)" },
    ".cm-editor": { backgroundColor: "var(--bg) !important" },
    ".cm-scroller": { fontFamily: FONT, overflow: "auto", lineHeight: "1.6", backgroundColor: "var(--bg) !important" },
    ".cm-content": { fontFamily: FONT, caretColor: "var(--accent-hover)", backgroundColor: "transparent !important" },
    ".cm-line": { backgroundColor: "transparent !important" },
    ".cm-layer": { backgroundColor: "transparent" },
    "&.cm-focused .cm-cursor": { borderLeftColor: "var(--accent-hover)" },
    ".cm-selectionBackground, &.cm-focused .cm-selectionBackground, .cm-content ::selection": {
      backgroundColor: "var(--selection, rgba(99, 102, 241, 0.35)) !important",
    },
    ".cm-gutters": { backgroundColor: "var(--bg-muted) !important", color: "var(--text-muted)", border: "none" },
    ".cm-activeLineGutter": { backgroundColor: "var(--active-line-gutter, rgba(99, 102, 241, 0.15)) !important" },
    ".cm-activeLine": { backgroundColor: "var(--active-line, rgba(99, 102, 241, 0.08)) !important" },
    ".cm-foldPlaceholder": { backgroundColor: "var(--bg-muted)", color: "var(--text-muted)", border: "1px solid var(--border)" },
    ".cm-tooltip": { backgroundColor: "var(--bg-panel)", color: "var(--text)", border: "1px solid var(--border)" },
    ".cm-panels": { backgroundColor: "var(--bg-panel)", color: "var(--text)" },
    ".cm-panels input, .cm-panels .cm-textfield": {
      backgroundColor: "var(--bg-muted)",
      color: "var(--text)",
      border: "1px solid var(--border)",
    },
    ".cm-org-h1": { fontWeight: "600", fontSize: "1.55em", color: "var(--editor-h1, var(--accent))" },
    ".cm-org-h2": { fontWeight: "600", fontSize: "1.38em", color: "var(--editor-h2, var(--accent-hover))" },
    ".cm-org-h3": { fontWeight: "600", fontSize: "1.24em", color: "var(--editor-h3, var(--accent))" },
    ".cm-org-h4": { fontWeight: "600", fontSize: "1.12em", color: "var(--editor-h4, var(--text))" },
    ".cm-org-h5": { fontWeight: "600", fontSize: "1.05em", color: "var(--editor-h5, var(--text-muted))" },
    ".cm-org-h6": { fontWeight: "600", fontSize: "1em", color: "var(--editor-h6, var(--text-muted))" },
    ".cm-lintRange-warning": { backgroundImage: zigzag("#f59e0b"), backgroundSize: "6px 3px" },
    ".cm-lintRange-info": { backgroundImage: zigzag("#3b82f6"), backgroundSize: "6px 3px" },
  },
  { dark: true },
);

/**
 * The component's usual setup with line numbers, the fold gutter and the active line, and
 * without its own search keys (the editor binds its own) nor its own undo history: the book
 * keeps one history per file, which the preview undoes too and which another program's edit
 * of the file is mapped over (the editor binds its undo keys to it).
 */
export const basicEditing: Extension = [
  // The gutters scroll with the text instead of sticking to the left edge (the text wraps, so
  // nothing scrolls sideways): a sticky gutter is a layer of its own as tall as the whole text,
  // and past a few hundred thousand pixels (a long book shown whole) the web view no longer
  // paints it, leaving the line numbers and marks blank.
  gutters({ fixed: false }),
  lineNumbers(),
  highlightActiveLineGutter(),
  highlightSpecialChars(),
  foldGutter(),
  drawSelection(),
  dropCursor(),
  EditorState.allowMultipleSelections.of(true),
  indentOnInput(),
  syntaxHighlighting(defaultHighlightStyle, { fallback: true }),
  bracketMatching(),
  closeBrackets(),
  autocompletion(),
  rectangularSelection(),
  crosshairCursor(),
  highlightActiveLine(),
  highlightSelectionMatches(),
  keymap.of([...closeBracketsKeymap, ...defaultKeymap, ...foldKeymap, ...completionKeymap, ...lintKeymap]),
];

const BYTE_ORDER_MARK = "\ufeff";
const hiddenMark = Decoration.replace({});

/**
 * A file that begins with a byte-order mark keeps it, but the author never sees it (the editor
 * would draw it as a control character at the start of the first line) nor removes it by
 * accident: the caret steps over it, and the author's own edits leave it first.
 */
export const hiddenByteOrderMark: Extension = [
  Prec.highest(
    StateField.define<DecorationSet>({
      create: (state) => byteOrderMarkDecoration(state),
      update: (decorations, transaction) => (transaction.docChanged ? byteOrderMarkDecoration(transaction.state) : decorations),
      provide: (field) => [EditorView.decorations.from(field), EditorView.atomicRanges.of((view) => view.state.field(field))],
    }),
  ),
  // The author's edits that reach the very start begin after the mark instead: typed at the start
  // of the first line, a whole text replaced, the mark stays first. A text put in by the book (a
  // reload, another program's edit, undo) is taken as it comes.
  EditorState.transactionFilter.of((transaction) => {
    if (!transaction.docChanged || !startsWithMark(transaction.startState)) return transaction;
    if (!AUTHOR_EDITS.some((event) => transaction.isUserEvent(event))) return transaction;
    // What the edit put at the start, and whether it took the mark with it.
    let startInsert = -1;
    let takesMark = false;
    transaction.changes.iterChanges((from, to, fromB, toB) => {
      if (from !== 0) return;
      startInsert = toB - fromB;
      takesMark = to > 0;
    });
    if (startInsert === -1) return transaction;
    const changes: { from: number; to: number; insert: Text }[] = [];
    transaction.changes.iterChanges((from, to, _fromB, _toB, insert) => changes.push({ from: Math.max(1, from), to: Math.max(1, to), insert }));
    const moved = transaction.startState.changes(changes);
    const userEvent = transaction.annotation(Transaction.userEvent);
    // Where the edit left the caret, with the mark now before what it put at the start.
    const past = (at: number) => (takesMark || at <= startInsert ? at + 1 : at);
    const selection = transaction.newSelection;
    return {
      selection: EditorSelection.create(
        selection.ranges.map((range) => EditorSelection.range(past(range.anchor), past(range.head))),
        selection.mainIndex,
      ),
      changes: moved,
      scrollIntoView: transaction.scrollIntoView,
      ...(userEvent === undefined ? {} : { userEvent }),
    };
  }),
];

const AUTHOR_EDITS = ["input", "delete", "move"];

function startsWithMark(state: EditorState): boolean {
  return state.doc.length > 0 && state.doc.sliceString(0, 1) === BYTE_ORDER_MARK;
}

function byteOrderMarkDecoration(state: EditorState): DecorationSet {
  return startsWithMark(state) ? Decoration.set(hiddenMark.range(0, 1)) : Decoration.none;
}

const TOOLTIP_LAYER_CLASS = "org-editor-tooltips";

/**
 * The editor's tooltips (lint marks and their fixes, completions) are drawn in one layer on the
 * page's body: the editor's column contains its own layout, which would make it the tooltips'
 * frame and cut them off at its edge.
 */
export function editorTooltips(): Extension {
  let layer = document.body.querySelector<HTMLElement>(`:scope > .${TOOLTIP_LAYER_CLASS}`);
  if (!layer) {
    layer = document.createElement("div");
    layer.className = TOOLTIP_LAYER_CLASS;
    document.body.appendChild(layer);
  }
  return tooltips({ parent: layer });
}

export const searchKeys: Extension = keymap.of([{ key: "Mod-f", run: openSearchPanel, preventDefault: true }, ...searchKeymap]);

export const orgLanguage: Extension = markdownWithCheapReuse();

/**
 * Inserts "# " at the caret: a blank line becomes the comment; below a line that holds
 * something (a heading: below its property drawer) a new comment line follows.
 */
export function insertCommentAtCaret(view: EditorView): void {
  const state = view.state;
  const doc = state.doc;
  const line = doc.lineAt(state.selection.main.head);
  if (!commentGoesBelow(line.text)) {
    view.dispatch({
      changes: { from: line.from, to: line.to, insert: "# " },
      selection: EditorSelection.cursor(line.from + 2),
      scrollIntoView: true,
      userEvent: "input",
    });
    view.focus();
    return;
  }
  let target = line;
  if (line.text.startsWith("*") || line.text.trimStart().startsWith(":")) {
    // Only the lines of a heading's head are read, never the whole text.
    const head: string[] = [];
    const first = Math.max(1, line.number - 64);
    for (let n = first; n <= Math.min(doc.lines, line.number + 256); n++) head.push(doc.line(n).text);
    const end = endOfHeadingHead(head, line.number - first);
    target = doc.line(end + first);
  }
  view.dispatch({
    changes: { from: target.to, insert: "\n# " },
    selection: EditorSelection.cursor(target.to + 3),
    scrollIntoView: true,
    userEvent: "input",
  });
  view.focus();
}
