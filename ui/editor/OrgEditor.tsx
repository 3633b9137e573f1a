// The source editor: the Org text of the book context (one chapter or the whole file) in a
// code editor that reports every change and the caret's line, and follows go-to-line requests.

import { Annotation, Compartment, EditorSelection, EditorState, Transaction, type ChangeSet, type Extension } from "@codemirror/state";
import { lintGutter } from "@codemirror/lint";
import { EditorView, keymap, type ViewUpdate } from "@codemirror/view";
import { useEffect, useLayoutEffect, useRef, useState } from "react";
import { useBookFields, useBookStore } from "../book/BookContext";
import { GO_TO_LINE_FACTOR, type EditorBase } from "../book/bookStore";
import { useGrammarLanguage } from "../lang/grammar/useEditorGrammar";
import { changeBetween } from "../book/edits/textChanges";
import { SplicedText } from "../book/edits/splicedText";
import { chapterHeadingAbove, chapterHeadingAboveInText, scopeStillHolds } from "./editorSync";
import { parseAhead } from "./parseAhead";
import {
  basicEditing,
  editorTooltips,
  headingLevelOf,
  headingLines,
  hiddenByteOrderMark,
  orgEditorTheme,
  orgLanguage,
  searchKeys,
} from "./orgEditorSetup";
import { orgTyping } from "./orgTyping";
import { styleNonce } from "../platform/channel";

const CARET_REPORT_INTERVAL_MS = 90;

export interface OrgEditorProps {
  /** Lint marks of the grammar check, built by its module; none until it is there. */
  grammarLint?: Extension;
  onEditorReady?: (view: EditorView) => void;
}

/** Book values read inside editor callbacks, which outlive a render. */
interface Live {
  setEditorContent: (text: string, changedFrom?: number, changes?: ChangeSet, made?: EditorBase) => number;
  undo: () => void;
  redo: () => void;
  setCursorLine: (line: number) => void;
  setScopedHeadingLine: (line: number | null) => void;
  goToLine: (line: number) => void;
  editorLineOffset: number;
  scopedHeadingLine: number | null;
  cursorLine: number;
  content: string;
}

export function OrgEditor({ grammarLint, onEditorReady }: OrgEditorProps) {
  const book = useBookFields(
    "editorContent", "editorContentRevision", "editorLineOffset", "scrollTarget", "currentFile", "project",
    "editLang", "scopedHeadingLine", "cursorLine", "content", "bookLoading", "readOnlyReason",
  );
  const store = useBookStore();
  const { editorContent, editorContentRevision, editorLineOffset, scrollTarget, currentFile, project, editLang } = book;
  const hostRef = useRef<HTMLDivElement>(null);
  const viewRef = useRef<EditorView | null>(null);
  // The text the editor holds, kept as one string so that telling the book about a keystroke
  // costs a splice, not a walk over every line of the document.
  const [docText] = useState(() => new SplicedText(editorContent));
  // The book's revision made by the editor's last own change, and that text's length: the text
  // the book then hands back is the editor's own (see the effect below).
  const handedOver = useRef<{ revision: number; length: number } | null>(null);
  // The book's revision that the editor's text shows: a change typed before the editor was told
  // of a newer one (another program's edit just taken in) is carried over it by the book.
  const shownRevision = useRef(editorContentRevision);
  const live = useRef<Live>(null as unknown as Live);
  live.current = {
    setEditorContent: store.setEditorContent,
    undo: store.undo,
    redo: store.redo,
    setCursorLine: store.setCursorLine,
    setScopedHeadingLine: store.setScopedHeadingLine,
    goToLine: store.goToLine,
    editorLineOffset,
    scopedHeadingLine: book.scopedHeadingLine,
    cursorLine: book.cursorLine,
    content: book.content,
  };
  const caret = useRef({ line: -1, timer: null as ReturnType<typeof setTimeout> | null });
  const lastTarget = useRef<number | null>(null);
  // A file and each of its translations are different documents: an undo must never carry
  // the edits of one into the other.
  const documentKey = useRef({ offset: editorLineOffset, file: currentFile, lang: editLang, project });
  const configuration = useRef(new Compartment());
  const readyCallback = useRef(onEditorReady);
  readyCallback.current = onEditorReady;

  const reportCaret = (line: number) => {
    if (line !== live.current.cursorLine) live.current.setCursorLine(line);
  };

  const onUpdate = (update: ViewUpdate) => {
    if (update.docChanged && !update.transactions.some((tr) => tr.annotation(fromBook))) {
      const made: EditorBase = { revision: shownRevision.current, before: docText.text };
      const text = docText.apply(update.changes, update.state.doc);
      const scoped = live.current.scopedHeadingLine !== null;
      const scopeLevel = scoped ? headingLevelOf(update.startState.doc.line(1).text) : 0;
      let changedFrom = update.startState.doc.length;
      update.changes.iterChangedRanges((fromA) => (changedFrom = Math.min(changedFrom, fromA)));
      // The change itself travels with the text: it is what the book writes and undoes.
      const revision = live.current.setEditorContent(text, changedFrom, update.changes, made);
      // Carried over a newer text, the book's is not the editor's: it comes back as a change.
      handedOver.current = made.carried ? null : { revision, length: text.length };
      if (!made.carried) shownRevision.current = revision;
      if (scoped && !scopeStillHolds(update.state.doc, update.changes)) keepCaretInScope(update, scopeLevel);
    }
    const state = update.state;
    const line = state.doc.lineAt(state.selection.main.head).number - 1 + live.current.editorLineOffset;
    const timer = caret.current;
    timer.line = line;
    if (timer.timer === null) {
      reportCaret(line);
      timer.timer = setTimeout(function fire() {
        timer.timer = null;
        reportCaret(timer.line);
      }, CARET_REPORT_INTERVAL_MS);
    }
  };

  /**
   * Typing a heading into a scoped chapter (or removing the chapter's own heading) ends the
   * chapter somewhere else. The scope then moves to the chapter that holds the caret, so that
   * the next keystrokes land where the author is typing and never in another chapter.
   */
  const keepCaretInScope = (update: ViewUpdate, scopeLevel: number) => {
    const doc = update.state.doc;
    const caretLine = doc.lineAt(update.state.selection.main.head).number;
    const offset = live.current.editorLineOffset;
    const level = scopeLevel > 0 ? scopeLevel : 1;
    const inDocument = chapterHeadingAbove(doc, caretLine, level);
    if (inDocument !== null) {
      live.current.setScopedHeadingLine(offset + inDocument);
      return;
    }
    // Lines above the chapter did not change with this edit.
    const above = chapterHeadingAboveInText(live.current.content, offset, level);
    live.current.setScopedHeadingLine(above);
  };

  const onMouseDown = () => {
    const pressedOn = viewRef.current?.state.doc;
    requestAnimationFrame(() => {
      const view = viewRef.current;
      // Keys typed before the frame came (a busy machine) made the line a heading: that is
      // typing, not a click on a heading, and must not send the caret to the line's start.
      if (!view || view.state.doc !== pressedOn) return;
      const line = view.state.doc.lineAt(view.state.selection.main.head);
      if (headingLevelOf(line.text) > 0) live.current.goToLine(line.number - 1 + live.current.editorLineOffset);
    });
  };

  const buildConfiguration = (): Extension => [
    // While the book is still being read, the book takes no edits: typing would be lost. A
    // read-only file (a link out of the book the author did not allow) takes none either.
    EditorState.readOnly.of(book.bookLoading || book.readOnlyReason !== null),
    EditorView.editable.of(!book.bookLoading && book.readOnlyReason === null),
    orgLanguage,
    parseAhead,
    orgEditorTheme,
    // The editor's style sheets are made at run time; the page's policy takes them by nonce.
    EditorView.cspNonce.of(styleNonce()),
    EditorView.lineWrapping,
    headingLines,
    lintGutter(),
    editorTooltips(),
    grammarLint ?? [],
    searchKeys,
    EditorView.domEventHandlers({ mousedown: () => (onMouseDown(), false) }),
    undoKeys,
    EditorView.updateListener.of(onUpdate),
  ];

  // Undo and redo are the book's: one history per file, shared with the preview.
  const undoKeys = keymap.of([
    { key: "Mod-z", run: () => (live.current.undo(), true), preventDefault: true },
    { key: "Mod-y", run: () => (live.current.redo(), true), preventDefault: true },
    { key: "Mod-Shift-z", run: () => (live.current.redo(), true), preventDefault: true },
  ]);

  const createState = (doc: string, selection?: EditorSelection) =>
    EditorState.create({ doc, selection, extensions: [basicEditing, hiddenByteOrderMark, orgTyping, configuration.current.of(buildConfiguration())] });

  useLayoutEffect(() => {
    const view = new EditorView({ state: createState(editorContent), parent: hostRef.current! });
    viewRef.current = view;
    docText.reset(editorContent);
    readyCallback.current?.(view);
    return () => {
      view.destroy();
      viewRef.current = null;
      if (caret.current.timer !== null) clearTimeout(caret.current.timer);
      caret.current.timer = null;
    };
    // The editor is made once; later texts come through the effects below.
  }, []);

  // A text changed elsewhere (the preview, the book's undo, a reload, another chapter) replaces
  // the document by its smallest difference, so the caret keeps its place in the text.
  useLayoutEffect(() => {
    const view = viewRef.current;
    if (!view) return;
    const key = documentKey.current;
    const sameFile = key.file === currentFile && key.lang === editLang && key.project === project;
    const sameDocument = sameFile && key.offset === editorLineOffset;
    documentKey.current = { offset: editorLineOffset, file: currentFile, lang: editLang, project };
    const before = docText.text;
    // The book handing back the editor's own last change: the same revision of the file, the
    // same place and the same length mean the same characters. Comparing the texts instead
    // would make the engine join a whole book's text, built from pieces at each keystroke,
    // into one new string (5 MB a key in a 1,000,000-word manuscript, and the collections
    // that followed).
    const own = handedOver.current;
    const ownText = own !== null && own.revision === editorContentRevision && own.length === editorContent.length;
    shownRevision.current = editorContentRevision;
    if (sameDocument && ownText) return;
    if (editorContent === before && sameFile) return;
    docText.reset(editorContent);
    if (sameDocument) {
      // Line by line, so that the caret and the marks beside an outside edit keep their places.
      view.dispatch({ changes: changeBetween(before, editorContent), annotations: [fromBook.of(true), Transaction.addToHistory.of(false)] });
      return;
    }
    // Another chapter or file: the editor's own undo history belongs to the old text and
    // must never replay into this one. Within the same file the caret keeps its line of the
    // whole text (and its column), which the lines around it still hold.
    const state = createState(editorContent);
    let caretAt = 0;
    // A go-to-line that brought this text (a hit in another chapter) puts the caret on its
    // line at once: the caret is never reported on a line the author did not ask for.
    const goingTo = scrollTarget !== null && scrollTarget !== lastTarget.current ? (scrollTarget % GO_TO_LINE_FACTOR) - editorLineOffset : null;
    if (goingTo !== null) caretAt = state.doc.line(Math.min(Math.max(goingTo + 1, 1), state.doc.lines)).from;
    else if (sameFile) {
      const head = view.state.selection.main.head;
      const oldLine = view.state.doc.lineAt(head);
      const number = key.offset + oldLine.number - editorLineOffset;
      if (number > state.doc.lines) caretAt = state.doc.length;
      else if (number >= 1) {
        const line = state.doc.line(number);
        caretAt = Math.min(line.from + (head - oldLine.from), line.to);
      }
    }
    view.setState(state.update({ selection: EditorSelection.single(caretAt) }).state);
    view.dispatch({ effects: EditorView.scrollIntoView(caretAt, { y: "center" }) });
  }, [editorContent, editorContentRevision, editorLineOffset, currentFile, editLang, project]);

  useEffect(() => {
    viewRef.current?.dispatch({ effects: configuration.current.reconfigure(buildConfiguration()) });
  }, [grammarLint, editorLineOffset, book.bookLoading, book.readOnlyReason]);

  useEffect(() => {
    const view = viewRef.current;
    if (scrollTarget === null || scrollTarget === lastTarget.current || !view) return;
    lastTarget.current = scrollTarget;
    const line = (scrollTarget % GO_TO_LINE_FACTOR) - editorLineOffset;
    const number = Math.min(Math.max(line + 1, 1), view.state.doc.lines);
    const from = view.state.doc.line(number).from;
    view.dispatch({
      selection: EditorSelection.cursor(from),
      effects: EditorView.scrollIntoView(from, { y: "start" }),
    });
    // A block typed in or just made in the preview asked to be followed: the caret stays there.
    const active = document.activeElement;
    const typingInPreview = active instanceof HTMLElement && active.closest('[contenteditable="true"]') !== null && !view.dom.contains(active);
    if (!typingInPreview) view.focus();
  }, [scrollTarget, editorLineOffset]);

  // The language of the text shown, for the web view's spelling and hyphenation: a translation's
  // own, else the manuscript's, as the preview and the grammar check read it.
  const textLang = useGrammarLanguage();
  const lang = project ? textLang : undefined;

  return <div className="org-editor" lang={lang} ref={hostRef} />;
}

/** Marks the editor's own replays of a text that came from the book. */
const fromBook = Annotation.define<boolean>();
