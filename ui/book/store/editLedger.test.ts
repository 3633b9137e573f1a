import { describe, expect, it } from "vitest";
import { ChangeSet } from "@codemirror/state";
import { applyChanges } from "../edits/textChanges";
import { EditLedger } from "./editLedger";

describe("the ledger of unsaved edits", () => {
  it("keeps a path's edits as one change over its base, and only those made during a write once it lands", () => {
    const ledger = new EditLedger();
    const typed = (before: string, from: number, insert: string) => ChangeSet.of([{ from, insert }], before.length);
    ledger.readFromDisk("/a", "un deux");
    ledger.markEdited("/a", false, "un deux", typed("un deux", 2, " et"));
    ledger.markEdited("/a", true, "un et deux", typed("un et deux", 10, "!"));
    expect([ledger.baseOf("/a"), ledger.isDirty("/a"), ledger.isTyped("/a")]).toEqual(["un deux", true, true]);
    expect(applyChanges(ledger.changesOf("/a", ""), "un deux")).toBe("un et deux!");

    ledger.writeBegins("/a", "un et deux!");
    ledger.markEdited("/a", true, "un et deux!", typed("un et deux!", 0, "> "));
    ledger.writeEnds("/a", true);
    // The text written is the base now; the edit typed meanwhile is all that is pending.
    expect([ledger.baseOf("/a"), applyChanges(ledger.changesOf("/a", ""), "un et deux!")]).toEqual(["un et deux!", "> un et deux!"]);
    ledger.writeBegins("/a", "> un et deux!");
    ledger.writeEnds("/a", true);
    expect([ledger.isDirty("/a"), ledger.isTyped("/a")]).toEqual([false, false]);

    // A failed write leaves every edit pending.
    ledger.markEdited("/a", false, "x", typed("x", 1, "y"));
    ledger.writeBegins("/a", "xy");
    ledger.writeEnds("/a", false);
    expect([ledger.isDirty("/a"), ledger.baseOf("/a")]).toEqual([true, "x"]);
  });

  it("changes a path's generation only when what is known of its disk text changes, and keeps it across books", () => {
    const ledger = new EditLedger();
    ledger.readFromDisk("/a", "opened");
    expect(ledger.generation("/a")).toBe(0);
    ledger.diskChanged("/a", "written");
    ledger.diskChanged("/a", "changed outside");
    ledger.forget();
    expect([ledger.generation("/a"), ledger.diskText("/a")]).toEqual([2, undefined]);
  });
});
