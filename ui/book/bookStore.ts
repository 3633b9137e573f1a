/**
 * The open book: its texts, what is written back and when, undo, the chapter scope and the
 * go-to-line requests. A plain object outside React so that every operation sees the state left
 * by the one before it in the same turn; `BookProvider` draws from its snapshots.
 *
 * What this holder promises the author: an edit is never lost (pending writes are flushed before
 * the book closes, before the window closes and on request before an encryption), a write never
 * puts an older text over a newer one, and a file that could not be read is never written.
 */
import { translate } from "../i18n";
import {
  appendSuiviLine,
  bookHasGit,
  createTextFile,
  loadBook,
  readTextFile,
  syncGitSuivi,
  type BookProject,
  type BookStats,
  type GitSuiviRow,
} from "../shell/commands";
import { addRecentPath } from "../shell/recentBooks";
import { showToast } from "../shell/toasts";
import { FILE_KEYS, type FileKey, type ViewId } from "./bookTypes";
import {
  enclosingHeading,
  headingPositionOfLine,
  indexAfterReplacement,
  indexHeadings,
  initialScopeIndex,
  scopeRange,
  type HeadingIndex,
  type ScopeRange,
} from "./chapterScope";
import { hasRowOfLocalDay, localDayText } from "./dailyLog";
import { BookFileIO, isMissingFile } from "./edits/bookFileIO";
import { parseGitSuivi } from "./gitSuivi";
import { BOOK_META_FILE, BOOK_META_TEMPLATE, repairAllHeadingTags } from "./org";
import { findRememberedScope, headingLineText, rememberedScope, rememberScope } from "./scopeMemory";
import { parseSuiviRows, type SuiviRow } from "./suivi";
import { TRANSLATION_LANGUAGES, translationFilePath } from "./translationFiles";
import { emptyHistory, recordEdit, stepHistory, type UndoHistory } from "./undoHistory";

/** Pause in the editing of a file before it is written. */
export const AUTOSAVE_DELAY_MS = 1500;
/** Pause in the changes of `book_meta.org` before it is written. */
export const BOOK_META_DELAY_MS = 800;
/** How often the open files are compared with the disk. */
export const WATCH_INTERVAL_MS = 4000;
/** Longest wait between two tries of a write that keeps failing. */
export const RETRY_MAX_DELAY_MS = 30_000;
/** `scrollTarget` = request number x this + line. */
export const GO_TO_LINE_FACTOR = 10_000_000;
/** How much of a text's start the book's language is guessed from (`textHead`). */
export const TEXT_HEAD_LENGTH = 2000;
/** How many times closing the book writes again what was edited during its own flush. */
const CLOSE_FLUSH_ROUNDS = 3;

export type EditLangs = Readonly<Partial<Record<FileKey, string>>>;

export interface ChapterScope {
  path: string;
  /** Position of the scope heading among the heading lines of that file. */
  index: number;
}

export interface BookState {
  project: BookProject | null;
  currentFile: FileKey;
  editLangs: EditLangs;
  editTranslations: readonly string[];
  currentView: ViewId;
  texts: ReadonlyMap<string, string>;
  scope: ChapterScope | null;
  cursorLine: number;
  scrollTarget: number | null;
  goToLineCounter: number;
  isDirty: boolean;
  bookLoading: boolean;
  bookMetaContent: string;
  bookMetaPath: string | null;
  suiviEntries: readonly SuiviRow[];
  gitSuiviEntries: readonly GitSuiviRow[];
  hasGitRepo: boolean;
  canUndo: boolean;
  canRedo: boolean;
}

export interface FlushOptions {
  /** Show each failed write as a toast (the default); off when the caller shows the rejection. */
  reportFailures?: boolean;
}

export interface CloseOptions {
  /**
   * Drop pending writes instead of flushing them: only for a book whose folder is gone (an
   * encryption that removed it), where a write would bring the plain text back.
   */
  discardPendingWrites?: boolean;
}

const BOOK_RESET = {
  project: null,
  currentFile: "livre",
  editLangs: {},
  editTranslations: [],
  currentView: "editor",
  texts: new Map<string, string>(),
  scope: null,
  isDirty: false,
  bookMetaContent: "",
  bookMetaPath: null,
  suiviEntries: [],
  gitSuiviEntries: [],
  hasGitRepo: false,
  canUndo: false,
  canRedo: false,
} as const satisfies Partial<BookState>;

function initialState(): BookState {
  return { ...BOOK_RESET, cursorLine: 0, scrollTarget: null, goToLineCounter: 0, bookLoading: false };
}

export { isMissingFile };

function errorText(error: unknown): string {
  return typeof error === "string" ? error : error instanceof Error ? error.message : String(error);
}

/** The path being edited: a translation when one is chosen for the file, else the file itself. */
export function currentPathOf(state: Pick<BookState, "project" | "currentFile" | "editLangs">): string | null {
  const { project, currentFile, editLangs } = state;
  if (!project) return null;
  const lang = editLangs[currentFile];
  if (lang) {
    const translated = translationFilePath(project, currentFile, lang);
    if (translated) return translated;
  }
  return project.files[currentFile] || project.files.livre;
}

interface WatchEntry {
  /** The file's key, or null for a file named by its file name (settings, bibliography). */
  key: FileKey | null;
  path: string;
}

/** Every file the book's views write: the six Org files, the translations being edited, the rest. */
function watchList(project: BookProject, editLangs: EditLangs, others: Iterable<string>): WatchEntry[] {
  const entries: WatchEntry[] = [];
  for (const key of FILE_KEYS) {
    const path = project.files[key];
    if (path) entries.push({ key, path });
  }
  for (const key of FILE_KEYS) {
    const lang = editLangs[key];
    const path = lang ? translationFilePath(project, key, lang) : null;
    if (path) entries.push({ key, path });
  }
  for (const path of others) entries.push({ key: null, path });
  return entries;
}

function fileName(path: string): string {
  return path.slice(path.lastIndexOf("/") + 1);
}

/** A text cut at a chapter's range: splicing a new chapter between the pieces copies nothing else. */
interface ChapterCut {
  startOffset: number;
  endOffset: number;
  before: string;
  chapter: string;
  after: string;
}

/**
 * What is known of one revision of a text besides the text. It is found again by the revision
 * number, never by comparing texts: comparing a spliced manuscript, even with itself, may copy
 * all of it.
 */
interface Derived {
  path: string;
  revision: number;
  index: HeadingIndex | null;
  cut: ChapterCut | null;
}

export class BookStore {
  private state: BookState = initialState();
  private readonly listeners = new Set<() => void>();
  /** The last scope kept in storage per book, so that storage is written only on a change. */
  private readonly rememberedScopes = new Map<string, string>();

  /** Per path, the text last read from or written to disk by this holder. */
  private readonly diskTexts = new Map<string, string>();
  /** Paths whose text in memory has not reached the disk yet. */
  private readonly dirty = new Set<string>();
  private readonly autosaveTimers = new Map<string, ReturnType<typeof setTimeout>>();
  private readonly retryDelays = new Map<string, number>();
  /** Reads and writes of one path run one after another, in the order they were asked for. */
  private readonly queues = new Map<string, Promise<void>>();
  private readonly inFlight = new Map<string, number>();
  /** Bumped whenever this holder changes what it knows of a file on disk. */
  private readonly diskGenerations = new Map<string, number>();
  private readonly undoHistory = new Map<string, UndoHistory>();
  /** Reads and writes the book's files, each with its own line endings. */
  private readonly io = new BookFileIO();
  /** Per path with unsaved edits, the text on disk those edits were made against. */
  private readonly bases = new Map<string, string>();
  /**
   * Paths whose unsaved edits hold the author's typing in an editor. Where their very lines
   * also changed on disk, the typed lines are written, as the conflict toast told the author
   * (the other program's changes of other lines stay); a view's edit is held instead.
   */
  private readonly typedPaths = new Set<string>();
  /** Files besides the six that a view keeps open here: read, watched, written by `updateFile`. */
  private readonly trackedFiles = new Set<string>();
  /** While above zero, autosave timers write nothing (an encryption is reading the folder). */
  private autosaveHolds = 0;
  private dailyLineGuard: string | null = null;

  /** Changes whenever a book is set or closed; work begun for another book stops at its next step. */
  private session = 0;
  private openingId = 0;
  private watchTimer: ReturnType<typeof setInterval> | null = null;
  private watchId = 0;
  private translationsRequest = 0;
  /** Per path, a number that changes with each new text; unique across books. */
  private readonly revisions = new Map<string, number>();
  private revisionCounter = 0;
  private derived: Derived | null = null;
  /** Per path, the start of its text (`TEXT_HEAD_LENGTH` characters) and the revision it was read from. */
  private readonly heads = new Map<string, { revision: number; head: string }>();
  /** Editors holding an edit not handed over yet (the preview's block being typed in). */
  private readonly editFlushers = new Set<() => void>();
  /** Views holding what the author typed in a form until it is saved or the view is left. */
  private readonly viewEditTakers = new Set<() => Promise<void> | void>();

  // --- edits held by editors ------------------------------------------------------------------

  /**
   * Registers an editor that holds typed text for a while before handing it over. It is asked
   * to hand it over, synchronously, before anything moves the text it was typed against: another
   * file, chapter or language, undo, a reload, an outside change, a flush of the writes.
   */
  addEditFlusher = (flush: () => void): (() => void) => {
    this.editFlushers.add(flush);
    return () => {
      this.editFlushers.delete(flush);
    };
  };

  /**
   * Registers a view that holds what the author typed in its forms until it is saved or the
   * view is left. It is asked for it only when the book's writes are flushed (the book or the
   * window closes, an encryption begins): never by the outside-change watch, so a form the
   * author did not touch is never written back.
   */
  addViewEditTaker = (take: () => Promise<void> | void): (() => void) => {
    this.viewEditTakers.add(take);
    return () => {
      this.viewEditTakers.delete(take);
    };
  };

  /** Asks every editor for the text it still holds (a grammar fix is about to read the text). */
  flushHeldEdits = (): void => this.takeHeldEdits();

  private takeHeldEdits(): void {
    for (const flush of Array.from(this.editFlushers)) {
      try {
        flush();
      } catch {
        // One editor's failure must not keep the others' edits back.
      }
    }
  }

  // --- snapshots ----------------------------------------------------------------------------

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  };

  getState = (): BookState => this.state;

  private set(patch: Partial<BookState>): void {
    const before = this.state;
    const next: BookState = { ...before, ...patch };
    const path = currentPathOf(next);
    const history = path ? this.undoHistory.get(path) : undefined;
    next.canUndo = !!history && history.undo.length > 0;
    next.canRedo = !!history && history.redo.length > 0;
    // The settings file is written on its own short delay and never counts as unsaved work.
    next.isDirty = Array.from(this.dirty).some((dirtyPath) => dirtyPath !== next.bookMetaPath);
    if (next.texts !== before.texts && next.bookMetaPath) next.bookMetaContent = next.texts.get(next.bookMetaPath) ?? "";
    this.state = next;
    if (next.project !== before.project || next.editLangs !== before.editLangs) this.restartWatch();
    if (next.scope !== before.scope && next.project === before.project) this.rememberManuscriptScope();
    for (const listener of Array.from(this.listeners)) listener();
  }

  currentPath(): string | null {
    return currentPathOf(this.state);
  }

  /** The text of the path being edited; empty without one. */
  content(): string {
    const path = this.currentPath();
    return path ? (this.state.texts.get(path) ?? "") : "";
  }

  /** A number that changes whenever the text of `path` changes; what is drawn from a text is kept by it. */
  revisionOf = (path: string | null): number => (path === null ? 0 : (this.revisions.get(path) ?? 0));

  private derivedOfCurrent(): Derived | null {
    const path = this.currentPath();
    if (path === null) return null;
    const revision = this.revisionOf(path);
    if (this.derived?.path !== path || this.derived.revision !== revision) {
      this.derived = { path, revision, index: null, cut: null };
    }
    return this.derived;
  }

  /**
   * The start of a path's text, read once per revision and kept across edits further down: a
   * keystroke's text is built from pieces of the one before, and reading any of it would make
   * the engine join the whole book first.
   */
  textHead = (path: string | null): string => {
    if (path === null) return "";
    const revision = this.revisionOf(path);
    const kept = this.heads.get(path);
    if (kept && kept.revision === revision) return kept.head;
    const head = (this.state.texts.get(path) ?? "").slice(0, TEXT_HEAD_LENGTH);
    this.heads.set(path, { revision, head });
    return head;
  };

  /** An edit that changed nothing before `from` leaves the start read at `previousRevision` as it was. */
  private keepHead(path: string | null, previousRevision: number, from: number): void {
    if (path === null || from < TEXT_HEAD_LENGTH) return;
    const kept = this.heads.get(path);
    if (kept && kept.revision === previousRevision) kept.revision = this.revisionOf(path);
  }

  /** Heading lines of the current text, kept until the text changes. */
  headingIndex(): HeadingIndex {
    const derived = this.derivedOfCurrent();
    if (!derived) return indexHeadings("");
    derived.index ??= indexHeadings(this.content());
    return derived.index;
  }

  /** Line of the scope heading in the current text, or null when the current file is unscoped. */
  scopedHeadingLine(): number | null {
    const { scope } = this.state;
    const path = this.currentPath();
    if (!scope || !path || scope.path !== path) return null;
    const heading = this.headingIndex().headings[scope.index];
    return heading ? heading.line : null;
  }

  scopeRange(): ScopeRange | null {
    const { scope } = this.state;
    const path = this.currentPath();
    if (!scope || !path || scope.path !== path) return null;
    return scopeRange(this.content(), this.headingIndex(), scope.index);
  }

  /** The text of `range` in the current text: the chapter the scoped editor shows. */
  chapterText(range: ScopeRange): string {
    return this.cutChapter(range).chapter;
  }

  private cutChapter(range: ScopeRange): ChapterCut {
    const derived = this.derivedOfCurrent();
    const cut = derived?.cut;
    if (cut && cut.startOffset === range.startOffset && cut.endOffset === range.endOffset) return cut;
    const text = this.content();
    const fresh: ChapterCut = {
      startOffset: range.startOffset,
      endOffset: range.endOffset,
      before: text.slice(0, range.startOffset),
      chapter: text.slice(range.startOffset, range.endOffset),
      after: text.slice(range.endOffset),
    };
    if (derived) derived.cut = fresh;
    return fresh;
  }

  /** Whether the holder may change a path: its text was read and no opening is under way. */
  private editable(path: string | null): path is string {
    return path !== null && !this.state.bookLoading && this.state.texts.has(path);
  }

  // --- texts, undo and autosave -----------------------------------------------------------------

  /** Sets a text; `known` is what is already known of the new text, kept before anyone is told. */
  private putText(path: string, text: string, known?: Pick<Derived, "index" | "cut">): void {
    const texts = new Map(this.state.texts);
    texts.set(path, text);
    const revision = ++this.revisionCounter;
    this.revisions.set(path, revision);
    if (known) this.derived = { path, revision, ...known };
    this.set({ texts });
  }

  /**
   * Keeps an edit and schedules its write. `typed`: the edit is the author's typing in an
   * editor (see `typedPaths`); otherwise it comes from a view.
   */
  private storeText(
    path: string,
    text: string,
    { known, typed, delay = AUTOSAVE_DELAY_MS }: { known?: Pick<Derived, "index" | "cut">; typed: boolean; delay?: number },
  ): void {
    this.markEdited(path, typed);
    this.retryDelays.delete(path);
    this.putText(path, text, known);
    this.scheduleWrite(path, delay);
  }

  /** A path's first unsaved edit remembers the disk text it was made against. */
  private markEdited(path: string, typed: boolean): void {
    if (!this.dirty.has(path)) this.bases.set(path, this.diskTexts.get(path) ?? this.state.texts.get(path) ?? "");
    this.dirty.add(path);
    if (typed) this.typedPaths.add(path);
  }

  /** The path's text reached the disk and nothing newer waits: it is clean again. */
  private markClean(path: string): void {
    this.dirty.delete(path);
    this.bases.delete(path);
    this.typedPaths.delete(path);
  }

  /** How a file is named to the author: the label of its key, else its file name. */
  private fileLabel(path: string): string {
    const { project, editLangs } = this.state;
    const entry = project ? watchList(project, editLangs, []).find((candidate) => candidate.path === path) : undefined;
    return entry?.key ? translate(`files.${entry.key}`) : fileName(path);
  }

  private scheduleWrite(path: string, delay: number): void {
    this.cancelWrite(path);
    this.autosaveTimers.set(
      path,
      setTimeout(() => {
        this.autosaveTimers.delete(path);
        // Held: the edit stays pending and is written when the hold ends (or dropped with the book).
        if (this.autosaveHolds > 0) return;
        this.writePath(path, true).catch(() => undefined);
      }, delay),
    );
  }

  private cancelWrite(path: string): void {
    const timer = this.autosaveTimers.get(path);
    if (timer !== undefined) clearTimeout(timer);
    this.autosaveTimers.delete(path);
  }

  /** A failed write is tried again, each time a little later, until it succeeds or is replaced. */
  private scheduleRetry(path: string): void {
    if (this.autosaveTimers.has(path) || !this.dirty.has(path)) return;
    const delay = Math.min((this.retryDelays.get(path) ?? AUTOSAVE_DELAY_MS / 2) * 2, RETRY_MAX_DELAY_MS);
    this.retryDelays.set(path, delay);
    this.scheduleWrite(path, delay);
  }

  private enqueue(path: string, work: () => Promise<void>): Promise<void> {
    this.inFlight.set(path, (this.inFlight.get(path) ?? 0) + 1);
    const previous = this.queues.get(path) ?? Promise.resolve();
    const run = previous.then(work).finally(() => {
      const left = (this.inFlight.get(path) ?? 1) - 1;
      if (left > 0) this.inFlight.set(path, left);
      else this.inFlight.delete(path);
    });
    const settled = run.catch(() => undefined);
    this.queues.set(path, settled);
    settled.then(() => {
      if (this.queues.get(path) === settled) this.queues.delete(path);
    });
    return run;
  }

  private bumpDiskGeneration(path: string): void {
    this.diskGenerations.set(path, (this.diskGenerations.get(path) ?? 0) + 1);
  }

  /**
   * Writes the path's newest text. Taking the text when the write runs, not when it was
   * scheduled, means no write ever replaces a newer text by an older one.
   */
  private writePath(path: string, reportFailure: boolean): Promise<void> {
    const session = this.session;
    return this.enqueue(path, () => this.writeHeldText(path, session, reportFailure));
  }

  /**
   * The body of a queued write: the held text of `path` to disk. The file is read again first
   * and the author's change (from the text it was made against to the held one) is applied on
   * what it holds now: another program's edit of other lines stays.
   */
  private async writeHeldText(path: string, session: number, reportFailure: boolean): Promise<void> {
    if (session !== this.session) return;
    const mine = this.state.texts.get(path);
    if (mine === undefined) return;
    let text = mine;
    let held = false;
    try {
      // Typing in an editor keeps its lines where both changed the same ones, as the conflict
      // toast told the author; the other program's changes elsewhere stay all the same.
      const onClash = this.typedPaths.has(path) ? "mine" : "refuse";
      const rebased = await this.io.rebase(path, this.bases.get(path) ?? this.diskTexts.get(path), mine, onClash);
      if (session !== this.session) return;
      if (rebased.kind === "conflict") {
        // The view's change stays on screen, pending; the other program's text stays on disk.
        this.diskTexts.set(path, rebased.latest);
        this.bumpDiskGeneration(path);
        held = true;
        throw translate("toast.changeHeld", { file: this.fileLabel(path) });
      }
      text = rebased.text;
      await this.io.write(path, text, { isNew: rebased.latest === null });
    } catch (error) {
      if (session === this.session) {
        if (reportFailure) showToast(errorText(error), "error");
        // A held change is not tried again by itself: the next edit or save tries it.
        if (!held) this.scheduleRetry(path);
      }
      throw errorText(error);
    }
    if (session !== this.session) return;
    this.diskTexts.set(path, text);
    this.bumpDiskGeneration(path);
    this.retryDelays.delete(path);
    if (this.state.texts.get(path) === mine) {
      // The merged text is what the author sees from now on.
      if (text !== mine) this.putText(path, text);
      if (!this.autosaveTimers.has(path)) {
        this.markClean(path);
        this.set({});
      }
    } else {
      // Typed on during the write: the newer text was made against the author's own.
      this.bases.set(path, mine);
    }
  }

  private historyOf(path: string): UndoHistory {
    let history = this.undoHistory.get(path);
    if (!history) {
      history = emptyHistory();
      this.undoHistory.set(path, history);
    }
    return history;
  }

  setContent = (text: string): void => {
    this.edit(text);
  };

  private edit(text: string, known?: Pick<Derived, "index" | "cut">): void {
    const path = this.currentPath();
    if (!this.editable(path)) return;
    const previous = this.state.texts.get(path) ?? "";
    // Lengths first: most edits change it, and then no text is compared.
    if (text.length === previous.length && text === previous) return;
    recordEdit(this.historyOf(path), previous, Date.now());
    this.storeText(path, text, { known, typed: true });
  }

  /**
   * Takes the editor's text; answers the revision of the file's text afterwards (-1 when the
   * file takes no edits), by which the editor knows its own text when it comes back.
   */
  setEditorContent = (text: string, changedFrom = 0): number => {
    const path = this.currentPath();
    // A file that takes no edits keeps its text: no revision holds this one.
    if (!this.editable(path)) return -1;
    const revision = this.revisionOf(path);
    const range = this.scopeRange();
    if (!range) {
      this.setContent(text);
      this.keepHead(path, revision, changedFrom);
      return this.revisionOf(path);
    }
    const cut = this.cutChapter(range);
    if (text === cut.chapter) return revision;
    // The new text is spliced between the pieces kept from the last cut and its headings are
    // shifted from the old ones: a keystroke in a chapter neither copies nor rescans the rest
    // of the manuscript.
    const next = cut.before + text + cut.after;
    const index = indexAfterReplacement(this.headingIndex(), range, text);
    const nextRange = scopeRange(next, index, this.state.scope?.index ?? null);
    const stillCut =
      nextRange !== null &&
      nextRange.startOffset === cut.startOffset &&
      nextRange.endOffset === cut.startOffset + text.length;
    this.edit(next, { index, cut: stillCut ? { ...cut, endOffset: nextRange.endOffset, chapter: text } : null });
    // Nothing before the chapter changed.
    this.keepHead(path, revision, cut.startOffset + changedFrom);
    return this.revisionOf(path);
  };

  undo = (): void => this.step("undo");

  redo = (): void => this.step("redo");

  private step(direction: "undo" | "redo"): void {
    this.takeHeldEdits();
    const path = this.currentPath();
    if (!this.editable(path)) return;
    const history = this.undoHistory.get(path);
    if (!history) return;
    const text = stepHistory(history, direction, this.state.texts.get(path) ?? "");
    if (text !== null) this.storeText(path, text, { typed: true });
  }

  getFileContent = (key: FileKey): string => {
    const path = this.state.project?.files[key];
    return path ? (this.state.texts.get(path) ?? "") : "";
  };

  setFileContent = (key: FileKey, text: string): void => {
    const path = this.state.project?.files[key] ?? null;
    if (!this.editable(path) || this.state.texts.get(path) === text) return;
    this.storeText(path, text, { typed: false });
  };

  updatePersonnagesContent = async (text: string): Promise<void> => {
    const path = this.state.project?.files.personnages ?? null;
    if (!this.editable(path)) return;
    // The text is kept at once so that a failed write leaves it pending (and retried), not lost.
    this.cancelWrite(path);
    this.markEdited(path, false);
    this.putText(path, text);
    await this.writePath(path, false);
  };

  saveCurrent = async (): Promise<void> => {
    const path = this.currentPath();
    if (!path || !this.state.texts.has(path)) return;
    this.cancelWrite(path);
    await this.writePath(path, false);
  };

  /** Reads a file again (the current one by default); its unsaved edits are dropped. */
  reloadFile = async (path: string | null = this.currentPath()): Promise<void> => {
    this.takeHeldEdits();
    if (!path) return;
    const session = this.session;
    await this.enqueue(path, async () => {
      const text = await this.io.read(path);
      if (session !== this.session) return;
      this.cancelWrite(path);
      this.retryDelays.delete(path);
      this.markClean(path);
      this.diskTexts.set(path, text);
      this.bumpDiskGeneration(path);
      this.putText(path, text);
    });
  };

  /** Whether anything the author changed has not reached the disk yet. */
  hasPendingWrites(): boolean {
    return this.autosaveTimers.size > 0 || this.dirty.size > 0 || this.queues.size > 0;
  }

  /**
   * Writes every pending change now and waits for every write in flight. Rejects with the
   * first failure's text once all have been tried; what failed stays pending and is retried.
   * The views hand over what the author typed in them first.
   */
  flushPendingWrites = async ({ reportFailures = true }: FlushOptions = {}): Promise<void> => {
    this.takeHeldEdits();
    // Also what the window closing runs: the isolated chapter's heading as it reads now.
    this.rememberManuscriptScope();
    const handed = await Promise.allSettled(Array.from(this.viewEditTakers, (take) => Promise.resolve().then(take)));
    const writes: Promise<void>[] = [];
    const paths = new Set([...this.autosaveTimers.keys(), ...this.dirty]);
    for (const path of paths) {
      this.cancelWrite(path);
      writes.push(this.writePath(path, reportFailures));
    }
    writes.push(...this.queues.values());
    const results = [...handed, ...(await Promise.allSettled(writes))];
    const failure = results.find((result): result is PromiseRejectedResult => result.status === "rejected");
    if (failure) throw errorText(failure.reason);
  };

  /**
   * Stops autosave until the returned function is called: edits made meanwhile stay pending.
   * An encryption of the open book holds it between the flush and its end, so that no write
   * lands in a folder being archived, or re-creates one the encryption removed.
   */
  holdAutosave = (): (() => void) => {
    this.autosaveHolds++;
    let released = false;
    return () => {
      if (released) return;
      released = true;
      this.autosaveHolds--;
      if (this.autosaveHolds > 0) return;
      for (const path of this.dirty) if (!this.autosaveTimers.has(path)) this.scheduleWrite(path, this.delayOf(path));
    };
  };

  private delayOf(path: string): number {
    return path === this.state.bookMetaPath ? BOOK_META_DELAY_MS : AUTOSAVE_DELAY_MS;
  }

  // --- book_meta.org ---------------------------------------------------------------------------

  /**
   * Keeps the settings text and writes it after a short pause. It is written like every other
   * file: on the file's latest text, so that another program's change of other lines stays.
   */
  saveBookMeta = (text: string): void => {
    const path = this.state.bookMetaPath;
    if (!this.editable(path) || this.state.texts.get(path) === text) return;
    this.storeText(path, text, { typed: false, delay: BOOK_META_DELAY_MS });
  };

  /**
   * Changes book_meta.org from its latest text, so that a change still waiting for its write
   * is built on and never lost; false when the book keeps no settings file.
   */
  updateBookMeta = (change: (text: string) => string): boolean => {
    const path = this.state.bookMetaPath;
    if (!this.editable(path)) return false;
    const before = this.state.texts.get(path) ?? "";
    const after = change(before);
    if (after !== before) this.saveBookMeta(after);
    return true;
  };

  // --- scope and go-to-line --------------------------------------------------------------------

  setScopedHeadingLine = (line: number | null): void => {
    this.takeHeldEdits();
    const path = this.currentPath();
    if (line === null || !path) {
      this.set({ scope: null });
      return;
    }
    const position = headingPositionOfLine(this.headingIndex(), line);
    this.set({ scope: position === -1 ? null : { path, index: position } });
  };

  setCursorLine = (line: number): void => {
    this.set({ cursorLine: line });
  };

  /**
   * Asks the editor and the preview to show a line of the whole current text. A line past the
   * end means the last line. When the line lies outside the chapter scope, the scope moves to
   * the chapter that holds it and the request is made again, once: the new scope holds the line.
   */
  goToLine = (line: number): void => {
    this.takeHeldEdits();
    const path = this.currentPath();
    const index = this.headingIndex();
    const wanted = Number.isFinite(line) ? Math.trunc(line) : 0;
    const target = Math.min(Math.max(wanted, 0), index.lineCount - 1);
    let counter = this.state.goToLineCounter + 1;
    let scope = this.state.scope;
    const range = this.scopeRange();
    if (path && range && (target < range.startLine || target >= range.endLine)) {
      const position = enclosingHeading(index, target, range.level);
      scope = position === null ? null : { path, index: position };
      counter += 1;
    }
    this.set({ goToLineCounter: counter, cursorLine: target, scrollTarget: counter * GO_TO_LINE_FACTOR + target, scope });
  };

  navigateToLivreLine = (line: number): void => {
    this.takeHeldEdits();
    const { livre: _untranslated, ...others } = this.state.editLangs;
    this.set({ editLangs: others, currentFile: "livre", currentView: "editor" });
    this.goToLine(line);
  };

  setCurrentFile = (key: FileKey): void => {
    this.takeHeldEdits();
    this.set({ currentFile: key });
  };

  setCurrentView = (view: ViewId): void => {
    this.set({ currentView: view });
  };

  // --- translations ----------------------------------------------------------------------------

  setEditLang = async (lang: string | null): Promise<void> => {
    this.takeHeldEdits();
    const { project, currentFile } = this.state;
    if (!project) return;
    const session = this.session;
    const path = this.currentPath();
    if (path) {
      this.cancelWrite(path);
      if (this.dirty.has(path)) await this.writePath(path, false);
    }
    if (session !== this.session) return;
    if (lang !== null) {
      const translated = translationFilePath(project, currentFile, lang);
      if (!translated) return;
      let text: string;
      try {
        text = await this.io.read(translated);
      } catch (error) {
        showToast(errorText(error), "error");
        return;
      }
      if (session !== this.session) return;
      this.diskTexts.set(translated, text);
      // A translation still holding unsaved edits from an earlier visit keeps them.
      if (!this.dirty.has(translated)) this.putText(translated, text);
    }
    const editLangs: Partial<Record<FileKey, string>> = { ...this.state.editLangs };
    if (lang === null) delete editLangs[currentFile];
    else editLangs[currentFile] = lang;
    this.set({ editLangs, currentView: "editor" });
  };

  refreshEditTranslations = async (): Promise<void> => {
    const { project, currentFile } = this.state;
    if (!project) return;
    const request = ++this.translationsRequest;
    const found: string[] = [];
    for (const language of TRANSLATION_LANGUAGES) {
      const path = translationFilePath(project, currentFile, language.id);
      if (!path) continue;
      try {
        await readTextFile(path);
        found.push(language.id);
      } catch {
        // A language without a readable file is simply not offered.
      }
    }
    if (request !== this.translationsRequest || this.state.project !== project) return;
    this.set({ editTranslations: found });
  };

  /**
   * Changes a file from its latest text, in the queue of its path: after every write of it
   * asked for before, and before any asked for after. The latest text is the one held here
   * while it has unsaved edits (the editor's), else the file on disk (null when there is none).
   * `change` answers the new text, or null to leave the file alone; it may throw to refuse (a
   * conflict with the disk), and the call rejects with that. A file held here is changed here
   * too, as an undoable step, so the editor shows and keeps the change. The text written is
   * returned, or null. A file that exists but cannot be read is never written.
   */
  updateFile = (path: string, change: (latest: string | null) => string | null): Promise<string | null> => {
    const session = this.session;
    let written: string | null = null;
    const heldHere = () => this.state.texts.has(path) || this.trackedFiles.has(path);
    const unsavedHere = () => this.state.texts.has(path) && this.dirty.has(path);
    return this.enqueue(path, async () => {
      if (session !== this.session) return;
      let latest: string | null = null;
      if (!unsavedHere()) {
        try {
          latest = await this.io.readIfPresent(path);
        } catch (error) {
          throw errorText(error);
        }
        if (session !== this.session) return;
        if (latest !== null && heldHere() && !this.dirty.has(path)) this.takeDiskText(path, latest);
      }
      if (unsavedHere()) latest = this.state.texts.get(path) ?? "";
      const next = change(latest);
      if (next === null) return;
      if (heldHere()) {
        const held = this.state.texts.get(path);
        if (held !== undefined && held !== next) {
          // A step of its own, apart from the typing before and after it.
          const history = this.historyOf(path);
          history.lastChange = 0;
          recordEdit(history, held, Date.now());
          history.lastChange = 0;
        }
        this.cancelWrite(path);
        this.markEdited(path, false);
        this.putText(path, next);
        await this.writeHeldText(path, session, false);
      } else {
        await this.io.write(path, next, { isNew: latest === null });
      }
      written = next;
    }).then(() => written);
  };

  /** The translations view writes through the same path as every other view. */
  updateTranslationFile = this.updateFile;

  /**
   * Keeps a file besides the six open here (the bibliography): read now, watched for outside
   * changes, written by `updateFile`. Answers its text, or null when it does not exist yet;
   * rejects with the read's failure when it exists but cannot be read.
   */
  trackFile = async (path: string): Promise<string | null> => {
    if (!this.state.project) return null;
    const session = this.session;
    const text = await this.io.readIfPresent(path).catch((error: unknown) => {
      throw errorText(error);
    });
    if (session !== this.session) return null;
    this.trackedFiles.add(path);
    if (text !== null && !this.dirty.has(path)) this.takeDiskText(path, text);
    return text;
  };

  /** What the disk holds for a path without unsaved edits becomes its text here. */
  private takeDiskText(path: string, text: string): void {
    if (this.diskTexts.get(path) !== text) {
      this.diskTexts.set(path, text);
      this.bumpDiskGeneration(path);
    }
    if (this.state.texts.get(path) !== text) this.putText(path, text);
  }

  // --- git history -----------------------------------------------------------------------------

  syncGitSuiviFromRepo = async (): Promise<void> => {
    const { project, hasGitRepo } = this.state;
    if (!project || !hasGitRepo) return;
    const rows = await syncGitSuivi(project.path, project.files.livre);
    if (this.state.project !== project) return;
    this.set({
      gitSuiviEntries: rows,
      project: { ...project, files: { ...project.files, suivi_git: `${project.path}/suivi_git.csv` } },
    });
  };

  setBibliographyFile = (path: string): void => {
    const { project } = this.state;
    if (!project || project.files.bibliography === path) return;
    this.set({ project: { ...project, files: { ...project.files, bibliography: path } } });
  };

  // --- opening and closing ---------------------------------------------------------------------

  /** Forgets the open book without writing anything. */
  /** Keeps the manuscript's isolated chapter (or the whole book) for the book's next opening. */
  private rememberManuscriptScope(): void {
    const { project, scope, texts } = this.state;
    if (!project) return;
    const livre = project.files.livre;
    const path = this.currentPath();
    let remembered: { index: number; heading: string } | null;
    if (scope && scope.path === livre) {
      const text = texts.get(livre) ?? "";
      const index = path === livre ? this.headingIndex() : indexHeadings(text);
      const heading = headingLineText(text, index, scope.index);
      if (heading === "") return;
      remembered = { index: scope.index, heading };
    } else if (!scope && path === livre && texts.has(livre)) remembered = null;
    else return;
    const key = JSON.stringify(remembered);
    if (this.rememberedScopes.get(project.path) === key) return;
    this.rememberedScopes.set(project.path, key);
    rememberScope(project.path, remembered);
  }

  private resetBook(): void {
    this.rememberManuscriptScope();
    for (const timer of this.autosaveTimers.values()) clearTimeout(timer);
    this.autosaveTimers.clear();
    this.dirty.clear();
    this.bases.clear();
    this.typedPaths.clear();
    this.trackedFiles.clear();
    this.io.forget();
    this.diskTexts.clear();
    this.retryDelays.clear();
    this.undoHistory.clear();
    this.dailyLineGuard = null;
    this.revisions.clear();
    this.derived = null;
    this.session++;
    this.set({ ...BOOK_RESET, texts: new Map() });
  }

  openProject = async (path: string): Promise<void> => {
    const opening = ++this.openingId;
    if (this.state.project || this.hasPendingWrites()) await this.flushPendingWrites();
    if (opening !== this.openingId) return;
    this.set({ bookLoading: true });
    try {
      await this.load(path, opening);
    } finally {
      if (opening === this.openingId) this.set({ bookLoading: false });
    }
  };

  private async load(path: string, opening: number): Promise<void> {
    const project = await loadBook(path);
    if (opening !== this.openingId) return;
    this.resetBook();
    const session = this.session;
    const alive = () => session === this.session;
    this.set({ project });
    // The sidebar is there from now on: a view or file the author picks while the book loads
    // is kept when loading ends.
    const shownAtOpening = { file: this.state.currentFile, view: this.state.currentView };

    // A book whose files cannot all be read is closed again: nothing of it may be edited,
    // and no write may replace a file this holder never saw.
    const abandon = (error: unknown): never => {
      if (alive()) this.resetBook();
      throw errorText(error);
    };

    const texts = new Map<string, string>();
    let repaired = 0;
    for (const key of FILE_KEYS) {
      const filePath = project.files[key];
      if (!filePath) continue;
      let text: string;
      try {
        text = await this.io.read(filePath);
        if (!alive()) return;
        const repair = repairAllHeadingTags(text);
        if (repair.fixedCount > 0) {
          await this.io.write(filePath, repair.text);
          if (!alive()) return;
          repaired += repair.fixedCount;
          text = repair.text;
        }
      } catch (error) {
        return abandon(error);
      }
      texts.set(filePath, text);
    }
    if (repaired > 0) showToast(translate("toast.tagsFixed", { count: repaired }), "info");

    const livreText = texts.get(project.files.livre) ?? "";
    const livreIndex = indexHeadings(livreText);
    // The chapter isolated when the book was last open, when it can still be found.
    const remembered = rememberedScope(project.path);
    const found = remembered === undefined ? undefined : findRememberedScope(livreText, livreIndex, remembered);
    const initial = found === undefined ? initialScopeIndex(livreIndex) : found;
    for (const [filePath, text] of texts) {
      this.diskTexts.set(filePath, text);
      this.revisions.set(filePath, ++this.revisionCounter);
    }
    this.derived = {
      path: project.files.livre,
      revision: this.revisionOf(project.files.livre),
      index: livreIndex,
      cut: null,
    };
    this.set({ texts, scope: initial === null ? null : { path: project.files.livre, index: initial } });

    const metaPath = `${project.path}/${BOOK_META_FILE}`;
    let bookMetaContent = "";
    let bookMetaPath: string | null = metaPath;
    try {
      bookMetaContent = await this.io.read(metaPath);
    } catch (error) {
      if (!alive()) return;
      if (isMissingFile(error)) {
        try {
          await createTextFile(metaPath, BOOK_META_TEMPLATE);
        } catch (writeError) {
          return abandon(writeError);
        }
        bookMetaContent = BOOK_META_TEMPLATE;
      } else {
        // An unreadable settings file is kept as it is: settings are not saved for this book.
        bookMetaPath = null;
        showToast(errorText(error), "error");
      }
    }
    if (!alive()) return;
    // The settings are held and watched like the Org files, and written the same way.
    if (bookMetaPath) {
      this.diskTexts.set(bookMetaPath, bookMetaContent);
      this.revisions.set(bookMetaPath, ++this.revisionCounter);
      this.set({ bookMetaPath, texts: new Map(this.state.texts).set(bookMetaPath, bookMetaContent) });
    } else {
      this.set({ bookMetaContent, bookMetaPath });
    }

    let suiviEntries: SuiviRow[] = [];
    if (project.files.suivi) {
      try {
        suiviEntries = parseSuiviRows(await readTextFile(project.files.suivi));
      } catch {
        suiviEntries = [];
      }
    }
    if (!alive()) return;

    const hasGitRepo = await bookHasGit(project.path).catch(() => false);
    if (!alive()) return;
    let gitSuiviEntries: GitSuiviRow[] | null = null;
    if (hasGitRepo && project.files.suivi_git === null) {
      try {
        gitSuiviEntries = await syncGitSuivi(project.path, project.files.livre);
        // Set on the project in place: the book stays the same book for everything that follows it.
        project.files.suivi_git = `${project.path}/suivi_git.csv`;
      } catch {
        gitSuiviEntries = null;
      }
      if (!alive()) return;
    }
    if (gitSuiviEntries === null) {
      const historyPath = project.files.suivi_git ?? `${project.path}/suivi_git.csv`;
      try {
        gitSuiviEntries = parseGitSuivi(await readTextFile(historyPath));
      } catch {
        gitSuiviEntries = [];
      }
      if (!alive()) return;
    }
    const picked = this.state.currentFile !== shownAtOpening.file || this.state.currentView !== shownAtOpening.view;
    this.set({ suiviEntries, hasGitRepo, gitSuiviEntries, ...(picked ? {} : { currentFile: "livre" as const, currentView: "editor" as const }) });
    addRecentPath(path);
  }

  /**
   * Closes the book. Pending writes are written first; when one fails the book stays open (the
   * failure was shown) and the result is false.
   */
  closeProject = async (options: CloseOptions = {}): Promise<boolean> => {
    if (!options.discardPendingWrites) {
      // An edit still held by an editor is not pending yet: it is handed over first.
      this.takeHeldEdits();
      // The first round always runs: it asks the views for what the author typed in them.
      for (let round = 0; round < CLOSE_FLUSH_ROUNDS && (round === 0 || this.hasPendingWrites()); round++) {
        try {
          await this.flushPendingWrites();
        } catch {
          return false;
        }
      }
      if (this.dirty.size > 0) return false;
    }
    this.resetBook();
    return true;
  };

  // --- outside changes -------------------------------------------------------------------------

  private restartWatch(): void {
    this.stopWatch();
    if (!this.state.project) return;
    const id = this.watchId;
    this.watchTimer = setInterval(() => {
      this.watchTick(id).catch(() => undefined);
    }, WATCH_INTERVAL_MS);
  }

  private stopWatch(): void {
    if (this.watchTimer !== null) clearInterval(this.watchTimer);
    this.watchTimer = null;
    this.watchId++;
  }

  /** Starts the outside-change watch again after `dispose` (a remount of the provider). */
  activate(): void {
    if (this.watchTimer === null) this.restartWatch();
  }

  dispose(): void {
    this.stopWatch();
  }

  private async watchTick(id: number): Promise<void> {
    const { project, editLangs, bookMetaPath } = this.state;
    if (!project) return;
    // An editor's held typing makes its file dirty first, so that an outside change cannot
    // replace it. What views hold in their forms is not asked for: a form follows the file.
    this.takeHeldEdits();
    const others = [...(bookMetaPath ? [bookMetaPath] : []), ...this.trackedFiles];
    for (const { path } of watchList(project, editLangs, others)) {
      if (id !== this.watchId) return;
      // A write or reload of this path is under way: what the disk holds is about to be known.
      if (this.inFlight.has(path)) continue;
      const generation = this.diskGenerations.get(path) ?? 0;
      let text: string;
      try {
        text = await this.io.read(path);
      } catch {
        continue;
      }
      if (id !== this.watchId) return;
      if (this.inFlight.has(path) || generation !== (this.diskGenerations.get(path) ?? 0)) continue;
      const known = this.diskTexts.get(path);
      if (known === undefined) {
        // A tracked file that did not exist yet has been made by another program.
        if (this.trackedFiles.has(path) && !this.dirty.has(path)) this.takeDiskText(path, text);
        continue;
      }
      if (known === text) continue;
      this.diskTexts.set(path, text);
      this.bumpDiskGeneration(path);
      const file = this.fileLabel(path);
      if (this.dirty.has(path)) {
        // The author's unsaved edit is kept: its pending write lands it on the outside change.
        showToast(translate("toast.fileConflict", { file }), "error");
        continue;
      }
      this.cancelWrite(path);
      if (this.state.texts.get(path) !== text) this.putText(path, text);
      showToast(translate("toast.fileReloaded", { file }), "info");
    }
  }

  // --- writing-log snapshots -------------------------------------------------------------------

  private suiviPath(project: BookProject): string {
    return project.files.suivi ?? `${project.path}/suivi_livre.csv`;
  }

  /** Reads the writing log again, so changes made since the book opened are shown. */
  reloadSuiviEntries = async (): Promise<void> => {
    const { project } = this.state;
    if (!project) return;
    const session = this.session;
    const rows = parseSuiviRows(await readTextFile(this.suiviPath(project)));
    if (session === this.session) this.set({ suiviEntries: rows });
  };

  /**
   * Appends a snapshot of the counts to the writing log, then reads the log back so that every
   * view sees the new row at once. Rejects with the error text when the line could not be
   * written or read back.
   */
  recordSuiviSnapshot = async (stats: BookStats): Promise<void> => {
    const { project } = this.state;
    if (!project) return;
    await appendSuiviLine(project, stats);
    if (this.state.project !== project) return;
    await this.reloadSuiviEntries();
  };

  // --- daily writing-log line ------------------------------------------------------------------

  /** Appends today's line to the writing log when the book has none of this local day. */
  considerDailyLine = (stats: BookStats): void => {
    const { project, bookLoading, suiviEntries } = this.state;
    if (!project || bookLoading || stats.mots <= 0) return;
    const now = new Date();
    const today = localDayText(now);
    if (this.dailyLineGuard === today) return;
    this.dailyLineGuard = today;
    if (hasRowOfLocalDay(suiviEntries, now)) return;
    const session = this.session;
    const logPath = project.files.suivi ?? `${project.path}/suivi_livre.csv`;
    appendSuiviLine(project, stats).then(
      async () => {
        if (session !== this.session) return;
        try {
          const rows = parseSuiviRows(await readTextFile(logPath));
          if (session === this.session) this.set({ suiviEntries: rows });
        } catch {
          // The line is written; the rows shown stay the former ones.
        }
      },
      () => {
        if (session === this.session && this.dailyLineGuard === today) this.dailyLineGuard = null;
      },
    );
  };
}
