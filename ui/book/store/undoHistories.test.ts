import { describe, expect, it } from "vitest";
import { changeBetween } from "../edits/textChanges";
import { UndoHistories } from "./undoHistories";

/** Records each text in turn as the author's edit of the one before, at the given times. */
function typeIn(undo: UndoHistories, path: string, steps: [text: string, at: number, own?: boolean][], first: string): string {
  let current = first;
  for (const [text, at, own] of steps) {
    const change = changeBetween(current, text);
    if (own) undo.recordOwnStep(path, change, current, at);
    else undo.record(path, change, current, at);
    current = text;
  }
  return current;
}

function undoAll(undo: UndoHistories, path: string, current: string): string[] {
  const shown: string[] = [];
  for (let step = undo.step(path, "undo", current); step !== null && "text" in step; step = undo.step(path, "undo", current)) {
    current = step.text;
    shown.push(current);
  }
  return shown;
}

describe("undo histories of the open book", () => {
  it("makes a view's change a step of its own between quick typing before and after it, per path", () => {
    const undo = new UndoHistories();
    const last = typeIn(
      undo,
      "/a",
      [
        ["t1", 10_000],
        ["t2", 10_100],
        ["t3", 10_200, true],
        ["t4", 10_300],
        ["t5", 10_400],
      ],
      "t0",
    );
    expect([undo.canUndo("/a"), undo.canUndo("/b"), undo.canRedo("/a")]).toEqual([true, false, false]);
    // The typing before the view's change, the change, the typing after it: three steps.
    expect(undoAll(undo, "/a", last)).toEqual(["t3", "t2", "t0"]);
    expect(undo.step("/b", "undo", "x")).toBeNull();
  });

  it.each([
    {
      name: "an outside edit below the author's",
      outside: (text: string) => text.replace("Fin du livre.", "Fin du livre, corrigée dans Emacs."),
      afterUndo: "Il pleuvait.\nFin du livre, corrigée dans Emacs.",
    },
    {
      name: "an outside edit above it, which moves its offsets",
      outside: (text: string) => `Avant-propos ajouté.\n${text}`,
      afterUndo: "Avant-propos ajouté.\nIl pleuvait.\nFin du livre.",
    },
    {
      name: "an outside edit of the line the author typed in, elsewhere on the line",
      outside: (text: string) => text.replace("Il pleuvait", "Il pleuvait fort"),
      afterUndo: "Il pleuvait fort.\nFin du livre.",
    },
  ])("takes back only the author's own edit across $name, and redoes it", ({ outside, afterUndo }) => {
    const undo = new UndoHistories();
    const typed = typeIn(undo, "/livre", [["Il pleuvait. qq\nFin du livre.", 5_000]], "Il pleuvait.\nFin du livre.");
    // Another program's edit reaches the text as a change that is no step.
    const changed = outside(typed);
    undo.mapOver("/livre", changeBetween(typed, changed));
    const back = undo.step("/livre", "undo", changed);
    expect(back).toMatchObject({ text: afterUndo });
    expect(undo.step("/livre", "redo", afterUndo)).toMatchObject({ text: changed });
  });
});
