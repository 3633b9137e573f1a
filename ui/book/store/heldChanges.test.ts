import { describe, expect, it } from "vitest";
import { HeldChanges, locateHeld } from "./heldChanges";

describe("changes held for the author's choice", () => {
  it("keeps one question per held stretch, with the author's latest text, and finds the stretch where it moved", () => {
    const seen: number[] = [];
    const held = new HeldChanges((list) => seen.push(list.length));
    held.add("/t.org", "Tâches", 2, ["Relire. D"], ["Relire. À refaire."]);
    held.add("/t.org", "Tâches", 2, ["Relire. De"], ["Relire. À refaire."]);
    held.add("/g.org", "Glossaire", 2, ["x"], ["Relire. À refaire."]);
    expect(held.all().map((change) => [change.path, change.mine])).toEqual([
      ["/t.org", ["Relire. De"]],
      ["/g.org", ["x"]],
    ]);
    const [first] = held.all();
    expect(locateHeld(["* Tâches", "Ajout", "** TODO Relire", "Relire. À refaire."], first)).toBe(3);
    expect(locateHeld(["* Tâches", "Relire. Autre."], first)).toBe(-1);
    expect(held.take(first.id)).toBe(first);
    expect(held.all()).toHaveLength(1);
    expect(seen).toEqual([1, 1, 2, 1]);
  });
});
