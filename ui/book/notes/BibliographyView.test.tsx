import { ChangeSet } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { translate } from "../../i18n";
import { BookProvider } from "../BookContext";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { openBook, ROOT, type OpenBook } from "../../editor/testing/bookFixture";
import { readOf } from "../testing/fakeBookChannel";
import { BIB_STARTER } from "./bibliography";
import { BibliographyView } from "./BibliographyView";

const TARGET = `${ROOT}/references.bib`;
const ZOTERO = "/home/auteur/zotero.bib";
const ZOTERO_TEXT = "@book{neuf, title={Nouveau}}\n";

let book: OpenBook | null = null;
beforeEach(() => {
  // The page here lays nothing out; the code editor measures its text all the same.
  Range.prototype.getClientRects = () => [] as unknown as DOMRectList;
  Range.prototype.getBoundingClientRect = () => new DOMRect();
});
afterEach(() => {
  book?.close();
  book = null;
});

async function importZotero(existing: string | null, agree: boolean): Promise<OpenBook> {
  book = await openBook(existing === null ? {} : { "references.bib": existing }, <BibliographyView />);
  book.channel.files.set(ZOTERO, ZOTERO_TEXT);
  book.channel.dialogAnswer = ZOTERO;
  book.channel.askAnswer = agree;
  await screen.findByText(/Références/);
  await act(async () => fireEvent.click(screen.getByText("Importer BibTeX / Zotero…")));
  return book;
}

/** The bibliography's code editor. */
function editor(): EditorView {
  return EditorView.findFromDOM(document.querySelector<HTMLElement>(".bibliography-view .cm-editor")!)!;
}

function editorText(): string {
  return editor().state.doc.toString();
}

/** The author replaces the whole text, as typing over it would. */
function typeText(text: string): void {
  act(() => editor().dispatch({ changes: { from: 0, to: editor().state.doc.length, insert: text } }));
}

describe("BibliographyView import", () => {
  it("asks before replacing a different references.bib, and keeps it on a refusal", async () => {
    const { channel } = await importZotero("@book{ancien, title={Ancien}}\n", false);
    await waitFor(() => expect(channel.callsOf("plugin:dialog|ask")).toHaveLength(1));
    expect(channel.callsOf("copy_file")).toEqual([]);
    expect(channel.files.get(TARGET)).toBe("@book{ancien, title={Ancien}}\n");
  });

  it.each([
    ["an agreed replacement", "@book{ancien, title={Ancien}}\n", true, 1],
    ["no references.bib yet", null, false, 0],
    ["the same text already there", ZOTERO_TEXT, false, 0],
  ])("copies without more ado or after the question: %s", async (_name, existing, agree, questions) => {
    const { channel, store } = await importZotero(existing, agree);
    await screen.findByText("Bibliographie importée dans references.bib");
    expect(channel.callsOf("plugin:dialog|ask")).toHaveLength(questions);
    expect(channel.files.get(TARGET)).toBe(ZOTERO_TEXT);
    // From now on the book's bibliography, for the export among others.
    expect(store.getState().project?.files.bibliography).toBe(TARGET);
    expect(screen.getByText("Nouveau")).toBeTruthy();
  });
});

describe("BibliographyView create", () => {
  it("writes the starter and makes it the book's bibliography", async () => {
    book = await openBook({}, <BibliographyView />);
    await act(async () => fireEvent.click(await screen.findByText("Créer references.bib")));
    await screen.findByText("Fichier references.bib créé.");
    expect(book.channel.files.get(TARGET)).toBe(BIB_STARTER);
    expect(book.store.getState().project?.files.bibliography).toBe(TARGET);
  });

  it("says that a references.bib written meanwhile by another program was opened, not created", async () => {
    book = await openBook({}, <BibliographyView />);
    const button = await screen.findByText("Créer references.bib");
    book.channel.files.set(TARGET, "@book{zotero, title={Exporté}}\n");
    await act(async () => fireEvent.click(button));
    await screen.findByText("Le fichier references.bib existait déjà : il est ouvert tel quel.");
    expect(screen.queryByText("Fichier references.bib créé.")).toBeNull();
    expect(book.channel.files.get(TARGET)).toBe("@book{zotero, title={Exporté}}\n");
    expect(screen.getByText("Exporté")).toBeTruthy();
  });
});

describe("BibliographyView edits", () => {
  it("writes text typed but not saved when the author leaves the view", async () => {
    book = await openBook({ "references.bib": "@book{ancien, title={Ancien}}\n" }, <BibliographyView />);
    await waitFor(() => expect(editorText()).toContain("ancien"));
    typeText("@book{tape, title={Tapé}}\n");
    await act(async () => cleanup());
    await waitFor(() => expect(book!.channel.files.get(TARGET)).toBe("@book{tape, title={Tapé}}\n"));
  });

  it("writes text typed but not saved when the window closes", async () => {
    // The shell's bridge runs these hooks before the window goes.
    const hooks = new Set<() => Promise<void> | void>();
    const bridge = globalThis as { velmora?: unknown };
    bridge.velmora = { registerCloseHook: (hook: () => Promise<void> | void) => (hooks.add(hook), () => hooks.delete(hook)) };
    try {
      book = await openBook({ "references.bib": "@book{ancien, title={Ancien}}\n" }, <BibliographyView />);
      await screen.findByText(/Références/);
      typeText("@book{tape, title={Tapé}}\n");
      await act(() => Promise.all([...hooks].map((hook) => hook())));
      expect(book.channel.files.get(TARGET)).toBe("@book{tape, title={Tapé}}\n");
    } finally {
      delete bridge.velmora;
    }
  });

  it("writes nothing when nothing was typed", async () => {
    book = await openBook({ "references.bib": "@book{ancien, title={Ancien}}\n" }, <BibliographyView />);
    await screen.findByText(/Références/);
    await act(async () => cleanup());
    expect(book.channel.callsOf("write_text_file")).toEqual([]);
  });
});

describe("BibliographyView and another program", () => {
  const FIFTY = Array.from({ length: 50 }, (_, k) => `@book{k${k}, title={T${k}}}`).join("\n") + "\n";

  it("shows an unreadable file's error naming it, and never writes the starter over it", async () => {
    book = await openBook({ "references.bib": FIFTY }, null);
    book.channel.fail(readOf(TARGET), "Lecture impossible: stream did not contain valid UTF-8", 10);
    render(<BookProvider store={book.store}><BibliographyView /></BookProvider>);
    await screen.findByText(/Lecture impossible de references\.bib/);
    expect(editor().state.readOnly).toBe(true);
    await act(async () => cleanup());
    await act(() => book!.store.flushPendingWrites());
    expect(book.channel.callsOf("write_text_file")).toEqual([]);
    expect(book.channel.files.get(TARGET)).toBe(FIFTY);
  });

  it("follows an outside rewrite while untouched, and lands typed text on the latest file", async () => {
    book = await openBook({ "references.bib": "@book{a, title={A}}\n@book{b, title={B}}\n" }, <BibliographyView />);
    await waitFor(() => expect(editorText()).toContain("{a,"));
    book.channel.files.set(TARGET, "@book{a, title={A}}\n@book{b, title={B, revu}}\n");
    await act(async () => void (await book!.store.trackFile(TARGET)));
    expect(editorText()).toContain("B, revu");
    typeText("@book{a, title={A, tapé}}\n@book{b, title={B, revu}}\n");
    // A reference manager exports again meanwhile: a new entry at the end.
    book.channel.files.set(TARGET, "@book{a, title={A}}\n@book{b, title={B, revu}}\n@book{c, title={C}}\n");
    await act(async () => cleanup());
    await act(() => book!.store.flushPendingWrites());
    expect(book.channel.files.get(TARGET)).toBe("@book{a, title={A, tapé}}\n@book{b, title={B, revu}}\n@book{c, title={C}}\n");
  });

  it("holds a save whose line another program changed until the author chooses, the view left or not", async () => {
    const before = "@book{a, title={A}}\n@book{b, title={B}}\n";
    book = await openBook({ "references.bib": before }, <BibliographyView />);
    await waitFor(() => expect(editorText()).toContain("{b,"));
    act(() => editor().dispatch({ changes: { from: before.indexOf("}}"), insert: ", tapé" } }));
    const outside = before.replace("{A}", "{A, autre}");
    book.channel.files.set(TARGET, outside);
    await act(async () => fireEvent.click(screen.getByText("Enregistrer")));
    expect(book.store.getState().heldChanges).toMatchObject([{ mine: ["@book{a, title={A, tapé}}"], theirs: ["@book{a, title={A, autre}}"] }]);
    expect(screen.queryByText(translate("bibliography.saved"))).toBeNull();
    await act(async () => cleanup());
    await act(() => book!.store.flushPendingWrites().catch(() => undefined));
    expect(book.channel.files.get(TARGET)).toBe(outside);
    // The change held keeps the book from closing without a word.
    expect(book.store.unwrittenFiles()).toEqual(["references.bib"]);
    await act(async () => book!.store.resolveHeldChange(book!.store.getState().heldChanges[0].id, "mine"));
    await waitFor(() => expect(book!.channel.files.get(TARGET)).toBe(before.replace("{A}", "{A, tapé}")));
  });

  // The author is typing at the end of the file when another program's entry is taken in:
  // the caret stays after what the author typed, the entry goes in whole above it, and the
  // next keys follow the author's own. Half an entry typed shares its first letters with the
  // other one ("@m"), and a caret at the start of the last line stands where the entry goes in.
  it.each([
    ["in the middle of a line typed", "@m", "isc{z,", "@misc{z,"],
    ["at the start of the empty last line", "", "@misc{z,", "@misc{z,"],
  ])("keeps the caret after the author's typing when another program's entry is taken in: %s", async (_name, typedFirst, typedAfter, entry) => {
    const before = "@book{a,\n  title = {A}\n}\n";
    const theirs = "@misc{autre,\n  note = {O}\n}\n";
    book = await openBook({ "references.bib": before }, <BibliographyView />);
    await waitFor(() => expect(editorText()).toBe(before));
    const type = (text: string) => act(() => editor().dispatch(editor().state.replaceSelection(text)));
    act(() => editor().dispatch({ selection: { anchor: before.length } }));
    if (typedFirst) type(typedFirst);
    book.channel.files.set(TARGET, before + theirs);
    // Taken in as the book takes in another program's edit: merged with the typing at a save,
    // read again when nothing was typed.
    await act(async () => void (typedFirst ? await book!.store.saveFile(TARGET) : await book!.store.trackFile(TARGET)));
    expect(editorText()).toBe(before + theirs + typedFirst);
    type(typedAfter);
    expect(editorText()).toBe(before + theirs + entry);
    expect(book.store.getState().texts.get(TARGET)).toBe(before + theirs + entry);
    expect(editor().state.selection.main.head).toBe(editorText().length);
    // Written before the next test opens its book at the same path.
    await act(async () => void (await book!.store.saveFile(TARGET)));
  });

  it("says a save is done only once it is on disk, in the interface's language, not while another program writes the file", async () => {
    const before = "@book{a, title={A}}\n";
    book = await openBook({ "references.bib": before }, <BibliographyView />);
    await waitFor(() => expect(editorText()).toContain("{a,"));
    act(() => editor().dispatch({ changes: { from: before.indexOf("}}"), insert: ", tapé" } }));
    book.channel.beingWritten.add(TARGET);
    await act(async () => fireEvent.click(screen.getByText("Enregistrer")));
    // Put off: shown as waiting within a few seconds, and not said to be saved.
    await waitFor(() => expect(book!.store.getState().unwrittenWrites).toMatchObject([{ path: TARGET, outcome: { kind: "putOff" } }]), { timeout: 5000 });
    expect(screen.queryByText(translate("bibliography.saved"))).toBeNull();
    expect(book.channel.files.get(TARGET)).toBe(before);
    book.channel.beingWritten.delete(TARGET);
    await screen.findByText("Bibliography saved.", undefined, { timeout: 5000 });
    expect(book.channel.files.get(TARGET)).toBe(before.replace("{A}", "{A, tapé}"));
    expect(book.store.getState().unwrittenWrites).toEqual([]);
  });

  it("carries typing made on a text the book has changed since over that change", async () => {
    const before = "@book{a, title={A}}\n";
    book = await openBook({ "references.bib": before }, null);
    const { store, channel } = book;
    await store.trackFile(TARGET);
    const made = { revision: store.revisionOf(TARGET), before };
    const appended = `${before}@book{c, title={C}}\n`;
    channel.files.set(TARGET, appended);
    await act(async () => void (await store.trackFile(TARGET)));
    // A key pressed at the end of the text the editor showed, before it heard of the other entry.
    const typed = `${before}@book{z,`;
    const changes = ChangeSet.of([{ from: before.length, insert: "@book{z," }], before.length);
    store.typeInFile(TARGET, typed, changes, made);
    expect(store.getState().texts.get(TARGET)).toBe(`${appended}@book{z,`);
    expect(made).toMatchObject({ carried: true });
    await act(() => store.saveFile(TARGET));
    expect(channel.files.get(TARGET)).toBe(`${appended}@book{z,`);
  });
});
