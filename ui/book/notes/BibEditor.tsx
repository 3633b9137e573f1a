// The BibTeX text of the bibliography view, in the code editor: the page's text area redraws
// and copies the whole text at each key press, which in a bibliography of megabytes (thousands
// of entries with their abstracts) took seconds a key; the code editor draws the lines on screen
// and hands over each change alone, as a change of the text it showed (the book carries it over
// another program's edit taken in meanwhile, as it does the source editor's).

import { defaultKeymap, history, historyKeymap, insertNewline } from "@codemirror/commands";
import { Annotation, Compartment, EditorState, Transaction, type ChangeSet } from "@codemirror/state";
import { drawSelection, EditorView, keymap, placeholder } from "@codemirror/view";
import { useEffect, useLayoutEffect, useRef } from "react";
import { SplicedText } from "../edits/splicedText";
import { changeBetween } from "../edits/textChanges";
import type { EditorBase } from "../bookStore";
import { styleNonce } from "../../platform/channel";

/** Marks the editor's own changes that put in the file's text: they are not the author's typing. */
const fromFile = Annotation.define<boolean>();

const bibTheme = EditorView.theme({
  "&": { height: "100%", backgroundColor: "var(--bg-panel)", color: "var(--text)" },
  ".cm-scroller": { fontFamily: '"JetBrains Mono", ui-monospace, monospace', fontSize: "0.85rem", lineHeight: "1.5", overflow: "auto" },
  ".cm-content": { caretColor: "var(--accent-hover)", padding: "6px 0" },
  "&.cm-focused": { outline: "none" },
  "&.cm-focused .cm-cursor": { borderLeftColor: "var(--accent-hover)" },
  ".cm-selectionBackground, &.cm-focused .cm-selectionBackground": { backgroundColor: "var(--selection, rgba(99, 102, 241, 0.35))" },
  ".cm-placeholder": { color: "var(--text-muted)" },
});

/** A text that takes no edits (a file that could not be read) shows no caret either. */
function readOnlyExtensions(readOnly: boolean) {
  return [EditorState.readOnly.of(readOnly), EditorView.editable.of(!readOnly)];
}

export interface BibEditorProps {
  /** The file's text as the book holds it, the author's typing in it included. */
  text: string;
  /** The book's revision of `text`. */
  revision: number;
  readOnly: boolean;
  /**
   * The author changed the text: the whole text after the change, the change, and the text and
   * revision it was made on. Answers the book's revision afterwards (-1: not taken).
   */
  onType: (text: string, changes: ChangeSet, made: EditorBase) => number;
}

/** The editor's text is not known to be any revision of the book's: the next drawing sets it. */
const UNKNOWN_REVISION = -2;

export function BibEditor({ text, revision, readOnly, onType }: BibEditorProps) {
  const host = useRef<HTMLDivElement>(null);
  const view = useRef<EditorView | null>(null);
  const readOnlyMode = useRef(new Compartment());
  // The editor's text as one string, made from each change rather than from all the lines.
  const shown = useRef<SplicedText | null>(null);
  // The book's revision of the text the editor shows.
  const shownRevision = useRef(revision);
  const typed = useRef(onType);
  typed.current = onType;

  useLayoutEffect(() => {
    if (!host.current) return;
    shown.current = new SplicedText(text);
    const editor = new EditorView({
      parent: host.current,
      state: EditorState.create({
        doc: text,
        extensions: [
          history(),
          drawSelection(),
          // Enter breaks the line as the text area did, without indenting the next one.
          keymap.of([{ key: "Enter", run: insertNewline }, ...defaultKeymap, ...historyKeymap]),
          EditorView.lineWrapping,
          placeholder("@article{...}"),
          EditorView.contentAttributes.of({ spellcheck: "false", "aria-label": "references.bib" }),
          EditorView.cspNonce.of(styleNonce()),
          readOnlyMode.current.of(readOnlyExtensions(readOnly)),
          bibTheme,
          EditorView.updateListener.of((update) => {
            if (!update.docChanged || update.transactions.every((tr) => tr.annotation(fromFile))) return;
            const made: EditorBase = { revision: shownRevision.current, before: shown.current!.text };
            const after = shown.current!.apply(update.changes, update.state.doc);
            const taken = typed.current(after, update.changes, made);
            // Carried over a newer text, the book's differs from the editor's: the next drawing brings it.
            shownRevision.current = taken < 0 || made.carried ? UNKNOWN_REVISION : taken;
          }),
        ],
      }),
    });
    view.current = editor;
    return () => {
      editor.destroy();
      view.current = null;
    };
    // The editor is made once; its text and mode follow in the effects below.
  }, []);

  // The book's text put in when it differs from the editor's: another program's edit, the
  // author's typing carried over one, a reload, an import, the file first read. Put in before
  // the page takes the next key: a key typed on the text drawn before would be carried over the
  // book's newer one, and the editor's text put back to that older one after it.
  useLayoutEffect(() => {
    const editor = view.current;
    const current = shown.current;
    if (!editor || !current) return;
    shownRevision.current = revision;
    if (current.text === text) return;
    // Whole lines, as the book merges them: the other program's entry goes in between the
    // author's lines, never into the line being typed because it begins with the same letters.
    const change = changeBetween(current.text, text);
    current.reset(text);
    editor.dispatch({
      changes: change,
      // A caret where lines go in stays with the author's line, after them, where the book
      // carries the keys typed meanwhile too.
      selection: editor.state.selection.map(change, 1),
      // Kept out of the editor's undo history: an undo takes back only the author's own typing.
      annotations: [fromFile.of(true), Transaction.addToHistory.of(false)],
    });
  }, [text, revision]);

  useEffect(() => {
    view.current?.dispatch({ effects: readOnlyMode.current.reconfigure(readOnlyExtensions(readOnly)) });
  }, [readOnly]);

  return <div ref={host} className="bib-editor" />;
}
