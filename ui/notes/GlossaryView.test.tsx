import { act, cleanup, fireEvent, screen } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { openBook, ROOT, type OpenBook } from "../editor/testing/bookFixture";
import { GlossaryView } from "./GlossaryView";

const GLOSSARY = "* Glossaire\n** Phare\n   La tour de la côte.\n** Lanterne\n   La lampe du phare.\n";

let book: OpenBook;
afterEach(async () => {
  cleanup();
  await act(() => book.store.closeProject());
  book.close();
});

function editDefinition(term: string, text: string) {
  fireEvent.click(screen.getByText(term, { selector: "strong" }));
  fireEvent.change(document.querySelector(".glossary-edit textarea")!, { target: { value: text } });
}

describe("GlossaryView", () => {
  it.each([
    ["another term is chosen", () => fireEvent.click(screen.getByText("Lanterne", { selector: "strong" }))],
    ["the view is left", () => cleanup()],
    ["the book is closed", () => book.store.closeProject()],
  ])("keeps a definition being changed when %s", async (_case, leave) => {
    book = await openBook({ "glossaire.org": GLOSSARY }, <GlossaryView />);
    editDefinition("Phare", "La tour blanche.");
    await act(async () => leave());
    await act(() => book.store.flushPendingWrites());
    const written = book.channel.files.get(`${ROOT}/glossaire.org`);
    expect(written).toContain("** Phare\n   La tour blanche.\n");
    expect(written).toContain("** Lanterne\n   La lampe du phare.\n");
  });

  it("leaves the file as it was when a term is only looked at", async () => {
    book = await openBook({ "glossaire.org": GLOSSARY }, <GlossaryView />);
    fireEvent.click(screen.getByText("Phare", { selector: "strong" }));
    fireEvent.click(screen.getByText("Lanterne", { selector: "strong" }));
    await act(async () => cleanup());
    await act(() => book.store.flushPendingWrites());
    expect(book.channel.files.get(`${ROOT}/glossaire.org`)).toBe(GLOSSARY);
  });
});
