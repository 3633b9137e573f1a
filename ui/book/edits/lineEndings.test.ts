import { describe, expect, it } from "vitest";
import { fromDisk, toDisk } from "./lineEndings";

const PLUIE = "#+TITLE: Pluie\n* Chapitre un\r\nA.\r\nB.\r\nC.\r\nD.\r\nLe vent soufflait sur la lande ce soir.\nSur la lande.\n";

describe("line endings", () => {
  it.each([
    { name: "\"\\n\" only", raw: "a\nb\n", text: "a\nb\n", ending: "lf" },
    { name: "\"\\r\\n\" only", raw: "a\r\nb\r\n", text: "a\nb\n", ending: "crlf" },
    { name: "\"\\r\\n\" without a last break", raw: "a\r\nb", text: "a\nb", ending: "crlf" },
    { name: "both", raw: "a\r\nb\n", text: "a\nb\n", ending: "mixed" },
    { name: "both, the file starting with a \"\\n\"", raw: "\na\r\nb", text: "\na\nb", ending: "mixed" },
    { name: "a lone \"\\r\" among them", raw: "a\rb\r\nc\n\r\n", text: "a\nb\nc\n\n", ending: "mixed" },
    { name: "a book mixing them", raw: PLUIE, text: PLUIE.replaceAll("\r", ""), ending: "mixed" },
    { name: "no break at all", raw: "a", text: "a", ending: "lf" },
  ])("a file with $name reaches the page with \"\\n\" and goes back byte for byte", ({ raw, text, ending }) => {
    const read = fromDisk(raw);
    expect(read.text).toBe(text);
    expect(read.layout.ending).toBe(ending);
    expect(toDisk(read.text, read.layout)).toBe(raw);
  });

  it.each([
    { name: "typing at the end of a \"\\n\" line", raw: PLUIE, edit: (t: string) => t.replace("ce soir.", "ce soir. fort"), written: PLUIE.replace("ce soir.\n", "ce soir. fort\n") },
    { name: "typing in a \"\\r\\n\" line", raw: PLUIE, edit: (t: string) => t.replace("B.", "Bien."), written: PLUIE.replace("B.\r\n", "Bien.\r\n") },
    { name: "a line added under a \"\\r\\n\" line", raw: PLUIE, edit: (t: string) => t.replace("C.\n", "C.\nC bis.\n"), written: PLUIE.replace("C.\r\n", "C.\r\nC bis.\r\n") },
    { name: "a line added under a \"\\n\" line", raw: PLUIE, edit: (t: string) => t.replace("Sur la lande.\n", "Sur la lande.\nFin.\n"), written: `${PLUIE}Fin.\n` },
    { name: "a line added at the very start", raw: "a\r\nb\n", edit: (t: string) => `z\n${t}`, written: "z\r\na\r\nb\n" },
    { name: "lines deleted", raw: PLUIE, edit: (t: string) => t.replace("B.\nC.\n", ""), written: PLUIE.replace("B.\r\nC.\r\n", "") },
    // A stretch replaced by more lines: each replaced line's break, then the one above.
    { name: "two lines replaced by three", raw: "a\nb\r\nc\n", edit: () => "a\nB\nB2\nB3\nc\n", written: "a\nB\r\nB2\r\nB3\r\nc\n" },
    { name: "a line added under a last line without a break", raw: "a\nb\r\nc", edit: (t: string) => `${t}\nd`, written: "a\nb\r\nc\r\nd" },
    { name: "the last break removed", raw: "a\r\nb\n", edit: (t: string) => t.slice(0, -1), written: "a\r\nb" },
  ])("in a file mixing them, $name keeps every other line's break", ({ raw, edit, written }) => {
    const read = fromDisk(raw);
    expect(toDisk(edit(read.text), read.layout)).toBe(written);
  });

  it.each([
    { name: "mixed otherwise now", latest: "a\nb\r\nc\r\n", text: "a\nb\nc\nd\n", written: "a\nb\r\nc\r\nd\r\n" },
    { name: "all \"\\n\" now", latest: "a\nb\n", text: "a\nb\nc\n", written: "a\nb\nc\n" },
    { name: "all \"\\r\\n\" now", latest: "a\r\nb\r\n", text: "a\nB\n", written: "a\r\nB\r\n" },
  ])("a write follows the endings of the file as it is on disk: $name", ({ latest, text, written }) => {
    const { layout } = fromDisk("a\r\nb\nc\n");
    expect(toDisk(text, layout, latest)).toBe(written);
  });

  it("still takes a whole-file ending alone", () => {
    expect(toDisk("a\nb\n", "crlf")).toBe("a\r\nb\r\n");
    expect(toDisk("a\nb\n", "lf")).toBe("a\nb\n");
  });
});
