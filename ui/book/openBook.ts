/**
 * What the views draw from the open book: the store's state as they read it (the text edited,
 * the chapter shown alone, the unwritten files) and what is drawn from its texts (the outline,
 * the characters, the plots, the glossary, the counts). The texts' derivations follow each text
 * by its revision and, while it is being typed, once it has rested: nothing here grows with the
 * book at every keystroke. The operations are the store's own; the views ask the store for them.
 */
import { useEffect, useMemo, useRef, useSyncExternalStore } from "react";
import type { BookStats } from "../platform/commands";
import { useDebouncedValue } from "../platform/useDebouncedValue";
import { EMPTY_STATS } from "./bookStats";
import { currentPathOf, type BookState, type BookStore } from "./bookStore";
import type { FileKey } from "./bookTypes";
import { scopeRange } from "./chapterScope";
import { useCountedStats, type CountedTexts } from "./countedStats";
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

/** `sections` and the counts follow the text once it has rested this long. */
const SETTLE_DELAY_MS = 400;

/** The state's fields the views read as the store keeps them (each is described on `BookState`). */
type StateShown = Pick<
  BookState,
  | "project"
  | "currentFile"
  | "currentView"
  | "cursorLine"
  | "scrollTarget"
  | "isDirty"
  | "bookLoading"
  | "canUndo"
  | "canRedo"
  | "editTranslations"
  | "bookMetaContent"
  | "suiviEntries"
  | "gitSuiviEntries"
  | "hasGitRepo"
  | "unwrittenWrites"
  | "heldChanges"
  | "closing"
  | "waitingToClose"
  | "readOnlyFiles"
>;

/** The open book as the views see it: the state as kept, and what is drawn from it. */
export interface OpenBook extends StateShown {
  content: string;
  editorContent: string;
  /** The revision of the file's text that `editorContent` was taken from. */
  editorContentRevision: number;
  editorLineOffset: number;
  scopedHeadingLine: number | null;
  sectionsPending: boolean;
  editLang: string | null;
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
  /** `bookStats` stand for the texts as they are now: none is still waiting to rest or being counted. */
  countsSettled: boolean;
  /** Why the file being edited is read-only, or null when it takes edits. */
  readOnlyReason: string | null;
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

/** The open book of `store` as the views see it, drawn again at each change of its state. */
export function useOpenBook(store: BookStore): OpenBook {
  const state = useSyncExternalStore(store.subscribe, store.getState);
  const { project, texts, scope, editLangs, currentFile, isDirty } = state;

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
  const countsSettled = project !== null && !state.bookLoading && settledCounts === counts && counted?.texts === counts;
  const bookStats = useMemo<BookStats>(
    () => (baseStats ? { ...baseStats, personnages: characters.length, intrigues: plotArcs.length } : EMPTY_STATS),
    [baseStats, characters.length, plotArcs.length],
  );

  useEffect(() => {
    if (project && countsCurrent && !state.bookLoading) store.considerDailyLine(bookStats);
  }, [store, project, countsCurrent, bookStats, state.suiviEntries, state.bookLoading]);

  return {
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
    countsSettled,
    bookMetaContent: state.bookMetaContent,
    suiviEntries: state.suiviEntries,
    gitSuiviEntries: state.gitSuiviEntries,
    hasGitRepo: state.hasGitRepo,
    unwrittenWrites: state.unwrittenWrites,
    heldChanges: state.heldChanges,
    closing: state.closing,
    waitingToClose: state.waitingToClose,
    readOnlyFiles: state.readOnlyFiles,
    readOnlyReason: (currentPath && state.readOnlyFiles.get(currentPath)) ?? null,
  };
}
