import { act, cleanup, fireEvent, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { openBook, ROOT, type OpenBook } from "../../editor/testing/bookFixture";
import { setUiLanguage } from "../../i18n";
import { dismissToast, subscribeToasts, type Toast } from "../../platform/toasts";
import { requestCharacterSelection } from "../characterSelection";
import { writeOf } from "../testing/fakeBookChannel";
import { CharactersView } from "./CharactersView";
import { characterNamed, excerptAround } from "./charactersModel";
import { parseCharacters } from "../org";

const PERSONNAGES = `${ROOT}/personnages.org`;
const SHEETS = "* Personnages\n** Alice\n- nom: Alice Martin\n- objectifs: fuir\n- alias: Lili; Al\n** Bruno\n- nom: Bruno\n";
const LIVRE = "* Livre\n** Un\nAlice arrive.\nBruno aussi.\n** Deux\nLili repart.\n";

let book: OpenBook;
let toasts: Toast[] = [];
let unsubscribe: () => void = () => undefined;

async function showView(personnages = SHEETS): Promise<void> {
  book = await openBook({ "personnages.org": personnages, "livre.org": LIVRE }, <CharactersView />);
}

function listButton(name: string): HTMLElement {
  return [...document.querySelectorAll<HTMLElement>(".char-btn")].find((button) => button.textContent === name)!;
}

function input(label: string): HTMLInputElement {
  return screen.getByText(label, { selector: "span" }).parentElement!.querySelector("input")!;
}

beforeEach(() => {
  setUiLanguage("fr");
  // Each test counts its own notices only.
  let left: readonly Toast[] = [];
  subscribeToasts((list) => (left = list))();
  for (const toast of left) dismissToast(toast.id);
  toasts = [];
  unsubscribe = subscribeToasts((list) => (toasts = [...list]));
});

afterEach(async () => {
  unsubscribe();
  cleanup();
  await act(() => book.store.closeProject());
  book.close();
});

describe("CharactersView", () => {
  it("shows the first character's sheet, and saving it untouched writes nothing", async () => {
    await showView();
    expect(screen.getByRole("heading", { name: "Alice" })).toBeTruthy();
    expect(input("objectifs").value).toBe("fuir");
    expect(document.querySelector(".character-mention-count")!.textContent).toBe("3 mentions dans le livre");
    await act(async () => fireEvent.click(screen.getByText("Enregistrer la fiche")));
    expect(book.channel.calls.filter(writeOf(PERSONNAGES))).toHaveLength(0);
    expect(book.channel.files.get(PERSONNAGES)).toBe(SHEETS);
  });

  it("follows an outside change of a field not typed in, and writes only the typed one", async () => {
    await showView();
    fireEvent.change(input("alias"), { target: { value: "Lili" } });
    // Another program changes Alice's goals while the sheet is open.
    await act(async () => {
      book.channel.files.set(PERSONNAGES, SHEETS.replace("fuir", "revenir"));
      book.store.setCurrentFile("personnages");
      await book.store.reloadFile();
    });
    expect(input("objectifs").value).toBe("revenir");
    await act(async () => fireEvent.click(screen.getByText("Enregistrer la fiche")));
    const alice = parseCharacters(book.channel.files.get(PERSONNAGES)!)[0];
    expect(alice.fields).toMatchObject({ objectifs: "revenir", alias: "Lili" });
  });

  it("adds a character, refusing a name that differs only in case", async () => {
    await showView();
    const field = screen.getByPlaceholderText("Nouveau personnage…");
    fireEvent.change(field, { target: { value: "alice" } });
    await act(async () => fireEvent.submit(field.closest("form")!));
    expect(toasts.map((toast) => toast.text)).toEqual(["Un personnage nommé « alice » existe déjà."]);
    expect(book.channel.calls.filter(writeOf(PERSONNAGES))).toEqual([]);

    fireEvent.change(field, { target: { value: "  Chloé " } });
    await act(async () => fireEvent.submit(field.closest("form")!));
    expect(parseCharacters(book.channel.files.get(PERSONNAGES)!).map((character) => character.name)).toEqual(["Alice", "Bruno", "Chloé"]);
    expect(screen.getByRole("heading", { name: "Chloé" })).toBeTruthy();
    expect((field as HTMLInputElement).value).toBe("");
  });

  it("writes two changes made in one turn, and the colour picker only once a colour is chosen", async () => {
    await showView();
    const objectifs = input("objectifs");
    fireEvent.change(objectifs, { target: { value: "rester" } });
    const picker = document.querySelector<HTMLInputElement>("input.color-swatch-input")!;
    fireEvent.input(picker, { target: { value: "#112233" } });
    expect(book.channel.calls.filter(writeOf(PERSONNAGES))).toEqual([]);
    await act(async () => {
      fireEvent.click(screen.getByText("Enregistrer la fiche"));
      fireEvent.change(picker, { target: { value: "#445566" } });
    });
    const written = book.channel.files.get(PERSONNAGES)!;
    expect(written).toContain("- objectifs: rester\n");
    expect(written).toContain("- couleur: #445566\n");
  });

  it("shows a failed write as an error, never as a success", async () => {
    await showView();
    book.channel.fail(writeOf(PERSONNAGES), "Écriture impossible: disque plein");
    await act(async () => fireEvent.click(screen.getByText("Supprimer ce personnage")));
    expect(toasts.map((toast) => [toast.kind, toast.text])).toEqual([["error", "Écriture impossible: disque plein"]]);
  });

  it.each([
    ["another character is chosen", () => fireEvent.click(listButton("Bruno"))],
    ["the view is left", () => cleanup()],
    ["the book is closed", () => book.store.closeProject()],
  ])("writes the typed sheet when %s", async (_case, leave) => {
    await showView();
    fireEvent.change(input("objectifs"), { target: { value: "rester" } });
    fireEvent.change(document.querySelector<HTMLInputElement>(".character-image-field input[type=text]") ?? input("image"), {
      target: { value: " images/alice.png " },
    });
    await act(async () => leave());
    await act(() => book.store.flushPendingWrites());
    expect(book.channel.calls.filter(writeOf(PERSONNAGES))).toHaveLength(1);
    const alice = parseCharacters(book.channel.files.get(PERSONNAGES)!)[0];
    expect(alice.fields).toMatchObject({ nom: "Alice Martin", objectifs: "rester", image: "images/alice.png" });
  });

  it("keeps the sheet being typed in when a new character is added", async () => {
    await showView();
    fireEvent.change(input("objectifs"), { target: { value: "rester" } });
    const field = screen.getByPlaceholderText("Nouveau personnage…");
    fireEvent.change(field, { target: { value: "Chloé" } });
    await act(async () => fireEvent.submit(field.closest("form")!));
    const [alice, , chloe] = parseCharacters(book.channel.files.get(PERSONNAGES)!);
    expect(alice.fields.objectifs).toBe("rester");
    expect(chloe.name).toBe("Chloé");
  });

  it("reloads the sheet from disk without writing the file, whatever its line endings", async () => {
    await showView(SHEETS.replaceAll("\n", "\r\n"));
    fireEvent.change(input("objectifs"), { target: { value: "rester" } });
    await act(async () => fireEvent.click(screen.getByText("Recharger")));
    expect(input("objectifs").value).toBe("fuir");
    await act(() => book.store.flushPendingWrites());
    expect(book.channel.calls.filter(writeOf(PERSONNAGES))).toEqual([]);
  });

  it("writes nothing when the author leaves a sheet without typing", async () => {
    await showView();
    await act(async () => fireEvent.click(listButton("Bruno")));
    await act(async () => cleanup());
    await act(() => book.store.flushPendingWrites());
    expect(book.channel.calls.filter(writeOf(PERSONNAGES))).toEqual([]);
  });

  it("deleting the only character leaves an empty list and no selection", async () => {
    await showView("* Personnages\n** Seul\n- nom: Seul\n");
    await act(async () => fireEvent.click(screen.getByText("Supprimer ce personnage")));
    expect(book.channel.files.get(PERSONNAGES)).toBe("* Personnages\n");
    expect(document.querySelectorAll(".char-btn")).toHaveLength(0);
    expect(document.querySelector(".character-detail")).toBeNull();
    expect(toasts.map((toast) => [toast.kind, toast.text])).toEqual([["success", "« Seul » supprimé."]]);
  });

  it("selects a character asked for by alias, before the view mounted and while it is shown", async () => {
    requestCharacterSelection("Bruno");
    await showView();
    expect(screen.getByRole("heading", { name: "Bruno" })).toBeTruthy();
    act(() => requestCharacterSelection("Lili"));
    expect(screen.getByRole("heading", { name: "Alice" })).toBeTruthy();
    act(() => requestCharacterSelection("Personne"));
    expect(screen.getByRole("heading", { name: "Alice" })).toBeTruthy();
  });

  it("draws the rows of a long list near its visible part only, the one asked for included", async () => {
    const many = ["* Personnages", ...Array.from({ length: 3000 }, (_, k) => `** Personne ${k}\n- role: r${k}`)].join("\n");
    await showView(`${many}\n`);
    expect(document.querySelectorAll(".char-btn").length).toBeLessThan(100);
    expect(listButton("Personne 0").classList.contains("active")).toBe(true);
    act(() => requestCharacterSelection("Personne 2500"));
    expect(screen.getByRole("heading", { name: "Personne 2500" })).toBeTruthy();
    expect(listButton("Personne 2500").classList.contains("active")).toBe(true);
    expect(document.querySelectorAll(".char-btn").length).toBeLessThan(100);
  });

  it("shows the excerpt around a chosen mention and goes to its line in the book", async () => {
    await showView();
    fireEvent.click(screen.getByText("Lili repart."));
    const pane = document.querySelector(".mention-preview-panel")!;
    expect(pane.querySelector(".preview-pane-section")!.textContent).toBe("Section : Deux");
    expect(pane.querySelector(".mention-highlight")!.textContent).toBe("Lili repart.");
    fireEvent.click(screen.getByText("Modifier dans le livre"));
    expect(book.store.getState().currentView).toBe("editor");
    expect(book.store.getState().cursorLine).toBe(5);
  });
});

describe("pictures outside the book", () => {
  const OUTSIDE_SHEETS =
    "* Personnages\n** Alice\n- image: /home/auteur/photo.png\n- inspirations: ../../secret.jpg, inspirations/ici.png\n";
  const refusedText = (target: string) =>
    `drawn: ${`Image non affichée : hors du dossier du livre (${target}), sa lecture n’a pas été autorisée`.replace(/\s+/g, "")}`;
  /** The words a placeholder drawing shows, or the file an address names. */
  const shown = (image: Element) => {
    const src = image.getAttribute("src") ?? "";
    // The drawing cuts its words into lines: compared without blanks.
    if (src.startsWith("data:image/svg+xml")) return `drawn: ${decodeURIComponent(src.slice(src.indexOf(",") + 1)).replace(/<[^>]+>|\s+/g, "")}`;
    return src;
  };

  it.each([
    {
      answer: false,
      portrait: refusedText("/home/auteur/photo.png"),
      inspirations: [refusedText("/secret.jpg"), "velmora-file://localhost/livres/roman/inspirations/ici.png"],
    },
    {
      answer: true,
      portrait: "velmora-file://localhost/home/auteur/photo.png",
      inspirations: ["velmora-file://localhost/livres/roman/../../secret.jpg", "velmora-file://localhost/livres/roman/inspirations/ici.png"],
    },
  ])("are named at opening and shown only after a yes, else drawn as not shown with the reason (yes: $answer)", async ({ answer, portrait, inspirations }) => {
    book = await openBook({ "personnages.org": OUTSIDE_SHEETS, "livre.org": LIVRE }, <CharactersView />, (channel) => {
      channel.askAnswer = answer;
    });
    const question = String(book.channel.callsOf("plugin:dialog|ask")[0]?.args.message);
    expect(question).toContain("/home/auteur/photo.png → /home/auteur/photo.png\n../../secret.jpg → /secret.jpg");
    expect(shown(document.querySelector(".char-thumb")!)).toBe(portrait);
    expect(shown(document.querySelector(".character-portrait")!)).toBe(portrait);
    // The drawing is small: the reason is also its tooltip.
    expect(document.querySelector(".character-portrait")!.getAttribute("title")).toBe(
      answer ? null : "Image non affichée : hors du dossier du livre (/home/auteur/photo.png), sa lecture n’a pas été autorisée",
    );
    expect([...document.querySelectorAll(".character-inspirations img")].map(shown)).toEqual(inspirations);
  });
});

describe("characters model", () => {
  const characters = parseCharacters(SHEETS);

  it.each([
    ["Alice", "Alice"],
    ["Al", "Alice"],
    ["Lili", "Alice"],
    ["lili", null],
    ["Li", null],
    ["", null],
  ])("the name %s stands for %s", (name, expected) => {
    expect(characterNamed(characters, name)?.name ?? null).toBe(expected);
  });

  it("takes at most 3 blocks before a mention and 10 after it", () => {
    const text = Array.from({ length: 30 }, (_, i) => `Ligne ${i}.`).join("\n");
    expect(excerptAround(text, 0, []).blocks.map((block) => block.lineStart)).toEqual([0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10]);
    expect(excerptAround(text, 20, []).blocks.map((block) => block.lineStart)).toEqual([17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29]);
  });
});
