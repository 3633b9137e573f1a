/**
 * What the start screen remembers between runs: the books opened lately, each one's title and
 * cover, ready-made cover thumbnails, and which books now live in an encrypted archive.
 *
 * Everything is a cache of what the book folders hold, so a broken or missing stored value reads
 * as empty and is replaced at the next write; nothing here is ever reported to the user.
 */
import { invoke, readBinaryFile } from "./commands";

const RECENT_PATHS_KEY = "velmora-gui-recent-paths";
const RECENT_META_KEY = "velmora-gui-recent-meta-cache";
const RECENT_ENCRYPTED_KEY = "velmora-gui-recent-encrypted";
const COVER_THUMBS_KEY = "velmora-gui-recent-cover-thumbs";

const MAX_RECENT = 8;
const THUMBNAIL_WIDTH = 240;
/**
 * The page decodes the back end's bounded copy of a cover, never the file itself: a cover can
 * have any number of pixels. The box leaves a tall cover its full width once drawn.
 */
const COVER_DECODE_BOX = 960;
const THUMBNAIL_QUALITY = 0.82;

export interface RecentMeta {
  title: string;
  cover: string | null;
}

export interface CoverThumb {
  cover: string;
  data: string;
}

function storage(): Storage | null {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}

function readJson(key: string): unknown {
  try {
    const text = storage()?.getItem(key);
    return text ? JSON.parse(text) : undefined;
  } catch {
    return undefined;
  }
}

/** False when the store refused (full, or unavailable); the old value then stays. */
function writeJson(key: string, value: unknown): boolean {
  try {
    const store = storage();
    if (!store) return false;
    store.setItem(key, JSON.stringify(value));
    return true;
  } catch {
    return false;
  }
}

function isPlainObject(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

/** A map built without a prototype, so a stored book path such as "__proto__" is just a key. */
function emptyMap<T>(): Record<string, T> {
  return Object.create(null) as Record<string, T>;
}

function readMap<T>(key: string, pick: (value: unknown) => T | undefined): Record<string, T> {
  const stored = readJson(key);
  const map = emptyMap<T>();
  if (!isPlainObject(stored)) return map;
  for (const [path, value] of Object.entries(stored)) {
    const picked = pick(value);
    if (picked !== undefined) map[path] = picked;
  }
  return map;
}

/** Leading and trailing blanks and every trailing "/" removed. */
function normaliseBookPath(path: string): string {
  return path.trim().replace(/\/+$/, "");
}

// --- recent paths ------------------------------------------------------------------------------

export function loadRecentPaths(): string[] {
  const stored = readJson(RECENT_PATHS_KEY);
  return Array.isArray(stored) ? stored.filter((entry): entry is string => typeof entry === "string") : [];
}

function storeRecentPaths(paths: string[]): void {
  if (writeJson(RECENT_PATHS_KEY, paths)) return;
  // A full store must not stop a book from opening. The thumbnails are the largest value and
  // can be drawn again from the covers, so they make room for the list before it gives up.
  try {
    storage()?.removeItem(COVER_THUMBS_KEY);
  } catch {
    return;
  }
  writeJson(RECENT_PATHS_KEY, paths);
}

export function addRecentPath(path: string): void {
  const trimmed = path.trim();
  if (!trimmed) return;
  const rest = loadRecentPaths().filter((entry) => entry !== trimmed);
  storeRecentPaths([trimmed, ...rest].slice(0, MAX_RECENT));
}

/**
 * Forgets a book. Its path may have been recorded as the user typed it or normalised (an
 * encryption records the normalised form), so both forms go.
 */
export function removeRecentBook(path: string): void {
  const normalised = normaliseBookPath(path);
  const forms = new Set([path, normalised]);
  storeRecentPaths(loadRecentPaths().filter((entry) => !forms.has(entry)));

  const meta = loadRecentMeta();
  if (deleteKeys(meta, forms)) writeJson(RECENT_META_KEY, meta);

  const encrypted = loadEncryptedBooks();
  if (deleteKeys(encrypted, forms)) writeJson(RECENT_ENCRYPTED_KEY, encrypted);
}

function deleteKeys(map: Record<string, unknown>, keys: Iterable<string>): boolean {
  let deleted = false;
  for (const key of keys) {
    if (Object.hasOwn(map, key)) {
      delete map[key];
      deleted = true;
    }
  }
  return deleted;
}

function pruneMap(key: string, map: Record<string, unknown>, keep: readonly string[]): void {
  const kept = new Set(keep);
  if (deleteKeys(map, Object.keys(map).filter((path) => !kept.has(path)))) writeJson(key, map);
}

// --- titles and covers ----------------------------------------------------------------------------

export function loadRecentMeta(): Record<string, RecentMeta> {
  return readMap(RECENT_META_KEY, (value) =>
    isPlainObject(value) && typeof value.title === "string"
      ? { title: value.title, cover: typeof value.cover === "string" ? value.cover : null }
      : undefined,
  );
}

export function setRecentMeta(path: string, meta: RecentMeta): void {
  const all = loadRecentMeta();
  all[path] = { title: meta.title, cover: meta.cover };
  writeJson(RECENT_META_KEY, all);
}

export function removeRecentMeta(path: string): void {
  const all = loadRecentMeta();
  if (deleteKeys(all, [path])) writeJson(RECENT_META_KEY, all);
}

export function pruneRecentMeta(paths: readonly string[]): void {
  pruneMap(RECENT_META_KEY, loadRecentMeta(), paths);
}

// --- encrypted books ------------------------------------------------------------------------------

export function loadEncryptedBooks(): Record<string, string> {
  return readMap(RECENT_ENCRYPTED_KEY, (value) => (typeof value === "string" ? value : undefined));
}

export function markBookEncrypted(bookPath: string, archivePath: string): void {
  const normalised = normaliseBookPath(bookPath);
  addRecentPath(normalised);
  const all = loadEncryptedBooks();
  all[normalised] = archivePath;
  writeJson(RECENT_ENCRYPTED_KEY, all);
}

export function unmarkBookEncrypted(bookPath: string): void {
  const all = loadEncryptedBooks();
  if (deleteKeys(all, [normaliseBookPath(bookPath)])) writeJson(RECENT_ENCRYPTED_KEY, all);
}

// --- cover thumbnails ------------------------------------------------------------------------------

export function loadCoverThumbs(): Record<string, CoverThumb> {
  return readMap(COVER_THUMBS_KEY, (value) =>
    isPlainObject(value) && typeof value.cover === "string" && typeof value.data === "string"
      ? { cover: value.cover, data: value.data }
      : undefined,
  );
}

export function pruneCoverThumbs(paths: readonly string[]): void {
  pruneMap(COVER_THUMBS_KEY, loadCoverThumbs(), paths);
}

async function decodeImage(url: string): Promise<HTMLImageElement> {
  const image = new Image();
  image.src = url;
  await image.decode();
  return image;
}

/**
 * Draws a small JPEG of a book's cover (at most 240 pixels wide, never enlarged), keeps it in the
 * thumbnails map and returns it as a data URL; null when the image has no width or the page
 * cannot draw. Rejects when the cover cannot be read or decoded, or the back end refuses it.
 */
export async function makeCoverThumbnail(bookPath: string, coverPath: string): Promise<string | null> {
  const shown = await invoke<string>("image_thumbnail", { path: coverPath, maxSize: COVER_DECODE_BOX });
  const bytes = await readBinaryFile(shown);
  const extension = shown.slice(shown.lastIndexOf(".") + 1).toLowerCase();
  const blob = new Blob([bytes as Uint8Array<ArrayBuffer>], extension === "svg" ? { type: "image/svg+xml" } : {});
  const url = URL.createObjectURL(blob);
  try {
    const image = await decodeImage(url);
    if (!image.naturalWidth) return null;
    const scale = Math.min(1, THUMBNAIL_WIDTH / image.naturalWidth);
    const canvas = document.createElement("canvas");
    canvas.width = Math.round(image.naturalWidth * scale);
    canvas.height = Math.round(image.naturalHeight * scale);
    const context = canvas.getContext("2d");
    if (!context) return null;
    context.drawImage(image, 0, 0, canvas.width, canvas.height);
    const data = canvas.toDataURL("image/jpeg", THUMBNAIL_QUALITY);

    const thumbs = loadCoverThumbs();
    const known = thumbs[bookPath];
    if (!known || known.cover !== coverPath || known.data !== data) {
      thumbs[bookPath] = { cover: coverPath, data };
      writeJson(COVER_THUMBS_KEY, thumbs);
    }
    return data;
  } finally {
    URL.revokeObjectURL(url);
  }
}
