import { beforeEach, describe, expect, it } from "vitest";
import { loadIntrigueMaxDepth } from "./plotDepth";

const KEY = "velmora-gui-intrigue-max-depth";

describe("plot nesting depth", () => {
  beforeEach(() => localStorage.clear());

  it.each([
    [null, 2],
    ["abc", 2],
    ["0", 1],
    ["9", 4],
    ["3 niveaux", 3],
    ["-2", 1],
  ])("the stored text %j reads as %i", (stored, depth) => {
    if (stored !== null) localStorage.setItem(KEY, stored);
    expect(loadIntrigueMaxDepth()).toBe(depth);
  });
});
