import { describe, expect, it } from "vitest";
import { batchEdit, changeUnits, languageCounts, subtreeKeys, toggleChecked, unitsToTranslate, withUnit, type Units } from "./translationsModel";
import { parseTranslationFile, PREAMBLE_KEY, splitSourceUnits, type TranslatedUnit } from "./translationUnits";

const SOURCE = splitSourceUnits("Titre\n* A\n** A1\n*** A1a\n** A2\n* B\n:PROPERTIES:\n:COLOR: red\n:END:\ntexte");
const byKey = (key: string) => SOURCE.find((unit) => unit.key === key)!;

function unit(key: string, status: "draft" | "validated", current = true): TranslatedUnit {
  const source = byKey(key);
  return { key, level: source.level, headingLine: `* ${key}`, props: [], status, sourceHash: current ? source.hash : "old", body: "x" };
}

const units = (...list: TranslatedUnit[]): Units => new Map(list.map((u) => [u.key, u]));

describe("selections", () => {
  it("takes a unit's subtree, the preamble alone, and checks or unchecks it whole", () => {
    expect(subtreeKeys(SOURCE, 1)).toEqual(["path:A", "path:A/A1", "path:A/A1/A1a", "path:A/A2"]);
    expect(subtreeKeys(SOURCE, 2)).toEqual(["path:A/A1", "path:A/A1/A1a"]);
    expect(subtreeKeys(SOURCE, 0)).toEqual([PREAMBLE_KEY]);
    expect(subtreeKeys(SOURCE, 99)).toEqual([]);
    const checked = toggleChecked(new Set(), SOURCE, 2);
    expect([...checked]).toEqual(["path:A/A1", "path:A/A1/A1a"]);
    expect([...toggleChecked(checked, SOURCE, 2)]).toEqual([]);
  });

  it("counts statuses with the preamble as a unit", () => {
    const counts = languageCounts(SOURCE, units(unit("path:A", "validated"), unit("path:B", "validated"), unit("path:A/A2", "validated", false)));
    expect(counts).toEqual({ missing: 3, draft: 0, validated: 2, outdated: 1, percent: 33 });
  });
});

describe("unitsToTranslate", () => {
  const translated = units(unit("path:A", "draft"), unit("path:A/A1", "validated", false), unit("path:A/A2", "draft", false));
  it.each([
    ["all, drafts kept", "all", false, [PREAMBLE_KEY, "path:A/A1/A1a", "path:B"]],
    // A validated unit stays even when its source changed since.
    ["all, drafts again", "all", true, [PREAMBLE_KEY, "path:A", "path:A/A1/A1a", "path:A/A2", "path:B"]],
    ["the selected subtree", "subtree", true, ["path:A", "path:A/A1/A1a", "path:A/A2"]],
    ["the checked units", "checked", false, ["path:B"]],
  ] as const)("%s", (_, scope, overwrite, keys) => {
    const taken = unitsToTranslate(SOURCE, translated, scope, new Set(["path:A", "path:B"]), "path:A", overwrite);
    expect(taken.map((u) => u.key)).toEqual(keys);
  });
});

describe("writing a unit", () => {
  const frame = { lang: "en", sourceLang: "fr", sourceUnits: SOURCE };

  it("stamps the source's hash, keeps the translation's drawer lines, or takes the source's at first", () => {
    const first = withUnit(new Map(), byKey("path:B"), { headingLine: "* B", body: "text", status: "draft" });
    expect(first.get("path:B")!.props).toEqual([":COLOR: red"]);
    const again = withUnit(units({ ...unit("path:B", "draft", false), props: [":MINE: 1"] }), byKey("path:B"), { headingLine: "* B", body: "t", status: "validated" });
    expect(again.get("path:B")).toMatchObject({ props: [":MINE: 1"], sourceHash: byKey("path:B").hash, status: "validated" });
  });

  it("leaves a unit the author changed after the batch took it", () => {
    const found = unit("path:A", "draft");
    const latest = changeUnits(null, frame, () => units({ ...found, status: "validated", body: "by hand" }))!;
    expect(changeUnits(latest, frame, batchEdit(byKey("path:A"), found, { headingLine: "* EN", body: "machine" }))).toBeNull();
    const written = changeUnits(latest, frame, batchEdit(byKey("path:A/A2"), undefined, { headingLine: "** EN", body: "machine" }))!;
    expect([...parseTranslationFile(written).units.values()].map((u) => [u.key, u.status, u.body.trim()])).toEqual([
      ["path:A", "validated", "by hand"],
      ["path:A/A2", "draft", "machine"],
    ]);
  });
});
