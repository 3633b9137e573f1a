import { describe, expect, it } from "vitest";
import { diffLines } from "../edits/lineDiff";
import { followStretch, HeldChanges } from "./heldChanges";

describe("changes held for the author's choice", () => {
  it("keeps one question per held stretch, with the author's latest text", () => {
    const seen: number[] = [];
    const held = new HeldChanges((list) => seen.push(list.length));
    const within = "* Tâches\n** TODO Relire\nRelire. À refaire.";
    held.add("/t.org", "Tâches", 2, ["Relire. D"], ["Relire. À refaire."], within);
    held.add("/t.org", "Tâches", 2, ["Relire. De"], ["Relire. À refaire."], within);
    held.add("/g.org", "Glossaire", 2, ["x"], ["Relire. À refaire."], within);
    expect(held.all().map((change) => [change.path, change.mine])).toEqual([
      ["/t.org", ["Relire. De"]],
      ["/g.org", ["x"]],
    ]);
    const [first] = held.all();
    expect(held.take(first.id)).toBe(first);
    expect(held.all()).toHaveLength(1);
    expect(seen).toEqual([1, 1, 2, 1]);
  });

  // The held stretch is "c" (or the empty place before "c") in a b c d e.
  const BEFORE = ["a", "b", "c", "d", "e"];
  it.each([
    { name: "untouched", after: BEFORE, length: 1, found: ["c"] },
    { name: "lines added above move it", after: ["a", "x", "y", "b", "c", "d", "e"], length: 1, found: ["c"] },
    { name: "a line added right above is not its own", after: ["a", "b", "x", "c", "d", "e"], length: 1, found: ["c"] },
    { name: "a line added right under is not its own", after: ["a", "b", "c", "x", "d", "e"], length: 1, found: ["c"] },
    { name: "lines deleted above move it", after: ["c", "d", "e"], length: 1, found: ["c"] },
    { name: "its line changed again", after: ["a", "b", "c O471", "d", "e"], length: 1, found: ["c O471"] },
    { name: "a change over its edge takes all that change's lines", after: ["a", "B", "C", "d", "e"], length: 1, found: ["B", "C"] },
    { name: "deleted with the line under it", after: ["a", "b", "e"], length: 1, found: [] },
    { name: "an empty place takes what was inserted there", after: ["a", "b", "x", "c", "d", "e"], length: 0, found: ["x"] },
    { name: "an empty place keeps out a line added under it", after: ["a", "b", "c", "x", "d", "e"], length: 0, found: [] },
  ])("follows a held stretch into a newer text: $name", ({ after, length, found }) => {
    const { at, length: now } = followStretch(diffLines(BEFORE, after), 2, length);
    expect(after.slice(at, at + now)).toEqual(found);
  });
});
