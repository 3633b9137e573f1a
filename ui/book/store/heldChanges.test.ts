import { describe, expect, it } from "vitest";
import { HeldChanges } from "./heldChanges";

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
});
