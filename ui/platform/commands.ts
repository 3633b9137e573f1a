/**
 * The page's only door to the back end: every command and plugin call goes through `invoke`.
 *
 * The channel itself is installed on the window by the shell before any page code runs; this
 * module reaches it through `setCommandChannel`/`currentChannel` so that tests can put a fake in
 * its place without a window of the desktop shell.
 */
import { GLOSSARY_STARTER } from "./bookTemplates";
import type { VelmoraChannel } from "./channel";
import { errorText } from "./errorText";

export { localFileUrl } from "./channel";

/** The part of `window.velmora` that commands go through. */
export type CommandChannel = Pick<VelmoraChannel, "invoke">;

let installedChannel: CommandChannel | null = null;

/** Replaces the channel (tests install a fake; `null` goes back to the window's own). */
export function setCommandChannel(channel: CommandChannel | null): void {
  installedChannel = channel;
}

function currentChannel(): CommandChannel | null {
  if (installedChannel) return installedChannel;
  const fromWindow = (globalThis as { velmora?: CommandChannel }).velmora;
  return fromWindow && typeof fromWindow.invoke === "function" ? fromWindow : null;
}

/**
 * Calls one command with one argument object (camelCase keys) and resolves with its result;
 * a failure rejects with the command's error text, a plain string.
 */
export async function invoke<T = unknown>(name: string, args: Record<string, unknown> = {}): Promise<T> {
  const channel = currentChannel();
  if (!channel) throw "Canal de commandes indisponible";
  try {
    return (await channel.invoke(name, args)) as T;
  } catch (reason) {
    throw errorText(reason);
  }
}

// ---------------------------------------------------------------------------------------------
// Records the back end answers with (their JSON keys are the back end's own).

export interface BookFiles {
  livre: string;
  intrigues: string;
  personnages: string;
  notes_intention: string;
  taches: string;
  glossaire: string | null;
  suivi: string | null;
  frequence_mots: string | null;
  occurrences_personnages: string | null;
  intrigues_csv: string | null;
  bibliography: string | null;
  suivi_git: string | null;
}

export interface BookProject {
  path: string;
  name: string;
  files: BookFiles;
  assets_dir: string;
  build_dir: string;
  inspirations_dir: string;
  images_dir: string;
  /**
   * The book's files that are symbolic links leading out of its folder, with where each leads:
   * nothing is written through one without the author's yes for this opening.
   */
  links_out?: LinkOutOfBook[];
}

export interface LinkOutOfBook {
  /** Its name in the book folder. */
  file: string;
  /** Its path as the book's files are written. */
  path: string;
  /** Where it leads. */
  target: string;
  /**
   * "file": one of the book's own files, written through only with the author's yes;
   * "translation": a file of its i18n/ folder, and "picture": an entry of a picture folder (or
   * the folder itself, with all beneath it), neither read without it; "repository": its `.git`
   * naming a repository elsewhere, whose history is read only with it. Absent: "file".
   */
  kind?: "file" | "translation" | "picture" | "repository";
}

/** One commit of the manuscript's history. */
export interface GitSuiviRow {
  date: string;
  commit: string;
  mots: number;
  ajouts: number;
  suppressions: number;
}

export interface KeyPair {
  public_key: string;
  private_key: string;
}

/** Counts of the open book, as the writing log records them. */
export interface BookStats {
  mots: number;
  chapitres: number;
  sousChapitres: number;
  personnages: number;
  intrigues: number;
  motsPersonnages: number;
}

/** What a successful compilation answers: the EPUB written and what pandoc printed. */
export interface CompileEbookResult {
  output_path: string;
  log: string;
}

export interface EncryptBookRequest {
  bookPath: string;
  outputPath?: string | null;
  passphrase?: string | null;
  /** One public key per line. */
  publicKeys?: string | null;
  deleteSource: boolean;
}

export interface DecryptBookRequest {
  archivePath: string;
  outputPath?: string | null;
  passphrase?: string | null;
  /** One private key per line. */
  privateKeys?: string | null;
}

// ---------------------------------------------------------------------------------------------
// Typed wrappers, one per command.

/**
 * Opens a book folder. A book without a glossary gets the starter glossary written first, so
 * that every view can rely on `files.glossaire`; a failed write fails the opening.
 */
export async function loadBook(path: string): Promise<BookProject> {
  const project = await invoke<BookProject>("load_book", { path });
  if (project.files.glossaire) return project;
  const glossaryPath = `${project.path}/glossaire.org`;
  await createTextFile(glossaryPath, GLOSSARY_STARTER);
  return { ...project, files: { ...project.files, glossaire: glossaryPath } };
}

export function createBook(parentDir: string, bookName: string): Promise<BookProject> {
  return invoke<BookProject>("create_book", { parentDir: parentDir.trim(), bookName: bookName.trim() });
}

export function readTextFile(path: string): Promise<string> {
  return invoke<string>("read_text_file", { path });
}

const READ_FAILURE = "Lecture impossible: ";

/**
 * Reads one of the book's files. A failure names the file: the system's text alone ("stream did
 * not contain valid UTF-8") leaves the author to guess which of the book's files is at fault.
 */
export async function readBookFile(path: string): Promise<string> {
  try {
    return await readTextFile(path);
  } catch (error) {
    throw namedReadFailure(path, error);
  }
}

function namedReadFailure(path: string, error: unknown): string {
  const text = errorText(error);
  const name = path.slice(path.lastIndexOf("/") + 1);
  // A refusal that names the file already (a pipe in its place) is passed on as it is.
  if (text.startsWith(`Lecture impossible de ${name}:`)) return text;
  return text.startsWith(READ_FAILURE) ? `Lecture impossible de ${name}: ${text.slice(READ_FAILURE.length)}` : `${name}: ${text}`;
}

/** One read of a file with how it stood: another program may have been writing it. */
export interface FileRead {
  /** Empty when `unchanged`. */
  content: string;
  /** The file still bore the stamp the read named, and no writer held it: it was not read again. */
  unchanged?: true;
  /** A program held it open for writing (where the system tells), or it changed while it was read. */
  beingWritten: boolean;
  /** A program holds it open for writing, however long ago it last changed it (where the system tells). */
  heldOpen?: boolean;
  /** Whether the system can tell who holds it open for writing: false on a network or FUSE mount. */
  writersKnown?: boolean;
  /** Milliseconds since it last changed; negative for a file stamped in the future. */
  changedAgoMs: number;
  /** The same for two reads only when the file did not change between them. */
  stamp: string;
}

/**
 * Reads one of the book's files with how it stood (see `readBookFile` for failures). With
 * `unlessStamp`, the stamp of an earlier read, a file that still bears it and that no writer
 * holds is answered `unchanged`, without its content.
 */
export async function readBookFileWithState(path: string, unlessStamp?: string): Promise<FileRead> {
  try {
    const read = await invoke<FileRead>("read_text_file", { path, withState: true, ...(unlessStamp !== undefined ? { unlessStamp } : {}) });
    return read.unchanged ? { ...read, content: "" } : read;
  } catch (error) {
    throw namedReadFailure(path, error);
  }
}

/** How the back end's refusal of a conditional write begins; the file's path follows. */
const CHANGED_SINCE_READ = "Fichier modifié entre-temps: ";

/**
 * The SHA-256 of the text's UTF-8 bytes, in lowercase hex: the bytes the back end read the text
 * from. The page is served from a scheme the shell declares secure, so the browser's own
 * digest is there.
 */
async function sha256Hex(text: string): Promise<string> {
  const digest = await globalThis.crypto.subtle.digest("SHA-256", new TextEncoder().encode(text));
  return Array.from(new Uint8Array(digest), (byte) => byte.toString(16).padStart(2, "0")).join("");
}

/**
 * Replaces a file with `content`. With `expected`, the text the writer read and merged its
 * change into, the file is replaced only if it still holds exactly that text: when another
 * program changed (or removed) it since the read, nothing is written and the call rejects with
 * a text that `isChangedSinceRead` recognises, so the writer can read again and merge anew.
 */
export async function writeTextFile(
  path: string,
  content: string,
  expected?: string,
  { linkTarget, bookFolder, overHeldOpen = false }: { linkTarget?: string; bookFolder?: string; overHeldOpen?: boolean } = {},
): Promise<null> {
  // The author's yes to writing through a book file that leads out of the book's folder (the
  // folder of the book the file belongs to), given for the place it led to when asked: the back
  // end refuses such a write without it, and refuses it too once the link leads elsewhere. And
  // the author's word to replace a file another program keeps open for writing.
  const yes = {
    ...(linkTarget !== undefined ? { throughLinkOut: true, linkTarget } : {}),
    ...(bookFolder !== undefined ? { bookFolder } : {}),
    ...(overHeldOpen ? { overHeldOpen: true } : {}),
  };
  if (expected === undefined) {
    await invoke("write_text_file", { path, content, ...yes });
  } else {
    await invoke("write_text_file", { path, content, expectedSha256: await sha256Hex(expected), ...yes });
  }
  return null;
}

/** Whether a rejection of `writeTextFile` means the file changed since the writer read it. */
export function isChangedSinceRead(error: unknown): boolean {
  return errorText(error).startsWith(CHANGED_SINCE_READ);
}

/** How the back end's refusal of a write through a link out that now leads elsewhere begins. */
const LINK_MOVED = "Lien modifié depuis votre accord: ";

/** Whether a rejection of `writeTextFile` means the link written through no longer leads where the author allowed. */
export function isLinkMoved(error: unknown): boolean {
  return errorText(error).startsWith(LINK_MOVED);
}

/** How the back end's refusal of a conditional write over a file still being written begins. */
const BEING_WRITTEN = "Fichier en cours d'écriture par un autre programme: ";

/** Whether a rejection of `writeTextFile` means another program is still writing the file: the write waits. */
export function isBeingWritten(error: unknown): boolean {
  return errorText(error).startsWith(BEING_WRITTEN);
}

/** How the back end's refusal to replace a file another program keeps open for writing begins. */
const HELD_OPEN = "Fichier tenu ouvert en écriture par un autre programme: ";

/**
 * Whether a rejection of `writeTextFile` means another program keeps the file open for writing:
 * the write waits for it to close the file, or for the author's word.
 */
export function isHeldOpen(error: unknown): boolean {
  return errorText(error).startsWith(HELD_OPEN);
}

/**
 * Creates a starter file that a book lacks. Anything already at the path is refused, never
 * replaced: a symbolic link there (even one that points nowhere) would otherwise make the file
 * appear wherever it points, outside the book.
 */
export async function createTextFile(path: string, content: string): Promise<null> {
  await invoke("write_text_file", { path, content, createNew: true });
  return null;
}

/**
 * Writes a secret (a private key) into a new file that only its owner can read. An existing
 * file is refused, never replaced: it may be the only copy of an older key.
 */
export async function writeOwnerOnlyTextFile(path: string, content: string): Promise<null> {
  await invoke("write_text_file", { path, content, ownerOnly: true });
  return null;
}

/** The channel hands raw answers over as an ArrayBuffer or a byte view; callers get bytes. */
export async function readBinaryFile(path: string): Promise<Uint8Array> {
  const answer = await invoke<unknown>("read_binary_file", { path });
  if (answer instanceof Uint8Array) return answer;
  if (answer instanceof ArrayBuffer) return new Uint8Array(answer);
  if (ArrayBuffer.isView(answer)) return new Uint8Array(answer.buffer, answer.byteOffset, answer.byteLength);
  if (Array.isArray(answer)) return Uint8Array.from(answer as number[]);
  throw "Lecture impossible: réponse binaire inattendue";
}

/** Bytes as base64 text, made by the browser's own encoder off the script's hot path. */
function base64Of(bytes: Uint8Array): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => {
      const url = String(reader.result);
      resolve(url.slice(url.indexOf(",") + 1));
    };
    reader.onerror = () => reject(reader.error?.message ?? "Lecture impossible");
    reader.readAsDataURL(new Blob([bytes as Uint8Array<ArrayBuffer>]));
  });
}

/**
 * Writes bytes to a new file; when the name is taken the back end picks the first free
 * numbered one (photo_2.jpg) and never replaces anything. Resolves with the path written.
 * The bytes travel as one base64 text: a photograph as a JSON array of numbers would be
 * several times its size and freeze the page while it is built and parsed.
 */
export async function writeBinaryFile(path: string, bytes: Uint8Array): Promise<string> {
  return invoke<string>("write_binary_file", { path, bytes: await base64Of(bytes) });
}

export function listImages(dir: string): Promise<string[]> {
  return invoke<string[]>("list_images", { dir });
}

/**
 * The images of several folders as one sorted list without repeats. A folder that cannot be
 * listed (missing, unreadable) simply contributes nothing.
 */
export async function listImagesIn(dirs: readonly string[]): Promise<string[]> {
  const lists = await Promise.all(dirs.map((dir) => listImages(dir).catch(() => [] as string[])));
  const unique = Array.from(new Set(lists.flat()));
  // Code-unit order, the same order the back end's byte sort gives for ASCII names.
  return unique.sort((a, b) => (a < b ? -1 : a > b ? 1 : 0));
}

export function copyFile(source: string, dest: string): Promise<string> {
  return invoke<string>("copy_file", { source, dest });
}

/** The last component of a path written with slashes or backslashes. */
function lastPathPart(path: string): string {
  const cut = Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\"));
  return path.slice(cut + 1);
}

function bytesEqual(a: Uint8Array, b: Uint8Array): boolean {
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) return false;
  return true;
}

/** The same naming rule the back end uses for a taken name: photo.jpg -> photo_2.jpg. */
function numberedName(fileName: string, n: number): string {
  const dot = fileName.lastIndexOf(".");
  if (dot <= 0) return `${fileName}_${n}`;
  const stem = fileName.slice(0, dot);
  const extension = fileName.slice(dot + 1);
  return extension ? `${stem}_${n}.${extension}` : `${stem}_${n}`;
}

const MISSING_FILE = "(os error 2)";
const LAST_NUMBERED_NAME = 999;

/**
 * Makes a picked image usable from the book's Org files. An image already inside the book stays
 * where it is; any other is copied into the book's images folder. An image of the same name
 * already there is never replaced by a different one: identical bytes reuse it, different bytes
 * go to the first free numbered name.
 */
export async function importImage(project: BookProject, file: string): Promise<string> {
  const bookFolder = project.path.replace(/\/+$/, "");
  if (file.startsWith(`${bookFolder}/`)) return file.slice(bookFolder.length + 1);

  const fileName = lastPathPart(file) || "image";
  let sourceBytes: Uint8Array | null = null;
  let target: string | null = null;
  for (let n = 1; n <= LAST_NUMBERED_NAME && target === null; n++) {
    const candidate = `${project.images_dir}/${n === 1 ? fileName : numberedName(fileName, n)}`;
    let existing: Uint8Array;
    try {
      existing = await readBinaryFile(candidate);
    } catch (error) {
      // Only a name that does not exist at all is free; anything unreadable there is kept.
      if (typeof error === "string" && error.endsWith(MISSING_FILE)) {
        await copyFile(file, candidate);
        target = candidate;
      }
      continue;
    }
    sourceBytes ??= await readBinaryFile(file);
    if (bytesEqual(existing, sourceBytes)) target = candidate;
  }
  if (target === null) throw `Aucun nom libre pour ${fileName} dans ${project.images_dir}`;
  return target.startsWith(`${bookFolder}/`) ? target.slice(bookFolder.length + 1) : target;
}

export async function openInEmacs(filePath: string): Promise<null> {
  await invoke("open_in_emacs", { filePath });
  return null;
}

/**
 * What the author said of the book's repository lying outside its folder (a `.git` file naming
 * one elsewhere): the place the opening question named, when the author allowed reading it.
 * The back end reads that repository's history only while its `.git` still leads exactly there.
 * Sent only when given.
 */
export interface RepositoryAccess {
  allowedRepository?: string | null;
}

function repositoryArgs({ allowedRepository }: RepositoryAccess): Record<string, string> {
  return allowedRepository ? { allowedRepository } : {};
}

/** Whether the book has a repository, inside its folder or not: nothing of it is read. */
export function bookHasGit(bookPath: string): Promise<boolean> {
  return invoke<boolean>("book_has_git", { bookPath });
}

export function syncGitSuivi(bookPath: string, livrePath: string, access: RepositoryAccess = {}): Promise<GitSuiviRow[]> {
  return invoke<GitSuiviRow[]>("sync_git_suivi", { bookPath, livrePath, ...repositoryArgs(access) });
}

/** The book's stored cover as a full path, or null when none is stored or its file is gone. */
export function getEbookCover(bookPath: string): Promise<string | null> {
  return invoke<string | null>("get_ebook_cover", { bookPath });
}

/** Why the cover (relative to the book or absolute) would be left out of the EPUB, or null when it goes in. */
export function checkEbookCover(bookPath: string, coverPath: string): Promise<string | null> {
  return invoke<string | null>("check_ebook_cover", { bookPath, coverPath });
}

/** Stores the cover choice; an empty text stores "no cover". */
export async function setEbookCover(bookPath: string, coverPath: string): Promise<null> {
  await invoke("set_ebook_cover", { bookPath, coverPath });
  return null;
}

/** `language` is the book's own: the EPUB's language unless the manuscript names one itself. */
export function compileEbook(
  bookPath: string,
  livrePath: string,
  coverImage: string | null,
  bibliography: string | null,
  language: string | null = null,
): Promise<CompileEbookResult> {
  return invoke<CompileEbookResult>("compile_ebook", {
    bookPath,
    livrePath,
    coverImage: coverImage ?? null,
    bibliography: bibliography ?? null,
    language: language ?? null,
  });
}

/** Stops the book's compilation under way (it then answers that it was cancelled); true when one ran. */
export function cancelEbookCompile(bookPath: string): Promise<boolean> {
  return invoke<boolean>("cancel_compile_ebook", { bookPath });
}

export function generateAgeKeypair(): Promise<KeyPair> {
  return invoke<KeyPair>("generate_age_keypair", {});
}

/** The back end reads an empty text as a real value: an unused choice travels as null. */
function textOrNull(value: string | null | undefined): string | null {
  return value ? value : null;
}

/** The archive written, and what of the book was left out of it. */
export interface EncryptedBook {
  path: string;
  /** Links that lead out of the book's folder. */
  left_out: string[];
  /** Pipes, sockets and devices: they hold no text. */
  special_left_out?: string[];
}

export function encryptBook(request: EncryptBookRequest): Promise<EncryptedBook> {
  return invoke<EncryptedBook>("encrypt_book", {
    bookPath: request.bookPath,
    outputPath: textOrNull(request.outputPath),
    passphrase: textOrNull(request.passphrase),
    publicKeys: textOrNull(request.publicKeys),
    deleteSource: request.deleteSource,
  });
}

export function decryptBook(request: DecryptBookRequest): Promise<string> {
  return invoke<string>("decrypt_book", {
    archivePath: request.archivePath,
    outputPath: textOrNull(request.outputPath),
    passphrase: textOrNull(request.passphrase),
    privateKeys: textOrNull(request.privateKeys),
  });
}

/** One row of the writing log, in the column order of its header. */
function suiviLine(stats: BookStats, at: Date = new Date()): string {
  return [
    at.toISOString(),
    stats.mots,
    stats.chapitres,
    stats.personnages,
    stats.intrigues,
    stats.sousChapitres,
    stats.motsPersonnages,
  ].join(";");
}

export async function appendSuiviLine(project: BookProject, stats: BookStats): Promise<null> {
  const path = project.files.suivi ?? `${project.path}/suivi_livre.csv`;
  await invoke("append_suivi_line", { path, line: suiviLine(stats) });
  return null;
}

/** The bibliography used when the book has none of its own. */
export function bibliographyPath(bookPath: string): string {
  return `${bookPath}/references.bib`;
}

