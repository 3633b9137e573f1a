/**
 * The security view's rules, apart from its components: what each form must hold before a
 * command is sent, what is sent, and the names proposed for archives, restored folders and keys.
 */
import type { DecryptBookRequest, EncryptBookRequest } from "../platform/commands";

export type EncryptMode = "passphrase" | "publicKey";

export interface EncryptForm {
  bookFolder: string;
  outputFile: string;
  mode: EncryptMode;
  passphrase: string;
  confirmation: string;
  publicKeys: string;
  deleteSource: boolean;
}

export interface DecryptForm {
  archive: string;
  destination: string;
  passphrase: string;
  privateKeys: string;
}

/** Dictionary keys of the checks made before anything is sent. */
export type EncryptCheck =
  | "crypto.errorNoBookPath"
  | "crypto.errorNoPassphrase"
  | "crypto.errorPassphraseMismatch"
  | "crypto.errorNoPublicKey";
export type DecryptCheck = "crypto.errorNoArchivePath" | "crypto.errorNoSecret";

export const DEFAULT_RESTORED_FOLDER = "livre_dechiffre";
export const PRIVATE_KEY_FILE_NAME = "cle-privee-livre.txt";
export const MAX_KEY_BULLETS = 48;

export const EMPTY_ENCRYPT_FORM: EncryptForm = {
  bookFolder: "",
  outputFile: "",
  mode: "passphrase",
  passphrase: "",
  confirmation: "",
  publicKeys: "",
  deleteSource: false,
};

/** The last component of a path written with "/" or "\\" (empty when the path ends with one). */
export function lastPathComponent(path: string): string {
  return path.slice(Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\")) + 1);
}

/**
 * The folder an archive restores to: its file name without one final ".livre.age", then
 * without one final ".age", case ignored.
 */
export function decryptedFolderName(fileName: string): string {
  const name = fileName.replace(/\.livre\.age$/i, "").replace(/\.age$/i, "");
  return name || DEFAULT_RESTORED_FOLDER;
}

/** The name the save dialog proposes for the archive of a folder. */
export function proposedArchiveName(bookFolder: string): string {
  return `${lastPathComponent(bookFolder.trim()) || "livre"}.livre.age`;
}

/** The destination proposed once the author picks the parent folder of a restored book. */
export function destinationUnder(parent: string, archive: string): string {
  return `${parent}/${decryptedFolderName(lastPathComponent(archive.trim()))}`;
}

/** A key read from a file joins the keys already typed, one per line. */
export function appendKey(keysText: string, fileText: string): string {
  const added = fileText.trim();
  const existing = keysText.trim();
  return existing ? `${existing}\n${added}` : added;
}

/** What stands for a hidden private key: one bullet per character, at most 48. */
export function maskedKey(key: string): string {
  return "•".repeat(Math.min(key.length, MAX_KEY_BULLETS));
}

/**
 * The first check the encrypt form fails, or null. A passphrase of blanks passes: it is the
 * back end that decides what a passphrase is, and it must be sent as typed.
 */
export function checkEncryptForm(form: EncryptForm): EncryptCheck | null {
  if (!form.bookFolder.trim()) return "crypto.errorNoBookPath";
  if (form.mode === "passphrase") {
    if (form.passphrase === "") return "crypto.errorNoPassphrase";
    if (form.confirmation !== form.passphrase) return "crypto.errorPassphraseMismatch";
  } else if (!form.publicKeys.trim()) {
    return "crypto.errorNoPublicKey";
  }
  return null;
}

/** Only the chosen method's secret travels; paths are trimmed, the passphrase never is. */
export function encryptRequest(form: EncryptForm): EncryptBookRequest {
  return {
    bookPath: form.bookFolder.trim(),
    outputPath: form.outputFile.trim() || null,
    passphrase: form.mode === "passphrase" ? form.passphrase : null,
    publicKeys: form.mode === "publicKey" ? form.publicKeys : null,
    deleteSource: form.deleteSource,
  };
}

export function checkDecryptForm(form: DecryptForm): DecryptCheck | null {
  if (!form.archive.trim()) return "crypto.errorNoArchivePath";
  if (!form.passphrase.trim() && !form.privateKeys.trim()) return "crypto.errorNoSecret";
  return null;
}

/** The passphrase goes as typed, like the encrypt panel sends it; the rest trimmed. */
export function decryptRequest(form: DecryptForm): DecryptBookRequest {
  return {
    archivePath: form.archive.trim(),
    outputPath: form.destination.trim() || null,
    passphrase: form.passphrase || null,
    privateKeys: form.privateKeys.trim() || null,
  };
}

function normaliseFolder(path: string): string {
  return path.trim().replace(/\/+$/, "");
}

/**
 * Whether encrypting `folder` takes `bookPath` with it: the same folder however spelled
 * ("/a/b" and "/a/b/ "), or one of its ancestors.
 */
export function folderHolds(folder: string, bookPath: string): boolean {
  const outer = normaliseFolder(folder);
  const inner = normaliseFolder(bookPath);
  if (!outer || !inner) return false;
  return inner === outer || inner.startsWith(`${outer}/`);
}

/** The same path however spelled, or one of the two holding the other. */
export function pathsOverlap(a: string, b: string): boolean {
  return folderHolds(a, b) || folderHolds(b, a);
}

/** The archive beside `folder` that an encryption writes when no output file is given. */
function defaultArchive(folder: string): string {
  return `${normaliseFolder(folder)}.livre.age`;
}

/**
 * The folder a decryption writes when no destination is given, as the back end names it:
 * beside the archive, its name without every final ".livre.age", then every final ".age",
 * in their exact case.
 */
export function defaultRestoredFolder(archive: string): string {
  const path = archive.trim();
  const name = lastPathComponent(path);
  const stem = name.replace(/(?:\.livre\.age)+$/, "").replace(/(?:\.age)+$/, "");
  return path.slice(0, path.length - name.length) + (stem || DEFAULT_RESTORED_FOLDER);
}

/** What an encryption of this form reads and writes: the book folder and its archive. */
export function encryptTargets(form: EncryptForm): string[] {
  if (!form.bookFolder.trim()) return [];
  return [form.bookFolder, form.outputFile.trim() || defaultArchive(form.bookFolder)];
}

/** What a decryption of this form reads and writes: the archive and the restored folder. */
export function decryptTargets(form: DecryptForm): string[] {
  if (!form.archive.trim()) return [];
  return [form.archive, form.destination.trim() || defaultRestoredFolder(form.archive)];
}
