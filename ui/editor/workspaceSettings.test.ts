import { describe, expect, it } from "vitest";
import { fitColumns, gridColumns, type FittedColumns } from "./workspaceSettings";

const STORED = { tree: 200, editor: 480 };

describe("fitColumns", () => {
  // Laptop widths of the editor view (the window less the sidebar) with every column shown.
  const cases: [string, number, boolean, "grammar" | "moodboard" | null, FittedColumns][] = [
    ["a wide screen: stored widths and the panel's best", 1900, true, "grammar", { tree: 200, editor: 480, side: 360, overlay: false }],
    ["the panel shrinks first", 1450, true, "grammar", { tree: 200, editor: 480, side: 340, overlay: false }],
    ["1440 x 900: then the tree, then the preview a little; the source editor keeps its width", 1222, true, "grammar", { tree: 140, editor: 480, side: 260, overlay: false }],
    ["1366 x 768: then the source editor", 1148, true, "grammar", { tree: 140, editor: 408, side: 260, overlay: false }],
    ["narrower", 1100, true, "grammar", { tree: 140, editor: 360, side: 260, overlay: false }],
    ["narrower still", 1050, true, "grammar", { tree: 140, editor: 310, side: 260, overlay: false }],
    ["the source editor at its least, the preview under its width", 950, true, "grammar", { tree: 140, editor: 240, side: 260, overlay: false }],
    ["the smallest window: over the preview, at most as wide", 682, true, "grammar", { tree: 140, editor: 240, side: 292, overlay: true }],
    ["the moodboard panel likewise", 1148, true, "moodboard", { tree: 140, editor: 428, side: 240, overlay: false }],
    ["without a side panel the source editor shrinks before the preview", 1050, true, null, { tree: 140, editor: 480, side: null, overlay: false }],
    ["and below the tree's least width, the editor too", 950, true, null, { tree: 140, editor: 380, side: null, overlay: false }],
    ["without the source editor nothing shrinks", 1148, false, "grammar", { tree: 200, editor: 480, side: 360, overlay: false }],
    ["not measured yet", 0, true, "grammar", { tree: 200, editor: 480, side: 360, overlay: false }],
  ];
  it.each(cases)("%s", (_, width, source, panel, fitted) => {
    const result = fitColumns(STORED, width, source, panel);
    expect(result).toEqual(fitted);
    if (width > 0 && !result.overlay) {
      const taken = result.tree + 5 + (source ? result.editor + 5 : 0) + (result.side ?? 0);
      // Beside a side panel the preview gives way a little before the source editor narrows, and
      // goes under that only once the editor is at its least; alone it keeps its own width.
      const least = panel === null || !source ? 420 : result.editor > 240 ? 330 : 300;
      expect(width - taken).toBeGreaterThanOrEqual(least);
    }
  });

  it("gives the grid the fitted widths, the panel's column only beside the preview", () => {
    expect(gridColumns(fitColumns(STORED, 1222, true, "grammar"), true)).toBe("140px 5px 480px 5px minmax(0, 1fr) 260px");
    expect(gridColumns(fitColumns(STORED, 682, true, "grammar"), true)).toBe("140px 5px 240px 5px minmax(0, 1fr)");
    expect(gridColumns(fitColumns(STORED, 1222, false, null), false)).toBe("200px 5px minmax(0, 1fr)");
  });
});
