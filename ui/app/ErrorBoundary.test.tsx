import { act, cleanup, fireEvent, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useBook } from "../book/BookContext";
import { writeOf } from "../book/testing/fakeBookChannel";
import { openBook, LIVRE, type OpenBook } from "../editor/testing/bookFixture";
import { setUiLanguage } from "../i18n";
import { BookErrorBoundary } from "./ErrorBoundary";

const BREAKING_MARK = "☠";

let book: OpenBook;
let context: ReturnType<typeof useBook>;

/** A view that fails while drawing as soon as the text holds the mark. */
function FragileView() {
  context = useBook();
  if (context.content.includes(BREAKING_MARK)) throw new Error("Cannot read properties of undefined (reading 'level')");
  return <p>vue intacte</p>;
}

function Probe() {
  context = useBook();
  return null;
}

async function showFragileView() {
  book = await openBook(
    {},
    <>
      <Probe />
      <BookErrorBoundary>
        <FragileView />
      </BookErrorBoundary>
    </>,
  );
  act(() => book.store.setCurrentView("characters"));
}

beforeEach(() => {
  setUiLanguage("fr");
  vi.spyOn(console, "error").mockImplementation(() => undefined);
});

afterEach(() => {
  cleanup();
  book?.close();
  vi.restoreAllMocks();
});

describe("BookErrorBoundary", () => {
  it("writes the pending edit at once, shows the error and leads back to the editor", async () => {
    await showFragileView();
    await act(async () => book.store.setContent(`* Chapitre\nTexte ajouté ${BREAKING_MARK}\n`));

    expect(screen.getByRole("alert").textContent).toContain("Cannot read properties of undefined (reading 'level')");
    expect(await screen.findByText("Vos modifications sont enregistrées : rien n'est perdu.")).toBeTruthy();
    expect(book.channel.writesTo(LIVRE)).toEqual([`* Chapitre\nTexte ajouté ${BREAKING_MARK}\n`]);

    // Back in the editor with a text that no longer breaks the view: the view draws again.
    act(() => book.store.setContent("* Chapitre\nTexte réparé\n"));
    fireEvent.click(screen.getByText("Revenir à l'éditeur"));
    expect(context.currentView).toBe("editor");
    expect(screen.getByText("vue intacte")).toBeTruthy();
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("never says the pending edit is saved while another program keeps it from the disk", async () => {
    await showFragileView();
    vi.useFakeTimers();
    book.channel.beingWritten.add(LIVRE);
    await act(async () => book.store.setContent(`* Chapitre\nRetenu ${BREAKING_MARK}\n`));
    await act(() => vi.advanceTimersByTimeAsync(40_000));
    vi.useRealTimers();
    expect(screen.getByRole("alert").textContent).toContain("Modifications pas encore écrites : Livre");
    expect(screen.queryByText("Vos modifications sont enregistrées : rien n'est perdu.")).toBeNull();
    expect(book.channel.writesTo(LIVRE)).toEqual([]);
  });

  it("says so when the pending edit cannot be written, and keeps it pending", async () => {
    await showFragileView();
    book.channel.fail(writeOf(LIVRE), "Écriture impossible: No space left on device (os error 28)");
    await act(async () => book.store.setContent(`* Chapitre\n${BREAKING_MARK}\n`));

    expect(
      await screen.findByText(
        "Les modifications en attente n'ont pas pu être enregistrées : Écriture impossible: No space left on device (os error 28)",
      ),
    ).toBeTruthy();
    expect(context.isDirty).toBe(true);
    expect(screen.getByText("Fermer le livre")).toBeTruthy();
  });

  it("draws a failed view again once given another reset key, and not before", async () => {
    // A view kept drawn while hidden: leaving it for another view leaves its failure behind.
    function KeptFragileView() {
      const { currentView } = useBook();
      return (
        <BookErrorBoundary resetKey={currentView}>
          <FragileView />
        </BookErrorBoundary>
      );
    }
    book = await openBook({ "livre.org": `* Chapitre\n${BREAKING_MARK}\n` }, <KeptFragileView />);
    expect(screen.getByRole("alert")).toBeTruthy();
    await act(async () => book.store.setContent("* Chapitre\nTexte réparé\n"));
    expect(screen.queryByText("vue intacte")).toBeNull();
    act(() => book.store.setCurrentView("characters"));
    expect(screen.getByText("vue intacte")).toBeTruthy();
    expect(screen.queryByRole("alert")).toBeNull();
  });
});
