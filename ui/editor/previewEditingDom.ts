// What editing in the preview needs of the page itself: which block an element belongs to, the
// caret as a character offset, and moving between blocks with the arrow keys.

import { htmlToOrg } from "../book/previewModel";

/** Elements the author is typing in: a new parse must not replace their HTML under the caret. */
export const typingElements = new WeakSet<Element>();

export interface BlockInfo {
  lineStart: number;
  lineEnd: number;
  kind: string;
  /** The element that carries the block's lines. */
  element: HTMLElement;
}

export function blockInfoOf(target: EventTarget | null): BlockInfo | null {
  if (!(target instanceof Element)) return null;
  const element = target.closest<HTMLElement>("[data-line-start]");
  if (!element) return null;
  const lineStart = Number(element.dataset.lineStart);
  if (!Number.isFinite(lineStart)) return null;
  const end = Number(element.dataset.lineEnd ?? lineStart);
  return {
    lineStart,
    lineEnd: Number.isFinite(end) ? end : lineStart,
    kind: element.dataset.blockKind ?? "paragraph",
    element,
  };
}

/** The editable element an event happened in, inside `root`. */
export function editableOf(target: EventTarget | null, root: HTMLElement): HTMLElement | null {
  if (!(target instanceof Element)) return null;
  const editable = target.closest<HTMLElement>('[contenteditable="true"]');
  return editable && root.contains(editable) ? editable : null;
}

/**
 * The element's content from its start to the selection's end (`edge` "end", the caret when
 * collapsed) or start; null when that lies outside the element.
 */
function contentUpTo(element: HTMLElement, edge: "start" | "end"): Range | null {
  const selection = window.getSelection();
  if (!selection || selection.rangeCount === 0) return null;
  const range = selection.getRangeAt(0);
  const [node, offset] = edge === "end" ? [range.endContainer, range.endOffset] : [range.startContainer, range.startOffset];
  if (!element.contains(node)) return null;
  const before = document.createRange();
  before.selectNodeContents(element);
  before.setEnd(node, offset);
  return before;
}

/** Number of characters from the element's start to the caret; null when the caret is elsewhere. */
export function caretOffset(element: HTMLElement): number | null {
  return contentUpTo(element, "end")?.toString().length ?? null;
}

/** The HTML of the element from its start to the caret (the selection's start); null when the caret is elsewhere. */
export function htmlBeforeCaret(element: HTMLElement): string | null {
  const head = contentUpTo(element, "start");
  if (!head) return null;
  const holder = document.createElement("div");
  holder.append(head.cloneContents());
  return holder.innerHTML;
}

/** Puts the caret `offset` characters into the element, at its end when the text is shorter. */
export function placeCaret(element: HTMLElement, offset: number | null): void {
  const selection = window.getSelection();
  if (!selection) return;
  const range = document.createRange();
  let left = offset ?? Number.POSITIVE_INFINITY;
  const walker = document.createTreeWalker(element, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const length = node.textContent?.length ?? 0;
    if (left <= length) {
      range.setStart(node, left);
      range.collapse(true);
      selection.removeAllRanges();
      selection.addRange(range);
      return;
    }
    left -= length;
  }
  range.selectNodeContents(element);
  range.collapse(false);
  selection.removeAllRanges();
  selection.addRange(range);
}

/** The HTML each editable element was last given by a parse: what it stands for. */
const givenHtml = new WeakMap<Element, string>();

/**
 * Puts a block's new HTML into its element. The element being typed in keeps what the author
 * typed; a focused element keeps its caret, and is left alone when it already says the same.
 */
export function applyBlockHtml(element: HTMLElement, html: string): void {
  givenHtml.set(element, html);
  // What the caret stood on before an earlier drawing says nothing of this one.
  caretsBeforeRedraw.delete(element);
  if (typingElements.has(element)) return;
  if (document.activeElement !== element) {
    if (element.innerHTML !== html) element.innerHTML = html;
    return;
  }
  if (htmlToOrg(element.innerHTML) === htmlToOrg(html)) return;
  const offset = caretOffset(element);
  const before = element.textContent ?? "";
  caretsBeforeRedraw.set(element, placeOf(offset, before));
  element.innerHTML = html;
  // Text another program put before the caret (its words added to this very line) moves the
  // caret with the words it stood after, so the author's next keys follow their own.
  placeCaret(element, offset === null ? null : caretThroughChange(before, element.textContent ?? "", offset));
}

/**
 * Where a caret `offset` characters into `before` stands in `after`: before the part that
 * changed it stays, after it it moves by what that part added or removed, and inside it it goes
 * to the end of the new part.
 */
export function caretThroughChange(before: string, after: string, offset: number): number {
  const limit = Math.min(before.length, after.length);
  let head = 0;
  while (head < limit && before[head] === after[head]) head++;
  let tail = 0;
  while (tail < limit - head && before[before.length - 1 - tail] === after[after.length - 1 - tail]) tail++;
  if (offset <= head) return offset;
  if (offset >= before.length - tail) return offset + after.length - before.length;
  return after.length - tail;
}

/**
 * Where the caret stood in a focused element before a parse put other text in it: lines added
 * or removed above can give the element another line to draw, and the caret then goes back to
 * its own line, at its own place.
 */
const caretsBeforeRedraw = new WeakMap<Element, number | null>();

/**
 * An element about to leave the page (drawn anew for its line) notes where the caret stood in
 * it, for the element that takes its place.
 */
export function noteCaretBeforeRemoval(element: HTMLElement): void {
  if (document.activeElement === element) caretsBeforeRedraw.set(element, caretPlaceIn(element));
}

/** The caret's place in `element` as `placeCaret` takes it: characters in, null at the end (or elsewhere). */
export function caretPlaceIn(element: HTMLElement): number | null {
  return placeOf(caretOffset(element), element.textContent ?? "");
}

/** A caret `offset` characters into `text` as `placeCaret` takes it: null at the end. */
function placeOf(offset: number | null, text: string): number | null {
  return offset !== null && offset < text.length ? offset : null;
}

/** The caret's place in `element` before the parse just drawn redrew it under the caret, else now. */
export function caretBeforeRedraw(element: HTMLElement): number | null {
  const kept = caretsBeforeRedraw.get(element);
  caretsBeforeRedraw.delete(element);
  return kept !== undefined ? kept : caretPlaceIn(element);
}

/**
 * Puts back the HTML its parse gave an element the author typed in, when the page shows other
 * text: an edit taken back (undo) before any parse saw it leaves the parse's HTML unchanged, so
 * nothing else would ever redraw the element. Returns whether the element is settled (not being
 * typed in, or gone from the page).
 */
export function restoreGivenHtml(element: HTMLElement): boolean {
  if (!element.isConnected) return true;
  if (typingElements.has(element)) return false;
  const html = givenHtml.get(element);
  if (html === undefined) return true;
  // Compared as Org: thumbnails put into images since then are no difference.
  if (htmlToOrg(element.innerHTML) === htmlToOrg(html)) return true;
  const offset = document.activeElement === element ? caretOffset(element) : null;
  const before = element.textContent ?? "";
  element.innerHTML = html;
  if (offset !== null) placeCaret(element, caretThroughChange(before, element.textContent ?? "", offset));
  return true;
}

/** Whether the block's whole text, trimmed, is empty or selected: Backspace or Delete then removes the block. */
export function blockIsEmptyOrWhollySelected(element: HTMLElement): boolean {
  const text = (element.textContent ?? "").trim();
  if (text === "") return true;
  const selection = window.getSelection();
  if (!selection || selection.rangeCount === 0 || selection.isCollapsed) return false;
  const range = selection.getRangeAt(0);
  if (!element.contains(range.commonAncestorContainer) && range.commonAncestorContainer !== element) return false;
  return selection.toString().trim() === text;
}

function caretRect(element: HTMLElement): DOMRect | null {
  const selection = window.getSelection();
  if (!selection || selection.rangeCount === 0) return null;
  const range = selection.getRangeAt(0).cloneRange();
  range.collapse(false);
  const rects = range.getClientRects();
  if (rects.length > 0) return rects[rects.length - 1];
  const box = range.getBoundingClientRect();
  if (box.height > 0) return box;
  return (element.textContent ?? "") === "" ? element.getBoundingClientRect() : null;
}

function caretAtPoint(x: number, y: number): Range | null {
  const page = document as Document & { caretRangeFromPoint?: (x: number, y: number) => Range | null };
  return page.caretRangeFromPoint ? page.caretRangeFromPoint(x, y) : null;
}

/**
 * Up or Down on the first or last visual line of a block moves to the block above or below, at
 * about the same horizontal position. Returns whether it moved (the key's own work is then
 * suppressed by the caller).
 */
export function moveAcrossBlocks(root: HTMLElement, element: HTMLElement, down: boolean): boolean {
  const caret = caretRect(element);
  if (!caret) return false;
  const box = element.getBoundingClientRect();
  const slack = Math.max(caret.height / 2, 4);
  if (down ? caret.bottom + slack < box.bottom : caret.top - slack > box.top) return false;
  const editables = Array.from(root.querySelectorAll<HTMLElement>('[contenteditable="true"]'));
  const index = editables.indexOf(element);
  const target = index === -1 ? undefined : editables[down ? index + 1 : index - 1];
  if (!target) return false;
  const targetBox = target.getBoundingClientRect();
  const x = Math.min(Math.max(caret.left, targetBox.left + 1), targetBox.right - 1);
  const y = down ? targetBox.top + 4 : targetBox.bottom - 4;
  target.focus({ preventScroll: true });
  const range = caretAtPoint(x, y);
  if (range && target.contains(range.startContainer)) {
    const selection = window.getSelection();
    selection?.removeAllRanges();
    selection?.addRange(range);
  } else {
    placeCaret(target, down ? 0 : null);
  }
  target.scrollIntoView?.({ block: "nearest" });
  return true;
}
