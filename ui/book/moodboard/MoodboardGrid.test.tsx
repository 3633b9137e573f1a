import { act, fireEvent, screen, within } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { openBook, ROOT, type OpenBook } from "../../editor/testing/bookFixture";
import { loadDensity, MoodboardGrid } from "./MoodboardGrid";

const PERSONNAGES = [
  "* Personnages",
  "** Mallory",
  "- inspirations: inspirations/a.jpg",
  "** Ysolde",
  "- inspirations: images/b.png, inspirations/a.jpg",
  "** Zoé",
  "- inspirations: inspirations/a.jpg",
  "** Anselme",
  "- inspirations: inspirations/a.jpg",
  "** Bérénice",
  "- inspirations: inspirations/a.jpg",
  "",
].join("\n");
const IMAGES = [`${ROOT}/images/b.png`, `${ROOT}/inspirations/a.jpg`, `${ROOT}/inspirations/photo a.jpg`];

let book: OpenBook | null = null;
afterEach(() => {
  book?.close();
  book = null;
  localStorage.clear();
});

describe("MoodboardGrid", () => {
  it("badges the first three linked characters and counts the others", async () => {
    book = await openBook({ "personnages.org": PERSONNAGES }, <MoodboardGrid images={IMAGES} bookPath={ROOT} />);
    const items = document.querySelectorAll(".mood-item");
    const badges = (k: number) => Array.from(items[k].querySelectorAll(".mood-char-badge")).map((b) => b.textContent);
    expect(badges(1)).toEqual(["M", "Y", "Z", "+2"]);
    expect(items[1].querySelector(".mood-item-badges")?.getAttribute("title")).toBe("Mallory, Ysolde, Zoé, Anselme, Bérénice");
    expect(badges(0)).toEqual(["Y"]);
    // "photo a.jpg" ends like "a.jpg" but is another picture.
    expect(badges(2)).toEqual([]);
  });

  it("walks round the pictures in the viewer and links the shown one to a character", async () => {
    book = await openBook({ "personnages.org": PERSONNAGES }, <MoodboardGrid images={IMAGES} bookPath={ROOT} />);
    fireEvent.click(screen.getByTitle("inspirations/photo a.jpg"));
    const viewer = screen.getByRole("dialog", { name: "Aperçu image moodboard" });
    expect(within(viewer).getByText("3 / 3")).toBeTruthy();
    fireEvent.keyDown(window, { key: "ArrowRight" });
    expect(within(viewer).getByText("1 / 3")).toBeTruthy();
    fireEvent.keyDown(window, { key: "ArrowLeft" });
    expect(within(viewer).getByText("inspirations/photo a.jpg")).toBeTruthy();
    expect((viewer.querySelector(".mood-lightbox-img") as HTMLImageElement).src).toContain("/inspirations/photo%20a.jpg");

    await act(async () => fireEvent.click(within(viewer).getByLabelText("Ysolde")));
    expect(book.text("personnages.org")).toContain("- inspirations: images/b.png, inspirations/a.jpg, inspirations/photo a.jpg");
    await act(async () => fireEvent.click(within(viewer).getByLabelText("Ysolde")));
    expect(book.text("personnages.org")).toContain("** Ysolde\n- inspirations: images/b.png, inspirations/a.jpg\n");

    fireEvent.keyDown(window, { key: "Escape" });
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("draws the pictures near the view of a board of 25,000, and the viewer walks round them all", async () => {
    const board = Array.from({ length: 25_000 }, (_, k) => `${ROOT}/inspirations/p${k}.jpg`);
    book = await openBook({ "personnages.org": PERSONNAGES }, <MoodboardGrid images={board} bookPath={ROOT} />);
    const drawn = document.querySelectorAll(".moodboard-grid .mood-item");
    expect(drawn.length).toBeGreaterThan(0);
    expect(drawn.length).toBeLessThan(100);
    expect(drawn[0].querySelector("img")?.getAttribute("alt")).toBe("inspirations/p0.jpg");
    // The rows not drawn keep their room: the board is as long as if they were.
    expect(parseFloat((document.querySelector(".moodboard-grid") as HTMLElement).style.paddingBottom)).toBeGreaterThan(0);

    fireEvent.click(screen.getByTitle("inspirations/p1.jpg"));
    const viewer = screen.getByRole("dialog", { name: "Aperçu image moodboard" });
    expect(within(viewer).getByText("2 / 25000")).toBeTruthy();
    fireEvent.keyDown(window, { key: "ArrowLeft" });
    fireEvent.keyDown(window, { key: "ArrowLeft" });
    expect(within(viewer).getByText("25000 / 25000")).toBeTruthy();
    expect(within(viewer).getByText("inspirations/p24999.jpg")).toBeTruthy();
  });

  it.each([
    ["compact", "compact"],
    ["spacious", "spacious"],
    ["énorme", "cozy"],
    [null, "cozy"],
  ])("reads the stored density %j as %s", (stored, density) => {
    if (stored !== null) localStorage.setItem("velmora-moodboard-density", stored);
    expect(loadDensity()).toBe(density);
  });
});
