import { act, cleanup, fireEvent, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { pickerColour, portraitSource } from "../book/characterCard";
import { useBook, useBookStore } from "../book/BookContext";
import { parseCharacters } from "../book/org";
import { writeOf } from "../book/testing/fakeBookChannel";
import { PreviewCharacterPanel } from "./PreviewCharacterPanel";
import { openBook, ROOT, type OpenBook } from "./testing/bookFixture";

const PERSONNAGES = `${ROOT}/personnages.org`;
const SHEETS = "* Personnages\n** Alice\n- nom: Alice\n- couleur: #abc\n** Bruno\n- couleur: red\n";

let book: OpenBook;
const removed: string[] = [];
const closed = vi.fn();

/** The panel as the live preview places it, over the book's characters. */
function Panel() {
  const { characters, personnagesContent, project } = useBook();
  const { updatePersonnagesContent } = useBookStore();
  return (
    <PreviewCharacterPanel
      characters={characters}
      bookPath={project?.path ?? ""}
      personnagesContent={personnagesContent}
      onSavePersonnages={updatePersonnagesContent}
      onRemove={(id) => removed.push(id)}
      onClose={closed}
    />
  );
}

afterEach(async () => {
  cleanup();
  await act(() => book.store.closeProject());
  book.close();
  removed.length = 0;
});

describe("PreviewCharacterPanel", () => {
  it("writes a chosen colour at once and a text field only when it is left", async () => {
    book = await openBook({ "personnages.org": SHEETS }, <Panel />);
    const [alice, bruno] = Array.from(document.querySelectorAll<HTMLElement>("article.preview-char-card"));
    const pickers = document.querySelectorAll<HTMLInputElement>("input.color-swatch-input");
    expect([pickers[0].value, pickers[1].value]).toEqual(["#aabbcc", "#6366f1"]);
    expect(bruno.querySelector<HTMLInputElement>('input[placeholder="#6366f1"]')!.value).toBe("red");

    await act(async () => fireEvent.change(pickers[0], { target: { value: "#102030" } }));
    expect(book.channel.files.get(PERSONNAGES)).toContain("** Alice\n- nom: Alice\n- couleur: #102030\n");

    const objectifs = alice.querySelectorAll("textarea")[2];
    fireEvent.change(objectifs, { target: { value: "partir\n** Intrus" } });
    const writes = book.channel.calls.filter(writeOf(PERSONNAGES)).length;
    await act(async () => fireEvent.blur(objectifs));
    expect(book.channel.calls.filter(writeOf(PERSONNAGES))).toHaveLength(writes + 1);
    // A line break typed into a field never makes a character of its own.
    expect(book.store.getState().texts.get(PERSONNAGES)).toContain("- objectifs: partir ** Intrus\n");
    expect(book.channel.files.get(PERSONNAGES)!.match(/^\*\* /gm)).toHaveLength(2);

    fireEvent.click(alice.querySelector("button.btn")!);
    expect(removed).toEqual([parseCharacters(SHEETS)[0].id]);
    fireEvent.click(screen.getByTitle("Fermer"));
    expect(closed).toHaveBeenCalled();
  });
});

describe("character colours and portraits", () => {
  it.each([
    ["#A1b2C3", "#A1b2C3"],
    ["#abc", "#aabbcc"],
    ["red", "#6366f1"],
    ["rgb(1, 2, 3)", "#6366f1"],
    ["hsl(0 100% 50%)", "#ff0000"],
    ["hsl(120 100% 25%)", "#008000"],
  ])("the picker shows %s as %s", (text, expected) => {
    expect(pickerColour("Alice", text)).toBe(expected);
  });

  it("the picker shows a character without a colour in the colour made from its name", () => {
    expect(pickerColour("Alice", "")).toMatch(/^#[0-9a-f]{6}$/);
    expect(pickerColour("Alice", "")).toBe(pickerColour("Alice", undefined));
    expect(pickerColour("Alice", "")).not.toBe(pickerColour("Bruno", ""));
  });

  it.each([
    ["", null],
    ["https://exemple.org/a.jpg", "https://exemple.org/a.jpg"],
    ["data:image/png;base64,AAAA", "data:image/png;base64,AAAA"],
    ["assets/portrait.jpg", "local-file"],
    ["/ailleurs/photo.png", "local-file"],
  ])("a portrait %s is loaded from %s", (image, expected) => {
    const source = portraitSource("/livres/roman", image);
    const local = `velmora-file://localhost${image.startsWith("/") ? image : `/livres/roman/${image}`}`;
    expect(source).toBe(expected === "local-file" ? local : expected);
  });
});
