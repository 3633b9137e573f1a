import { describe, expect, it } from "vitest";
import { UndoHistories } from "./undoHistories";

describe("undo histories of the open book", () => {
  it("makes a view's change a step of its own between quick typing before and after it, per path", () => {
    const undo = new UndoHistories();
    undo.record("/a", "t0", 10_000);
    undo.record("/a", "t1", 10_100);
    undo.recordOwnStep("/a", "t2", 10_200);
    undo.record("/a", "t3", 10_300);
    undo.record("/a", "t4", 10_400);
    expect([undo.canUndo("/a"), undo.canUndo("/b"), undo.canRedo("/a")]).toEqual([true, false, false]);
    const shown: string[] = [];
    let current: string | null = "t5";
    while ((current = undo.step("/a", "undo", current ?? "")) !== null) shown.push(current);
    // The typing before the view's change, the change, the typing after it: three steps.
    expect(shown).toEqual(["t3", "t2", "t0"]);
    expect(undo.step("/b", "undo", "x")).toBeNull();
  });
});
