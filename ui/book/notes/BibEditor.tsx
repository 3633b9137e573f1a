// The BibTeX text of the bibliography view, in the code editor: the page's text area redraws
// and copies the whole text at each key press, which in a bibliography of megabytes (thousands
// of entries with their abstracts) took seconds a key; the code editor draws the lines on screen
// and hands over each change alone.

import { defaultKeymap, history, historyKeymap, insertNewline } from "@codemirror/commands";
import { Annotation, Compartment, EditorState } from "@codemirror/state";
import { drawSelection, EditorView, keymap, placeholder } from "@codemirror/view";
import { useEffect, useLayoutEffect, useRef } from "react";
import { minimalChange, SplicedText } from "../edits/splicedText";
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
  /** The file's text: shown, and followed while `following`. */
  text: string;
  /** Nothing typed is waiting: the editor shows the file's text as it changes. */
  following: boolean;
  readOnly: boolean;
  /** The author changed the text: the whole text after the change. */
  onType: (text: string) => void;
}

export function BibEditor({ text, following, readOnly, onType }: BibEditorProps) {
  const host = useRef<HTMLDivElement>(null);
  const view = useRef<EditorView | null>(null);
  const readOnlyMode = useRef(new Compartment());
  // The editor's text as one string, made from each change rather than from all the lines.
  const shown = useRef<SplicedText | null>(null);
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
            typed.current(shown.current!.apply(update.changes, update.state.doc));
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

  // The file's text, put in while nothing typed waits (an outside change, a reload, an import).
  useEffect(() => {
    const editor = view.current;
    const current = shown.current;
    if (!editor || !current || !following || current.text === text) return;
    const change = minimalChange(current.text, text);
    current.reset(text);
    if (change) editor.dispatch({ changes: change, annotations: fromFile.of(true) });
  }, [text, following]);

  useEffect(() => {
    view.current?.dispatch({ effects: readOnlyMode.current.reconfigure(readOnlyExtensions(readOnly)) });
  }, [readOnly]);

  return <div ref={host} className="bib-editor" />;
}
