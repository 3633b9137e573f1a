/**
 * The open book: its texts, what is written back and when, undo, the chapter scope and the
 * go-to-line requests. A plain object outside React so that every operation sees the state left
 * by the one before it in the same turn; `BookProvider` draws from its snapshots.
 *
 * What this holder promises the author: an edit is never lost (pending writes are flushed before
 * the book closes, before the window closes and on request before an encryption), a write never
 * puts an older text over a newer one, and a file that could not be read is never written.
 *
 * The store composes the parts in ./store/: the write queue (how a text reaches the disk, and
 * when: it keeps its own autosave timers, the per-path queues and what became of each write), the
 * ledger of unsaved edits, the outside-change watch, the undo histories, the settings file, the
 * writing log, the translations edited, the outline drawn from the current text, the writes the
 * views ask for by name, and the opening and closing of a book. The state and the parts'
 * reactions to its changes live in `BookStateCell`; this file wires the parts together, applies
 * every change they ask for, and hands each request to the part that owns it.
 */
import type { ChangeSet } from "@codemirror/state";
import { translate } from "../i18n";
import type { BookStats } from "../platform/commands";
import { errorText } from "../platform/errorText";
import { showToast } from "../platform/toasts";
import type { FileKey, ViewId } from "./bookTypes";
import { snapshotRefusal } from "./dailyLog";
import type { HeadingIndex, ScopeRange } from "./chapterScope";
import { BookFileIO, isMissingFile } from "./edits/bookFileIO";
import { AUTOSAVE_DELAY_MS } from "./store/autosave";
import { clearPictureAccess } from "./pictures/outsidePictures";
import { BookLifecycle, type ClosingAnswer, type CloseOptions, type FlushOptions } from "./store/bookLifecycle";
import { openBookFolder } from "./store/bookOpening";
import { BOOK_RESET, currentPathOf, type BookState, type KeepsBook, type StateChange, type StoreHost } from "./store/bookState";
import { ChapterNavigation } from "./store/chapterNavigation";
import { DerivedOutline } from "./store/derivedOutline";
import { editablePath } from "./store/editable";
import { EditLedger } from "./store/editLedger";
import { EditorEdits, type EditorBase } from "./store/editorEdits";
import { EditTranslations } from "./store/editTranslations";
import { HeldChanges } from "./store/heldChanges";
import { HeldEdits } from "./store/heldEdits";
import { ManuscriptScopeKeeper } from "./store/manuscriptScope";
import { OutsideChangeWatch } from "./store/outsideWatch";
import { BOOK_META_DELAY_MS, SettingsFile } from "./store/settingsFile";
import { BookStateCell } from "./store/stateCell";
import { UndoHistories } from "./store/undoHistories";
import { ViewWrites } from "./store/viewWrites";
import { fileLabel } from "./store/watchedFiles";
import { WritingLog } from "./store/writingLog";
import type { FlushReport, WriteOutcome } from "./store/writeOutcomes";
import { WriteQueue } from "./store/writeQueue";

export { AUTOSAVE_DELAY_MS, RETRY_MAX_DELAY_MS } from "./store/autosave";
export { GO_TO_LINE_FACTOR } from "./store/chapterNavigation";
export type { EditorBase } from "./store/editorEdits";
export { currentPathOf, type BookState, type ChapterScope, type EditLangs } from "./store/bookState";
export { TEXT_HEAD_LENGTH } from "./store/derivedOutline";
export { WATCH_INTERVAL_MS } from "./store/outsideWatch";
export { BOOK_META_DELAY_MS } from "./store/settingsFile";
export { isMissingFile };
export type { ClosingAnswer, CloseOptions, FlushOptions } from "./store/bookLifecycle";
export type { FlushReport, UnwrittenWrite, WriteOutcome } from "./store/writeOutcomes";

export class BookStore {
  /** Changes whenever a book is set or closed; work begun for another book stops at its next step. */
  private session = 0;

  private readonly host: StoreHost = {
    state: () => this.state,
    apply: (change) => this.apply(change),
    session: () => this.session,
    fileLabel: (path) => fileLabel(this.state.project, this.state.editLangs, path),
  };
  /** Reads and writes the book's files, each with its own line endings. */
  private readonly io = new BookFileIO();
  private readonly ledger = new EditLedger();
  private readonly undoHistories = new UndoHistories();
  private readonly cell = new BookStateCell(this.undoHistories, this.ledger);
  private readonly held = new HeldEdits();
  /** The author's changes on lines another program changed too, waiting for the author's choice. */
  private readonly heldChanges = new HeldChanges((list) => this.apply({ kind: "set", patch: { heldChanges: list } }));
  private readonly outline = new DerivedOutline((path) => this.state.texts.get(path) ?? "");
  private readonly scopeKeeper = new ManuscriptScopeKeeper(() => this.navigation.headingIndex());
  private readonly writes = new WriteQueue({
    host: this.host,
    io: this.io,
    ledger: this.ledger,
    held: this.heldChanges,
    delayOf: (path) => (path === this.state.bookMetaPath ? BOOK_META_DELAY_MS : AUTOSAVE_DELAY_MS),
  });
  private readonly watch = new OutsideChangeWatch({
    host: this.host,
    io: this.io,
    ledger: this.ledger,
    writes: this.writes,
  });
  private readonly settings = new SettingsFile(this.host, this.writes, (path): path is string => this.editable(path));
  private readonly log = new WritingLog(this.host);
  private readonly navigation = new ChapterNavigation(this.host, this.outline);
  private readonly editorEdits = new EditorEdits({
    host: this.host,
    outline: this.outline,
    navigation: this.navigation,
    undo: this.undoHistories,
    writes: this.writes,
    editable: (path): path is string => this.editable(path),
    tracked: (path) => this.ledger.isTracked(path),
  });
  private readonly translations = new EditTranslations({
    host: this.host,
    io: this.io,
    ledger: this.ledger,
    writes: this.writes,
  });
  private readonly lifecycle = new BookLifecycle({
    host: this.host,
    held: this.held,
    writes: this.writes,
    rememberScope: () => this.scopeKeeper.remember(this.state),
    openBook: (path, wanted) => openBookFolder({ host: this.host, io: this.io, ledger: this.ledger, outline: this.outline }, path, wanted),
  });
  private readonly viewWrites = new ViewWrites({
    host: this.host,
    ledger: this.ledger,
    writes: this.writes,
    held: this.heldChanges,
    editorEdits: this.editorEdits,
    editable: (path): path is string => this.editable(path),
  });

  /**
   * The parts that keep something of the open book: when it ends, they forget it together, in
   * this order: the question standing over it is answered and its scheduled writes are dropped
   * before the texts they would have written are forgotten.
   */
  private readonly keepingBook: readonly KeepsBook[] = [
    this.lifecycle,
    this.writes,
    this.ledger,
    this.io,
    { forget: clearPictureAccess },
    this.undoHistories,
    this.heldChanges,
    this.log,
    this.outline,
  ];

  constructor() {
    this.cell.react(this.watch.follow);
    this.cell.react(this.scopeKeeper.follow);
  }

  private get state(): BookState {
    return this.cell.get();
  }

  /** Applies a change a part asked for: the one place the state changes. */
  private apply(change: StateChange): void {
    switch (change.kind) {
      case "set":
        this.cell.set(change.patch);
        return;
      case "putText": {
        const { path, text, known, history } = change;
        // The history takes the change before anyone is told: the state says what can be undone.
        if (history) this.undoHistories.enter(path, history);
        const texts = new Map(this.state.texts);
        texts.set(path, text);
        // What is known of the new text is kept before anyone is told.
        this.outline.newRevision(path, known);
        this.cell.set({ texts });
        // A question standing over this file shows what the file holds now.
        this.heldChanges.follow(path, text);
        return;
      }
      case "takeHeldEdits":
        this.held.takeFromEditors();
        return;
      case "endBook":
        // The chapter isolated is kept for the book's next opening while its texts are still here.
        this.scopeKeeper.remember(this.state);
        for (const part of this.keepingBook) part.forget();
        this.session++;
        this.cell.set({ ...BOOK_RESET, texts: new Map() });
        return;
    }
  }

  // --- edits held by editors ------------------------------------------------------------------

  /**
   * Registers an editor that holds typed text for a while before handing it over. It is asked
   * to hand it over, synchronously, before anything moves the text it was typed against: another
   * file, chapter or language, undo, a reload, an outside change, a flush of the writes.
   */
  addEditFlusher = (flush: () => void): (() => void) => this.held.addEditFlusher(flush);

  /**
   * Registers a view that holds what the author typed in its forms until it is saved or the
   * view is left. It is asked for it only when the book's writes are flushed (the book or the
   * window closes, an encryption begins): never by the outside-change watch, so a form the
   * author did not touch is never written back.
   */
  addViewEditTaker = (take: () => Promise<void> | void): (() => void) => this.held.addViewEditTaker(take);

  /** Asks every editor for the text it still holds (a grammar fix is about to read the text). */
  flushHeldEdits = (): void => this.held.takeFromEditors();

  // --- snapshots ----------------------------------------------------------------------------

  subscribe = (listener: () => void): (() => void) => this.cell.subscribe(listener);

  getState = (): BookState => this.cell.get();

  currentPath(): string | null {
    return currentPathOf(this.state);
  }

  /** The text of the path being edited; empty without one. */
  content(): string {
    const path = this.currentPath();
    return path ? (this.state.texts.get(path) ?? "") : "";
  }

  /** A number that changes whenever the text of `path` changes; what is drawn from a text is kept by it. */
  revisionOf = (path: string | null): number => this.outline.revisionOf(path);

  /** The start of a path's text (`TEXT_HEAD_LENGTH` characters), kept across edits further down. */
  textHead = (path: string | null): string => this.outline.textHead(path);

  /** Heading lines of the current text, kept until the text changes. */
  headingIndex(): HeadingIndex {
    return this.navigation.headingIndex();
  }

  /** Line of the scope heading in the current text, or null when the current file is unscoped. */
  scopedHeadingLine(): number | null {
    return this.navigation.scopedHeadingLine();
  }

  scopeRange(): ScopeRange | null {
    return this.navigation.scopeRange();
  }

  /** The text of `range` in the current text: the chapter the scoped editor shows. */
  chapterText(range: ScopeRange): string {
    return this.navigation.chapterText(range);
  }

  /** Whether the holder may change a path (see `editablePath`). */
  private editable(path: string | null): path is string {
    return editablePath(this.state, path);
  }

  // --- texts and undo ---------------------------------------------------------------------------

  setContent = (text: string): void => {
    this.editorEdits.setContent(text);
  };

  /**
   * Takes the editor's text; answers the revision of the file's text afterwards (-1 when the
   * file takes no edits), by which the editor knows its own text when it comes back.
   * `changedFrom`: where the change begins in the text, when the caller knows (nothing before it
   * changed); `changes`: the editor's own change of its text; `made`: the book's revision its
   * text showed and that text, so that a change made on an older text is carried over the newer one.
   */
  setEditorContent = (text: string, changedFrom = 0, changes?: ChangeSet, made?: EditorBase): number =>
    this.editorEdits.setEditorContent(text, changedFrom, changes, made);

  undo = (): void => this.editorEdits.step("undo");

  redo = (): void => this.editorEdits.step("redo");

  getFileContent = (key: FileKey): string => {
    const path = this.state.project?.files[key];
    return path ? (this.state.texts.get(path) ?? "") : "";
  };

  setFileContent = (key: FileKey, text: string): void => this.editorEdits.setFileContent(key, text);

  /**
   * A view's new text of a file, made from `against`, the text its form was filled from: only
   * the lines it changed there are applied on the file's text now, and lines that changed
   * meanwhile are held for the author to choose. `now`: written at once rather than after a pause.
   */
  setFileContentAgainst = (key: FileKey, against: string, text: string, { now = false } = {}): Promise<void> =>
    this.viewWrites.storeAgainst(key, against, text, now);

  /** The author's choice on a held change: keep the author's lines, or the file's. */
  resolveHeldChange = (id: number, choice: "mine" | "theirs"): void => {
    this.writes.resolveHeld(id, choice).catch((error: unknown) => showToast(errorText(error), "error"));
  };

  /** The author's word: a file whose write waits for another program is written now all the same. */
  writeAnyway = (path: string): void => {
    this.writes.writeAnyway(path).catch(() => undefined);
  };

  /** The characters file's new text, kept at once and written now rather than after a pause. */
  updatePersonnagesContent = (text: string): Promise<void> => this.viewWrites.updateCharacters(text);

  // --- writes ---------------------------------------------------------------------------------

  saveCurrent = (): Promise<void> => this.viewWrites.saveCurrent();

  /** Reads a file again (the current one by default); its unsaved edits are dropped. */
  reloadFile = async (path: string | null = this.currentPath()): Promise<void> => {
    this.held.takeFromEditors();
    if (!path) return;
    await this.writes.reload(path);
  };

  /** Whether anything the author changed has not reached the disk yet. */
  hasPendingWrites(): boolean {
    return this.writes.hasPending();
  }

  /**
   * Writes every pending change now and waits for every write in flight. Rejects with the
   * first failure's text once all have been tried; what failed stays pending and is retried.
   * Otherwise answers what was left unwritten (put off, held for the author's choice).
   * The views hand over what the author typed in them first.
   */
  flushPendingWrites = (options: FlushOptions = {}): Promise<FlushReport> => this.lifecycle.flush(options);

  /**
   * Before something that would go on without the unwritten text (an encryption that deletes
   * the book's folder): flushes, and when some text is still not on disk asks the author.
   * Answers true when nothing is left unwritten or the author lets it go.
   */
  settleBefore = (what: "encrypt"): Promise<boolean> => this.lifecycle.settleBefore(what);

  /**
   * Stops autosave until the returned function is called: edits made meanwhile stay pending.
   * An encryption of the open book holds it between the flush and its end, so that no write
   * lands in a folder being archived, or re-creates one the encryption removed.
   */
  holdAutosave = (): (() => void) => this.writes.holdAutosave();

  /**
   * The one way a view writes a file: `change` turns the file's latest text (the unsaved edits
   * held here, else the disk's) into the new one, or answers null to write nothing; a throw
   * refuses, and the call rejects with it. Made in the queue of its path: after every write of
   * it asked for before, and before any asked for after (see `WriteQueue.update`). Answers the
   * text written, or null.
   */
  updateFile = (path: string, change: (latest: string | null) => string | null): Promise<string | null> =>
    this.viewWrites.update(path, change);

  /** The translations view writes through the same path as every other view. */
  updateTranslationFile = this.updateFile;

  /**
   * Keeps a file besides the six open here (the bibliography): read now, watched, written by
   * `updateFile`. Answers its text, or null when it does not exist; rejects when it exists but
   * cannot be read.
   */
  trackFile = (path: string, written?: string): Promise<string | null> => this.writes.track(path, written);

  /**
   * The author's typing in a tracked file, kept until `saveFile` (see `EditorEdits.typeInFile`);
   * answers the text's revision afterwards (-1 when nothing was taken).
   */
  typeInFile = (path: string, text: string, changes: ChangeSet, made: EditorBase): number =>
    this.viewWrites.typeInFile(path, text, changes, made);

  /**
   * Writes what the author typed in a file now, on its latest text. Answers what became of it:
   * written, put off (another program is writing the file), or held for the author's choice
   * (another program changed the very same lines).
   */
  saveFile = (path: string): Promise<WriteOutcome> => this.viewWrites.saveFile(path);

  /** Whether the author changed a file and the change has not reached the disk yet. */
  hasUnsavedEdits = (path: string): boolean => this.ledger.isDirty(path);

  // --- book_meta.org ---------------------------------------------------------------------------

  saveBookMeta = (text: string): void => this.settings.save(text);

  /** Changes book_meta.org from its latest text; false when the book keeps no settings file. */
  updateBookMeta = (change: (text: string) => string): boolean => this.settings.update(change);

  // --- scope and go-to-line --------------------------------------------------------------------

  setScopedHeadingLine = (line: number | null): void => this.navigation.setScopedHeadingLine(line);

  setCursorLine = (line: number): void => {
    this.apply({ kind: "set", patch: { cursorLine: line } });
  };

  /**
   * Asks the editor and the preview to show a line of the whole current text; outside the
   * chapter scope, the scope moves to the chapter that holds it.
   */
  goToLine = (line: number): void => this.navigation.goToLine(line);

  navigateToLivreLine = (line: number): void => this.navigation.navigateToLivreLine(line);

  setCurrentFile = (key: FileKey): void => {
    this.held.takeFromEditors();
    this.apply({ kind: "set", patch: { currentFile: key } });
  };

  setCurrentView = (view: ViewId): void => {
    this.apply({ kind: "set", patch: { currentView: view } });
  };

  // --- translations ----------------------------------------------------------------------------

  setEditLang = (lang: string | null): Promise<void> => this.translations.setEditLang(lang);

  refreshEditTranslations = (): Promise<void> => this.translations.refresh();

  // --- writing log and git history -------------------------------------------------------------

  /** Reads the writing log again, so changes made since the book opened are shown; rejects when it cannot be read. */
  reloadSuiviEntries = (): Promise<void> => this.log.reload();

  /**
   * Appends a snapshot of the counts to the writing log, then reads the log back so that every
   * view sees the new row at once. Refused, with a text that says why, while the counts have not
   * settled (`settled`: they stand for the texts as they are now, see `OpenBook.countsSettled`).
   * Rejects with the error text when the line could not be written or read back.
   */
  recordSuiviSnapshot = (stats: BookStats, { settled }: { settled: boolean }): Promise<void> => {
    const refusal = snapshotRefusal(stats, settled, this.getFileContent("livre"));
    return refusal ? Promise.reject(translate(refusal)) : this.log.recordSnapshot(stats);
  };

  /** Appends today's line to the writing log when the book has none of this local day. */
  considerDailyLine = (stats: BookStats): void => this.log.considerDailyLine(stats);

  syncGitSuiviFromRepo = (): Promise<void> => this.log.syncGit();

  /** Makes a bibliography written since the opening (created, imported) the book's own. */
  setBibliographyFile = (path: string): void => {
    const { project } = this.state;
    if (!project || project.files.bibliography === path) return;
    this.apply({ kind: "set", patch: { project: { ...project, files: { ...project.files, bibliography: path } } } });
  };

  // --- opening and closing ---------------------------------------------------------------------

  openProject = (path: string): Promise<void> => this.lifecycle.open(path);

  /** The files holding text that could not be written: a write put off or failed, a change held. */
  unwrittenFiles(): string[] {
    return this.lifecycle.unwrittenFiles();
  }

  /**
   * What the window runs before it closes: every pending write is written, the shell told
   * meanwhile through `stillWorking` that the page is still writing. When some text could not
   * be, the window stays ("stay") and the author is asked.
   */
  beforeWindowCloses = (stillWorking?: () => void): Promise<"stay" | undefined> => this.lifecycle.beforeWindowCloses(stillWorking);

  /**
   * The author's answer to the closing question: stay, close and lose what was not written
   * (true), or wait for it to be written and then go on.
   */
  answerClosing = (answer: ClosingAnswer | boolean): void => this.lifecycle.answerClosing(answer);

  /** The author no longer waits for the writes in order to close: the book and the window stay. */
  stopWaitingToClose = (): void => this.lifecycle.stopWaiting();

  /**
   * Closes the book. Pending writes are written first; when some text could not be written
   * (a failed write, a held change) the book stays open, the author is asked, and the result
   * is false.
   */
  closeProject = (options: CloseOptions = {}): Promise<boolean> => this.lifecycle.close(options);

  // --- outside changes -------------------------------------------------------------------------

  /** Starts the outside-change watch again after `dispose` (a remount of the provider). */
  activate(): void {
    this.watch.resume();
  }

  dispose(): void {
    this.watch.stop();
  }
}
