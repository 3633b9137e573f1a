import { act, cleanup, fireEvent, screen } from "@testing-library/react";
import { Activity, useState } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setUiLanguage } from "../i18n";
import { subscribeToasts, type Toast } from "../platform/toasts";
import { LivePreview, type PreviewDisplayOptions } from "./LivePreview";
import { placeCaret } from "./previewEditingDom";
import { LIVRE, openBook, ROOT, type OpenBook } from "./testing/bookFixture";

const OPTIONS: PreviewDisplayOptions = { showTitleTags: false, showComments: false, characterOverlay: false, linkCharacters: false };
const MANUSCRIPT = "* Chapitre\nIl pleuvait.\n- un\n  - deux imbriqué\nFin.\n";

let book: OpenBook;
let toasts: Toast[] = [];
let unsubscribe: () => void = () => undefined;

async function settle(ms = 300): Promise<void> {
  await act(() => vi.advanceTimersByTimeAsync(ms));
}

async function showEditing(livre = MANUSCRIPT): Promise<void> {
  book = await openBook({ "livre.org": livre }, <LivePreview editing displayOpts={OPTIONS} />);
  act(() => book.store.setScopedHeadingLine(null));
  await settle();
}

function block(line: number): HTMLElement {
  const element = document.querySelector<HTMLElement>(`.preview-content [data-line-start="${line}"]`)!;
  return element.isContentEditable || element.getAttribute("contenteditable") === "true"
    ? element
    : element.querySelector<HTMLElement>('[contenteditable="true"]')!;
}

/** What the author does in a block: the caret enters, the text changes. */
function type(line: number, html: string): HTMLElement {
  const element = block(line);
  fireEvent.focusIn(element);
  element.innerHTML = html;
  fireEvent.input(element);
  return element;
}

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval", "Date", "requestAnimationFrame", "cancelAnimationFrame"] });
  localStorage.clear();
  setUiLanguage("fr");
  Element.prototype.scrollIntoView = () => undefined;
  toasts = [];
  unsubscribe = subscribeToasts((list) => (toasts = [...list]));
});

afterEach(async () => {
  unsubscribe();
  cleanup();
  // Nothing of this book may fire in the next test: its writes are done, its toasts gone.
  await act(() => book.store.closeProject());
  vi.advanceTimersByTime(10_000);
  book?.close();
  vi.useRealTimers();
});

describe("editing in the preview", () => {
  it("writes nothing for a block that was only clicked into and left, however its line is written", async () => {
    await showEditing();
    for (const line of [1, 3]) {
      fireEvent.focusIn(block(line));
      fireEvent.focusOut(block(line));
    }
    await settle(2000);
    expect(book.text()).toBe(MANUSCRIPT);
    expect(book.store.getState().canUndo).toBe(false);
    expect(book.channel.calls.filter((call) => call.name === "write_text_file")).toEqual([]);
  });

  it("types on the text another program just put in the block the caret stands in, and writes it", async () => {
    await showEditing();
    fireEvent.focusIn(block(1));
    book.channel.files.set(LIVRE, MANUSCRIPT.replace("Il pleuvait.", "Il pleuvait. OUT1"));
    await settle(4500);
    expect(block(1).textContent).toBe("Il pleuvait. OUT1");
    // The caret never left: the next keystrokes are made on what the block shows now.
    block(1).innerHTML = "Il pleuvait. OUT1 Ajout AAA1.";
    fireEvent.input(block(1));
    fireEvent.focusOut(block(1));
    await settle(2000);
    expect(book.channel.files.get(LIVRE)).toBe(MANUSCRIPT.replace("Il pleuvait.", "Il pleuvait. OUT1 Ajout AAA1."));
    expect(toasts.map((toast) => toast.kind)).not.toContain("error");
  });

  it.each([
    { name: "added above it", outside: (text: string) => `Ajout.\n\nInséré.\n${text}`, line: 4 },
    { name: "removed above it", outside: (text: string) => text.replace("* Chapitre\n", ""), line: 0 },
  ])("keeps the caret in its own paragraph when another program's lines are $name, and writes the next keys there", async ({ outside, line }) => {
    await showEditing();
    const typedIn = type(1, "Il pleuvait. A1");
    typedIn.focus();
    await settle(500);
    expect(book.text()).toBe(MANUSCRIPT.replace("Il pleuvait.", "Il pleuvait. A1"));
    await settle(2000);
    book.channel.files.set(LIVRE, outside(MANUSCRIPT.replace("Il pleuvait.", "Il pleuvait. A1")));
    await settle(4500);
    // The caret went with its line; the element it was in draws another line now.
    const active = document.activeElement as HTMLElement;
    expect(active).toBe(block(line));
    expect(active.textContent).toBe("Il pleuvait. A1");
    active.innerHTML = "Il pleuvait. A1xyz";
    fireEvent.input(active);
    fireEvent.focusOut(active);
    await settle(2000);
    expect(book.channel.files.get(LIVRE)).toBe(outside(MANUSCRIPT.replace("Il pleuvait.", "Il pleuvait. A1xyz")));
    expect(toasts.map((toast) => toast.kind)).not.toContain("error");
  });

  it("hands over its change, not its whole text: a line the book took in before the blocks were drawn again stays", async () => {
    await showEditing();
    const typedIn = type(1, "Il pleuvait. A1");
    // Another line changes in the book, and the preview hands its edit over before it is drawn again.
    book.store.setContent(MANUSCRIPT.replace("Fin.", "Fin, écrit ailleurs."));
    fireEvent.focusOut(typedIn);
    expect(book.text()).toBe(MANUSCRIPT.replace("Il pleuvait.", "Il pleuvait. A1").replace("Fin.", "Fin, écrit ailleurs."));
    await settle(2000);
    expect(book.channel.files.get(LIVRE)).toBe(book.text());
  });

  it("hands a typed edit over after the typing pause, then on leaving the block at once", async () => {
    await showEditing();
    type(1, "Il neigeait.");
    await settle(400);
    expect(book.text()).toBe(MANUSCRIPT);
    await settle(100);
    expect(book.text()).toBe(MANUSCRIPT.replace("Il pleuvait.", "Il neigeait."));
    const nested = type(3, "trois imbriqué");
    fireEvent.focusOut(nested);
    expect(book.text()).toBe("* Chapitre\nIl neigeait.\n- un\n  - trois imbriqué\nFin.\n");
  });

  it("hands a pending edit to its own file before the book changes file, and to disk when everything is written", async () => {
    await showEditing();
    type(1, "Il neigeait.");
    act(() => book.store.setCurrentFile("notes_intention"));
    expect(book.text()).toBe(MANUSCRIPT.replace("Il pleuvait.", "Il neigeait."));
    expect(book.text("notes_intention.org")).toBe("Notes.");

    act(() => book.store.setCurrentFile("livre"));
    await settle();
    type(4, "La fin.");
    // What the window's close hook does: everything pending reaches the disk.
    await act(() => book.store.flushPendingWrites());
    expect(book.channel.files.get(LIVRE)).toBe("* Chapitre\nIl neigeait.\n- un\n  - deux imbriqué\nLa fin.\n");
  });

  it("drops an edit whose line was changed elsewhere meanwhile, and says so", async () => {
    await showEditing();
    type(1, "Il neigeait.");
    act(() => book.store.setContent(MANUSCRIPT.replace("Il pleuvait.", "Il ventait.")));
    await settle(500);
    expect(book.text()).toBe(MANUSCRIPT.replace("Il pleuvait.", "Il ventait."));
    expect(toasts.map((toast) => toast.text)).toEqual([
      "La modification n'a pas pu être placée : le texte a changé entre-temps. Elle n'a pas été enregistrée.",
    ]);
  });

  it("puts an edit made while the preview lags on the line it was made on", async () => {
    await showEditing();
    // A line added above by the source editor: the drawn blocks still count the old lines.
    act(() => book.store.setContent("Ajout.\n" + MANUSCRIPT));
    type(1, "Il neigeait.");
    fireEvent.focusOut(block(1));
    expect(book.text()).toBe("Ajout.\n" + MANUSCRIPT.replace("Il pleuvait.", "Il neigeait."));
  });

  it("puts the keys typed in another block, before the blocks are drawn again, on that block's own line", async () => {
    await showEditing();
    // Lines added above in the book: the drawn blocks count the lines as they were.
    act(() => book.store.setContent("A.\nB.\nC.\n" + MANUSCRIPT));
    fireEvent.focusOut(type(1, "Il pleuvait. A1"));
    // The block drawn at the number the hand-over's line has in the book's text is another one.
    fireEvent.focusOut(type(4, "Fin. B2"));
    expect(book.text()).toBe("A.\nB.\nC.\n" + MANUSCRIPT.replace("Il pleuvait.", "Il pleuvait. A1").replace("Fin.", "Fin. B2"));
    // And the block typed in first, typed in again, still goes on from its own words.
    fireEvent.focusOut(type(1, "Il pleuvait. A1 A3"));
    expect(book.text()).toBe("A.\nB.\nC.\n" + MANUSCRIPT.replace("Il pleuvait.", "Il pleuvait. A1 A3").replace("Fin.", "Fin. B2"));
    expect(toasts).toEqual([]);
  });

  it("deletes an emptied paragraph with Backspace and a heading's section with its button, counting the lines", async () => {
    await showEditing("* Un\nA.\nB.\n* Deux\nC.");
    const paragraph = type(2, "");
    fireEvent.keyDown(paragraph, { key: "Backspace" });
    expect(book.text()).toBe("* Un\nA.\n* Deux\nC.");
    await settle();
    const wrap = block(0).closest(".preview-block-wrap")!;
    fireEvent.click(wrap.querySelector(".preview-block-delete")!);
    expect(book.text()).toBe("* Deux\nC.");
    expect(toasts.at(-1)).toMatchObject({ kind: "info", text: "2 lignes supprimées — Ctrl+Z pour annuler" });
  });

  it("inserts with the slot's keys and writes heading tags as a spaced run", async () => {
    await showEditing("* Un :a:b:\nTexte.");
    fireEvent.click(block(1).closest(".preview-block-wrap")!.querySelector(".preview-insert-plus")!);
    fireEvent.keyDown(window, { key: "1" });
    expect(book.text()).toBe("* Un :a:b:\nTexte.\n* Nouveau titre");
    await settle();
    const input = block(0).closest("[data-line-start]")!.querySelector<HTMLInputElement>("input.org-tag-add-input")!;
    fireEvent.change(input, { target: { value: "c" } });
    fireEvent.keyDown(input, { key: "Enter" });
    expect(book.text().split("\n")[0]).toBe("* Un :a: :b: :c:");
  });

  it("undoes a pending edit as one step, and every block then shows the text it stands for", async () => {
    await showEditing();
    await settle(1500);
    const undoButton = () => screen.getByRole("button", { name: "Annuler (Ctrl+Z)" });
    const redoButton = () => screen.getByRole("button", { name: "Rétablir (Ctrl+Maj+Z)" });
    // Ctrl+Z at once after typing, then the undo button right after typing.
    for (const undo of [(element: HTMLElement) => fireEvent.keyDown(element, { key: "z", ctrlKey: true }), () => fireEvent.click(undoButton())]) {
      const element = type(1, "Il pleuvait. qq");
      undo(element);
      expect(book.text()).toBe(MANUSCRIPT);
      expect(book.store.getState().canRedo).toBe(true);
      await settle();
      expect(block(1).textContent).toBe("Il pleuvait.");
      fireEvent.focusOut(element);
      await settle(2000);
      expect(block(1).textContent).toBe("Il pleuvait.");
      expect(book.text()).toBe(MANUSCRIPT);
    }

    fireEvent.click(redoButton());
    await settle();
    expect(block(1).textContent).toBe("Il pleuvait. qq");
    fireEvent.click(undoButton());
    await settle();
    expect(block(1).textContent).toBe("Il pleuvait.");

    // Typing again in that block writes what is typed, never the text taken back.
    type(1, "Il pleuvait fort.");
    fireEvent.focusOut(block(1));
    expect(book.text()).toBe(MANUSCRIPT.replace("Il pleuvait.", "Il pleuvait fort."));
    expect(toasts).toEqual([]);
  });

  it("takes back an earlier edit with a second Ctrl+Z while the block typed in last shows its own text", async () => {
    await showEditing();
    await settle(1500);
    type(4, "La fin.");
    fireEvent.focusOut(block(4));
    await settle(1500);
    const element = type(1, "Il pleuvait. qq");
    fireEvent.keyDown(element, { key: "z", ctrlKey: true });
    fireEvent.keyDown(element, { key: "z", ctrlKey: true });
    await settle();
    expect(book.text()).toBe(MANUSCRIPT);
    expect([block(1).textContent, block(4).textContent]).toEqual(["Il pleuvait.", "Fin."]);
  });
});

describe("a blank typed at a line's end", () => {
  const TEXT = "* Chapitre un\n\nParagraphe 1.\n\nParagraphe 2.\n\nParagraphe 3. A2\n\nParagraphe 4.\n";
  let show: (shown: boolean) => void = () => undefined;
  // The editor view kept drawn while another view is shown.
  function KeptPreview() {
    const [shown, setShown] = useState(true);
    show = setShown;
    return (
      <Activity mode={shown ? "visible" : "hidden"}>
        <LivePreview editing displayOpts={OPTIONS} />
      </Activity>
    );
  }

  // K: a key typed; F: the book asks for what the preview holds (the watch's look at the files);
  // P: the blocks drawn again.
  it.each(["K F P K K", "K F K P K", "K K F P K", "K F P K K F P"])(
    "stays before the next word when it was handed over alone and the blocks, drawn again, give the element another line: %s",
    async (plan) => {
      book = await openBook({ "livre.org": TEXT }, <KeptPreview />);
      act(() => book.store.setScopedHeadingLine(null));
      await settle(1000);
      // Another program puts lines above while the view is hidden; it is shown again before
      // its blocks are drawn: the element of the paragraph's old line number is the one clicked.
      act(() => show(false));
      book.channel.files.set(LIVRE, TEXT.replace("Paragraphe 2.\n", "Paragraphe 2.\n\nInséré.\n"));
      await settle(4500);
      act(() => show(true));
      fireEvent.focusIn(block(6));
      block(6).focus();
      const keys = [" ", "A", "8"];
      for (const step of plan.split(" ")) {
        if (step === "F") act(() => book.store.flushHeldEdits());
        else if (step === "P") await settle(400);
        else {
          const element = document.activeElement as HTMLElement;
          const key = keys.shift()!;
          fireEvent(element, new InputEvent("beforeinput", { bubbles: true, data: key }));
          // The engine holds a blank at the end as a no-break space until a letter follows.
          const html = element.innerHTML.replace(/&nbsp;$/, " ");
          element.innerHTML = key === " " ? `${html}&nbsp;` : html + key;
          fireEvent.input(element);
        }
      }
      fireEvent.focusOut(document.activeElement as HTMLElement);
      await settle(2000);
      expect(book.channel.files.get(LIVRE)).toBe(TEXT.replace("Paragraphe 2.\n", "Paragraphe 2.\n\nInséré.\n").replace("A2", "A2 A8"));
      expect(toasts.map((toast) => toast.kind)).not.toContain("error");
    },
  );

  it("leaves the block drawn as its line again once the caret left it with only the blank typed", async () => {
    book = await openBook({ "livre.org": TEXT }, <KeptPreview />);
    act(() => book.store.setScopedHeadingLine(null));
    await settle(1000);
    const element = block(6);
    fireEvent.focusIn(element);
    element.focus();
    fireEvent(element, new InputEvent("beforeinput", { bubbles: true, data: " " }));
    element.innerHTML = "Paragraphe 3. A2&nbsp;";
    fireEvent.input(element);
    fireEvent.focusOut(element);
    element.blur();
    book.channel.files.set(LIVRE, TEXT.replace("A2", "A2 O1"));
    await settle(4500);
    expect(block(6).textContent).toBe("Paragraphe 3. A2 O1");
    expect(book.channel.files.get(LIVRE)).toBe(TEXT.replace("A2", "A2 O1"));
  });
});

describe("what the author did not type", () => {
  const NBSP = "\u00a0";
  const FRENCH = `** Frontaux${NBSP}: os\nIl dit${NBSP}: «${NBSP}Viens${NBSP}!${NBSP}» Puis\trien.\n`;

  it("stays on the line typed in, no-break spaces and tabs included, and in a heading given a tag and back", async () => {
    await showEditing(FRENCH);
    // The engine holds a blank typed at a block's end as a no-break space.
    type(1, `${block(1).innerHTML}${NBSP}Essai 2.`);
    fireEvent.focusOut(block(1));
    const typed = FRENCH.replace("rien.", "rien. Essai 2.");
    expect(book.text()).toBe(typed);

    await settle();
    const heading = () => block(0).closest("[data-line-start]")!;
    const input = heading().querySelector<HTMLInputElement>("input.org-tag-add-input")!;
    fireEvent.change(input, { target: { value: "anat" } });
    fireEvent.keyDown(input, { key: "Enter" });
    expect(book.text()).toBe(typed.replace("os\n", "os :anat:\n"));
    await settle();
    fireEvent.click(heading().querySelector(".org-tag-remove")!);
    expect(book.text()).toBe(typed);
    await settle(2000);
    expect(book.channel.files.get(LIVRE)).toBe(typed);
  });
});

describe("keys typed right after Enter", () => {
  it.each([
    { keys: ["R", "a", "p", "i", "d", "e", "."], lines: ["Rapide."] },
    { keys: ["U", "n", "Enter", "D", "e", "u", "x"], lines: ["Un", "Deux"] },
    { keys: ["A", "b", "Backspace", "c"], lines: ["Ac"] },
    // Pasted at once after Enter (Ctrl+V), alone and among keys.
    { keys: ["paste:COPIE"], lines: ["COPIE"] },
    { keys: ["A", "paste:COPIE", "B"], lines: ["ACOPIEB"] },
  ])("land in the new paragraphs, never in the one left: $lines", async ({ keys, lines }) => {
    await showEditing();
    // The page's own editing command, which the test document does not have: text at the caret.
    document.execCommand = vi.fn((_command: string, _ui?: boolean, text?: string) => {
      const element = document.activeElement as HTMLElement;
      element.textContent = (element.textContent ?? "") + (text ?? "");
      fireEvent.input(element);
      return true;
    });
    const left = block(1);
    fireEvent.focusIn(left);
    left.focus();
    // End: Enter at the end of the line opens an empty one below.
    placeCaret(left, null);
    fireEvent.keyDown(left, { key: "Enter" });
    for (const key of keys) {
      const target = document.activeElement ?? left;
      if (!key.startsWith("paste:")) {
        fireEvent.keyDown(target, { key });
        continue;
      }
      const paste = new Event("paste", { bubbles: true, cancelable: true }) as Event & { clipboardData: unknown };
      paste.clipboardData = { getData: (type: string) => (type === "text/plain" ? key.slice("paste:".length) : "") };
      target.dispatchEvent(paste);
    }
    expect(left.textContent).toBe("Il pleuvait.");
    // The new block is drawn once the text is parsed again, then takes the caret.
    for (let turn = 0; turn < 4; turn++) await settle(1000);
    expect(book.text()).toBe(MANUSCRIPT.replace("Il pleuvait.\n", `Il pleuvait.\n${lines.join("\n")}\n`));
  });
});

describe("paste", () => {
  it("inserts pasted text as plain text on one line, never the clipboard's markup", async () => {
    await showEditing();
    // The page's own editing command, which the test document does not have.
    const insert = vi.fn(() => true);
    document.execCommand = insert;
    const element = block(1);
    fireEvent.focusIn(element);
    const paste = new Event("paste", { bubbles: true, cancelable: true }) as Event & { clipboardData: unknown };
    paste.clipboardData = {
      getData: (type: string) => (type === "text/plain" ? "un\r\n* deux\ntrois" : "<img src=x onerror=alert(1)>"),
    };
    element.dispatchEvent(paste);
    expect(paste.defaultPrevented).toBe(true);
    expect(insert).toHaveBeenCalledWith("insertText", false, "un * deux trois");
  });
});

describe("image insertion", () => {
  it("refuses an image path that an Org link cannot hold", async () => {
    await showEditing();
    book.channel.dialogAnswer = `${ROOT}/images/photo[1].png`;
    fireEvent.click(block(4).closest(".preview-block-wrap")!.querySelector(".preview-insert-plus")!);
    fireEvent.click(screen.getByText("Image"));
    await settle(50);
    expect(book.text()).toBe(MANUSCRIPT);
    expect(toasts.map((toast) => toast.text)).toEqual(["Chemin d'image refusé : un lien Org ne peut pas contenir de crochets."]);
  });
});
