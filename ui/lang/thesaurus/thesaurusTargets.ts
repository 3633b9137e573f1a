/**
 * The word the thesaurus works on, found where the author points or types: the source editor,
 * a text area, or (from the keyboard) an editable block of the preview.
 */
import { EditorSelection } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { elementLanguage, isLookupWord, wordBoundsAt } from "./thesaurusWords";

export interface ThesaurusTarget {
  word: string;
  lang: string;
  /** Anchor point in window coordinates. */
  x: number;
  y: number;
  /** Puts a text in place of the word; absent where the place is read-only. */
  replace?: (text: string) => void;
  refocus: () => void;
  fromContextMenu: boolean;
}

export interface Point {
  x: number;
  y: number;
}

/** The target at an element: in the code editor, a text area, or an editable preview block. */
export function thesaurusTargetAt(element: Element | null, point: Point | null): ThesaurusTarget | null {
  if (!element) return null;
  const editor = element.closest(".cm-editor");
  if (editor) return editorTarget(editor, point);
  if (element instanceof HTMLTextAreaElement) return textareaTarget(element, point);
  // An editable block answers the keyboard only: its right click keeps the preview's own menu.
  const editable = element.closest<HTMLElement>('[contenteditable="true"], [contenteditable=""]');
  if (editable && !point) return editableTarget(editable);
  return null;
}

export function editorTarget(element: Element, point: Point | null): ThesaurusTarget | null {
  const view = EditorView.findFromDOM(element as HTMLElement);
  if (!view) return null;
  const state = view.state;
  const selection = state.selection.main;
  const pointed = point ? view.posAtCoords(point) : null;
  let from: number;
  let to: number;
  if (!selection.empty && (!point || (pointed !== null && pointed >= selection.from && pointed <= selection.to))) {
    from = selection.from;
    to = selection.to;
  } else {
    const at = point ? pointed : selection.head;
    if (at === null) return null;
    const line = state.doc.lineAt(at);
    const bounds = wordBoundsAt(line.text, at - line.from);
    if (!bounds) return null;
    from = line.from + bounds.from;
    to = line.from + bounds.to;
  }
  const word = state.sliceDoc(from, to).trim();
  if (!isLookupWord(word)) return null;
  let anchor: Point = point ?? { x: 100, y: 100 };
  if (!point) {
    const coords = view.coordsAtPos(from);
    if (coords) anchor = { x: coords.left, y: coords.bottom };
  }
  const readOnly = state.readOnly || !state.facet(EditorView.editable);
  return {
    word,
    lang: elementLanguage(element),
    ...anchor,
    replace: readOnly
      ? undefined
      : (text) => {
          // A word changed meanwhile is left alone: the synonym was chosen for another text.
          if (view.state.sliceDoc(from, to).trim() !== word) return;
          view.dispatch({ changes: { from, to, insert: text }, selection: EditorSelection.cursor(from + text.length), userEvent: "input" });
          view.focus();
        },
    refocus: () => view.focus(),
    fromContextMenu: point !== null,
  };
}

const MIRRORED_STYLES = [
  "boxSizing",
  "width",
  "fontFamily",
  "fontSize",
  "fontWeight",
  "lineHeight",
  "letterSpacing",
  "paddingTop",
  "paddingRight",
  "paddingBottom",
  "paddingLeft",
  "borderTopWidth",
  "borderLeftWidth",
  "whiteSpace",
  "overflowWrap",
  "wordWrap",
  "tabSize",
] as const;

/** The window point at the bottom left of a text area's caret, measured on a hidden copy. */
export function textareaCaretPoint(area: HTMLTextAreaElement, position: number): Point {
  const doc = area.ownerDocument;
  const style = doc.defaultView!.getComputedStyle(area);
  const mirror = doc.createElement("div");
  for (const name of MIRRORED_STYLES) mirror.style[name] = style[name];
  mirror.style.position = "absolute";
  mirror.style.visibility = "hidden";
  mirror.style.top = "0";
  mirror.style.left = "-9999px";
  mirror.style.whiteSpace = "pre-wrap";
  mirror.style.borderStyle = "solid";
  mirror.style.borderColor = "transparent";
  mirror.textContent = area.value.slice(0, position);
  const marker = doc.createElement("span");
  marker.textContent = "\u200b";
  mirror.appendChild(marker);
  doc.body.appendChild(mirror);
  const left = marker.offsetLeft;
  const bottom = marker.offsetTop + marker.offsetHeight;
  mirror.remove();
  const box = area.getBoundingClientRect();
  return { x: box.left + left - area.scrollLeft, y: box.top + bottom - area.scrollTop };
}

export function textareaTarget(area: HTMLTextAreaElement, point: Point | null): ThesaurusTarget | null {
  let from = area.selectionStart;
  let to = area.selectionEnd;
  if (from === to) {
    const bounds = wordBoundsAt(area.value, from);
    if (!bounds) return null;
    ({ from, to } = bounds);
  }
  const word = area.value.slice(from, to).trim();
  if (!isLookupWord(word)) return null;
  const anchor = point ?? textareaCaretPoint(area, from);
  return {
    word,
    lang: elementLanguage(area),
    ...anchor,
    replace:
      area.readOnly || area.disabled
        ? undefined
        : (text) => {
            area.focus();
            if (area.value.slice(from, to).trim() !== word) return;
            area.setSelectionRange(from, to);
            // Typed input joins the area's own undo history; without it the text is set directly.
            const typed = area.ownerDocument.execCommand?.("insertText", false, text) ?? false;
            if (!typed) {
              area.setRangeText(text, from, to, "end");
              area.dispatchEvent(new Event("input", { bubbles: true }));
            }
          },
    refocus: () => area.focus(),
    fromContextMenu: point !== null,
  };
}

/** The selection or the word at the caret of an editable block, as a range of its text. */
export function editableTarget(editable: HTMLElement): ThesaurusTarget | null {
  const doc = editable.ownerDocument;
  const selection = doc.getSelection();
  if (!selection || selection.rangeCount === 0) return null;
  const current = selection.getRangeAt(0);
  if (!editable.contains(current.startContainer) || !editable.contains(current.endContainer)) return null;
  let range: Range;
  if (!current.collapsed) range = current.cloneRange();
  else {
    const node = current.startContainer;
    if (node.nodeType !== Node.TEXT_NODE) return null;
    const bounds = wordBoundsAt(node.textContent ?? "", current.startOffset);
    if (!bounds) return null;
    range = doc.createRange();
    range.setStart(node, bounds.from);
    range.setEnd(node, bounds.to);
  }
  const word = range.toString().trim();
  if (!isLookupWord(word)) return null;
  const box = range.getBoundingClientRect();
  return {
    word,
    lang: elementLanguage(editable),
    x: box.left,
    y: box.bottom,
    replace: (text) => {
      if (!editable.isConnected || range.toString().trim() !== word) return;
      editable.focus();
      const selection = doc.getSelection();
      selection?.removeAllRanges();
      selection?.addRange(range);
      // Typed input: the preview takes it like any keystroke of the author.
      if (!doc.execCommand?.("insertText", false, text)) {
        range.deleteContents();
        range.insertNode(doc.createTextNode(text));
        editable.dispatchEvent(new Event("input", { bubbles: true }));
      }
    },
    refocus: () => editable.focus(),
    fromContextMenu: false,
  };
}
