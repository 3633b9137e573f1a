import { describe, expect, it } from "vitest";
import { EMPTY_STATS } from "./bookStats";
import { snapshotRefusal } from "./dailyLog";

describe("snapshotRefusal", () => {
  const counted = { ...EMPTY_STATS, mots: 3, chapitres: 1 };
  it.each([
    ["counts not settled yet", counted, false, "* Un\nDeux mots.", "toast.snapshotCountsPending"],
    ["no words counted for a manuscript that has some", EMPTY_STATS, true, "* Un\nDeux mots.", "toast.snapshotNoWords"],
    ["an empty manuscript: 0 is its true count", EMPTY_STATS, true, " \n\n", null],
    ["settled counts", counted, true, "* Un\nDeux mots.", null],
  ])("%s", (_label, stats, settled, livre, refusal) => {
    expect(snapshotRefusal(stats, settled, livre)).toBe(refusal);
  });
});
