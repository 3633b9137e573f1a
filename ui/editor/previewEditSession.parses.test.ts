import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { PreviewBlock } from "../book/previewModel";
import { applyBlockHtml, caretOffset, placeCaret } from "./previewEditingDom";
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
        // Focusable in the test page as in the browser.
        element.tabIndex = 0;
        element.dataset.lineStart = element.dataset.lineEnd = String(n);
        content.append(element);
      }
      applyBlockHtml(element, line);
    });
    // Blocks past the last line go, as the page drops them.
    for (const element of content.querySelectorAll<HTMLElement>("[data-line-start]")) {
      if (Number(element.dataset.lineStart) >= text.split("\n").length) element.remove();
    }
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
    moveCaret: (line, offset) => {
      const element = content.querySelector<HTMLElement>(`[data-line-start="${line}"]`)!;
      element.focus();
      placeCaret(element, offset);
    },
    editableAt: (line) => content.querySelector<HTMLElement>(`[data-line-start="${line}"]`),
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
  // Keys typed where the caret stands, in whichever block has it.
  const typeAtCaret = (keys: string) => {
    const element = document.activeElement as HTMLElement;
    const at = caretOffset(element)!;
    const text = element.textContent ?? "";
    session.beforeInput(element);
    element.textContent = text.slice(0, at) + keys + text.slice(at);
    placeCaret(element, at + keys.length);
    session.input(element);
  };
  // The page draws a line in a new element, as it does when the line's block changes kind.
  const replace = (line: number) => {
    const old = block(line);
    const element = old.cloneNode(false) as HTMLElement;
    old.replaceWith(element);
  };
  return { state, session, block, type, typeAtCaret, replace, drawn: (text: string) => {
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

// A book of two paragraphs, the caret put at the end of the second and `keys` typed there.
function typedAtEndOfParagraph2(keys: string) {
  const book = page("* Chapitre\nParagraphe 1.\n\nParagraphe 2.\n");
  const element = book.block(3);
  element.focus();
  book.session.focusIn(element);
  placeCaret(element, null);
  book.typeAtCaret(keys);
  return book;
}

describe("a parse that moves the line typed in to another block", () => {
  // The author types a word at the end of a paragraph; before the parse of the text holding it is
  // drawn, another program adds lines above (and maybe words to that very line). The element
  // typed in then draws another line and the caret follows its own line to the element that
  // draws it now, at the place it stood in the author's words, not at the place it took in the
  // other line the element was given meanwhile.
  it.each([
    {
      name: "lines added above",
      theirs: "* Chapitre\nParagraphe 1.\n\nInséré n5. O5\n\nParagraphe 2. A12\n",
      typed: "* Chapitre\nParagraphe 1.\n\nInséré n5. O5\n\nParagraphe 2. A12xyz\n",
    },
    {
      name: "lines added above and words at the end of the line typed in",
      theirs: "* Chapitre\nParagraphe 1.\n\nInséré n5. O5\n\nParagraphe 2. A12 O46\n",
      typed: "* Chapitre\nParagraphe 1.\n\nInséré n5. O5\n\nParagraphe 2. A12 O46xyz\n",
    },
    {
      name: "a long line added above and words at the end of the line typed in",
      theirs: "* Chapitre\nParagraphe 1.\n\nAjout n3 bien plus long que les autres. O3\n\nParagraphe 2. A12 O46\n",
      typed: "* Chapitre\nParagraphe 1.\n\nAjout n3 bien plus long que les autres. O3\n\nParagraphe 2. A12 O46xyz\n",
    },
    {
      name: "a line removed above",
      theirs: "* Chapitre\n\nParagraphe 2. A12 O46\n",
      typed: "* Chapitre\n\nParagraphe 2. A12 O46xyz\n",
    },
  ])("keeps the next letters after the author's word: $name", ({ theirs, typed }) => {
    const book = typedAtEndOfParagraph2(" A12");
    vi.advanceTimersByTime(500);
    expect(book.state.local).toBe("* Chapitre\nParagraphe 1.\n\nParagraphe 2. A12\n");
    // The book takes in the other program's text over the word handed over; its parse is drawn.
    book.state.local = theirs;
    book.drawn(theirs);
    book.typeAtCaret("xyz");
    book.session.flush();
    expect(book.state.local).toBe(typed);
  });
});

describe("a word typed while another program adds lines above and changes the line typed in", () => {
  // The change between the text the block was drawn from and the book's puts several lines where
  // the author's line stood: the word goes on the one of them that is that line.
  it.each([
    { name: "words at its end", theirs: "Paragraphe 2. O46", merged: "Paragraphe 2. O46 A12" },
    { name: "words at its start", theirs: "O46 Paragraphe 2.", merged: "O46 Paragraphe 2. A12" },
  ])("lands on its own line with $name", ({ theirs, merged }) => {
    const book = typedAtEndOfParagraph2(" A12");
    book.state.local = `* Chapitre\nParagraphe 1.\n\nInséré n5. O5\n\n${theirs}\n`;
    vi.advanceTimersByTime(500);
    expect(book.state.local).toBe(`* Chapitre\nParagraphe 1.\n\nInséré n5. O5\n\n${merged}\n`);
  });
});

describe("a line drawn in a new element while the author types in it", () => {
  // An empty line the author types in becomes a paragraph once the words are handed over (the
  // book takes them at any moment, a look at the disk included), and the parse drawing it may
  // draw it in a new element while keys keep coming: those typed before the parse, and those
  // after it, all land, in order.
  it("keeps every key, before and after the parse, in order", () => {
    const book = page("* Chapitre\nParagraphe 1.\n\nFin.\n");
    const element = book.block(2);
    element.focus();
    book.session.focusIn(element);
    book.typeAtCaret("abc");
    book.session.flush();
    expect(book.state.local).toBe("* Chapitre\nParagraphe 1.\nabc\nFin.\n");
    book.typeAtCaret("de");
    book.replace(2);
    book.drawn(book.state.local);
    expect(book.block(2)).not.toBe(element);
    expect(book.block(2).textContent).toBe("abcde");
    expect(document.activeElement).toBe(book.block(2));
    book.typeAtCaret("fg");
    vi.advanceTimersByTime(500);
    expect(book.state.local).toBe("* Chapitre\nParagraphe 1.\nabcdefg\nFin.\n");
  });
});
