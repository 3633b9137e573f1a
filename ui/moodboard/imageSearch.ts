// The search of openly licensed images (the Openverse service) and the download of a chosen
// picture into the book's inspirations folder. Everything the service answers is data: texts
// are drawn as text, addresses are used only when they are web addresses.

import { writeBinaryFile } from "../platform/commands";

export interface OpenverseResult {
  id: string;
  title: string;
  creator: string;
  license: string;
  thumbnail: string;
  url: string;
}

const SERVICE_BASE = "https://api.openverse.org";
/** Set only by the end-to-end tests, to reach their local stand-in of the service. */
const SERVICE_BASE_KEY = "velmora-gui:image-search-base";
const PAGE_SIZE = "24";
/** A picture larger than this is refused: the author meant a picture, not a 2 GB file. */
export const MAX_IMAGE_BYTES = 50 * 1024 * 1024;

function serviceBase(): string {
  try {
    const stored = localStorage.getItem(SERVICE_BASE_KEY);
    if (stored && /^https?:\/\//i.test(stored)) return stored.replace(/\/+$/, "");
  } catch {
    // Storage unavailable: the real service.
  }
  return SERVICE_BASE;
}

function textOf(value: unknown): string {
  return typeof value === "string" ? value.trim() : typeof value === "number" ? String(value) : "";
}

/** A web address or "" (a "javascript:" or "file:" address from the answer is not used). */
function webAddress(value: unknown): string {
  const text = textOf(value);
  return /^https?:\/\//i.test(text) ? text : "";
}

export function toOpenverseResult(raw: unknown): OpenverseResult {
  const item = (raw && typeof raw === "object" ? raw : {}) as Record<string, unknown>;
  const license = [textOf(item.license), textOf(item.license_version)].filter(Boolean).join(" ").toUpperCase();
  const url = webAddress(item.url);
  return {
    id: textOf(item.id),
    title: textOf(item.title) || "sans titre",
    creator: textOf(item.creator),
    license,
    thumbnail: webAddress(item.thumbnail) || url,
    url,
  };
}

export async function searchOpenverse(query: string, signal?: AbortSignal): Promise<OpenverseResult[]> {
  const params = new URLSearchParams({ q: query.trim(), page_size: PAGE_SIZE, mature: "false" });
  const response = await fetch(`${serviceBase()}/v1/images/?${params.toString()}`, {
    headers: { Accept: "application/json" },
    credentials: "omit",
    signal,
  });
  if (!response.ok) throw new Error(`HTTP ${response.status}`);
  const body = (await response.json()) as { results?: unknown };
  return Array.isArray(body?.results) ? body.results.map(toOpenverseResult) : [];
}

const TYPE_EXTENSION = /image\/(png|jpeg|jpg|gif|webp|svg\+xml|bmp)/i;
const URL_EXTENSION = /\.(png|jpe?g|gif|webp|svg|bmp)(?:$|\?)/i;

/** The extension of a downloaded picture: its content type first, then its address, else jpg. */
export function imageExtension(contentType: string, url: string): string {
  const typed = TYPE_EXTENSION.exec(contentType);
  if (typed) {
    const name = typed[1].toLowerCase();
    return name === "jpeg" ? "jpg" : name === "svg+xml" ? "svg" : name;
  }
  const written = URL_EXTENSION.exec(url);
  return written ? written[1].toLowerCase() : "jpg";
}

/** A file name stem from a title: "Église Saint-Étienne, 1890" -> "eglise_saint_etienne_1890". */
export function imageFileStem(title: string): string {
  const stem = title
    .normalize("NFD")
    .replace(/[\u0300-\u036f]/g, "")
    .toLowerCase()
    .replace(/[^a-z0-9]+/g, "_")
    .replace(/^_+|_+$/g, "")
    .slice(0, 60);
  return stem || "image";
}

export interface DownloadedImage {
  bytes: Uint8Array;
  contentType: string;
}

/**
 * Fetches a picture: only web addresses, only image content (or an untyped answer from an
 * address that names a picture), never more than `MAX_IMAGE_BYTES`.
 */
export async function downloadImage(url: string, signal?: AbortSignal): Promise<DownloadedImage> {
  let address: URL;
  try {
    address = new URL(url);
  } catch {
    throw new Error(`adresse invalide : ${url}`);
  }
  if (address.protocol !== "http:" && address.protocol !== "https:") {
    throw new Error(`seules les adresses http et https sont acceptées (${address.protocol})`);
  }
  const response = await fetch(address.href, { credentials: "omit", signal });
  if (!response.ok) throw new Error(`HTTP ${response.status}`);
  const contentType = (response.headers.get("Content-Type") ?? "").trim();
  const isImage = contentType === "" ? URL_EXTENSION.test(address.pathname) : /^image\//i.test(contentType);
  if (!isImage) {
    await response.body?.cancel().catch(() => undefined);
    throw new Error(`la réponse n'est pas une image (${contentType || "type inconnu"})`);
  }
  const tooLarge = () => new Error(`image trop volumineuse (plus de ${MAX_IMAGE_BYTES / (1024 * 1024)} Mo)`);
  const announced = Number(response.headers.get("Content-Length") ?? "");
  if (Number.isFinite(announced) && announced > MAX_IMAGE_BYTES) {
    await response.body?.cancel().catch(() => undefined);
    throw tooLarge();
  }
  if (!response.body) return { bytes: new Uint8Array(await response.arrayBuffer()), contentType };

  const reader = response.body.getReader();
  const chunks: Uint8Array[] = [];
  let total = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    total += value.byteLength;
    if (total > MAX_IMAGE_BYTES) {
      await reader.cancel().catch(() => undefined);
      throw tooLarge();
    }
    chunks.push(value);
  }
  const bytes = new Uint8Array(total);
  let offset = 0;
  for (const chunk of chunks) {
    bytes.set(chunk, offset);
    offset += chunk.byteLength;
  }
  return { bytes, contentType };
}

/** Downloads a result into the inspirations folder; resolves with the path written. */
export async function addResultToBook(result: OpenverseResult, inspirationsDir: string): Promise<string> {
  const { bytes, contentType } = await downloadImage(result.url);
  const target = `${inspirationsDir}/${imageFileStem(result.title)}.${imageExtension(contentType, result.url)}`;
  return writeBinaryFile(target, bytes);
}
