import { act, cleanup, fireEvent, render } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { firstRowBelow, rowEnds, WindowedList } from "./WindowedList";

const ITEMS = Array.from({ length: 8000 }, (_, i) => `ligne ${i}`);
const VIEWPORT = 400;

// The page lays nothing out here: the list's height and each row's are given to it, rows of
// "court" 40 px high and the others 100 px.
let rowHeight: (text: string) => number;
const originalRect = HTMLElement.prototype.getBoundingClientRect;

beforeEach(() => {
  rowHeight = (text) => (text.startsWith("court") ? 40 : 100);
  Object.defineProperty(HTMLElement.prototype, "clientHeight", {
    configurable: true,
    get(this: HTMLElement) {
      return this.classList.contains("scroller") ? VIEWPORT : 0;
    },
  });
  HTMLElement.prototype.getBoundingClientRect = function (this: HTMLElement) {
    const height = this.classList.contains("windowed-row") ? rowHeight(this.textContent ?? "") : 0;
    return { x: 0, y: 0, top: 0, left: 0, right: 0, bottom: height, width: 0, height, toJSON: () => ({}) } as DOMRect;
  };
});

afterEach(() => {
  cleanup();
  HTMLElement.prototype.getBoundingClientRect = originalRect;
  delete (HTMLElement.prototype as { clientHeight?: number }).clientHeight;
});

function drawnRows(container: HTMLElement): string[] {
  return [...container.querySelectorAll(".windowed-row")].map((row) => row.textContent ?? "");
}

function rowsBox(container: HTMLElement): { top: number; bottom: number } {
  const style = (container.querySelector(".windowed-rows") as HTMLElement).style;
  return { top: parseFloat(style.paddingTop), bottom: parseFloat(style.paddingBottom) };
}

function list(items: readonly string[], revealIndex: number | null = null) {
  return (
    <WindowedList
      className="scroller"
      items={items}
      itemKey={(item) => item}
      renderItem={(item) => <p>{item}</p>}
      estimatedHeight={100}
      gap={10}
      revealIndex={revealIndex}
    />
  );
}

describe("WindowedList", () => {
  it("draws the rows near the visible part only, wherever the list is scrolled, and keeps the whole height", () => {
    const { container } = render(list(ITEMS));
    const scroller = container.querySelector(".scroller") as HTMLElement;
    // 400 px shown and 600 px on either side: rows of 100 px, 10 apart.
    expect(drawnRows(container)).toEqual(ITEMS.slice(0, 10));
    const total = 8000 * 100 + 7999 * 10;
    const first = rowsBox(container);
    expect(first.top).toBe(0);
    expect(first.top + 10 * 100 + 9 * 10 + first.bottom).toBe(total);

    scroller.scrollTop = 110 * 4000;
    fireEvent.scroll(scroller);
    const shown = drawnRows(container);
    expect(shown).toContain("ligne 4000");
    expect(shown).toContain("ligne 4003");
    expect(shown.length).toBeLessThan(20);
    const middle = rowsBox(container);
    const firstShown = ITEMS.indexOf(shown[0]);
    expect(middle.top).toBe(firstShown * 110);
    expect(middle.top + shown.length * 100 + (shown.length - 1) * 10 + middle.bottom).toBe(total);
  });

  it("counts drawn rows at their measured height, and the others at the estimate", () => {
    const items = ITEMS.map((item) => `court ${item}`);
    const { container } = render(list(items));
    const shown = drawnRows(container);
    // Rows measured at 40 px: more of them fill the same part.
    expect(shown.length).toBe(20);
    const { top, bottom } = rowsBox(container);
    expect(top + shown.length * 40 + (shown.length - 1) * 10 + bottom).toBe(shown.length * 40 + (8000 - shown.length) * 100 + 7999 * 10);
  });

  it("brings a newly chosen row into view, and lets the author scroll away from it", () => {
    const { container, rerender } = render(list(ITEMS, 0));
    const scroller = container.querySelector(".scroller") as HTMLElement;
    act(() => rerender(list(ITEMS, 500)));
    expect(scroller.scrollTop).toBe(500 * 110 + 100 - VIEWPORT);
    expect(drawnRows(container)).toContain("ligne 500");
    scroller.scrollTop = 0;
    fireEvent.scroll(scroller);
    act(() => rerender(list([...ITEMS], 500)));
    expect(scroller.scrollTop).toBe(0);
  });

  it("keeps a row drawn wherever the list is scrolled, with the rows between it and the visible part", () => {
    const kept = (keepIndex: number | null) => (
      <WindowedList className="scroller" items={ITEMS} itemKey={(item) => item} renderItem={(item) => <p>{item}</p>} estimatedHeight={100} gap={10} keepIndex={keepIndex} />
    );
    const { container, rerender } = render(kept(3));
    const scroller = container.querySelector(".scroller") as HTMLElement;
    scroller.scrollTop = 110 * 40;
    fireEvent.scroll(scroller);
    const shown = drawnRows(container);
    expect(shown[0]).toBe("ligne 3");
    expect(shown).toContain("ligne 42");
    expect(shown).toEqual(ITEMS.slice(3, 3 + shown.length));
    const { top, bottom } = rowsBox(container);
    expect(top).toBe(3 * 110);
    expect(top + shown.length * 100 + (shown.length - 1) * 10 + bottom).toBe(8000 * 100 + 7999 * 10);
    // Once let go, only the rows near the visible part stay.
    act(() => rerender(kept(null)));
    expect(drawnRows(container)).not.toContain("ligne 3");
    expect(drawnRows(container)).toContain("ligne 42");
  });

  it("finds the first row below a point among the rows' ends", () => {
    const ends = rowEnds(["a", "b", "c"], (item) => item, new Map([["b", 50]]), 100, 10);
    expect([...ends]).toEqual([100, 160, 270]);
    expect([-5, 0, 99, 100, 159, 160, 269, 270, 999].map((y) => firstRowBelow(ends, y))).toEqual([0, 0, 0, 1, 1, 2, 2, 3, 3]);
  });
});
