import { act, cleanup, fireEvent, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { EditorWorkspace } from "../../editor/EditorWorkspace";
import { META, openBook, type OpenBook } from "../../editor/testing/bookFixture";
import { setUiLanguage } from "../../i18n";
import { setCommandChannel } from "../../platform/commands";
import { subscribeToasts, type Toast } from "../../platform/toasts";
import type { GrammarIssue } from "./grammarIssues";
import { AUTO_CHECK_DELAY } from "./useGrammarCheck";

const MANUSCRIPT = ["#+title: Roman", "* Chapitre 1", "Zorglub mangent la pomme.", "* Chapitre 2", "Fin."].join("\n");

let book: OpenBook;
let checks: { content: string; lang: string }[];

function issue(column: number, length: number, extra: Partial<GrammarIssue> = {}): GrammarIssue {
  return { line: 1, column, length, message: "Mot inconnu", short_message: "", replacements: ["Zorg"], rule_id: "r", issue_type: "orthographe", context: "", ...extra };
}

/** The workspace over the book, its grammar checks answered with issues of the chapter's second line. */
async function showWorkspace(answer: GrammarIssue[], manuscript = MANUSCRIPT) {
  book = await openBook({ "livre.org": manuscript }, <EditorWorkspace />);
  checks = [];
  const channel = book.channel;
  setCommandChannel({
    invoke: async (name, args = {}) => {
      if (name !== "check_grammar") return channel.invoke(name, args);
      checks.push({ content: String(args.content), lang: String(args.lang) });
      return answer;
    },
  });
  await act(() => vi.advanceTimersByTimeAsync(AUTO_CHECK_DELAY + 500));
}

function optionsButton(name: string): HTMLElement {
  return screen.getAllByRole("button").find((button) => button.textContent?.startsWith(name))!;
}

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval", "Date", "requestAnimationFrame", "cancelAnimationFrame"] });
  localStorage.clear();
  setUiLanguage("fr");
  Element.prototype.scrollIntoView = () => undefined;
});

afterEach(() => {
  cleanup();
  book?.close();
  vi.useRealTimers();
});

describe("grammar in the editor view", () => {
  it("checks the open chapter in the book's language and counts its issues on the corrections button", async () => {
    await showWorkspace([issue(8, 7)]);
    expect(checks).toEqual([{ content: "* Chapitre 1\nZorglub mangent la pomme.", lang: "fr" }]);
    fireEvent.click(screen.getByLabelText("Options d'affichage"));
    expect(optionsButton("Corrections").querySelector(".grammar-count-badge")?.textContent).toBe("1");
    const auto = optionsButton("Correction auto");
    expect(auto.getAttribute("aria-pressed")).toBe("true");
    expect(auto.title).toBe("Vérification automatique dans l'aperçu (Grammalecte)");

    // Switching automatic checking off clears the issues and is remembered.
    fireEvent.click(auto);
    expect(optionsButton("Corrections").querySelector(".grammar-count-badge")).toBeNull();
    expect(JSON.parse(localStorage.getItem("velmora-gui:grammar")!)).toMatchObject({ auto: false });
  });

  it("says on the count which text it covers: the isolated chapter, the chapter an automatic check sent, the whole book after « Analyser »", async () => {
    // A first chapter long enough to be all that an automatic check sends.
    const long = MANUSCRIPT.replace("Fin.", `${"Une phrase de plus. ".repeat(120)}\n* Chapitre 3\nFin.`);
    await showWorkspace([issue(8, 7)], long);
    fireEvent.click(screen.getByLabelText("Options d'affichage"));
    fireEvent.click(optionsButton("Corrections"));
    const badge = () => optionsButton("Corrections").querySelector(".grammar-count-badge") as HTMLElement;
    const panelLine = () => document.querySelector(".editor-grammar-coverage")?.textContent;
    // The book opens on its first chapter alone.
    expect(badge().title).toBe("Suggestions du chapitre « Chapitre 1 »");
    expect(panelLine()).toBe(badge().title);

    fireEvent.click(screen.getByText("Tout le livre"));
    await act(() => vi.advanceTimersByTimeAsync(AUTO_CHECK_DELAY + 500));
    expect(checks.at(-1)?.content).not.toContain("Chapitre 3");
    expect(badge().title).toBe("Suggestions des 2 chapitres vérifiés : Chapitre 1 · Chapitre 2 — « Analyser » vérifie tout le texte");

    fireEvent.click(screen.getByText("Analyser"));
    await act(() => vi.advanceTimersByTimeAsync(10));
    expect(checks.at(-1)?.content).toBe(long);
    expect(badge().title).toBe("Suggestions de tout le livre");
    expect(panelLine()).toBe("Suggestions de tout le livre");
  });

  it("adds a custom word over a settings change still waiting for its write, and hides the word's issues", async () => {
    await showWorkspace([issue(0, 7), issue(8, 7, { message: "Accord" })]);
    fireEvent.click(screen.getByLabelText("Options d'affichage"));
    fireEvent.click(optionsButton("Corrections"));
    expect(document.querySelectorAll(".grammar-issue")).toHaveLength(2);
    const addWord = screen.getByText("Toujours ignorer « Zorglub »");
    let shown: readonly Toast[] = [];
    const stop = subscribeToasts((toasts) => (shown = toasts));
    act(() => {
      // A change of book_meta.org made in the same moment, before the view was drawn again.
      book.store.saveBookMeta(`${book.store.getState().bookMetaContent}\n* Notes\n- gardé\n`);
      fireEvent.click(addWord);
    });
    await act(() => vi.advanceTimersByTimeAsync(1000));
    const written = book.channel.files.get(META)!;
    expect(written).toContain("* Notes\n- gardé");
    expect(written).toContain("* Mots personnalisés\n- Zorglub\n");
    stop();
    expect(shown.map(({ text, kind }) => [text, kind])).toContainEqual(["« Zorglub » ajouté aux mots personnalisés du livre", "success"]);
    expect([...document.querySelectorAll(".grammar-message")].map((message) => message.textContent)).toEqual(["Accord"]);
  });

  it("applies a fix from the panel to the chapter's line and reaches the disk", async () => {
    await showWorkspace([issue(0, 7)]);
    fireEvent.click(screen.getByLabelText("Options d'affichage"));
    fireEvent.click(optionsButton("Corrections"));
    fireEvent.click(screen.getByTitle("Remplacer par « Zorg »"));
    await act(() => vi.advanceTimersByTimeAsync(10));
    expect(book.text()).toBe(MANUSCRIPT.replace("Zorglub", "Zorg"));
    expect(document.querySelectorAll(".grammar-issue")).toHaveLength(0);
  });
});
