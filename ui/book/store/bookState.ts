/**
 * What the book store tells the views (`BookState`), and what every part of the store needs of
 * the store itself (`StoreHost`): the state, the one way to change it (`StateChange`), and the
 * book session that work begun for an earlier book checks before each step.
 */
import type { BookProject, GitSuiviRow } from "../../platform/commands";
import type { FileKey, ViewId } from "../bookTypes";
import type { SuiviRow } from "../suivi";
import { translationFilePath } from "../translationFiles";
import type { KnownOfText } from "./derivedOutline";
import type { HeldChange } from "./heldChanges";
import type { HistoryEntry } from "./undoHistories";
import type { UnwrittenWrite } from "./writeOutcomes";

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
  /** The author's changes held because another program changed the very same lines. */
  heldChanges: readonly HeldChange[];
  /** Files whose last write did not reach the disk (put off, held, failed), and why. */
  unwrittenWrites: readonly UnwrittenWrite[];
  /** Closing the book or the window waits on the author: some text could not be written. */
  closing: ClosingQuestion | null;
  /** The author chose to wait for the writes before this goes on (closes, or encrypts). */
  waitingToClose: ClosingQuestion["what"] | null;
  /** Files shown read-only, each with the reason told to the author (a link out not allowed). */
  readOnlyFiles: ReadonlyMap<string, string>;
  /** The book's repository outside its folder that the author allowed reading, as it was named (told to the history commands). */
  allowedRepository: string | null;
}

/**
 * The question asked before going on over text that could not be written: closing the book or
 * the window, or an encryption that deletes the book's folder.
 */
export interface ClosingQuestion {
  what: "book" | "window" | "encrypt";
  /** The files whose changes would be lost, as the author knows them. */
  files: readonly string[];
  /** Some of them only wait (another program is writing them): waiting may see them written. */
  canWait?: boolean;
}

export const BOOK_RESET = {
  project: null,
  currentFile: "livre",
  editLangs: {},
  editTranslations: [],
  currentView: "editor",
  texts: new Map<string, string>(),
  scope: null,
  // The caret's line belongs to the book it was in: the next book starts at its top.
  cursorLine: 0,
  isDirty: false,
  bookMetaContent: "",
  bookMetaPath: null,
  suiviEntries: [],
  gitSuiviEntries: [],
  hasGitRepo: false,
  allowedRepository: null,
  canUndo: false,
  canRedo: false,
  heldChanges: [],
  unwrittenWrites: [],
  closing: null,
  waitingToClose: null,
  readOnlyFiles: new Map<string, string>(),
} as const satisfies Partial<BookState>;

export function initialState(): BookState {
  return { ...BOOK_RESET, scrollTarget: null, goToLineCounter: 0, bookLoading: false };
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

/**
 * A change a part of the store asks for. The store applies every one in a single place, which
 * keeps what is drawn from the state in step with it before anyone is told.
 */
export type StateChange =
  /** Sets fields of the state; an empty patch only draws again what depends on unsaved work and undo. */
  | { kind: "set"; patch: Partial<BookState> }
  /**
   * Sets a text under a new revision; `known` is what is already known of it, `history` how the
   * change meets the file's undo history (none: the history is left as it is, as after an undo
   * or redo, which moved it itself).
   */
  | { kind: "putText"; path: string; text: string; known?: KnownOfText; history?: HistoryEntry }
  /** Asks every editor for the typed text it still holds, before anything moves the text under it. */
  | { kind: "takeHeldEdits" }
  /**
   * The open book ends (closed, or replaced by one being opened), without anything written:
   * every part forgets what it kept of it, and work begun for it stops at its next step.
   */
  | { kind: "endBook" };

/** A part that keeps something of the open book, and forgets it when the book ends. */
export interface KeepsBook {
  forget(): void;
}

export interface StoreHost {
  state(): BookState;
  /** The one way a part changes the state. */
  apply(change: StateChange): void;
  /** Changes whenever a book is set or closed; work begun for another book stops at its next step. */
  session(): number;
  /** How a file is named to the author. */
  fileLabel(path: string): string;
}
