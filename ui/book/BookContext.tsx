/**
 * `BookProvider` holds the open book for the whole page; every view reads and edits it through
 * `useBook`. The state and its rules live in `BookStore`; this component only derives what the
 * views draw from (the chapter, the records, the counts) and ties the store to the page's life.
 */
import type { ChangeSet } from "@codemirror/state";
import { createContext, useContext, useEffect, useLayoutEffect, useMemo, useRef, useState, useSyncExternalStore, type ReactNode } from "react";
import { translate } from "../i18n";
import type { BookProject, BookStats, GitSuiviRow } from "../platform/commands";
import { registerCloseHook } from "../platform/closeHook";
import { useDebouncedValue } from "../platform/useDebouncedValue";
import { EMPTY_STATS } from "./bookStats";
import { useCountedStats, type CountedTexts } from "./countedStats";
import { snapshotRefusal } from "./dailyLog";
import { BookStore, currentPathOf, type ClosingAnswer, type CloseOptions, type EditorBase, type FlushOptions, type FlushReport, type UnwrittenWrite, type WriteOutcome } from "./bookStore";
import type { ClosingQuestion } from "./store/bookState";
import type { HeldChange } from "./store/heldChanges";
import type { FileKey, ViewId } from "./bookTypes";
import { scopeRange } from "./chapterScope";
import {
  listPlotArcs,
  parseCharacters,
  parseGlossary,
  parseSections,
  type Character,
  type GlossaryEntry,
  type ListedPlotArc,
  type Section,
} from "./org";
import type { SuiviRow } from "./suivi";

/** `sections` and the counts follow the text once it has rested this long. */
const SETTLE_DELAY_MS = 400;

export interface BookContextValue {
  project: BookProject | null;
  openProject: (path: string) => Promise<void>;
  /** Writes what is pending, then closes; resolves false when a write failed and the book stays open. */
  closeProject: (options?: CloseOptions) => Promise<boolean>;
  currentFile: FileKey;
  setCurrentFile: (key: FileKey) => void;
  currentView: ViewId;
  setCurrentView: (view: ViewId) => void;
  content: string;
  setContent: (text: string) => void;
  editorContent: string;
  /**
   * `changedFrom`: where the change begins in the text, when the caller knows (nothing before it
   * changed); `changes`: the editor's own change of its text; `made`: the book's revision its
   * text showed and that text, so that a change made on an older text is carried over the newer
   * one. Answers the revision of the file's text afterwards (see `editorContentRevision`).
   */
  setEditorContent: (text: string, changedFrom?: number, changes?: ChangeSet, made?: EditorBase) => number;
  /** The revision of the file's text that `editorContent` was taken from. */
  editorContentRevision: number;
  editorLineOffset: number;
  scopedHeadingLine: number | null;
  setScopedHeadingLine: (line: number | null) => void;
  cursorLine: number;
  setCursorLine: (line: number) => void;
  scrollTarget: number | null;
  goToLine: (line: number) => void;
  navigateToLivreLine: (line: number) => void;
  saveCurrent: () => Promise<void>;
  isDirty: boolean;
  bookLoading: boolean;
  sectionsPending: boolean;
  undo: () => void;
  redo: () => void;
  canUndo: boolean;
  canRedo: boolean;
  editLang: string | null;
  setEditLang: (lang: string | null) => Promise<void>;
  editTranslations: readonly string[];
  refreshEditTranslations: () => Promise<void>;
  /**
   * Changes a translation file from its latest text (the editor's unsaved edits, else the
   * disk), after every write of it asked for before; resolves to the text written, or null.
   */
  updateTranslationFile: (path: string, change: (latest: string | null) => string | null) => Promise<string | null>;
  /**
   * The one way a view writes a file: `change` turns the file's latest text into the new one
   * (or null: nothing to write; a throw refuses, and the call rejects with it).
   */
  updateFile: (path: string, change: (latest: string | null) => string | null) => Promise<string | null>;
  /**
   * Keeps a file besides the six open (read, watched for outside changes); answers its text,
   * or null when it does not exist; rejects when it exists but cannot be read.
   */
  trackFile: (path: string, written?: string) => Promise<string | null>;
  /** The latest text known of a file held open (the six, the settings, a tracked file), or null. */
  textOf: (path: string) => string | null;
  /** A number that changes whenever the text of `path` changes. */
  revisionOf: (path: string | null) => number;
  /**
   * The author's typing in a tracked file: the editor's change of the text it showed, kept
   * until `saveFile`; answers the text's revision afterwards (-1 when nothing was taken).
   */
  typeInFile: (path: string, text: string, changes: ChangeSet, made: EditorBase) => number;
  /**
   * Writes what the author typed in a tracked file now; answers what became of it: written,
   * put off (another program is writing the file), or held (a clash the author is asked about).
   */
  saveFile: (path: string) => Promise<WriteOutcome>;
  /** Whether the author's typing in a file has not reached the disk yet. */
  hasUnsavedEdits: (path: string) => boolean;
  livreContent: string;
  /** The first `TEXT_HEAD_LENGTH` characters of `livreContent`, which the book's language is guessed from. */
  livreHead: string;
  intriguesContent: string;
  personnagesContent: string;
  characters: Character[];
  sections: Section[];
  plotArcs: ListedPlotArc[];
  glossaryEntries: GlossaryEntry[];
  /** Reads a file again from disk (the current one by default), dropping its unsaved edits. */
  reloadFile: (path?: string) => Promise<void>;
  updatePersonnagesContent: (text: string) => Promise<void>;
  getFileContent: (key: FileKey) => string;
  setFileContent: (key: FileKey, text: string) => void;
  wordCount: number;
  bookStats: BookStats;
  bookMetaContent: string;
  saveBookMeta: (text: string) => void;
  /** Changes book_meta.org from its latest text; false when the book keeps no settings file. */
  updateBookMeta: (change: (text: string) => string) => boolean;
  suiviEntries: readonly SuiviRow[];
  gitSuiviEntries: readonly GitSuiviRow[];
  hasGitRepo: boolean;
  syncGitSuiviFromRepo: () => Promise<void>;
  /** Makes a bibliography written since the opening (created, imported) the book's own. */
  setBibliographyFile: (path: string) => void;
  /** Reads the writing log again; rejects when it cannot be read. */
  reloadSuiviEntries: () => Promise<void>;
  /**
   * Appends a snapshot of `bookStats` to the writing log; every view sees the row at once.
   * Refused, with a text that says why, while the counts have not settled.
   */
  recordSuiviSnapshot: (stats: BookStats) => Promise<void>;
  /**
   * Writes every pending edit now and waits for it; rejects with the first failure, else
   * answers what was left unwritten (a write put off, a change held).
   */
  flushPendingWrites: (options?: FlushOptions) => Promise<FlushReport>;
  /**
   * Before something that would go on without the text not on disk (an encryption that deletes
   * the book's folder): flushes, and asks the author when some text is still not written.
   * Answers whether to go on.
   */
  settleBefore: (what: "encrypt") => Promise<boolean>;
  /** Files whose last write did not reach the disk (put off, held, failed), and why. */
  unwrittenWrites: readonly UnwrittenWrite[];
  /**
   * Registers an editor that holds typed text before handing it over; it is asked to hand it
   * over before the file, chapter or language changes and before every flush. Returns the removal.
   */
  addEditFlusher: (flush: () => void) => () => void;
  /**
   * Registers a view that holds what the author typed in its forms; it is asked for it only
   * when the book's writes are flushed (book or window closing), never by the outside-change
   * watch. Returns the removal.
   */
  addViewEditTaker: (take: () => Promise<void> | void) => () => void;
  /** Hands every held edit to the book now. */
  flushHeldEdits: () => void;
  /**
   * A form's new text of a file, made from `against`, the text the form was filled from: only
   * the lines it changed there are applied on the file's text now; lines another program
   * changed meanwhile are held for the author to choose. `now`: written at once.
   */
  setFileContentAgainst: (key: FileKey, against: string, text: string, options?: { now?: boolean }) => Promise<void>;
  /** The author's changes held because another program changed the very same lines. */
  heldChanges: readonly HeldChange[];
  resolveHeldChange: (id: number, choice: "mine" | "theirs") => void;
  /** The question asked before closing over text that could not be written, if one is asked. */
  closing: ClosingQuestion | null;
  /** Answers it: stay, close and lose the unwritten text, or wait for it to be written and go on. */
  answerClosing: (answer: ClosingAnswer | boolean) => void;
  /** What waits for the writes before it goes on, after the author chose to wait. */
  waitingToClose: ClosingQuestion["what"] | null;
  /** The author no longer waits to close: the book and the window stay. */
  stopWaitingToClose: () => void;
  /** Stops autosave until the returned function is called; edits made meanwhile stay pending. */
  holdAutosave: () => () => void;
  /** Files shown read-only (a link out of the book not allowed), each with the reason. */
  readOnlyFiles: ReadonlyMap<string, string>;
  /** Why the file being edited is read-only, or null when it takes edits. */
  readOnlyReason: string | null;
  /** The author's word: a file whose write waits because another program keeps it open is written now. */
  writeAnyway: (path: string) => void;
}

/**
 * The open book's latest value and the components drawn from it. The page's context holds this
 * one object for the book's whole life and each reader subscribes to it: a context whose value
 * changed at every keystroke made React search every part of the page it did not draw again
 * (the preview of a whole book is tens of thousands of blocks) for readers of it.
 */
class BookValueSource {
  private readonly listeners = new Set<() => void>();

  constructor(public value: BookContextValue) {}

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  };

  read = (): BookContextValue => this.value;

  /** Tells the readers not drawn with the latest value yet. */
  publish(): void {
    for (const listener of Array.from(this.listeners)) listener();
  }
}

const BookContext = createContext<BookValueSource | null>(null);

function useBookSource(): BookValueSource {
  const source = useContext(BookContext);
  if (!source) throw new Error("useBook must be used within BookProvider");
  return source;
}

export function useBook(): BookContextValue {
  const source = useBookSource();
  return useSyncExternalStore(source.subscribe, source.read);
}

/**
 * Some fields of the open book: the reader is drawn again only when one of them changes. A
 * keystroke changes the editor's text and little else; the frame, the sidebar and the panels
 * around the editor read none of it and are not drawn at every key.
 */
export function useBookFields<K extends keyof BookContextValue>(...keys: K[]): Pick<BookContextValue, K> {
  const source = useBookSource();
  const kept = useRef<{ value: BookContextValue; fields: Pick<BookContextValue, K> } | null>(null);
  const read = () => {
    const value = source.read();
    const last = kept.current;
    if (last?.value === value) return last.fields;
    if (last && keys.every((key) => Object.is(last.fields[key], value[key]))) {
      kept.current = { value, fields: last.fields };
      return last.fields;
    }
    const fields = {} as Pick<BookContextValue, K>;
    for (const key of keys) fields[key] = value[key];
    kept.current = { value, fields };
    return fields;
  };
  return useSyncExternalStore(source.subscribe, read);
}

/**
 * Its children see the open book as it was when `holds` last accepted it. A part of a view kept
 * drawn while hidden (the manuscript's chapter tree and preview while the editor shows another
 * file) then keeps showing what it showed, and is not drawn for another file meanwhile: the
 * value that hides it is one `holds` refuses. Hidden, it follows nothing; shown again, it takes
 * the book as it is then.
 */
export function HeldBook({ holds, children }: { holds: (value: BookContextValue) => boolean; children?: ReactNode }) {
  const page = useBookSource();
  const [own] = useState(() => new BookValueSource(page.read()));
  const accepts = useRef(holds);
  accepts.current = holds;
  useLayoutEffect(() => {
    const follow = () => {
      const value = page.read();
      if (value === own.value || !accepts.current(value)) return;
      own.value = value;
      own.publish();
    };
    follow();
    return page.subscribe(follow);
  }, [page, own]);
  return <BookContext.Provider value={own}>{children}</BookContext.Provider>;
}

interface RevisedText {
  path: string | null;
  revision: number;
  text: string;
}

/** Of the texts given, the newest one of `path`; the first when none is of it. */
function latestOfPath(path: string | null, first: RevisedText, ...others: RevisedText[]): RevisedText {
  let latest: RevisedText | null = first.path === path ? first : null;
  for (const other of others) if (other.path === path && (latest === null || other.revision > latest.revision)) latest = other;
  return latest ?? first;
}

export function BookProvider({ children, store: given }: { children?: ReactNode; store?: BookStore }) {
  const [store] = useState(() => given ?? new BookStore());
  const state = useSyncExternalStore(store.subscribe, store.getState);
  const { project, texts, scope, editLangs, currentFile, isDirty } = state;

  useEffect(() => {
    store.activate();
    const removeCloseHook = registerCloseHook((stillWorking) => store.beforeWindowCloses(stillWorking));
    return () => {
      removeCloseHook();
      store.dispose();
    };
  }, [store]);

  // Leaving the page while something is unsaved asks first.
  useEffect(() => {
    if (!isDirty) return;
    const hold = (event: BeforeUnloadEvent) => {
      event.preventDefault();
      event.returnValue = "";
    };
    window.addEventListener("beforeunload", hold);
    return () => window.removeEventListener("beforeunload", hold);
  }, [isDirty]);

  // The translations on offer are found by reading each language's file: while the book opens
  // those reads would queue in the channel between the book's own, so they wait for its end.
  const { bookLoading } = state;
  useEffect(() => {
    if (project && !bookLoading) store.refreshEditTranslations().catch(() => undefined);
  }, [store, project, currentFile, bookLoading]);

  // Everything drawn from a text is keyed by its revision, never by the text: comparing a long
  // manuscript, even with itself, may copy all of it.
  const currentPath = currentPathOf(state);
  const content = currentPath ? (texts.get(currentPath) ?? "") : "";
  const contentRevision = store.revisionOf(currentPath);
  // Headings are looked up only for a scoped file: typing in a whole manuscript scans nothing.
  const scoped = !!scope && currentPath !== null && scope.path === currentPath;
  const headingIndex = useMemo(
    () => (scoped ? store.headingIndex() : null),
    [store, scoped, currentPath, contentRevision],
  );
  const scopedHeadingLine = headingIndex && scope ? (headingIndex.headings[scope.index]?.line ?? null) : null;
  const range = useMemo(
    () =>
      scopedHeadingLine === null || !scope || !headingIndex ? null : scopeRange(content, headingIndex, scope.index),
    [contentRevision, headingIndex, scope, scopedHeadingLine],
  );
  const editorContent = useMemo(
    () => (range ? store.chapterText(range) : content),
    [store, currentPath, contentRevision, range],
  );

  const fileOf = (key: FileKey): string | null => project?.files[key] || null;
  const fileText = (key: FileKey): string => {
    const path = fileOf(key);
    return path ? (texts.get(path) ?? "") : "";
  };
  const livreContent = fileText("livre");
  const intriguesContent = fileText("intrigues");
  const personnagesContent = fileText("personnages");
  const glossaryText = fileText("glossaire");
  const livreRevision = store.revisionOf(fileOf("livre"));
  const livreHead = useMemo(() => store.textHead(fileOf("livre")), [store, project, livreRevision]);
  const intriguesRevision = store.revisionOf(fileOf("intrigues"));
  const personnagesRevision = store.revisionOf(fileOf("personnages"));
  const glossaryRevision = store.revisionOf(fileOf("glossaire"));

  const characters = useMemo(() => parseCharacters(personnagesContent), [personnagesRevision]);
  const plotArcs = useMemo(() => listPlotArcs(intriguesContent), [intriguesRevision]);
  const glossaryEntries = useMemo(
    () => (project?.files.glossaire ? parseGlossary(glossaryText) : []),
    [project, glossaryRevision],
  );

  const current = useMemo(
    () => ({ path: currentPath, revision: contentRevision, text: content }),
    [currentPath, contentRevision],
  );
  const debounced = useDebouncedValue(current, SETTLE_DELAY_MS);
  // The wait is for a text being typed: a file shown anew (another file, a translation) has its
  // outline at once, so the chapter tree is not left empty for the wait each time the author
  // comes back to it. A book being opened waits as before: its texts arrive while it loads.
  const shownAnew = useRef(current);
  const pathBefore = useRef(currentPath);
  if (pathBefore.current !== currentPath) {
    if (pathBefore.current !== null) shownAnew.current = current;
    pathBefore.current = currentPath;
  }
  const settled = latestOfPath(currentPath, debounced, shownAnew.current);
  // Each file's outline is kept for its revision: coming back to a file (the manuscript after
  // the plots) finds its outline, and its chapter tree's rows, as they were.
  const outlines = useRef({ project, byPath: new Map<string | null, { revision: number; sections: Section[] }>() });
  if (outlines.current.project !== project) outlines.current = { project, byPath: new Map() };
  const sections = useMemo(() => {
    const kept = outlines.current.byPath.get(settled.path);
    if (kept && kept.revision === settled.revision) return kept.sections;
    const parsed = parseSections(settled.text);
    outlines.current.byPath.set(settled.path, { revision: settled.revision, sections: parsed });
    return parsed;
  }, [settled.path, settled.revision]);

  // Counting a whole manuscript on every keystroke would grow with the book: the counts follow
  // the text once it rests, and only for the book they were taken from.
  const counts = useMemo<CountedTexts>(
    () => ({ project, livre: livreContent, personnages: personnagesContent }),
    [project, livreRevision, personnagesRevision],
  );
  const settledCounts = useDebouncedValue(counts, SETTLE_DELAY_MS);
  const countsCurrent = settledCounts.project === project;
  const counted = useCountedStats(settledCounts, countsCurrent);
  const baseStats = counted?.stats ?? null;
  // The counts stand for the texts as they are now: none still waiting to rest or being counted.
  const countsSettled = project !== null && !state.bookLoading && settledCounts === counts && counted?.texts === counts;
  const bookStats = useMemo<BookStats>(
    () => (baseStats ? { ...baseStats, personnages: characters.length, intrigues: plotArcs.length } : EMPTY_STATS),
    [baseStats, characters.length, plotArcs.length],
  );

  useEffect(() => {
    if (project && countsCurrent && !state.bookLoading) store.considerDailyLine(bookStats);
  }, [store, project, countsCurrent, bookStats, state.suiviEntries, state.bookLoading]);

  const value: BookContextValue = {
    project,
    openProject: store.openProject,
    closeProject: store.closeProject,
    currentFile,
    setCurrentFile: store.setCurrentFile,
    currentView: state.currentView,
    setCurrentView: store.setCurrentView,
    content,
    setContent: store.setContent,
    editorContent,
    setEditorContent: store.setEditorContent,
    editorContentRevision: contentRevision,
    editorLineOffset: range ? range.startLine : 0,
    scopedHeadingLine,
    setScopedHeadingLine: store.setScopedHeadingLine,
    cursorLine: state.cursorLine,
    setCursorLine: store.setCursorLine,
    scrollTarget: state.scrollTarget,
    goToLine: store.goToLine,
    navigateToLivreLine: store.navigateToLivreLine,
    saveCurrent: store.saveCurrent,
    isDirty,
    bookLoading: state.bookLoading,
    sectionsPending: settled.path !== current.path || settled.revision !== current.revision,
    undo: store.undo,
    redo: store.redo,
    canUndo: state.canUndo,
    canRedo: state.canRedo,
    editLang: editLangs[currentFile] ?? null,
    setEditLang: store.setEditLang,
    editTranslations: state.editTranslations,
    refreshEditTranslations: store.refreshEditTranslations,
    updateTranslationFile: store.updateTranslationFile,
    updateFile: store.updateFile,
    trackFile: store.trackFile,
    textOf: (path: string) => texts.get(path) ?? null,
    revisionOf: store.revisionOf,
    typeInFile: store.typeInFile,
    saveFile: store.saveFile,
    hasUnsavedEdits: store.hasUnsavedEdits,
    livreContent,
    livreHead,
    intriguesContent,
    personnagesContent,
    characters,
    sections,
    plotArcs,
    glossaryEntries,
    reloadFile: (path?: string) => store.reloadFile(path),
    updatePersonnagesContent: store.updatePersonnagesContent,
    getFileContent: store.getFileContent,
    setFileContent: store.setFileContent,
    wordCount: bookStats.mots,
    bookStats,
    bookMetaContent: state.bookMetaContent,
    saveBookMeta: store.saveBookMeta,
    updateBookMeta: store.updateBookMeta,
    suiviEntries: state.suiviEntries,
    gitSuiviEntries: state.gitSuiviEntries,
    hasGitRepo: state.hasGitRepo,
    syncGitSuiviFromRepo: store.syncGitSuiviFromRepo,
    setBibliographyFile: store.setBibliographyFile,
    reloadSuiviEntries: store.reloadSuiviEntries,
    recordSuiviSnapshot: (stats) => {
      const refusal = snapshotRefusal(stats, countsSettled, livreContent);
      return refusal ? Promise.reject(translate(refusal)) : store.recordSuiviSnapshot(stats);
    },
    flushPendingWrites: store.flushPendingWrites,
    settleBefore: store.settleBefore,
    unwrittenWrites: state.unwrittenWrites,
    addEditFlusher: store.addEditFlusher,
    addViewEditTaker: store.addViewEditTaker,
    flushHeldEdits: store.flushHeldEdits,
    holdAutosave: store.holdAutosave,
    setFileContentAgainst: store.setFileContentAgainst,
    heldChanges: state.heldChanges,
    resolveHeldChange: store.resolveHeldChange,
    closing: state.closing,
    answerClosing: store.answerClosing,
    waitingToClose: state.waitingToClose,
    stopWaitingToClose: store.stopWaitingToClose,
    readOnlyFiles: state.readOnlyFiles,
    readOnlyReason: (currentPath && state.readOnlyFiles.get(currentPath)) ?? null,
    writeAnyway: store.writeAnyway,
  };

  // The readers hear of the new value once it is committed, before anything is painted, and
  // are drawn again together, each parent before its children: a component drawn meanwhile for
  // a reason of its own still reads the value its parent was drawn with (never, say, a closed
  // book under a parent that still shows it).
  const [source] = useState(() => new BookValueSource(value));
  useLayoutEffect(() => {
    source.value = value;
    source.publish();
  }, [source, value]);

  // Under WebDriver the end-to-end tests reach the open book the way the views do.
  useEffect(() => {
    if (typeof navigator !== "undefined" && navigator.webdriver) {
      (window as { __velmoraBook?: BookContextValue }).__velmoraBook = value;
    }
  });

  return <BookContext.Provider value={source}>{children}</BookContext.Provider>;
}
