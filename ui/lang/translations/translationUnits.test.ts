import { describe, expect, it } from "vitest";
import {
  fnvHash,
  fnvHashParts,
  mergeTranslationUnits,
  parseTranslationFile,
  PREAMBLE_KEY,
  SectionHashCache,
  serializeTranslationFile,
  splitSourceUnits,
  splitUnitText,
  translationStatus,
  unitText,
  type TranslatedUnit,
} from "./translationUnits";

const SOURCE = [
  "#+TITLE: Mon livre",
  "#+LANGUAGE: fr",
  "",
  "* Chapitre un",
  ":PROPERTIES:",
  ":ID: ch1",
  ":END:",
  "Il pleuvait.",
  "** Scène",
  "Elle attendait.",
].join("\n");

function translated(key: string, fields: Partial<TranslatedUnit> = {}): TranslatedUnit {
  return { key, level: 1, headingLine: "", props: [], status: "draft", sourceHash: "", body: "", ...fields };
}

describe("fnvHash", () => {
  it.each([
    ["", "811c9dc5"],
    ["abc", "1a47e90b"],
    // Over UTF-16 code units, not UTF-8 bytes: stored hashes depend on it.
    ["é", "6c0b6c44"],
  ])("%j gives %s", (text, hash) => expect(fnvHash(text)).toBe(hash));
});

describe("splitSourceUnits", () => {
  it("cuts the preamble and one unit per heading, keyed by ID or by the titles above", () => {
    const units = splitSourceUnits(SOURCE);
    expect(units.map((u) => [u.key, u.level, u.title])).toEqual([
      [PREAMBLE_KEY, 0, ""],
      ["id:ch1", 1, "Chapitre un"],
      ["path:Chapitre un/Scène", 2, "Scène"],
    ]);
    expect(units[0].body).toBe("#+TITLE: Mon livre\n#+LANGUAGE: fr\n");
    expect(units[1].body).toBe("Il pleuvait.");
    expect(units[1].props).toEqual([]);
    expect(units[1].hash).toBe(fnvHash("* Chapitre un\n:PROPERTIES:\n:ID: ch1\n:END:\nIl pleuvait."));
  });

  it("numbers repeated keys, skips headings inside blocks and keeps a planning line in the body", () => {
    const units = splitSourceUnits(
      [
        "* Intro",
        "#+BEGIN_SRC org",
        "* not a heading",
        "#+end_src",
        "* Intro :tag:",
        "SCHEDULED: <2026-01-01>",
        ":PROPERTIES:",
        ":TRAD_STATUS: draft",
        ":COLOR: red",
        ":END:",
        "Texte",
      ].join("\n"),
    );
    expect(units.map((u) => u.key)).toEqual(["path:Intro", "path:Intro#2"]);
    expect(units[0].body).toBe("#+BEGIN_SRC org\n* not a heading\n#+end_src");
    expect(units[1].props).toEqual([":COLOR: red"]);
    expect(units[1].body).toBe("SCHEDULED: <2026-01-01>\nTexte");
  });

  it("gives no unit for blank text and a lone preamble for text without headings", () => {
    expect(splitSourceUnits("\n  \n")).toEqual([]);
    expect(splitSourceUnits("Juste du texte.\n").map((u) => u.key)).toEqual([PREAMBLE_KEY]);
  });

  it("changes a unit's hash with a trailing blank line, its tags or its drawer", () => {
    const base = splitSourceUnits("* A\ntexte")[0].hash;
    for (const changed of ["* A\ntexte\n", "* A :x:\ntexte", "* A\n:PROPERTIES:\n:K: v\n:END:\ntexte"]) {
      expect(splitSourceUnits(changed)[0].hash).not.toBe(base);
    }
  });
});

describe("fnvHashParts", () => {
  it("gives each part the hash of its text alone, whatever the parts' lengths and order", () => {
    const text = "Il pleuvait sur la ville. « Élise » attendait — 雨.\n* Chapitre\nfin";
    const parts: [number, number][] = [[0, 0], [0, 5], [3, 40], [10, 11], [0, text.length], [5, 9], [20, 21], [7, 30], [1, 2]];
    const hashes = fnvHashParts(text, parts.map(([from]) => from), parts.map(([, to]) => to));
    expect(hashes).toEqual(parts.map(([from, to]) => fnvHash(text.slice(from, to))));
  });
});

describe("SectionHashCache", () => {
  it("hashes again only the sections that changed since the last split, with the same hashes", () => {
    const chapters = (edited: string) => `Pré.\n* Un\nA.\n* Deux\n${edited}\n* Trois\nC.`;
    const cache = new SectionHashCache();
    splitSourceUnits(chapters("B."), cache);
    const before = cache.hashedChars;
    const units = splitSourceUnits(chapters("B, revu."), cache);
    expect(cache.hashedChars - before).toBe("* Deux\nB, revu.".length);
    expect(units).toEqual(splitSourceUnits(chapters("B, revu.")));
  });
});

describe("translation files", () => {
  const sourceUnits = splitSourceUnits(SOURCE);
  const [pre, ch1, scene] = sourceUnits;

  it("writes the documented layout and reads back the same units", () => {
    const units = new Map<string, TranslatedUnit>([
      [PREAMBLE_KEY, translated(PREAMBLE_KEY, { level: 0, sourceHash: pre.hash, body: "#+TITLE: My book\n#+LANGUAGE: en\n" })],
      ["id:ch1", translated("id:ch1", { headingLine: "* Chapter one", status: "validated", sourceHash: ch1.hash, body: "It was raining." })],
      [scene.key, translated(scene.key, { level: 2, headingLine: "** Scene", sourceHash: scene.hash, body: "She was waiting.", props: [":COLOR: red"] })],
    ]);
    const text = serializeTranslationFile("en", "fr", sourceUnits, units);
    expect(text).toBe(
      [
        "#+TRAD_LANG: en",
        "#+TRAD_SOURCE_LANG: fr",
        "#+TRAD_PREAMBLE_STATUS: draft",
        `#+TRAD_PREAMBLE_HASH: ${pre.hash}`,
        "#+TITLE: My book",
        "#+LANGUAGE: en",
        "",
        "* Chapter one",
        ":PROPERTIES:",
        ":TRAD_SOURCE: id:ch1",
        ":TRAD_STATUS: validated",
        `:TRAD_HASH: ${ch1.hash}`,
        ":END:",
        "It was raining.",
        "",
        "** Scene",
        ":PROPERTIES:",
        ":COLOR: red",
        ":TRAD_SOURCE: path:Chapitre un/Scène",
        ":TRAD_STATUS: draft",
        `:TRAD_HASH: ${scene.hash}`,
        ":END:",
        "She was waiting.",
        "",
      ].join("\n"),
    );
    const doc = parseTranslationFile(text);
    expect(doc.sourceLang).toBe("fr");
    expect([...doc.units.values()].map((u) => [u.key, u.status, u.sourceHash, u.props])).toEqual([
      [PREAMBLE_KEY, "draft", pre.hash, []],
      ["id:ch1", "validated", ch1.hash, []],
      [scene.key, "draft", scene.hash, [":COLOR: red"]],
    ]);
    // Written again, nothing moves.
    expect(serializeTranslationFile("en", "fr", sourceUnits, doc.units)).toBe(text);
    expect(sourceUnits.map((u) => translationStatus(u, doc.units.get(u.key)))).toEqual(["draft", "validated", "draft"]);
  });

  it("writes a new translation as its two header lines", () => {
    expect(serializeTranslationFile("de", "fr", sourceUnits, new Map())).toBe("#+TRAD_LANG: de\n#+TRAD_SOURCE_LANG: fr\n");
  });

  it("reads statuses exactly, a missing hash as outdated, and a heading without TRAD_SOURCE as text of the unit above", () => {
    const doc = parseTranslationFile(
      [
        "#+trad_source_lang: fr",
        "",
        "* Chapter one",
        ":properties:",
        ":trad_source: id:ch1",
        ":TRAD_STATUS: Validated",
        ":end:",
        "It was raining.",
        "** Scene",
        "She was waiting.",
      ].join("\n"),
    );
    expect([...doc.units.keys()]).toEqual(["id:ch1"]);
    const unit = doc.units.get("id:ch1")!;
    expect(unit.status).toBe("draft");
    expect(unit.body).toBe("It was raining.\n** Scene\nShe was waiting.");
    expect(translationStatus(ch1, unit)).toBe("outdated");
    expect(translationStatus(scene, undefined)).toBe("missing");
  });

  it("keeps orphans after the units of the source at their own level, and writes a leftover preamble once", () => {
    const withoutPreamble = splitSourceUnits("* Chapitre un\n:PROPERTIES:\n:ID: ch1\n:END:\nIl pleuvait.");
    const units = new Map<string, TranslatedUnit>([
      ["path:Gone", translated("path:Gone", { level: 3, headingLine: "*** Gone", body: "Old text." })],
      [PREAMBLE_KEY, translated(PREAMBLE_KEY, { level: 0, body: "#+TITLE: Old" })],
      ["id:ch1", translated("id:ch1", { headingLine: "* One", body: "Rain." })],
    ]);
    const text = serializeTranslationFile("en", "fr", withoutPreamble, units);
    expect(text.match(/#\+TITLE: Old/g)).toHaveLength(1);
    expect(text).not.toContain(PREAMBLE_KEY);
    expect(text.indexOf("* One")).toBeLessThan(text.indexOf("*** Gone"));
    // Saved again and again, the file stays the same.
    const again = serializeTranslationFile("en", "fr", withoutPreamble, parseTranslationFile(text).units);
    expect(again).toBe(text);
  });
});

describe("editing text", () => {
  it.each([
    ["Chapter\nBody\nmore", false, "* Chapter", "Body\nmore"],
    ["** Scene", false, "** Scene", ""],
    ["*bold* start", false, "* *bold* start", ""],
    ["#+TITLE: X\nrest", true, "", "#+TITLE: X\nrest"],
    // A first line without a title keeps the source's heading line.
    ["\nCorps", false, "** Source", "Corps"],
    ["**  \nCorps", false, "** Source", "Corps"],
    ["**", false, "** Source", ""],
  ])("%j (preamble %s) splits into %j and %j", (text, isPreamble, headingLine, body) => {
    expect(splitUnitText(text, isPreamble, "** Source")).toEqual({ headingLine, body });
  });

  it("never writes a heading line without a title, whatever a unit holds", () => {
    const source = splitSourceUnits("* Chapitre un\nTexte.\n").find((unit) => unit.level > 0)!;
    const blank: TranslatedUnit = { key: source.key, level: 1, headingLine: "** ", props: [], body: "Text.", status: "draft", sourceHash: source.hash };
    const written = serializeTranslationFile("en", "fr", [source], new Map([[source.key, blank]]));
    expect(written.split("\n").filter((line) => line.startsWith("*"))).toEqual(["* Chapitre un"]);
  });

  it("shows the heading line above the body", () => {
    expect(unitText({ headingLine: "* A", body: "b\n\n" })).toBe("* A\nb");
    expect(unitText({ headingLine: "", body: "pre" })).toBe("pre");
  });
});

describe("mergeTranslationUnits", () => {
  const doc = (...units: TranslatedUnit[]) => ({ sourceLang: "fr", units: new Map(units.map((u) => [u.key, u])) });
  const a = translated("a", { body: "A" });
  const b = translated("b", { body: "B" });
  const c = translated("c", { body: "C" });

  it("takes each side's own changes and keeps mine where both changed", () => {
    const base = doc(a, b, c);
    const mine = doc({ ...a, body: "A mine" }, b, { ...c, body: "C mine" });
    const theirs = doc(a, { ...b, body: "B theirs" }, { ...c, body: "C theirs" }, translated("d", { body: "D" }));
    const merged = mergeTranslationUnits(base, mine, theirs);
    expect([...merged.values()].map((u) => [u.key, u.body])).toEqual([
      ["a", "A mine"],
      ["b", "B theirs"],
      ["c", "C mine"],
      ["d", "D"],
    ]);
  });

  it("deletes only what the other side left unchanged", () => {
    const base = doc(a, b);
    // Mine deleted a; theirs changed it. Theirs deleted b; mine left it.
    const merged = mergeTranslationUnits(base, doc(b), doc({ ...a, body: "A theirs" }));
    expect([...merged.values()].map((u) => [u.key, u.body])).toEqual([["a", "A theirs"]]);
  });
});
