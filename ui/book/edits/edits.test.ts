import { describe, expect, it } from "vitest";
import { formEdits, heldFormOf, refillForm, shownFields, typeField } from "./heldForm";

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
