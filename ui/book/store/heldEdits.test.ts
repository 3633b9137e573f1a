import { describe, expect, it } from "vitest";
import { HeldEdits } from "./heldEdits";

describe("edits held by editors and views", () => {
  it("asks every editor even when one fails, and every view, settling with each view's answer", async () => {
    const held = new HeldEdits();
    const asked: string[] = [];
    held.addEditFlusher(() => {
      asked.push("broken editor");
      throw new Error("lost its view");
    });
    const removeSecond = held.addEditFlusher(() => asked.push("editor"));
    held.addViewEditTaker(() => Promise.reject("form refused"));
    held.addViewEditTaker(() => {
      asked.push("view");
    });
    held.takeFromEditors();
    expect(asked).toEqual(["broken editor", "editor"]);
    const answers = await held.takeFromViews();
    expect(answers.map((answer) => answer.status)).toEqual(["rejected", "fulfilled"]);
    removeSecond();
    held.takeFromEditors();
    expect(asked.filter((name) => name === "editor")).toHaveLength(1);
  });
});
