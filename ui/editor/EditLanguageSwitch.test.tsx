import { act, cleanup, fireEvent, screen } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { EditLanguageSwitch } from "./EditLanguageSwitch";
import { openBook, ROOT, type OpenBook } from "./testing/bookFixture";

let book: OpenBook;

afterEach(() => {
  cleanup();
  book.close();
});

describe("EditLanguageSwitch", () => {
  it("offers the original and the readable translations, switches to one and to the translations view", async () => {
    book = await openBook(
      { "livre.org": "#+LANGUAGE: en\n* A\n", "i18n/livre.de.org": "#+TRAD_LANG: de\n" },
      <EditLanguageSwitch />,
    );
    const select = screen.getByRole("combobox") as HTMLSelectElement;
    await act(() => book.store.refreshEditTranslations());
    expect([...select.options].map((option) => option.value)).toEqual(["", "de", "__manage__"]);
    expect(select.options[0].textContent).toMatch(/English/);

    await act(async () => void fireEvent.change(select, { target: { value: "de" } }));
    await act(() => Promise.resolve());
    expect(book.store.getState().editLangs.livre).toBe("de");
    expect(book.store.getState().texts.get(`${ROOT}/i18n/livre.de.org`)).toBe("#+TRAD_LANG: de\n");
    expect(select.closest("label")!.className).toContain("is-translation");

    await act(async () => void fireEvent.change(select, { target: { value: "__manage__" } }));
    expect(book.store.getState().currentView).toBe("translations");
    expect(book.store.getState().editLangs.livre).toBe("de");
  });
});
