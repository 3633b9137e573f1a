import { ChangeSet } from "@codemirror/state";
import { describe, expect, it } from "vitest";
import { changeBetween } from "./edits/textChanges";
import { emptyHistory, overlaps, recordEdit, stepHistory, UNDO_DEPTH } from "./undoHistory";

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

describe("whether another program's change spoils an undo step", () => {
  // Both changes made on one text of 20 characters; `insert` is what goes in at `from`..`to`.
  const TEXT_LENGTH = 20;
  const change = (from: number, to: number, insert = "") => ChangeSet.of({ from, to, insert }, TEXT_LENGTH);
  const replacing = change(5, 10, "abc");
  const inserting = change(5, 5, "ab");
  it.each([
    { name: "a replacement, another's insertion at its start", step: replacing, other: change(5, 5, "x"), spoilt: false },
    { name: "a replacement, another's insertion at its end", step: replacing, other: change(10, 10, "x"), spoilt: false },
    { name: "a replacement, another's insertion inside it", step: replacing, other: change(7, 7, "x"), spoilt: true },
    { name: "a replacement, another's change meeting its end", step: replacing, other: change(10, 12, "y"), spoilt: false },
    { name: "a replacement, another's deletion meeting its start", step: replacing, other: change(3, 5), spoilt: false },
    { name: "a replacement, another's change across its end", step: replacing, other: change(8, 12, "y"), spoilt: true },
    { name: "an insertion, another's deletion ending where it stands", step: inserting, other: change(3, 5), spoilt: false },
    { name: "an insertion, another's deletion starting where it stands", step: inserting, other: change(5, 8), spoilt: false },
    { name: "an insertion, another's deletion around it", step: inserting, other: change(3, 8), spoilt: true },
    { name: "an insertion, another's insertion at the same place", step: inserting, other: change(5, 5, "x"), spoilt: false },
  ])("$name: spoilt $spoilt", ({ step, other, spoilt }) => {
    expect(overlaps(step, other)).toBe(spoilt);
  });
});
