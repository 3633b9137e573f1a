import { readdirSync, readFileSync, statSync } from "node:fs";
import { join, relative } from "node:path";
import { describe, expect, it } from "vitest";
import { DICTIONARIES, UI_LANGUAGES } from "./i18n";

const PLACEHOLDER = /\{[\p{L}\p{Nd}_]+\}/gu;
const placeholders = (text: string) => Array.from(new Set(text.match(PLACEHOLDER) ?? [])).sort();

const reference = DICTIONARIES.fr;
const referenceKeys = Object.keys(reference);
const others = UI_LANGUAGES.map((language) => language.id).filter((id) => id !== "fr");

describe("the five dictionaries", () => {
  it("hold every keyed text of the interface", () => {
    // Each family owns a fixed set of texts; a lost family shows up here first. Families
    // added later (the error panel, say) come on top of these.
    const families = new Map<string, number>();
    for (const key of referenceKeys) families.set(key.split(".")[0], (families.get(key.split(".")[0]) ?? 0) + 1);
    expect(Object.fromEntries(families)).toMatchObject({
      common: 11, views: 11, files: 6, sidebar: 8, opener: 18, moodboard: 14, ccsearch: 13, settings: 14,
      toast: 8, held: 9, closing: 14, crypto: 57, editor: 4, trad: 65, thesaurus: 5, editorbar: 35, preview: 30, grammar: 11,
      goals: 41, loader: 2, gantt: 13, narrative: 11, sections: 2,
    });
  });

  it.each(others)("%s has the French keys in the French order", (id) => {
    expect(Object.keys(DICTIONARIES[id])).toEqual(referenceKeys);
  });

  it.each(UI_LANGUAGES.map((language) => language.id))("%s has no empty or untrimmed text", (id) => {
    const bad = Object.entries(DICTIONARIES[id]).filter(([, text]) => text.trim() === "" || text !== text.trim());
    expect(bad).toEqual([]);
  });

  it.each(others)("%s keeps exactly the placeholders of each French text", (id) => {
    const dictionary = DICTIONARIES[id];
    const mismatched = referenceKeys.filter(
      (key) => placeholders(dictionary[key]).join() !== placeholders(reference[key]).join(),
    );
    expect(mismatched).toEqual([]);
  });

  it.each(["es", "ja", "zh"] as const)("%s leaves file, package, program and key names as they are", (id) => {
    const names = /[\w-]+\.(?:org|bib|csv|age)\b|mythes-[\w-]+|Alt\+S|Ctrl\+Z|:[A-Z_]+:|Emacs|LibreTranslate|Docker|MyThes|Openverse|X25519|\/usr\/share\/mythes|~\/\.local\/share\/mythes/g;
    const changed = referenceKeys.filter((key) => {
      const wanted = reference[key].match(names) ?? [];
      return wanted.some((name) => !DICTIONARIES[id][key].includes(name));
    });
    expect(changed).toEqual([]);
  });

  it("the English and French texts keep the French placeholders too", () => {
    const mismatched = referenceKeys.filter(
      (key) => placeholders(DICTIONARIES.en[key]).join() !== placeholders(reference[key]).join(),
    );
    expect(mismatched).toEqual([]);
    expect(referenceKeys.filter((key) => placeholders(reference[key]).length > 0)).toHaveLength(90);
  });
});

/** Every source file of the front end, tests and dictionaries left out. */
function sourceFiles(folder: string): string[] {
  const found: string[] = [];
  for (const name of readdirSync(folder)) {
    if (name === "node_modules" || name === "dictionaries" || name.startsWith(".")) continue;
    const path = join(folder, name);
    if (statSync(path).isDirectory()) found.push(...sourceFiles(path));
    else if (/\.tsx?$/.test(name) && !/\.test\.tsx?$/.test(name) && !name.endsWith(".d.ts")) found.push(path);
  }
  return found;
}

describe("texts used by the code", () => {
  it("every literal key passed to t or translate exists", () => {
    const uiRoot = join(import.meta.dirname, "..");
    const call = /\b(?:t|translate)\(\s*(["'`])([a-z]+\.[A-Za-z0-9_.]+)\1/g;
    const unknown: string[] = [];
    for (const file of sourceFiles(uiRoot)) {
      for (const match of readFileSync(file, "utf8").matchAll(call)) {
        if (!Object.hasOwn(reference, match[2])) unknown.push(`${relative(uiRoot, file)}: ${match[2]}`);
      }
    }
    expect(unknown).toEqual([]);
  });
});
