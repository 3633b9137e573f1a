import { describe, expect, it } from "vitest";
import { changeBetween } from "./edits/textChanges";
import { emptyHistory, recordEdit, stepHistory, UNDO_DEPTH } from "./undoHistory";

describe("undo history", () => {
  it("keeps at most its depth of steps, each holding only what changed", () => {
    const history = emptyHistory();
    let text = "x".repeat(100_000);
    for (let i = 0; i < UNDO_DEPTH + 5; i++) {
      const next = `${text}${i % 10}`;
      recordEdit(history, changeBetween(text, next), text, (i + 1) * 5000);
      text = next;
    }
    expect(history.undo.length).toBe(UNDO_DEPTH);
    // A step of one character holds one character, not a copy of the book.
    expect(history.undo.every((step) => step.change.newLength === step.change.length - 1)).toBe(true);
    expect(stepHistory(history, "undo", text)).toMatchObject({ text: text.slice(0, -1) });
  });
});
