import { undo } from "@codemirror/commands";
import { EditorSelection } from "@codemirror/state";
import type { EditorView } from "@codemirror/view";
import { act, cleanup, render } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { BookProvider } from "../book/BookContext";
import { AUTOSAVE_DELAY_MS, BookStore } from "../book/bookStore";
import { FakeBookChannel, readOf } from "../book/testing/fakeBookChannel";
import { setCommandChannel } from "../platform/commands";
import { insertCommentAtCaret } from "./orgEditorSetup";
import { OrgEditor } from "./OrgEditor";
import { BOOK_FILES, LIVRE, ROOT } from "./testing/bookFixture";

// Line numbers:      0               1             2               3              4
const MANUSCRIPT = [
  "#+title: Roman",
  "* Partie un",
  "** Chapitre 1",
  "Il pleuvait.",
  "** Chapitre 2",
  "Elle attendait.", // 5
  "* Partie deux", // 6
  "** Chapitre 3", // 7
  "Fin.", // 8
].join("\n");

const BOOK = { ...BOOK_FILES, "livre.org": MANUSCRIPT };

let channel: FakeBookChannel;
let store: BookStore;
let view: EditorView;

async function openEditor(livre = MANUSCRIPT): Promise<void> {
  channel.book(ROOT, { ...BOOK, "livre.org": livre });
  await act(() => store.openProject(ROOT));
  render(
    <BookProvider store={store}>
      <OrgEditor onEditorReady={(editor) => (view = editor)} />
    </BookProvider>,
  );
}

/** Types text at the caret as a keystroke would. */
function type(text: string): void {
  act(() => {
    const { from, to } = view.state.selection.main;
    view.dispatch({
      changes: { from, to, insert: text },
      selection: EditorSelection.cursor(from + text.length),
      userEvent: "input.type",
    });
  });
}

function deleteBackward(count: number): void {
  act(() => {
    const head = view.state.selection.main.head;
    view.dispatch({ changes: { from: head - count, to: head }, userEvent: "delete.backward" });
  });
}

function caretTo(line: number, column = 0): void {
  act(() => view.dispatch({ selection: EditorSelection.cursor(view.state.doc.line(line).from + column) }));
}

function caretLine(): number {
  return view.state.doc.lineAt(view.state.selection.main.head).number;
}

function wholeText(): string {
  return store.getState().texts.get(LIVRE)!;
}

beforeEach(() => {
  // The editor measures its text on animation frames; the test page lays nothing out.
  Range.prototype.getClientRects = () => [] as unknown as DOMRectList;
  Range.prototype.getBoundingClientRect = () => new DOMRect();
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval", "Date", "requestAnimationFrame", "cancelAnimationFrame"] });
  localStorage.clear();
  channel = new FakeBookChannel().install();
  store = new BookStore();
});

afterEach(() => {
  cleanup();
  store.dispose();
  setCommandChannel(null);
  vi.useRealTimers();
});

describe("OrgEditor and the book", () => {
  it("shows the scoped chapter, and typing reaches the whole text and the disk after the autosave delay", async () => {
    await openEditor();
    expect(view.state.doc.toString()).toBe("* Partie un\n** Chapitre 1\nIl pleuvait.\n** Chapitre 2\nElle attendait.");
    caretTo(3, 12);
    type(" Fort.");
    expect(wholeText()).toBe(MANUSCRIPT.replace("Il pleuvait.", "Il pleuvait. Fort."));
    await act(() => vi.advanceTimersByTimeAsync(AUTOSAVE_DELAY_MS + 10));
    expect(channel.files.get(LIVRE)).toBe(wholeText());
  });

  it.each([
    {
      label: "a new heading typed inside the chapter",
      edit: () => {
        caretTo(3);
        type("* ");
      },
      expected: MANUSCRIPT.replace("Il pleuvait.", "* XYIl pleuvait."),
    },
    {
      label: "the chapter's own heading removed",
      edit: () => {
        caretTo(1, 2);
        deleteBackward(2);
      },
      expected: MANUSCRIPT.replace("* Partie un", "XYPartie un"),
    },
    {
      label: "a sub-heading raised to the chapter's level",
      edit: () => {
        caretTo(4, 1);
        deleteBackward(1);
      },
      expected: MANUSCRIPT.replace("** Chapitre 2", "XY* Chapitre 2"),
    },
    {
      label: "the chapter's heading made deeper than its sub-headings",
      edit: () => {
        caretTo(1);
        type("**");
      },
      expected: MANUSCRIPT.replace("* Partie un", "**XY* Partie un"),
    },
  ])("$label never sends the next keystrokes elsewhere", async ({ edit, expected }) => {
    await openEditor();
    edit();
    type("X");
    type("Y");
    expect(wholeText()).toBe(expected);
    // The editor shows exactly the book's current chapter, with the caret after what was typed.
    const scoped = store.scopeRange();
    const text = wholeText();
    expect(view.state.doc.toString()).toBe(scoped ? text.slice(scoped.startOffset, scoped.endOffset) : text);
    const line = view.state.doc.lineAt(view.state.selection.main.head);
    expect(line.text.slice(0, view.state.selection.main.head - line.from)).toMatch(/XY$/);
  });

  it("takes no typing while the book is still being read", async () => {
    channel.book(ROOT, BOOK);
    const release = channel.hold(readOf(`${ROOT}/glossaire.org`));
    let opening: Promise<void> = Promise.resolve();
    act(() => void (opening = store.openProject(ROOT)));
    render(
      <BookProvider store={store}>
        <OrgEditor onEditorReady={(editor) => (view = editor)} />
      </BookProvider>,
    );
    await act(() => vi.advanceTimersByTimeAsync(10));
    expect(store.getState().bookLoading).toBe(true);
    expect(view.state.readOnly).toBe(true);
    release();
    await act(() => opening);
    expect(view.state.readOnly).toBe(false);
    expect(view.state.doc.line(1).text).toBe("* Partie un");
  });

  it("takes a text changed elsewhere without moving the caret off its words or adding to its own undo", async () => {
    await openEditor();
    caretTo(5, 5);
    act(() => store.setContent(wholeText().replace("** Chapitre 1", "** Le tout premier chapitre")));
    expect(view.state.doc.line(2).text).toBe("** Le tout premier chapitre");
    expect(caretLine()).toBe(5);
    expect(view.state.doc.sliceString(view.state.selection.main.head - 5, view.state.selection.main.head)).toBe("Elle ");
  });

  it.each([
    ["in a chapter", 2],
    ["in the whole manuscript", null],
  ])("takes the book's next text of the length its own last change had, %s", async (_label, scope) => {
    await openEditor();
    act(() => store.setScopedHeadingLine(scope));
    const line = scope === null ? 4 : 2;
    caretTo(line, 3);
    // An overtyped letter keeps the length: the book's undo, then a change made elsewhere,
    // come back with that same length and must still replace the editor's text.
    act(() => view.dispatch({ changes: { from: view.state.selection.main.head, to: view.state.selection.main.head + 1, insert: "Y" }, userEvent: "input.type" }));
    expect(wholeText()).toContain("Il Yleuvait.");
    act(() => store.undo());
    expect(view.state.doc.line(line).text).toBe("Il pleuvait.");
    act(() => view.dispatch({ changes: { from: view.state.doc.line(line).from + 3, to: view.state.doc.line(line).from + 4, insert: "Z" }, userEvent: "input.type" }));
    act(() => store.setContent(wholeText().replace("Il Zleuvait.", "Il Wleuvait.")));
    expect(view.state.doc.line(line).text).toBe("Il Wleuvait.");
    expect(view.state.doc.toString()).toBe(scope === null ? wholeText() : store.chapterText(store.scopeRange()!));
  });

  it("never replays the editor's own undo of one chapter into another", async () => {
    // After the edit, the end of the first chapter reads like the end of the second, so the
    // smallest difference between the two keeps the typed letter in place.
    const livre = "* Un\nCommun.\n* Deux\nCommXun.\n* Trois\nFin.";
    await openEditor(livre);
    caretTo(2, 4);
    type("X");
    act(() => store.goToLine(2));
    expect(view.state.doc.toString()).toBe("* Deux\nCommXun.");
    act(() => void undo(view));
    expect(wholeText()).toBe("* Un\nCommXun.\n* Deux\nCommXun.\n* Trois\nFin.");
  });

  it("keeps a file's undo history out of its translation, and marks the language of the text shown", async () => {
    const translation = "#+TRAD_LANG: en\n#+TRAD_SOURCE_LANG: fr\n\n* Un\nCommun.";
    channel.book(ROOT, { "i18n/livre.en.org": translation });
    await openEditor("#+LANGUAGE: fr\n* Un\nCommun.");
    const host = document.querySelector(".org-editor")!;
    expect(host.getAttribute("lang")).toBe("fr");
    // A deletion: its undo puts text back wherever the old position maps to.
    caretTo(3, 4);
    deleteBackward(2);
    await act(() => store.setEditLang("en"));
    expect(view.state.doc.toString()).toBe(translation);
    expect(host.getAttribute("lang")).toBe("en");
    act(() => void undo(view));
    expect(store.getState().texts.get(`${ROOT}/i18n/livre.en.org`)).toBe(translation);
    await act(() => vi.advanceTimersByTimeAsync(AUTOSAVE_DELAY_MS * 2));
    expect(channel.files.get(`${ROOT}/i18n/livre.en.org`)).toBe(translation);
    expect(channel.files.get(LIVRE)).toBe("#+LANGUAGE: fr\n* Un\nCoun.");
  });

  it("follows go-to-line requests, twice for the same line, clamped to the chapter", async () => {
    await openEditor();
    act(() => store.goToLine(3));
    expect(caretLine()).toBe(3);
    caretTo(5, 4);
    act(() => store.goToLine(3));
    expect(caretLine()).toBe(3);
    expect(view.state.selection.main.head).toBe(view.state.doc.line(3).from);
    // A line of the next chapter moves the scope there and the caret with it, without the
    // book being told of any other line on the way.
    await act(() => vi.advanceTimersByTimeAsync(300));
    const told: number[] = [];
    const stop = store.subscribe(() => told.push(store.getState().cursorLine));
    act(() => store.goToLine(8));
    await act(() => vi.advanceTimersByTimeAsync(300));
    stop();
    expect(view.state.doc.line(1).text).toBe("* Partie deux");
    expect(caretLine()).toBe(3);
    expect(new Set(told)).toEqual(new Set([8]));
    act(() => store.setScopedHeadingLine(null));
    act(() => store.goToLine(400));
    expect(caretLine()).toBe(view.state.doc.lines);
  });

  it("takes the focus for a go-to-line request, unless the caret is in an editable block elsewhere", async () => {
    await openEditor();
    const block = document.createElement("p");
    block.setAttribute("contenteditable", "true");
    block.tabIndex = 0;
    document.body.appendChild(block);
    try {
      block.focus();
      act(() => store.goToLine(3));
      expect(document.activeElement).toBe(block);
      block.blur();
      act(() => store.goToLine(2));
      expect(view.hasFocus || view.contentDOM === document.activeElement).toBe(true);
    } finally {
      block.remove();
    }
  });

  it("turns a click on a heading line into a go-to-line request; a click elsewhere moves nothing", async () => {
    await openEditor();
    // Where the click puts the caret is the component's business (the test page lays nothing
    // out): the caret is placed by hand after the press, before the next frame.
    const click = async (line: number, column: number) => {
      act(() => void view.contentDOM.dispatchEvent(new MouseEvent("mousedown", { bubbles: true })));
      caretTo(line, column);
      await act(() => vi.advanceTimersByTimeAsync(50));
    };
    const before = store.getState().scrollTarget;
    await click(4, 5);
    expect(store.getState().scrollTarget).not.toBe(before);
    expect(store.getState().cursorLine).toBe(4);
    expect(view.state.selection.main.head).toBe(view.state.doc.line(4).from);
    const target = store.getState().scrollTarget;
    await click(3, 2);
    expect(store.getState().scrollTarget).toBe(target);

    // Stars typed before the frame after the press (a busy machine): typing, not a heading click.
    act(() => void view.contentDOM.dispatchEvent(new MouseEvent("mousedown", { bubbles: true })));
    caretTo(3, 0);
    type("** ");
    await act(() => vi.advanceTimersByTimeAsync(50));
    expect(store.getState().scrollTarget).toBe(target);
    expect(view.state.selection.main.head).toBe(view.state.doc.line(3).from + 3);
  });

  it("reports the caret at once, then at most once per 90 ms, the last line it was on", async () => {
    await openEditor(Array.from({ length: 40 }, (_, i) => `ligne ${i}`).join("\n"));
    const reported: number[] = [];
    const original = store.setCursorLine;
    store.setCursorLine = (line: number) => {
      reported.push(line);
      original(line);
    };
    // The provider reads the store's function on each render.
    act(() => store.setContent(wholeText() + "\n"));
    await act(() => vi.advanceTimersByTimeAsync(200));
    reported.length = 0;
    for (let line = 2; line <= 31; line++) caretTo(line);
    await act(() => vi.advanceTimersByTimeAsync(100));
    expect(reported).toEqual([1, 30]);
  });
});

describe("the editor's tooltips", () => {
  it("are drawn in one layer on the page's body, however often the editor is set up again", async () => {
    await openEditor();
    // The book's loading state reconfigures the editor; a second editor comes and goes.
    const second = render(<BookProvider store={store}><OrgEditor /></BookProvider>);
    second.unmount();
    const layers = document.body.querySelectorAll(":scope > .org-editor-tooltips");
    expect(layers).toHaveLength(1);
    expect(view.dom.contains(layers[0])).toBe(false);
  });
});

describe("insertCommentAtCaret", () => {
  it.each([
    ["a blank line becomes the comment", "a\n\nb", 2, "a\n# \nb", 2],
    ["below a line that holds text", "* T\ntexte\nsuite", 2, "* T\ntexte\n# \nsuite", 3],
    ["below a heading's property drawer", "* T\n:PROPERTIES:\n:ID: 1\n:END:\ntexte", 1, "* T\n:PROPERTIES:\n:ID: 1\n:END:\n# \ntexte", 5],
    ["from inside the drawer, below it", "* T\n:PROPERTIES:\n:ID: 1\n:END:", 3, "* T\n:PROPERTIES:\n:ID: 1\n:END:\n# ", 5],
  ])("%s", async (_label, livre, line, expected, expectedLine) => {
    await openEditor(livre);
    caretTo(line);
    act(() => insertCommentAtCaret(view));
    expect(view.state.doc.toString()).toBe(expected);
    expect(caretLine()).toBe(expectedLine);
    const head = view.state.selection.main.head;
    expect(view.state.doc.sliceString(head - 2, head)).toBe("# ");
    expect(wholeText()).toBe(expected);
  });
});
