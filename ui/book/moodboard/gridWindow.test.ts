import { describe, expect, it } from "vitest";
import { gridWindow } from "./gridWindow";

describe("gridWindow", () => {
  // Rows of 4 pictures, 100 px apart (90 px high, 10 px between), a view 300 px high; rows are
  // drawn 800 px beyond it either way.
  const layout = { count: 25_000, columns: 4, rowHeight: 90, gap: 10, height: 300 };
  it.each([
    ["the top of the board", 0, { first: 0, last: 44, above: 0, below: 6239 * 100 }],
    ["scrolled to row 1000", 100_000, { first: 992 * 4, last: 1011 * 4, above: 99_200, below: (6250 - 1011) * 100 }],
    ["the grid still below the top of the view", -500, { first: 0, last: 6 * 4, above: 0, below: 6244 * 100 }],
    ["past the end", 10_000_000, { first: 25_000, last: 25_000, above: 625_000, below: 0 }],
  ])("%s", (_name, top, expected) => {
    expect(gridWindow({ ...layout, top })).toEqual(expected);
  });

  it("draws whole rows, and a last row that is not full ends with the last picture", () => {
    const drawn = gridWindow({ ...layout, count: 10, columns: 3, top: 0 });
    expect(drawn).toEqual({ first: 0, last: 10, above: 0, below: 0 });
    for (let top = 0; top < 625_000; top += 7_919) {
      const { first, last, above, below } = gridWindow({ ...layout, top });
      expect(first % 4).toBe(0);
      expect(last % 4 === 0 || last === 25_000).toBe(true);
      // The room above and below and the rows drawn make up the whole board.
      expect(above + ((last - first) / 4) * 100 + below).toBe(6250 * 100);
    }
  });
});
