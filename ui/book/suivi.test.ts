import { describe, expect, it } from "vitest";
import { parseGitSuivi } from "./gitSuivi";
import { parseSuiviRows, parseWordFrequencyRows, splitCsvLines } from "./suivi";

describe("writing-log readers", () => {
  it("skips blank and comment lines and splits at semicolons, else at commas", () => {
    expect(splitCsvLines("# date;mots\n\n  \na;1\nb,2\nc\n")).toEqual([["a", "1"], ["b", "2"], ["c"]]);
  });

  it.each([
    {
      name: "a full row",
      text: "2026-03-14T09:26:53.589Z;1200;3;4;2;5;300",
      row: { date: "2026-03-14T09:26:53.589Z", mots: 1200, chapitres: 3, personnages: 4, intrigues: 2, sousChapitres: 5, motsPersonnages: 300 },
    },
    {
      name: "missing fields count 0",
      text: "2026-03-14T09:26:53.589Z;1200;3",
      row: { date: "2026-03-14T09:26:53.589Z", mots: 1200, chapitres: 3, personnages: 0, intrigues: 0, sousChapitres: 0, motsPersonnages: 0 },
    },
    {
      name: "commas, blanks, digits followed by letters and unreadable fields",
      text: " d , 12mots , x ,7",
      row: { date: "d", mots: 12, chapitres: 0, personnages: 7, intrigues: 0, sousChapitres: 0, motsPersonnages: 0 },
    },
  ])("reads $name", ({ text, row }) => {
    expect(parseSuiviRows(`# date;mots;chapitres;personnages;intrigues;sous_chapitres;mots_personnages\n${text}\n`)).toEqual([row]);
  });

  it("drops a row holding only a date", () => {
    expect(parseSuiviRows("2026-03-14T09:26:53.589Z\n")).toEqual([]);
  });

  it("reads word frequencies after the header line, dropping empty words", () => {
    expect(parseWordFrequencyRows("mot;nombre\nnuit;12\n;3\npluie;x\n")).toEqual([
      { word: "nuit", count: 12 },
      { word: "pluie", count: 0 },
    ]);
    // A header starting with "#" is a comment: the first data line is taken as the header.
    expect(parseWordFrequencyRows("# mot;nombre\nnuit;12\npluie;4\n")).toEqual([{ word: "pluie", count: 4 }]);
  });

  it("reads the git history at semicolons only, with missing counts as 0", () => {
    const text = "# date;commit;mots;ajouts;suppressions\n2026-03-01T10:00:00+01:00;abc;100;4;1\n2026-03-02;def;120\nx;y\na,b,c,d\n";
    expect(parseGitSuivi(text)).toEqual([
      { date: "2026-03-01T10:00:00+01:00", commit: "abc", mots: 100, ajouts: 4, suppressions: 1 },
      { date: "2026-03-02", commit: "def", mots: 120, ajouts: 0, suppressions: 0 },
    ]);
  });
});
