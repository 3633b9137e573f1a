import fc from "fast-check";
import { describe, expect, it } from "vitest";
import { allCharacterNames, characterGraph, livreChapters, parseCharacters, type Character } from "../book/org";
import { readManuscript } from "./dashboardComputation";
import { FREQUENCY_STOP_WORDS, proseRanges, wordFrequency } from "./wordFrequency";

// The straightforward definitions the one-pass reading must agree with.
function foldUnit(unit: string): string {
  if (unit === "\u2019") return "'";
  const lower = unit.toLowerCase();
  return lower.length === 1 ? lower : unit;
}

function plainFrequencies(text: string, limit: number) {
  const counts = new Map<string, number>();
  const ranges = proseRanges(text);
  for (let r = 0; r < ranges.length; r += 2) {
    for (const match of text.slice(ranges[r], ranges[r + 1]).matchAll(/[\p{L}\p{M}'\u2019]+/gu)) {
      if (match[0].length < 3) continue;
      const word = [...match[0]].map((point) => (point.length === 1 ? foldUnit(point) : point)).join("");
      counts.set(word, (counts.get(word) ?? 0) + 1);
    }
  }
  return [...counts]
    .filter(([word]) => !FREQUENCY_STOP_WORDS.has(word))
    .sort((a, b) => b[1] - a[1])
    .slice(0, limit)
    .map(([word, count]) => ({ word, count }));
}

/** Whether the text holds the name, each of the name's units (lower-cased) matching itself or its capital. */
function holdsName(text: string, name: string): boolean {
  const units = name.toLowerCase();
  const matches = (t: string, n: string) => t === n || (t === n.toUpperCase() && t.toLowerCase() === n);
  for (let at = 0; at + units.length <= text.length; at++) {
    let k = 0;
    while (k < units.length && matches(text[at + k], units[k])) k++;
    if (k === units.length) return true;
  }
  return false;
}

function plainGraph(livre: string, characters: readonly Character[]) {
  const names = allCharacterNames(characters).filter((name) => name !== "");
  const pairs = new Map<string, number>();
  const seen = new Set<string>();
  for (const chapter of livreChapters(livre)) {
    const here = names.filter((name) => holdsName(chapter.title, name) || holdsName(chapter.content, name));
    here.forEach((name) => seen.add(name));
    for (let a = 0; a < here.length; a++) {
      for (let b = a + 1; b < here.length; b++) {
        const key = [here[a], here[b]].sort().join("|");
        pairs.set(key, (pairs.get(key) ?? 0) + 1);
      }
    }
  }
  return { nodes: [...seen].sort(), pairs: Object.fromEntries([...pairs].sort()) };
}

const personnages =
  "* Personnages\n** Jean\n- alias: Jeannot, JJ\n** Élise\n** Marc Aurèle\n- alias: marc\n** Zoé\n** Kurt\n** d’Artagnan\n- alias: Jean-Pierre\n";

// Pieces that meet at every border the scan cares for: lines, headings, drawers, blocks, words,
// names split across lines, case, apostrophes and letters beyond the basic plane.
const PIECE = fc.constantFrom(
  "\n", " ", "\n** ", "\n*** ", "\n* ", "\n:PROPERTIES:\n", "\n:END:\n", "\n#+BEGIN_COMMENT\n", "\n#+END_COMMENT\n",
  "\n#+title: ", "jean", "JEAN", "not", "élise", "ÉLISE", "Marc", " Aurèle", "marc\naurèle", "zoé", "l’homme", "l'homme",
  "été", "ÉTÉ", "les", "abc", "-", "1", "𝒜𝒷", "😀", "\uD835", "\uDC00", "İ", "Σ",
  // Units that fold like another without being its capital: the Kelvin sign, the long s.
  "\u212Aurt", "kurt", "KURT", "ſ", "d’artagnan", "D'ARTAGNAN", "d’", "pierre",
);

describe("one reading of the manuscript", () => {
  it("gives the word frequencies and the character graph of their plain definitions", () => {
    const characters = parseCharacters(personnages);
    fc.assert(
      fc.property(fc.array(PIECE, { maxLength: 80 }), (pieces) => {
        const livre = pieces.join("");
        const { graph, frequencies } = readManuscript(livre, characters, "/livre", 1000);
        expect(frequencies).toEqual(plainFrequencies(livre, 1000));
        expect(wordFrequency(livre, 1000)).toEqual(frequencies);
        const plain = plainGraph(livre, characters);
        expect(graph.nodes.map((node) => node.id).sort()).toEqual(plain.nodes);
        expect(Object.fromEntries(graph.links.map((link) => [[link.source, link.target].sort().join("|"), link.value]).sort())).toEqual(plain.pairs);
      }),
      { numRuns: 400 },
    );
  });

  it("counts books of many letters and many distinct words as plainly", () => {
    // More distinct letters than the scan numbers for its fast path, and more distinct words
    // than it keeps in it: both are then counted another way, to the same result.
    const letters = [..."abcdefghijklmnopqrstuvwxyzàâçéèêëîïôöùûüœабвгдежзийклмнопрстуфхцчшщαβγδεζηθικλμνξπρστυφχψω"];
    const words: string[] = [];
    for (let k = 0; k < 40_000; k++) words.push(letters[k % 33] + letters[(k * 7) % 33] + letters[(k * 13 + k / 33) % letters.length | 0]);
    const livre = `${words.join(" ")}\n** Chapitre\n${words.reverse().join(" ")} ${letters.join("")}\n`;
    const { frequencies } = readManuscript(livre, [], "", 200);
    expect(frequencies).toEqual(plainFrequencies(livre, 200));
  });

  // A word met again is not read letter by letter for the names: these are the cases where
  // that must still find them, the word met before in another form or another setting.
  it.each([
    ["a name of two words, its second word already met", "aurèle\n** Deux\nzoé marc aurèle", ["Marc Aurèle", "Zoé"]],
    ["a name written with a capital K, the word met with the Kelvin sign", "\u212Aurt \u212Aurt\n** Deux\nzoé KURT", ["Zoé", "Kurt"]],
    ["a name with the typographic apostrophe, the word met with the straight one", "d'artagnan d'artagnan\n** Deux\nzoé d’artagnan", ["Zoé", "d’Artagnan"]],
  ])("finds %s", (_label, chapters, names) => {
    const characters = parseCharacters("* P\n** Marc Aurèle\n** Zoé\n** Kurt\n** d’Artagnan\n");
    const livre = `** Un\n${chapters}\n`;
    const { graph } = readManuscript(livre, characters, "", 30);
    expect(graph).toEqual(characterGraph(livre, characters, ""));
    // Nodes come in the order of the characters.
    expect(graph.nodes.map((node) => node.id)).toEqual(names);
  });
});
