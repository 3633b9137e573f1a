import { describe, expect, it } from "vitest";
import { EditLedger } from "./editLedger";

describe("the ledger of unsaved edits", () => {
  it("keeps as base the disk text of a path's first unsaved edit until the path is clean again", () => {
    const ledger = new EditLedger();
    ledger.readFromDisk("/a", "disk 1");
    ledger.markEdited("/a", false, "shown");
    ledger.diskChanged("/a", "disk 2");
    ledger.markEdited("/a", true, "shown");
    // The edits were made against the text read first, not the one the disk holds since.
    expect([ledger.baseOf("/a"), ledger.isDirty("/a"), ledger.isTyped("/a")]).toEqual(["disk 1", true, true]);
    ledger.editedAgainst("/a", "mine, written");
    expect(ledger.baseOf("/a")).toBe("mine, written");

    ledger.markClean("/a");
    expect([ledger.baseOf("/a"), ledger.isDirty("/a"), ledger.isTyped("/a")]).toEqual(["disk 2", false, false]);
    // A file never read is edited against what was shown of it.
    ledger.markEdited("/b", false, "shown");
    expect(ledger.baseOf("/b")).toBe("shown");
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
