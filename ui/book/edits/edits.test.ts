import { describe, expect, it } from "vitest";
import { formEdits, heldFormOf, refillForm, shownFields, typeField } from "./heldForm";
import { fromDisk, toDisk } from "./lineEndings";
import { mergeLines } from "./lineMerge";

const BASE = ["* Alice", "- Rôle: héroïne", "- Note: aime le thé", "- Note: déteste la pluie", "Fin."].join("\n");
const edit = (from: string, to: string) => BASE.replace(from, to);

describe("the author's change on another program's text", () => {
  it.each([
    { name: "nothing changed on disk", mine: edit("thé", "café"), theirs: BASE, merged: edit("thé", "café") },
    { name: "nothing changed here", mine: BASE, theirs: edit("Fin.", "Fin!"), merged: edit("Fin.", "Fin!") },
    {
      name: "other lines changed on each side",
      mine: edit("héroïne", "témoin"),
      theirs: edit("Fin.", "Fin, vraiment."),
      merged: edit("héroïne", "témoin").replace("Fin.", "Fin, vraiment."),
    },
    { name: "a line added at the end on disk", mine: edit("thé", "café"), theirs: `${BASE}\n- Note: ajoutée`, merged: `${edit("thé", "café")}\n- Note: ajoutée` },
    { name: "the same change on both sides", mine: edit("thé", "café"), theirs: edit("thé", "café"), merged: edit("thé", "café") },
    {
      name: "neighbouring lines changed on each side",
      mine: edit("thé", "café"),
      theirs: edit("pluie", "neige"),
      merged: edit("thé", "café").replace("pluie", "neige"),
    },
    {
      name: "a line added here where a line changed on disk",
      mine: edit("- Note: aime le thé", "- Note: nouvelle\n- Note: aime le thé"),
      theirs: edit("thé", "maté"),
      merged: edit("- Note: aime le thé", "- Note: nouvelle\n- Note: aime le maté"),
    },
    { name: "the very line changed on both sides", mine: edit("thé", "café"), theirs: edit("thé", "maté"), merged: null },
    { name: "two different lines added at one place", mine: `${BASE}\nIci.`, theirs: `${BASE}\nLà.`, merged: null },
    { name: "the author's line deleted on disk", mine: edit("thé", "café"), theirs: BASE.replace("- Note: aime le thé\n", ""), merged: null },
  ])("$name", ({ mine, theirs, merged }) => {
    const result = mergeLines(BASE, mine, theirs);
    expect(result.ok ? result.text : null).toBe(merged);
  });
});

describe("typing in an editor, which keeps its lines where both changed the same ones", () => {
  it("keeps the other program's changes of other lines", () => {
    const mine = edit("thé", "café");
    const theirs = edit("thé", "maté").replace("Fin.", "Fin, ailleurs.");
    expect(mergeLines(BASE, mine, theirs, "mine")).toEqual({ ok: true, text: edit("thé", "café").replace("Fin.", "Fin, ailleurs.") });
  });
});

describe("line endings", () => {
  it.each([
    { raw: "a\r\nb\r\n", text: "a\nb\n" },
    { raw: "a\nb\n", text: "a\nb\n" },
    // A file mixing both is kept byte for byte.
    { raw: "a\r\nb\n", text: "a\r\nb\n" },
  ])("$raw goes to the page and back unchanged", ({ raw, text }) => {
    const read = fromDisk(raw);
    expect(read.text).toBe(text);
    expect(toDisk(read.text, read.ending)).toBe(raw);
  });
});

describe("a form over a file's fields", () => {
  it("refills untouched fields, keeps typed ones, and names a field changed on both sides", () => {
    let form = heldFormOf({ objectifs: "fuir", role: "héroïne", age: "30" });
    form = typeField(form, "role", "témoin");
    form = typeField(form, "age", "31");
    const { form: refilled, conflicts } = refillForm(form, { objectifs: "revenir", role: "héroïne", age: "32" });
    expect(shownFields(refilled)).toEqual({ objectifs: "revenir", role: "témoin", age: "31" });
    expect(conflicts).toEqual(["age"]);
    expect(formEdits(refilled)).toEqual({ role: "témoin", age: "31" });
  });

  it("counts only what differs from the file as an edit", () => {
    const form = typeField(typeField(heldFormOf({ a: "1" }), "a", "1"), "b", "");
    expect(formEdits(form)).toEqual({});
  });
});
