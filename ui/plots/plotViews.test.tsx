import { act, cleanup, fireEvent, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { openBook, type OpenBook } from "../editor/testing/bookFixture";
import { setUiLanguage } from "../i18n";
import { NarrativeMatrix } from "./NarrativeMatrix";
import { PlotGantt } from "./PlotGantt";
import { PlotHelpButton } from "./PlotHelpButton";
import { plotCanvasTemplate } from "./plotHelpModel";
import { SectionTree } from "./SectionTree";
import { EditorWorkspace } from "../editor/EditorWorkspace";

// Each drawing of a chapter row asks for its drag handle: counting those counts the rows drawn.
const rowDrawings = vi.hoisted(() => ({ count: 0 }));
vi.mock("@dnd-kit/sortable", async (importOriginal) => {
  const actual = await importOriginal<typeof import("@dnd-kit/sortable")>();
  return {
    ...actual,
    useSortable: (...args: Parameters<typeof actual.useSortable>) => {
      rowDrawings.count++;
      return actual.useSortable(...args);
    },
  };
});

let book: OpenBook;

async function show(files: Record<string, string>, ui: React.ReactNode, setup?: (book: OpenBook) => Promise<void> | void) {
  book = await openBook(files, ui);
  if (setup) await act(async () => setup(book));
  // The outline settles after its delay.
  await act(() => vi.advanceTimersByTimeAsync(500));
}

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval", "Date"] });
  localStorage.clear();
  setUiLanguage("fr");
  Element.prototype.scrollIntoView = () => undefined;
});

afterEach(() => {
  cleanup();
  book?.close();
  vi.useRealTimers();
});

const LIVRE = "* Partie\n** Départ\nTexte.\n** Retour\nFin.\n";
const PLOTS = "* Intrigues\n** Fuite\n** Trahison\n";
const LIVRE_EN = "* Part\n** Departure\nText.\n** Return\nEnd.\n";

function openPicker(rowTitle: string) {
  const row = screen.getByText(rowTitle).closest(".section-item")!;
  fireEvent.click(row.querySelector(".intrigue-link-btn")!);
  return row;
}

describe("chapter tree", () => {
  it("scopes the editor to a clicked chapter and shows the whole book on a double click", async () => {
    await show({ "livre.org": LIVRE }, <SectionTree />);
    fireEvent.click(screen.getByText("Retour"));
    expect(book.store.getState().cursorLine).toBe(3);
    expect(screen.getByText("isolé")).toBeTruthy();
    fireEvent.doubleClick(screen.getByText("Retour"));
    expect(screen.queryByText("isolé")).toBeNull();
  });

  it("draws no row again when only a chapter's text changes, and only the renamed row when a heading does", async () => {
    await show({ "livre.org": LIVRE }, <SectionTree />);
    const settle = (text: string) =>
      act(async () => {
        book.store.setContent(text);
        await vi.advanceTimersByTimeAsync(500);
      });
    rowDrawings.count = 0;
    await settle("* Partie\n** Départ\nTexte plus long.\n** Retour\nFin.\n");
    expect(rowDrawings.count).toBe(0);
    await settle("* Partie\n** Départ\nTexte plus long.\n** Retour au port\nFin.\n");
    expect(rowDrawings.count).toBe(1);
    // The row kept for "Départ" still leads to its heading.
    fireEvent.click(screen.getByText("Départ"));
    expect(book.store.getState().cursorLine).toBe(1);
    fireEvent.click(screen.getByText("Retour au port"));
    expect(book.store.getState().cursorLine).toBe(3);
  });

  it("shows the rows of another file at once, none of the file left behind, and follows typing after a pause", async () => {
    await show({ "livre.org": LIVRE, "intrigues.org": PLOTS }, <SectionTree />);
    expect(screen.getByText("Départ")).toBeTruthy();
    act(() => book.store.setCurrentFile("intrigues"));
    expect(screen.queryByText("Départ")).toBeNull();
    expect(screen.getByText("Trahison")).toBeTruthy();
    act(() => book.store.setCurrentFile("livre"));
    expect(screen.queryByText("Trahison")).toBeNull();
    expect(screen.getByText("Départ")).toBeTruthy();
    // The manuscript changed while another file was shown: coming back shows it as it is now.
    act(() => book.store.setCurrentFile("intrigues"));
    act(() => book.store.setFileContent("livre", book.store.getFileContent("livre").replace("** Départ", "** Envol")));
    act(() => book.store.setCurrentFile("livre"));
    expect(screen.queryByText("Départ")).toBeNull();
    expect(screen.getByText("Envol")).toBeTruthy();
    act(() => book.store.setContent(book.store.content().replace("** Envol", "** Départ")));
    await act(() => vi.advanceTimersByTimeAsync(500));
    // Typed text reaches the tree once it rests.
    act(() => book.store.setContent(book.store.content().replace("** Départ", "** Arrivée")));
    expect(screen.getByText("Départ")).toBeTruthy();
    await act(() => vi.advanceTimersByTimeAsync(500));
    expect(screen.getByText("Arrivée")).toBeTruthy();
  });

  it("links a chapter to a plot from its picker, writing both files, and the picker never scopes the row", async () => {
    await show({ "livre.org": LIVRE, "intrigues.org": PLOTS }, <SectionTree />);
    openPicker("Retour");
    fireEvent.click(screen.getByLabelText("Trahison"));
    const livre = book.text("livre.org");
    expect(livre).toMatch(/^\* Partie\n\*\* Départ\nTexte\.\n\*\* Retour\n:PROPERTIES:\n:INTRIGUES: [0-9a-f-]{36}\n:INTRIGUES_TITRES: Trahison\n:END:\nFin\.\n$/);
    expect(book.text("intrigues.org").match(/:ID: /g)).toHaveLength(2);
    expect(screen.queryByText("isolé")).toBeNull();
  });

  it("while a translation of the manuscript is edited, links the translation's chapter and leaves the original alone", async () => {
    await show(
      { "livre.org": LIVRE, "intrigues.org": PLOTS, "i18n/livre.en.org": LIVRE_EN },
      <SectionTree />,
      (opened) => opened.store.setEditLang("en"),
    );
    expect(screen.getByText("Departure")).toBeTruthy();
    openPicker("Return");
    fireEvent.click(screen.getByLabelText("Fuite"));
    expect(book.text("livre.org")).toBe(LIVRE);
    expect(book.text("i18n/livre.en.org")).toMatch(/^\* Part\n\*\* Departure\nText\.\n\*\* Return\n:PROPERTIES:\n:INTRIGUES: [0-9a-f-]{36}\n:INTRIGUES_TITRES: Fuite\n:END:\nEnd\.\n$/);
  });

  it("while a translation of the plots is edited, a plot's picker finds the translation's plot and writes ids into it", async () => {
    const plotsEn = "* Intrigues\n** Escape\n** Betrayal\n";
    await show(
      { "livre.org": LIVRE, "intrigues.org": PLOTS, "i18n/intrigues.en.org": plotsEn },
      <SectionTree />,
      async (opened) => {
        opened.store.setCurrentFile("intrigues");
        await opened.store.setEditLang("en");
      },
    );
    openPicker("Betrayal");
    fireEvent.click(screen.getByLabelText("Départ"));
    expect(book.text("intrigues.org")).toBe(PLOTS);
    const translated = book.text("i18n/intrigues.en.org");
    const id = /\*\* Betrayal\n:PROPERTIES:\n:ID: ([0-9a-f-]{36})/.exec(translated)?.[1];
    expect(id).toBeTruthy();
    expect(book.text("livre.org")).toContain(`** Départ\n:PROPERTIES:\n:INTRIGUES: ${id}\n:INTRIGUES_TITRES: Betrayal\n:END:\n`);
  });
});

describe("plot timeline", () => {
  const LINKED = "* Intrigues\n** Fuite 1-2\n:PROPERTIES:\n:ID: f\n:LIENS: t\n:END:\n** Trahison 4-5\n:PROPERTIES:\n:ID: t\n:END:\n";

  it("deletes a selected link with Delete only when the focus is outside text fields", async () => {
    await show({ "intrigues.org": LINKED }, <><PlotGantt /><textarea aria-label="notes" /></>, (opened) => opened.store.setCurrentFile("intrigues"));
    fireEvent.click(document.querySelector(".plot-gantt-link")!);
    expect(screen.getByText("Supprimer le lien")).toBeTruthy();
    const field = screen.getByLabelText("notes");
    field.focus();
    fireEvent.keyDown(field, { key: "Backspace" });
    fireEvent.keyDown(field, { key: "Delete" });
    expect(book.text("intrigues.org")).toBe(LINKED);
    field.blur();
    fireEvent.keyDown(document.body, { key: "Delete" });
    expect(book.text("intrigues.org")).toBe(LINKED.replace(":LIENS: t\n", ""));
    expect(document.querySelector(".plot-gantt-link")).toBeNull();
  });

  it("writes a dragged range into the text of the moment of release, at the heading where it now stands", async () => {
    await show({ "intrigues.org": "* Fuite 1-2\n* Chute 4-5\n" }, <PlotGantt />, (opened) => opened.store.setCurrentFile("intrigues"));
    const handle = document.querySelector('.plot-gantt-bar[data-gantt-key="l1"] .plot-gantt-handle.end')!;
    fireEvent.pointerDown(handle, { button: 0, clientX: 100 });
    fireEvent.pointerMove(window, { clientX: 100 + 3 * 28 });
    // The text changes under the drag (a reload from disk, another view).
    act(() => book.store.setContent("* Prologue\n\n* Fuite 1-2\n* Chute 4-5\n"));
    fireEvent.pointerUp(window, { clientX: 100 + 3 * 28 });
    expect(book.text("intrigues.org")).toBe("* Prologue\n\n* Fuite 1-2\n* Chute\n:PROPERTIES:\n:ETAPES: 4-8\n:END:\n");
  });

  it("draws a bounded number of step columns for a range read from a long number", async () => {
    await show({ "intrigues.org": "* Édition 978-2070368228\n* Fuite 2-4\n" }, <PlotGantt />, (opened) => opened.store.setCurrentFile("intrigues"));
    const canvas = document.querySelector<HTMLElement>(".plot-gantt-canvas")!;
    expect(parseInt(canvas.style.width, 10)).toBe(1000 * 28);
    expect(document.querySelectorAll(".plot-gantt-step").length).toBeLessThan(100);
  });

  it("gives a plot without a range the period of three steps from the button", async () => {
    await show({ "intrigues.org": "* Fuite\n" }, <PlotGantt />, (opened) => opened.store.setCurrentFile("intrigues"));
    fireEvent.click(screen.getByText("+ période"));
    expect(book.text("intrigues.org")).toBe("* Fuite\n:PROPERTIES:\n:ETAPES: 0-2\n:END:\n");
  });
});

describe("chapter-by-plot matrix", () => {
  it("links a plot without an id on a first click and unlinks it on a second, removing both properties", async () => {
    await show({ "livre.org": LIVRE, "intrigues.org": "* Intrigues\n** Fuite :action:nuit:\n" }, <NarrativeMatrix />, (opened) =>
      opened.store.setCurrentFile("intrigues"),
    );
    const cell = () => document.querySelector<HTMLElement>('.plot-narrative-cell[data-chapter="2"]')!;
    expect(cell().className).toContain("none");
    fireEvent.click(cell());
    const id = /:ID: (\S+)/.exec(book.text("intrigues.org"))?.[1];
    expect(book.text("livre.org")).toBe(`* Partie\n** Départ\nTexte.\n** Retour\n:PROPERTIES:\n:INTRIGUES: ${id}\n:INTRIGUES_TITRES: Fuite\n:END:\nFin.\n`);
    expect(cell().className).toContain("explicit");
    fireEvent.click(cell());
    expect(book.text("livre.org")).toBe(LIVRE);
  });

  it("while a translation of the plots is edited, gives the id in the translation and links the manuscript", async () => {
    await show(
      { "livre.org": LIVRE, "intrigues.org": PLOTS, "i18n/intrigues.en.org": "* Intrigues\n** Escape\n" },
      <NarrativeMatrix />,
      async (opened) => {
        opened.store.setCurrentFile("intrigues");
        await opened.store.setEditLang("en");
      },
    );
    fireEvent.click(document.querySelector('.plot-narrative-cell[data-chapter="1"]')!);
    expect(book.text("intrigues.org")).toBe(PLOTS);
    const id = /:ID: (\S+)/.exec(book.text("i18n/intrigues.en.org"))?.[1];
    expect(book.text("livre.org")).toContain(`** Départ\n:PROPERTIES:\n:INTRIGUES: ${id}\n:INTRIGUES_TITRES: Escape\n`);
  });

  it("counts both words of a shared-colon tag run", async () => {
    const livre = "** Un :nuit:\n** Deux :action:\n** Trois\n";
    await show({ "livre.org": livre, "intrigues.org": "* Fuite :action:nuit:\n" }, <NarrativeMatrix />, (opened) => opened.store.setCurrentFile("intrigues"));
    const kinds = [...document.querySelectorAll(".plot-narrative-cell")].map((cell) => cell.className);
    expect(kinds).toEqual(["plot-narrative-cell tag join-right", "plot-narrative-cell tag join-left", "plot-narrative-cell none"]);
  });
});

describe("plot help", () => {
  it.each([
    ["", ""],
    ["* Intrigues\n", "* Intrigues\n\n\n"],
  ])("adds the canvas once to %j", async (plots, before) => {
    await show({ "intrigues.org": plots }, <PlotHelpButton />);
    fireEvent.click(screen.getByLabelText("Aide intrigues"));
    fireEvent.click(screen.getByText("Insérer le canevas"));
    expect(book.text("intrigues.org")).toBe(before + plotCanvasTemplate().trim() + "\n");
    expect(screen.getByText("Canevas déjà présent").closest("button")!.disabled).toBe(true);
    fireEvent.click(screen.getByLabelText("Fermer"));
    fireEvent.click(screen.getByLabelText("Aide intrigues"));
    expect(screen.getByText("Canevas ajouté dans le fichier intrigues.")).toBeTruthy();
    // Escape closes it, like the other dialogs.
    fireEvent.keyDown(window, { key: "Escape" });
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("lays the eight steps out under the canvas heading, ending with a lone dash", () => {
    const canvas = plotCanvasTemplate().trim();
    expect(canvas.startsWith("* Canevas d'intrigue\n:PROPERTIES:\n:TYPE: aide-intrigue\n:END:\n\nObjectif dramatique :\n- \n")).toBe(true);
    expect(canvas.match(/^\*\* \d\. /gm)).toHaveLength(8);
    expect(canvas).toContain("** 8. Dénouement\n:PROPERTIES:\n:THEORIE: nouvel équilibre\n:END:\n");
    expect(canvas.endsWith("Notes :\n-")).toBe(true);
  });
});

describe("the editor on intrigues.org", () => {
  it("shows the timeline first, then the matrix or the preview from the pane switch, with the plot help", async () => {
    await show({ "livre.org": LIVRE, "intrigues.org": PLOTS }, <EditorWorkspace />, (opened) => opened.store.setCurrentFile("intrigues"));
    const pane = (name: string) => screen.getByRole("button", { name: new RegExp(name) });
    expect(pane("Gantt").getAttribute("aria-pressed")).toBe("true");
    expect(document.querySelector(".plot-gantt-timeline")).not.toBeNull();
    expect(screen.getByLabelText("Aide intrigues")).toBeTruthy();
    fireEvent.click(pane("Narration"));
    expect(document.querySelector(".plot-narrative")).not.toBeNull();
    fireEvent.click(pane("Aperçu"));
    expect(document.querySelector(".plot-gantt")).toBeNull();
    expect(document.querySelector(".live-preview")).not.toBeNull();
  });
});
