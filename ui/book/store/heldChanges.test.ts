import { describe, expect, it } from "vitest";
import { followHeld, HeldChanges, type HeldChange } from "./heldChanges";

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

describe("a question standing while the file changes again", () => {
  const glossary = (amer: string | null) =>
    ["* Glossaire", "** Brume", "   Vapeur.", ...(amer === null ? [] : ["** Amer", `   ${amer}`]), "** Jusant", "   Marée.", ""].join("\n");
  const heldAmer = () => {
    const held = new HeldChanges(() => undefined);
    held.add("/g.org", "Glossaire", 4, ["   Repère du large."], ["   Repère côtier."], glossary("Repère côtier."));
    return held;
  };
  /** The file once the author keeps theirs: the held lines in place of what the file holds there. */
  const keptMine = (change: HeldChange, text: string) => {
    const lines = text.split("\n");
    lines.splice(change.at, change.theirs.length, ...change.mine);
    return lines.join("\n");
  };

  const titled = (text: string) => text.replace("* Glossaire\n", "* Glossaire\n#+title: G\n");
  it.each([
    ["a line added above: the same lines, moved", titled(glossary("Repère côtier.")), ["   Repère côtier."], null, titled(glossary("Repère du large."))],
    ["the held lines changed again: the file's newer lines", glossary("Amer côtier."), ["   Amer côtier."], null, glossary("Repère du large.")],
    ["the record deleted: the author's whole record, to put back", glossary(null), [], "** Amer", glossary("Repère du large.")],
  ])("%s", (_name, text, theirs, gone, kept) => {
    const held = heldAmer();
    held.follow("/g.org", text);
    const [change] = held.all();
    expect([change.theirs, change.gone, change.within]).toEqual([theirs, gone, text]);
    // Keeping the author's lines puts them in their own record, never inside another.
    expect(keptMine(change, text)).toBe(kept);
  });

  it("is answered when the file comes to hold the author's lines", () => {
    const held = heldAmer();
    held.follow("/g.org", glossary("Repère du large."));
    expect(held.all()).toEqual([]);
    expect(followHeld(heldAmer().all()[0], glossary("Repère du large."))).toBeNull();
  });
});
