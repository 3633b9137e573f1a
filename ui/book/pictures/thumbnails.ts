// Thumbnails of the book's pictures: the back end answers with a downscaled copy of a large
// photograph (or the picture itself when it is small), which the page then draws. A picture
// it refuses (too many pixels to decode) is shown as a placeholder that says why. Asked
// lazily, as pictures come near the visible area, and at most two at a time.

import { invoke, localFileUrl } from "../../platform/commands";
import { imagePathVariants, normaliseImagePath } from "../previewModel";
import { outsidePictureRefusal } from "./outsidePictures";
import { isMissingPicture, showRefusal } from "./refusedPicture";

/** The side of the box a thumbnail fits in, where nothing smaller is asked. */
export const THUMBNAIL_SIZE = 1600;
/** Grid thumbnails come in steps of this many pixels, so that cells of nearby widths share them. */
const GRID_SIZE_STEP = 128;
/** A grid cell not laid out yet asks for this box. */
const UNMEASURED_CELL_SIZE = 384;
const MAX_RUNNING = 2;
/** A failure is remembered this long: a picture copied in meanwhile must get its chance. */
const FAILURE_MEMORY_MS = 30_000;
/** Pictures start loading this far above or below the visible area. */
const LOAD_MARGIN = "600px 0px";
/**
 * A grid picture keeps its thumbnail this far from the visible area: each one decoded costs
 * megabytes, so a board of hundreds holds only a screen's worth and a little more.
 */
const GRID_MARGIN = "200px 0px";

/** What the back end answered for a picture: a URL to draw, or why it gave none. */
export type ThumbnailAnswer = { url: string } | { refusal: string };

interface CachedAnswer {
  answer: Promise<ThumbnailAnswer>;
  failedAt: number | null;
}

const cache = new Map<string, CachedAnswer>();
const waiting: (() => void)[] = [];
let running = 0;

function runQueued<T>(work: () => Promise<T>): Promise<T> {
  return new Promise<T>((resolve, reject) => {
    const start = () => {
      running++;
      work()
        .then(resolve, reject)
        .finally(() => {
          running--;
          waiting.shift()?.();
        });
    };
    if (running < MAX_RUNNING) start();
    else waiting.push(start);
  });
}

/** A picture the page loads as it is named (from the web or inline data), not through the back end. */
export function isWebOrDataUrl(text: string): boolean {
  return /^(?:https?:|data:)/i.test(text);
}

/**
 * The box a grid cell `cellWidth` pixels wide needs: the cell is square and its picture covers
 * it, so the picture's short side must fill it; one and a half times the cell holds the
 * photographs of cameras and phones (3:2 and 4:3) at the screen's pixel ratio, a wider picture
 * being a little soft. Rounded up to a step of `GRID_SIZE_STEP`, at most `THUMBNAIL_SIZE`:
 * a grid of hundreds decodes a few hundred kilobytes a picture, not megabytes.
 */
export function gridThumbnailSize(cellWidth: number, pixelRatio = 1): number {
  if (!(cellWidth > 0)) return UNMEASURED_CELL_SIZE;
  const needed = cellWidth * 1.5 * Math.max(1, pixelRatio);
  return Math.min(THUMBNAIL_SIZE, Math.max(2 * GRID_SIZE_STEP, Math.ceil(needed / GRID_SIZE_STEP) * GRID_SIZE_STEP));
}

/**
 * The back end's answer for the picture at `path` (absolute) in a box of `maxSize` pixels: a
 * URL to draw, or its refusal.
 */
export function thumbnailAnswer(path: string, maxSize = THUMBNAIL_SIZE): Promise<ThumbnailAnswer> {
  // Outside the book and not allowed: not asked for at all (nor kept: the next book has its own rule).
  const outside = outsidePictureRefusal(path);
  if (outside !== null) return Promise.resolve({ refusal: outside });
  const key = `${maxSize}\u0000${path}`;
  const cached = cache.get(key);
  if (cached && (cached.failedAt === null || Date.now() - cached.failedAt < FAILURE_MEMORY_MS)) return cached.answer;
  const entry: CachedAnswer = { answer: Promise.resolve({ refusal: "" }), failedAt: null };
  entry.answer = runQueued(() => invoke<string>("image_thumbnail", { path, maxSize })).then(
    (shown): ThumbnailAnswer => ({ url: localFileUrl(shown) }),
    (error: unknown): ThumbnailAnswer => {
      entry.failedAt = Date.now();
      return { refusal: String(error) };
    },
  );
  cache.set(key, entry);
  return entry.answer;
}

/** A URL the page can draw for the picture at `path` (absolute), or null when none is made. */
export async function thumbnailUrl(path: string): Promise<string | null> {
  const answer = await thumbnailAnswer(path);
  return "url" in answer ? answer.url : null;
}

function showUrl(image: HTMLImageElement, url: string): void {
  image.removeAttribute("data-refused");
  image.src = url;
}

/** Forgets every answer (tests start from an empty page). */
export function resetThumbnailCache(): void {
  cache.clear();
}

function resolveFor(bookPath: string, path: string): string {
  return path.startsWith("/") || bookPath === "" ? path : `${bookPath}/${path}`;
}

async function loadImage(image: HTMLImageElement, bookPath: string): Promise<void> {
  const raw = image.getAttribute("data-src-path") ?? image.getAttribute("data-orig-path") ?? "";
  image.setAttribute("data-thumb-for", raw);
  const path = normaliseImagePath(raw);
  for (const variant of imagePathVariants(path)) {
    const answer = await thumbnailAnswer(resolveFor(bookPath, variant));
    if (image.getAttribute("data-thumb-for") !== raw) return;
    if ("url" in answer) return showUrl(image, answer.url);
    // A picture refused for what it is is never loaded as it is; a missing one may be
    // spelt another way.
    if (!isMissingPicture(answer.refusal)) return showRefusal(image, answer.refusal);
  }
  showUrl(image, localFileUrl(resolveFor(bookPath, path)));
}

/** The nearest element that scrolls `element` (itself included), or null when the page does. */
export function scrollParent(element: HTMLElement): HTMLElement | null {
  for (let node: HTMLElement | null = element; node; node = node.parentElement) {
    const overflow = getComputedStyle(node).overflowY;
    if (overflow === "auto" || overflow === "scroll") return node;
  }
  return null;
}

const WAITING_PICTURE = "img[data-src-path], img[data-orig-path]";

function waitsForSource(image: HTMLImageElement): boolean {
  return !image.hasAttribute("data-thumb-for") && !image.getAttribute("src");
}

/** The pictures in or under `node` that wait for a source. */
function waitingPictures(node: Element): HTMLImageElement[] {
  const found = Array.from(node.querySelectorAll<HTMLImageElement>(WAITING_PICTURE));
  if (node instanceof HTMLImageElement && node.matches(WAITING_PICTURE)) found.push(node);
  return found.filter(waitsForSource);
}

/**
 * Loads the pictures under `root` that wait for a source (`data-src-path` or `data-orig-path`,
 * not yet asked for) as they come near the visible area, those drawn under it later as well (a
 * part of the preview drawn again as it comes near). Returns the function that stops it.
 */
export function lazyThumbnails(root: HTMLElement, bookPath: string): () => void {
  if (typeof IntersectionObserver === "undefined") {
    for (const image of waitingPictures(root)) void loadImage(image, bookPath);
    return () => undefined;
  }
  const observer = new IntersectionObserver(
    (entries) => {
      for (const entry of entries) {
        if (!entry.isIntersecting) continue;
        observer.unobserve(entry.target);
        void loadImage(entry.target as HTMLImageElement, bookPath);
      }
    },
    { root: scrollParent(root), rootMargin: LOAD_MARGIN },
  );
  for (const image of waitingPictures(root)) observer.observe(image);
  const drawnLater = new MutationObserver((records) => {
    for (const record of records) {
      for (const node of record.addedNodes) {
        if (node instanceof Element) for (const image of waitingPictures(node)) observer.observe(image);
      }
    }
  });
  drawnLater.observe(root, { childList: true, subtree: true });
  return () => {
    observer.disconnect();
    drawnLater.disconnect();
  };
}

/** Shows a grid picture through a thumbnail the size its cell (`width` pixels) needs. */
async function showThumbnail(image: HTMLImageElement, width: number): Promise<void> {
  const path = image.getAttribute("data-src-path") ?? "";
  image.setAttribute("data-thumb-for", path);
  const answer = await thumbnailAnswer(path, gridThumbnailSize(width, window.devicePixelRatio));
  if (image.getAttribute("data-thumb-for") !== path) return;
  if ("url" in answer) showUrl(image, answer.url);
  else if (isMissingPicture(answer.refusal)) showUrl(image, localFileUrl(path));
  else showRefusal(image, answer.refusal);
}

/**
 * Thumbnails for a grid of many pictures (absolute paths in `data-src-path`): each gets its
 * source while it is near the visible area and loses it once far away, so that the page holds
 * the decoded pictures of a few screens, not of the whole board; and each is asked at the size
 * its cell needs, a few hundred pixels (the viewer shows the large one). The cached answers
 * make a picture that comes back cost no new request. Returns the function that stops it.
 */
export function windowedThumbnails(root: HTMLElement): () => void {
  const images = Array.from(root.querySelectorAll<HTMLImageElement>("img[data-src-path]"));
  if (images.length === 0) return () => undefined;
  if (typeof IntersectionObserver === "undefined") {
    for (const image of images) if (!image.getAttribute("src")) void showThumbnail(image, image.getBoundingClientRect().width);
    return () => undefined;
  }
  const observer = new IntersectionObserver(
    (entries) => {
      for (const entry of entries) {
        const image = entry.target as HTMLImageElement;
        if (entry.isIntersecting) {
          if (!image.getAttribute("src") && !image.hasAttribute("data-thumb-for")) void showThumbnail(image, entry.boundingClientRect.width);
        } else {
          image.removeAttribute("data-thumb-for");
          image.removeAttribute("src");
        }
      }
    },
    { root: scrollParent(root), rootMargin: GRID_MARGIN },
  );
  for (const image of images) observer.observe(image);
  return () => observer.disconnect();
}
