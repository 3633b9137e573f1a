/**
 * `BookProvider` holds the open book for the whole page; every view reads and edits it through
 * `useBook`. The state, its rules and the operations live in `BookStore`; this component only
 * derives what the views draw from (the chapter, the records, the counts), hands them the
 * store's operations as they are, and ties the store to the page's life.
 */
import { createContext, useContext, useEffect, useLayoutEffect, useMemo, useRef, useState, useSyncExternalStore, type ReactNode } from "react";
import { translate } from "../i18n";
import type { BookProject, BookStats, GitSuiviRow } from "../platform/commands";
import { registerCloseHook } from "../platform/closeHook";
import { useDebouncedValue } from "../platform/useDebouncedValue";
import { EMPTY_STATS } from "./bookStats";
import { useCountedStats, type CountedTexts } from "./countedStats";
import { snapshotRefusal } from "./dailyLog";
import { BookStore, currentPathOf, type UnwrittenWrite } from "./bookStore";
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

/**
 * What a view may ask of the open book: the store's own operations, handed to the views as they
 * are (each is described where the store defines it).
 */
const OPERATIONS = [
  "openProject",
  "closeProject",
  "setCurrentFile",
  "setCurrentView",
  "setContent",
  "setEditorContent",
  "setScopedHeadingLine",
  "setCursorLine",
  "goToLine",
  "navigateToLivreLine",
  "saveCurrent",
  "undo",
  "redo",
  "setEditLang",
  "refreshEditTranslations",
  "updateTranslationFile",
  "updateFile",
  "trackFile",
  "revisionOf",
  "typeInFile",
  "saveFile",
  "hasUnsavedEdits",
  "reloadFile",
  "updatePersonnagesContent",
  "getFileContent",
  "setFileContent",
  "saveBookMeta",
  "updateBookMeta",
  "syncGitSuiviFromRepo",
  "setBibliographyFile",
  "reloadSuiviEntries",
  "flushPendingWrites",
  "settleBefore",
  "addEditFlusher",
  "addViewEditTaker",
  "flushHeldEdits",
  "holdAutosave",
  "setFileContentAgainst",
  "resolveHeldChange",
  "answerClosing",
  "stopWaitingToClose",
  "writeAnyway",
] as const satisfies readonly (keyof BookStore)[];

type BookOperations = Pick<BookStore, (typeof OPERATIONS)[number]>;

/** The operations of `store` as they stand now, each bound to it already (they are the store's arrow fields). */
function operationsOf(store: BookStore): BookOperations {
  return Object.fromEntries(OPERATIONS.map((name) => [name, store[name]])) as BookOperations;
}

/** The open book as the views see it: what they draw from, and the store's operations. */
export interface BookContextValue extends BookOperations {
  project: BookProject | null;
  currentFile: FileKey;
  currentView: ViewId;
  content: string;
  editorContent: string;
  /** The revision of the file's text that `editorContent` was taken from. */
  editorContentRevision: number;
  editorLineOffset: number;
  scopedHeadingLine: number | null;
  cursorLine: number;
  scrollTarget: number | null;
  isDirty: boolean;
  bookLoading: boolean;
  sectionsPending: boolean;
  canUndo: boolean;
  canRedo: boolean;
  editLang: string | null;
  editTranslations: readonly string[];
  /** The latest text known of a file held open (the six, the settings, a tracked file), or null. */
  textOf: (path: string) => string | null;
  livreContent: string;
  /** The first `TEXT_HEAD_LENGTH` characters of `livreContent`, which the book's language is guessed from. */
  livreHead: string;
  intriguesContent: string;
  personnagesContent: string;
  characters: Character[];
  sections: Section[];
  plotArcs: ListedPlotArc[];
  glossaryEntries: GlossaryEntry[];
  wordCount: number;
  bookStats: BookStats;
  bookMetaContent: string;
  suiviEntries: readonly SuiviRow[];
  gitSuiviEntries: readonly GitSuiviRow[];
  hasGitRepo: boolean;
  /**
   * Appends a snapshot of `bookStats` to the writing log; every view sees the row at once.
   * Refused, with a text that says why, while the counts have not settled.
   */
  recordSuiviSnapshot: (stats: BookStats) => Promise<void>;
  /** Files whose last write did not reach the disk (put off, held, failed), and why. */
  unwrittenWrites: readonly UnwrittenWrite[];
  /** The author's changes held because another program changed the very same lines. */
  heldChanges: readonly HeldChange[];
  /** The question asked before closing over text that could not be written, if one is asked. */
  closing: ClosingQuestion | null;
  /** What waits for the writes before it goes on, after the author chose to wait. */
  waitingToClose: ClosingQuestion["what"] | null;
  /** Files shown read-only (a link out of the book not allowed), each with the reason. */
  readOnlyFiles: ReadonlyMap<string, string>;
  /** Why the file being edited is read-only, or null when it takes edits. */
  readOnlyReason: string | null;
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
    // Read from the store at each render, as the rest of the value is.
    ...operationsOf(store),
    project,
    currentFile,
    currentView: state.currentView,
    content,
    editorContent,
    editorContentRevision: contentRevision,
    editorLineOffset: range ? range.startLine : 0,
    scopedHeadingLine,
    cursorLine: state.cursorLine,
    scrollTarget: state.scrollTarget,
    isDirty,
    bookLoading: state.bookLoading,
    sectionsPending: settled.path !== current.path || settled.revision !== current.revision,
    canUndo: state.canUndo,
    canRedo: state.canRedo,
    editLang: editLangs[currentFile] ?? null,
    editTranslations: state.editTranslations,
    textOf: (path: string) => texts.get(path) ?? null,
    livreContent,
    livreHead,
    intriguesContent,
    personnagesContent,
    characters,
    sections,
    plotArcs,
    glossaryEntries,
    wordCount: bookStats.mots,
    bookStats,
    bookMetaContent: state.bookMetaContent,
    suiviEntries: state.suiviEntries,
    gitSuiviEntries: state.gitSuiviEntries,
    hasGitRepo: state.hasGitRepo,
    recordSuiviSnapshot: (stats) => {
      const refusal = snapshotRefusal(stats, countsSettled, livreContent);
      return refusal ? Promise.reject(translate(refusal)) : store.recordSuiviSnapshot(stats);
    },
    unwrittenWrites: state.unwrittenWrites,
    heldChanges: state.heldChanges,
    closing: state.closing,
    waitingToClose: state.waitingToClose,
    readOnlyFiles: state.readOnlyFiles,
    readOnlyReason: (currentPath && state.readOnlyFiles.get(currentPath)) ?? null,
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
