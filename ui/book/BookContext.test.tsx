import { act, render, screen } from "@testing-library/react";
import { memo, useEffect, useState, type ReactNode } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setCommandChannel } from "../platform/commands";
import { BookProvider, HeldBook, useBook, useBookStore, useBookFields, type OpenBook } from "./BookContext";
import { BookStore } from "./bookStore";
import { FakeBookChannel } from "./testing/fakeBookChannel";

const ROOT = "/livres/roman";
const MANUSCRIPT = ["* Partie un", "** Chapitre 1", "Il pleuvait sur la ville.", "* Partie deux", "** Chapitre 2", "Fin."].join("\n");
const BOOK = {
  "livre.org": MANUSCRIPT,
  "intrigues.org": "* Vengeance\n:PROPERTIES:\n:ID: v\n:END:\n",
  "personnages.org": "* Personnages\n** Alice\n- Rôle: héroïne\n** Bruno\n",
  "notes_intention.org": "",
  "taches.org": "",
  "glossaire.org": "* Glossaire\n** Brume\nUn brouillard.\n",
  "book_meta.org": "",
};

let channel: FakeBookChannel;
let book: OpenBook;
let bookStore: BookStore;
type CloseHook = () => Promise<void> | void;
let closeHooks: CloseHook[];

function Probe() {
  book = useBook();
  bookStore = useBookStore();
  return null;
}

/** Opens the book in a provider holding the probe and `readers`. */
async function renderOpenBook(readers?: ReactNode): Promise<BookStore> {
  const store = new BookStore();
  channel.book(ROOT, BOOK);
  render(
    <BookProvider store={store}>
      <Probe />
      {readers}
    </BookProvider>,
  );
  await act(() => bookStore.openProject(ROOT));
  return store;
}

async function elapse(ms: number): Promise<void> {
  await act(() => vi.advanceTimersByTimeAsync(ms));
}

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(new Date("2026-03-14T10:00:00"));
  localStorage.clear();
  channel = new FakeBookChannel().install();
  closeHooks = [];
  Object.defineProperty(globalThis, "velmora", {
    configurable: true,
    value: {
      invoke: () => Promise.reject("not this one"),
      registerCloseHook: (hook: CloseHook) => {
        closeHooks.push(hook);
        return () => {
          closeHooks = closeHooks.filter((known) => known !== hook);
        };
      },
    },
  });
});

afterEach(() => {
  delete (globalThis as { velmora?: unknown }).velmora;
  setCommandChannel(null);
  vi.useRealTimers();
});

describe("BookProvider", () => {
  it("refuses to be used outside the provider", () => {
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    expect(() => render(<Probe />)).toThrow("useBook must be used within BookProvider");
  });

  it("draws every reader with the latest text, one that its parent never draws again included", async () => {
    const drawn: string[] = [];
    const Reader = memo(function Reader({ label }: { label: string }) {
      const { editorContent } = useBook();
      drawn.push(`${label}:${editorContent}`);
      return <span data-testid={label}>{editorContent}</span>;
    });
    function Parent() {
      const { editorContent } = useBook();
      return (
        <div data-testid="parent" data-text={editorContent}>
          <Reader label="child" />
        </div>
      );
    }
    channel.book(ROOT, BOOK);
    const view = render(
      <BookProvider store={new BookStore()}>
        <Probe />
        <Reader label="alone" />
        <Parent />
      </BookProvider>,
    );
    await act(() => bookStore.openProject(ROOT));
    for (const text of ["* Partie un\n** Chapitre 1\nIl neigeait.", "* Partie un\n** Chapitre 1\nIl neigeait fort."]) {
      drawn.length = 0;
      act(() => bookStore.setEditorContent(text));
      expect(view.getByTestId("alone").textContent).toBe(text);
      expect(view.getByTestId("child").textContent).toBe(text);
      expect(view.getByTestId("parent").dataset.text).toBe(text);
      // Each reader is drawn once for the change, never with an older text after it.
      expect(drawn.sort()).toEqual([`alone:${text}`, `child:${text}`]);
    }
  });

  it("draws a reader of some fields again only when one of them changes", async () => {
    const drawn: string[] = [];
    function DirtyMark() {
      const { isDirty, project } = useBookFields("isDirty", "project");
      drawn.push(`${project?.path ?? "none"}:${isDirty}`);
      return <span data-testid="dirty">{String(isDirty)}</span>;
    }
    await renderOpenBook(<DirtyMark />);
    drawn.length = 0;
    // The first edit makes the book unsaved; the next ones change nothing the mark reads.
    for (const text of ["* Partie un\n** Chapitre 1\nIl neigeait.", "* Partie un\n** Chapitre 1\nIl neigeait fort."]) {
      act(() => bookStore.setEditorContent(text));
    }
    expect(drawn).toEqual([`${ROOT}:true`]);
    await act(() => bookStore.saveCurrent());
    expect(drawn).toEqual([`${ROOT}:true`, `${ROOT}:false`]);
    expect(screen.getByTestId("dirty").textContent).toBe("false");
    await act(async () => {
      await bookStore.closeProject();
    });
    expect(drawn.at(-1)).toBe("none:false");
  });

  it("shows a held part the book as its holder last accepted it, and draws it for nothing else", async () => {
    const drawn: string[] = [];
    const Held = memo(function Held() {
      const { currentFile, content } = useBookFields("currentFile", "content");
      drawn.push(`${currentFile}:${content.split("\n")[0]}`);
      return null;
    });
    await renderOpenBook(
      <HeldBook holds={(value) => value.currentFile === "livre"}>
        <Held />
      </HeldBook>,
    );
    drawn.length = 0;
    act(() => bookStore.setCurrentFile("intrigues"));
    act(() => bookStore.setContent("* Trahison\n"));
    act(() => bookStore.setFileContent("livre", MANUSCRIPT.replace("Partie un", "Prologue")));
    expect(drawn).toEqual([]);
    // Accepted again: the book as it is now, the change made meanwhile included.
    act(() => bookStore.setCurrentFile("livre"));
    expect(drawn).toEqual(["livre:* Prologue"]);
    act(() => bookStore.setContent(MANUSCRIPT));
    expect(drawn).toEqual(["livre:* Prologue", "livre:* Partie un"]);
  });

  it("never draws a reader with a closed book under a parent still drawn with the open one", async () => {
    function Child() {
      const { project } = useBook();
      const { addEditFlusher } = useBookStore();
      const [, setHeld] = useState(0);
      // An editor holding typed text redraws itself when asked for it, as the book closes.
      useEffect(() => addEditFlusher(() => setHeld((n) => n + 1)), [addEditFlusher]);
      return <span data-testid="child">{project!.path}</span>;
    }
    function Parent() {
      const { project } = useBook();
      return project ? <Child /> : null;
    }
    channel.book(ROOT, BOOK);
    const view = render(
      <BookProvider store={new BookStore()}>
        <Probe />
        <Parent />
      </BookProvider>,
    );
    await act(() => bookStore.openProject(ROOT));
    expect(view.getByTestId("child").textContent).toBe(ROOT);
    await act(async () => {
      await bookStore.closeProject();
    });
    expect(view.queryByTestId("child")).toBeNull();
  });

  it("writes pending edits when the window closes, before their autosave delay", async () => {
    await renderOpenBook();
    act(() => bookStore.setContent("écrit juste avant la fermeture"));
    expect(closeHooks).toHaveLength(1);
    await act(async () => {
      await Promise.all(closeHooks.map((hook) => hook()));
    });
    expect(channel.files.get(`${ROOT}/livre.org`)).toBe("écrit juste avant la fermeture");
  });

  it("derives the chapter, the records and the counts from the texts", async () => {
    await renderOpenBook();
    expect(book.editorContent).toBe("* Partie un\n** Chapitre 1\nIl pleuvait sur la ville.");
    expect(book.editorLineOffset).toBe(0);
    expect(book.characters.map((character) => character.name)).toEqual(["Alice", "Bruno"]);
    expect(book.glossaryEntries.map((entry) => entry.term)).toEqual(["Brume"]);

    act(() => bookStore.setScopedHeadingLine(4));
    expect(book.editorLineOffset).toBe(4);
    act(() => bookStore.setEditorContent("** Chapitre 2\nLa fin."));
    expect(book.content).toBe(MANUSCRIPT.replace("Fin.", "La fin."));
    expect(book.sectionsPending).toBe(true);
    await elapse(400);
    expect(book.sectionsPending).toBe(false);
    expect(book.sections.map((section) => section.title)).toEqual(["Partie un", "Partie deux"]);
    expect(book.bookStats).toEqual({
      mots: 19,
      chapitres: 2,
      sousChapitres: 2,
      personnages: 2,
      intrigues: 1,
      motsPersonnages: 9,
    });
    expect(book.wordCount).toBe(19);
  });

  it("appends the day's line to the writing log once the counts are known, with them", async () => {
    await renderOpenBook();
    await elapse(400);
    const appends = channel.callsOf("append_suivi_line");
    expect(appends).toHaveLength(1);
    expect(appends[0].args.path).toBe(`${ROOT}/suivi_livre.csv`);
    const { mots, chapitres, personnages, intrigues, sousChapitres, motsPersonnages } = book.bookStats;
    expect(String(appends[0].args.line).split(";").slice(1)).toEqual(
      [mots, chapitres, personnages, intrigues, sousChapitres, motsPersonnages].map(String),
    );
    expect(book.suiviEntries).toHaveLength(1);
    act(() => bookStore.setContent(`${MANUSCRIPT}\nEncore.`));
    await elapse(2000);
    expect(channel.callsOf("append_suivi_line")).toHaveLength(1);
  });

  it("asks before the page is left while an edit is unsaved", async () => {
    await renderOpenBook();
    const leave = () => {
      const event = new Event("beforeunload", { cancelable: true });
      window.dispatchEvent(event);
      return event.defaultPrevented;
    };
    expect(leave()).toBe(false);
    act(() => bookStore.setContent("pas encore écrit"));
    expect(leave()).toBe(true);
    await elapse(1500);
    expect(leave()).toBe(false);
  });
});
