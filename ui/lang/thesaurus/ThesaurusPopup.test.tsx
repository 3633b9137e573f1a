import { EditorState } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { setUiLanguage } from "../../i18n";
import { setCommandChannel } from "../../platform/commands";
import { dispatchShortcut } from "../../platform/shortcutEvents";
import type { ThesaurusResult } from "./thesaurusFolder";
import { ThesaurusPopup } from "./ThesaurusPopup";

/** A thesaurus back end whose answers the test gives, in any order. */
let lookups: { word: string; lang: string; extraDir: unknown; answer: (result: ThesaurusResult) => void; fail: (error: string) => void }[];

const MAISON: ThesaurusResult = {
  matched: "maison",
  meanings: [
    { category: "(nom)", terms: ["demeure (vieilli)", "logis", "demeure (vieilli)", "(vieilli)"] },
    { category: "-", terms: ["famille"] },
  ],
};

function editor(doc: string, { lang = "fr", readOnly = false } = {}): EditorView {
  const host = document.createElement("div");
  host.setAttribute("lang", lang);
  document.body.appendChild(host);
  return new EditorView({
    state: EditorState.create({
      doc,
      extensions: [
        EditorState.readOnly.of(readOnly),
        EditorView.editable.of(!readOnly),
        // The test page focuses only elements that say they take the focus.
        EditorView.contentAttributes.of({ tabindex: "0" }),
      ],
    }),
    parent: host,
  });
}

async function openAtCaret(view: EditorView, position: number) {
  view.dispatch({ selection: { anchor: position } });
  view.contentDOM.focus();
  act(() => dispatchShortcut("thesaurus"));
  await act(async () => undefined);
}

const terms = () => [...document.querySelectorAll(".thesaurus-term")].map((button) => button.textContent);

beforeEach(() => {
  // The test page lays nothing out: the editor measures empty boxes.
  Range.prototype.getClientRects = () => [] as unknown as DOMRectList;
  Range.prototype.getBoundingClientRect = () => new DOMRect();
  setUiLanguage("fr");
  localStorage.clear();
  lookups = [];
  setCommandChannel({
    invoke: (name, args = {}) =>
      new Promise((resolve, reject) => {
        expect(name).toBe("thesaurus_lookup");
        lookups.push({ word: String(args.word), lang: String(args.lang), extraDir: args.extraDir, answer: resolve, fail: reject });
      }),
  });
  render(<ThesaurusPopup />);
});

afterEach(() => {
  cleanup();
  document.body.replaceChildren();
  setCommandChannel(null);
});

describe("ThesaurusPopup", () => {
  it("looks up the word at the caret and puts the chosen synonym in its place, in its case", async () => {
    const view = editor("La Maison bleue.", { lang: "fr-CA" });
    await openAtCaret(view, 5);
    expect(lookups.map(({ word, lang, extraDir }) => ({ word, lang, extraDir }))).toEqual([{ word: "Maison", lang: "fr", extraDir: null }]);
    expect(screen.getByRole("dialog").getAttribute("aria-label")).toBe("Synonymes de « Maison »");
    expect(document.querySelector(".thesaurus-lang")?.textContent).toBe("fr-CA");
    expect(screen.getByText("Chargement…")).toBeTruthy();

    await act(async () => lookups[0].answer(MAISON));
    expect([...document.querySelectorAll(".thesaurus-category")].map((c) => c.textContent)).toEqual(["nom"]);
    // A note alone is shown, never offered: choosing it would delete the author's word.
    expect(terms()).toEqual(["demeure (vieilli)", "logis", "famille"]);
    expect(document.querySelector(".thesaurus-term-note")?.textContent).toBe("(vieilli)");
    expect(document.activeElement?.textContent).toBe("demeure (vieilli)");

    fireEvent.click(screen.getByText("demeure (vieilli)"));
    expect(view.state.doc.toString()).toBe("La Demeure bleue.");
    expect(view.state.selection.main.head).toBe(10);
    expect(document.querySelector(".thesaurus-popup")).toBeNull();
  });

  it("shows only the answer for the last word asked, and the back end's error text", async () => {
    const view = editor("un chat noir");
    await openAtCaret(view, 4);
    await openAtCaret(view, 10);
    await act(async () => lookups[1].fail("Aucun thésaurus MyThes trouvé pour « fr » (paquet mythes-fr, ou dossier personnalisé dans les paramètres)."));
    await act(async () => lookups[0].answer(MAISON));
    expect(document.querySelector(".thesaurus-title")?.textContent).toBe("Synonymes de « noir »");
    expect(document.querySelector(".thesaurus-body")?.textContent).toContain("Aucun thésaurus MyThes trouvé");
    expect(terms()).toEqual([]);
  });

  it("leaves a word changed meanwhile alone, and disables the terms of a read-only place", async () => {
    const view = editor("La maison bleue.");
    await openAtCaret(view, 5);
    await act(async () => lookups[0].answer(MAISON));
    view.dispatch({ changes: { from: 3, to: 9, insert: "villa" } });
    fireEvent.click(screen.getByText("logis"));
    expect(view.state.doc.toString()).toBe("La villa bleue.");
    expect(document.querySelector(".thesaurus-popup")).toBeNull();

    const locked = editor("La maison bleue.", { readOnly: true });
    await openAtCaret(locked, 5);
    await act(async () => lookups[1].answer(MAISON));
    const button = screen.getByText("logis") as HTMLButtonElement;
    expect(button.disabled).toBe(true);
    expect(button.title).toBe("Champ en lecture seule");
  });

  it("works in a text area: a selection is the word, wherever the caret is", async () => {
    const area = document.createElement("textarea");
    area.value = "Une MAISON rouge";
    document.body.appendChild(area);
    area.focus();
    area.setSelectionRange(4, 10);
    act(() => dispatchShortcut("thesaurus"));
    await act(async () => lookups[0].answer(MAISON));
    fireEvent.click(screen.getByText("logis"));
    expect(area.value).toBe("Une LOGIS rouge");
  });

  it("moves among the terms with the arrow keys, and closes on Escape", async () => {
    const view = editor("maison");
    await openAtCaret(view, 2);
    await act(async () => lookups[0].answer(MAISON));
    const popup = screen.getByRole("dialog");
    fireEvent.keyDown(popup, { key: "ArrowLeft" });
    expect(document.activeElement?.textContent).toBe("famille");
    fireEvent.keyDown(popup, { key: "ArrowDown" });
    expect(document.activeElement?.textContent).toBe("demeure (vieilli)");
    fireEvent.keyDown(window, { key: "Escape" });
    expect(document.querySelector(".thesaurus-popup")).toBeNull();
    expect(view.hasFocus || document.activeElement === view.contentDOM).toBe(true);
  });

  it("opens nothing where there is no word to look up", async () => {
    const view = editor("123 456");
    await openAtCaret(view, 2);
    expect(lookups).toEqual([]);
    expect(document.querySelector(".thesaurus-popup")).toBeNull();
  });
});
