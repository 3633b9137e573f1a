import { act, fireEvent, screen } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { openBook, type OpenBook } from "../editor/testing/bookFixture";
import { BookSearchDialog } from "./BookSearchDialog";

let book: OpenBook | null = null;
afterEach(() => {
  book?.close();
  book = null;
});

describe("BookSearchDialog", () => {
  it("opens the hit's own file at its line, leaving a translation being edited", async () => {
    book = await openBook(
      {
        "personnages.org": "* Personnages\n** Mallory\n- rôle : gardienne du phare\n",
        [`i18n/personnages.en.org`]: "* Characters\n** Mallory\n- role: lighthouse keeper\n",
      },
      <BookSearchDialog open onClose={() => undefined} />,
    );
    const { store } = book;
    await act(async () => {
      store.setCurrentFile("personnages");
      await store.setEditLang("en");
      store.setCurrentFile("livre");
    });
    expect(store.getState().editLangs.personnages).toBe("en");

    fireEvent.change(screen.getByPlaceholderText("Rechercher dans tous les fichiers et images…"), { target: { value: "gardienne" } });
    const hit = await screen.findByText("- rôle : gardienne du phare");
    await act(async () => fireEvent.click(hit));

    const state = store.getState();
    expect(state.currentFile).toBe("personnages");
    expect(state.editLangs.personnages).toBeUndefined();
    expect(state.cursorLine).toBe(2);
    expect(state.currentView).toBe("editor");
  });

  it("shows nothing for a blank query and says so when nothing matches", async () => {
    book = await openBook({}, <BookSearchDialog open onClose={() => undefined} />);
    const input = screen.getByPlaceholderText("Rechercher dans tous les fichiers et images…");
    fireEvent.change(input, { target: { value: "   " } });
    await new Promise((resolve) => setTimeout(resolve, 200));
    expect(screen.queryByText("Aucun résultat.")).toBeNull();
    fireEvent.change(input, { target: { value: "une requête plus longue que toutes les lignes du livre" } });
    await screen.findByText("Aucun résultat.");
  });
});
