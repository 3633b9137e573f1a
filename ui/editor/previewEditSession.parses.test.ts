import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { PreviewBlock } from "../book/previewModel";
import { applyBlockHtml } from "./previewEditingDom";
import { PreviewEditSession, type PreviewEditEnv } from "./previewEditSession";

// The session driven as the page drives it, parse by parse: which text the blocks were drawn
// from, which one the book holds, and when each reaches the page, are the test's to choose.
function page(initial: string) {
  const state = { local: initial, parsed: initial, handed: [] as string[] };
  const content = document.createElement("div");
  document.body.append(content);
  const draw = (text: string) => {
    state.parsed = text;
    text.split("\n").forEach((line, n) => {
      let element = content.querySelector<HTMLElement>(`[data-line-start="${n}"]`);
      if (!element) {
        element = document.createElement("p");
        element.contentEditable = "true";
        element.dataset.lineStart = element.dataset.lineEnd = String(n);
        content.append(element);
      }
      applyBlockHtml(element, line);
    });
  };
  const env: PreviewEditEnv = {
    localText: () => state.local,
    parsedText: () => state.parsed,
    blockAt: (line): PreviewBlock => {
      const text = state.parsed.split("\n")[line] ?? "";
      return { id: `p-${line}`, kind: "paragraph", innerHtml: text, lineStart: line, lineEnd: line, editable: true };
    },
    fileKey: () => "livre:",
    commitText: (text) => {
      state.local = text;
      state.handed.push(text);
    },
    requestFocus: () => undefined,
    moveCaret: () => undefined,
    undo: () => undefined,
    redo: () => undefined,
    closeMenus: () => undefined,
    notify: () => undefined,
  };
  draw(initial);
  const session = new PreviewEditSession(env);
  const block = (line: number) => content.querySelector<HTMLElement>(`[data-line-start="${line}"]`)!;
  const type = (element: HTMLElement, keys: string) => {
    session.beforeInput(element);
    element.innerHTML += keys;
    session.input(element);
  };
  return { state, session, block, type, drawn: (text: string) => {
      draw(text);
      session.parsed();
      session.showParsedText();
    }, remove: () => content.remove() };
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  vi.useRealTimers();
  document.body.innerHTML = "";
});

describe("a parse older than the edit handed over", () => {
  // The author types a word, another program's words come into that line before the word is
  // handed over (the edit lands beside them), and the parse of the text without the word is
  // drawn only after the hand-over. Shown then, the line lost the author's word on screen, and
  // the letters typed next were put on that older line, cut from their word.
  it.each([
    { name: "at the line's end", theirs: "Paragraphe 9. O29", merged: "Paragraphe 9. O29 A19", typed: "Paragraphe 9. O29 A19xyz" },
    { name: "inside the line", theirs: "Paragraphe O29 9.", merged: "Paragraphe O29 9. A19", typed: "Paragraphe O29 9. A19xyz" },
  ])("keeps the letters typed next with the author's word when the other program wrote $name", ({ theirs, merged, typed }) => {
    const book = page("* Chapitre\nParagraphe 9.\n");
    const element = book.block(1);
    element.focus();
    book.session.focusIn(element);
    book.type(element, " A19");
    book.state.local = `* Chapitre\n${theirs}\n`;
    vi.advanceTimersByTime(500);
    expect(book.state.local).toBe(`* Chapitre\n${merged}\n`);
    book.drawn(`* Chapitre\n${theirs}\n`);
    expect(element.textContent).toBe("Paragraphe 9. A19");
    book.type(element, "xyz");
    book.session.focusOut(element);
    expect(book.state.local).toBe(`* Chapitre\n${typed}\n`);
    // The parse of the text handed over shows the line as written.
    book.drawn(book.state.local);
    expect(element.textContent).toBe(typed);
  });
});
