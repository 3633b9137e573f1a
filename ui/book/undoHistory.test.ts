import { describe, expect, it } from "vitest";
import { emptyHistory, recordEdit, stepHistory, UNDO_BUDGET_CHARS } from "./undoHistory";

describe("undo history", () => {
  it("drops the oldest steps once a file's copies outgrow the memory budget", () => {
    const history = emptyHistory();
    const third = Math.floor(UNDO_BUDGET_CHARS / 3);
    for (let i = 0; i < 5; i++) recordEdit(history, String(i).repeat(third), (i + 1) * 5000);
    expect(history.undo.map((text) => text[0])).toEqual(["2", "3", "4"]);
    expect(history.chars).toBe(3 * third);
    expect(stepHistory(history, "undo", "courant")?.[0]).toBe("4");
    expect(history.chars).toBe(2 * third + "courant".length);
  });
});
